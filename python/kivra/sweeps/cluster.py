"""Where a sweep runs: an embedded LocalCluster, a given Client, or the
scheduler at an address."""
from __future__ import annotations

import atexit
import contextlib
import logging
import math
import os
import signal
import threading
from pathlib import Path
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


def usable_cpus(cgroup_root: Optional[Path] = None, group: Optional[str] = None) -> int:
    """The CPUs this process may use: its CPU affinity, capped by a cgroup v2
    cpu.max quota of its cgroup or an ancestor (rounded up to whole CPUs;
    cgroup_cpu_quota tells the arguments). os.cpu_count() counts the
    machine's CPUs whatever the process may use."""
    try:
        count = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        count = os.cpu_count() or 1
    quota = cgroup_cpu_quota(cgroup_root, group)
    if quota is not None:
        count = min(count, math.ceil(quota))
    return max(1, count)


def cgroup_cpu_quota(root: Optional[Path] = None,
                     group: Optional[str] = None) -> Optional[float]:
    """The tightest cpu.max quota (in CPUs) on the way from the cgroup v2
    `group` (default: this process's) up to the root of the hierarchy
    mounted at `root` (default: where cgroup2 is mounted); None without a
    quota or a cgroup v2."""
    root = _cgroup2_mount() if root is None else Path(root)
    group = _own_cgroup2() if group is None else group
    if root is None or group is None:
        return None
    quotas = []
    directory = root / group.lstrip("/")
    while True:
        quota = _cpu_max(directory / "cpu.max")
        if quota is not None:
            quotas.append(quota)
        if directory == root or root not in directory.parents:
            break
        directory = directory.parent
    return min(quotas) if quotas else None


def _cpu_max(path: Path) -> Optional[float]:
    # "max 100000" is no limit; "150000 100000" is 1.5 CPUs.
    try:
        fields = path.read_text().split()
    except OSError:
        return None
    if len(fields) != 2 or fields[0] == "max":
        return None
    try:
        limit, period = float(fields[0]), float(fields[1])
    except ValueError:
        return None
    return limit / period if limit > 0 and period > 0 else None


def _own_cgroup2() -> Optional[str]:
    try:
        lines = Path("/proc/self/cgroup").read_text().splitlines()
    except OSError:
        return None
    for line in lines:
        if line.startswith("0::"):
            return line[3:]
    return None


def _cgroup2_mount() -> Optional[Path]:
    try:
        lines = Path("/proc/self/mountinfo").read_text().splitlines()
    except OSError:
        return None
    for line in lines:
        before, _, after = line.partition(" - ")
        if after.split(" ", 1)[0] == "cgroup2":
            return Path(before.split(" ")[4])
    return None


class _Embedded:
    """The embedded LocalCluster, kept running between sweeps of this process
    and closed at interpreter exit. A sweep that ends with an exception
    (Ctrl-C included) retires it, so that the next sweep starts on a fresh
    one; a cluster of another size or dashboard setting replaces it. A
    retired cluster closes once no sweep runs on it."""

    def __init__(self):
        self.lock = threading.Lock()
        self.cluster = None
        self.key = None
        self.users = {}  # id(cluster) -> sweeps running on it
        self.exit_hook = False

    def acquire(self, key):
        from distributed import LocalCluster
        from distributed.core import Status

        with self.lock:
            if self.cluster is not None and (self.key != key or
                                             self.cluster.status != Status.running):
                self._retire()
            if self.cluster is None:
                workers, dashboard = key
                with _workers_ignore_ctrl_c():
                    # Scheduler, nannies, workers and the HTTP servers every one
                    # of them starts (the dashboard among their pages only when
                    # asked) listen on the loopback interface only.
                    self.cluster = LocalCluster(
                        n_workers=workers, threads_per_worker=1, processes=True,
                        host=LOOPBACK,
                        scheduler_kwargs={"dashboard": dashboard,
                                          "dashboard_address": f"{LOOPBACK}:"
                                          + ("8787" if dashboard else "0")},
                        worker_class=_quiet_nanny_class(),
                        worker_dashboard_address=f"{LOOPBACK}:0",
                        silence_logs=logging.CRITICAL)
                self.key = key
                if not self.exit_hook:
                    atexit.register(self.close)
                    self.exit_hook = True
            cluster = self.cluster
            self.users[id(cluster)] = self.users.get(id(cluster), 0) + 1
            return cluster

    def release(self, cluster, failed: bool):
        with self.lock:
            self.users[id(cluster)] -= 1
            if failed and cluster is self.cluster:
                self._retire()
            elif cluster is not self.cluster and self.users[id(cluster)] == 0:
                del self.users[id(cluster)]
                cluster.close()

    def address(self) -> Optional[str]:
        with self.lock:
            return None if self.cluster is None else self.cluster.scheduler_address

    def close(self):
        with self.lock:
            self._retire()

    def _retire(self):
        cluster, self.cluster, self.key = self.cluster, None, None
        if cluster is not None and self.users.get(id(cluster), 0) == 0:
            self.users.pop(id(cluster), None)
            cluster.close()


_embedded = _Embedded()


def embedded_address() -> Optional[str]:
    """The scheduler address of the embedded cluster kept for the next sweep,
    None when none is running."""
    return _embedded.address()


@contextlib.contextmanager
def sweep_client(client: Union[None, str, "distributed.Client"] = None,
                 workers: Optional[int] = None, dashboard: bool = False,
                 timeout: float = CONNECT_TIMEOUT_S) -> Iterator["distributed.Client"]:
    """A Client to run on, closed afterwards if it was opened here.

    client None runs on the embedded LocalCluster of `workers`
    single-threaded worker processes (default: usable_cpus()), started on
    first use and kept for the next sweep; a string is a scheduler address
    (tcp://HOST:PORT); a Client is used as it is."""
    from distributed import Client

    if client is None:
        cluster = _embedded.acquire((workers or usable_cpus(), bool(dashboard)))
        failed = True
        try:
            with Client(cluster) as local:
                from .worker_setup import NAME, CloseShuffleOnce
                local.register_worker_plugin(CloseShuffleOnce(), name=NAME)
                yield local
            failed = False
        finally:
            _embedded.release(cluster, failed)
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
