"""A plugin for the worker processes of the embedded cluster.

Dask's shuffle extension refuses to be closed twice with an assertion, and
a worker process that closes after one of its fellows died closes it twice:
the failed assertion, a traceback of some thirty lines, lands on the user's
terminal for a fault the sweep reports in one line. The plugin makes the
second close a no-op.
"""
from distributed import WorkerPlugin

NAME = "kivra-close-shuffle-once"


class CloseShuffleOnce(WorkerPlugin):
    def setup(self, worker) -> None:
        extension = getattr(worker, "extensions", {}).get("shuffle")
        close = getattr(extension, "close", None)
        if close is None:
            return

        async def close_once() -> None:
            if not getattr(extension, "closed", False):
                await close()

        extension.close = close_once
