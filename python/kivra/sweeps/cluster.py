"""Where a sweep runs: an embedded LocalCluster, a given Client, or the
scheduler at an address."""
from __future__ import annotations

import contextlib
import logging
import os
import signal
import threading
from typing import TYPE_CHECKING, Iterator, Optional, Union

if TYPE_CHECKING:
    import distributed

#: Seconds to wait for a scheduler (and its first worker) before giving up.
CONNECT_TIMEOUT_S = 20.0
LOOPBACK = "127.0.0.1"

# The engine's loggers, whose errors (with tracebacks) on a lost scheduler or
# dying workers the sweep reports itself, in one line.
_ENGINE_LOGGERS = ("distributed", "tornado", "asyncio")


@contextlib.contextmanager
def quiet_engine_logs() -> Iterator[None]:
    """Only critical messages of the engine's loggers while a sweep runs."""
    import distributed  # noqa: F401 - its import sets up its loggers

    # The engine sets levels of its own on some child loggers too.
    names = [name for name in list(logging.root.manager.loggerDict)
             if name.split(".")[0] in _ENGINE_LOGGERS]
    loggers = [logging.getLogger(name) for name in set(names) | set(_ENGINE_LOGGERS)]
    levels = [logger.level for logger in loggers]
    for logger in loggers:
        logger.setLevel(logging.CRITICAL)
    try:
        yield
    finally:
        for logger, level in zip(loggers, levels):
            logger.setLevel(level)


@contextlib.contextmanager
def sweep_client(client: Union[None, str, "distributed.Client"] = None,
                 workers: Optional[int] = None, dashboard: bool = False,
                 timeout: float = CONNECT_TIMEOUT_S) -> Iterator["distributed.Client"]:
    """A Client to run on, closed afterwards if it was opened here.

    client None starts a LocalCluster of `workers` single-threaded worker
    processes (default: one per core) and closes it afterwards; a string is
    a scheduler address (tcp://HOST:PORT); a Client is used as it is."""
    from distributed import Client, LocalCluster

    if client is None:
        nanny = _quiet_nanny_class()
        count = workers or os.cpu_count() or 1
        with _workers_ignore_ctrl_c():
            # Scheduler, nannies, workers and the HTTP servers every one of them
            # starts (the dashboard among their pages only when asked) listen
            # on the loopback interface only.
            cluster = LocalCluster(n_workers=count, threads_per_worker=1, processes=True,
                                   host=LOOPBACK,
                                   scheduler_kwargs={"dashboard": dashboard,
                                                     "dashboard_address": f"{LOOPBACK}:"
                                                     + ("8787" if dashboard else "0")},
                                   worker_class=nanny,
                                   worker_dashboard_address=f"{LOOPBACK}:0",
                                   silence_logs=logging.CRITICAL)
        try:
            with Client(cluster) as local:
                from .worker_setup import NAME, CloseShuffleOnce
                local.register_worker_plugin(CloseShuffleOnce(), name=NAME)
                yield local
        finally:
            cluster.close()
    elif isinstance(client, str):
        try:
            remote = Client(client, timeout=timeout)
        except (OSError, TimeoutError) as e:
            raise ConnectionError(f"cannot reach the Dask scheduler at {client} within "
                                  f"{timeout:g} s ({e})") from None
        try:
            try:
                remote.wait_for_workers(1, timeout=timeout)
            except (OSError, TimeoutError):
                raise ConnectionError(f"the Dask scheduler at {client} has no workers "
                                      f"(waited {timeout:g} s)") from None
            yield remote
        finally:
            remote.close()
    elif isinstance(client, Client):
        yield client
    else:
        raise TypeError("client must be None, a scheduler address or a dask.distributed.Client, "
                        f"not {type(client).__name__}")


def _quiet_nanny_class():
    from distributed import Nanny

    class QuietNanny(Nanny):
        """A nanny whose worker serves no dashboard pages: LocalCluster ties
        the worker's dashboard to the address its HTTP server listens on."""

        def __init__(self, *args, **kwargs):
            kwargs["dashboard"] = False
            super().__init__(*args, **kwargs)

    return QuietNanny


@contextlib.contextmanager
def _workers_ignore_ctrl_c():
    """Ctrl-C on a terminal reaches the whole process group: the worker
    processes started here inherit SIGINT ignored, so that only this process
    handles it (and closes the cluster in order)."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def worker_count(client) -> int:
    return max(1, len(client.scheduler_info().get("workers", {})))
