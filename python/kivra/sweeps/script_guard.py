"""Refuses to start a sweep from code that the cluster's worker processes
would run again.

Worker processes are spawned: each one imports the main script again (as
``__mp_main__``) before it can work. A script that starts the sweep at its
top level, outside ``if __name__ == "__main__":``, would start a new
cluster inside every worker, whose workers do the same, without end.
"""
from __future__ import annotations

import ast
import os
import sys
from typing import Optional

GUARD = 'if __name__ == "__main__":'


class UnguardedScript(RuntimeError):
    """The sweep was started where worker processes would start it again."""


def refuse_unguarded_start(starts_cluster: bool) -> None:
    """Raises UnguardedScript when called from a spawned process's import
    of the main script, or (when this process is to start a cluster) from
    the main script's top level outside the guard."""
    frame = sys._getframe(1)
    while frame is not None:
        if frame.f_code.co_name == "<module>":
            name = frame.f_globals.get("__name__")
            where = f"{frame.f_code.co_filename}, line {frame.f_lineno}"
            if name == "__mp_main__":
                raise UnguardedScript(
                    f"kivra.sweep: a spawned worker process is importing the script ({where}) "
                    f"and would start a cluster of its own; put the code that runs the sweep "
                    f"under `{GUARD}`")
            if name == "__main__" and starts_cluster and _outside_guard(frame):
                raise UnguardedScript(
                    f"kivra.sweep: the script starts the sweep outside `{GUARD}` ({where}); "
                    f"the cluster's worker processes import the script again and would run "
                    f"it too: put the code that runs the sweep under that guard")
        frame = frame.f_back


def _outside_guard(frame) -> bool:
    """The frame runs the main script's top level at a line outside every
    ``if __name__ == "__main__":`` block (False when the source is unknown:
    code typed at a prompt or in a notebook is never imported again)."""
    main_file = getattr(sys.modules.get("__main__"), "__file__", None)
    source = _source(frame.f_code.co_filename) if main_file else None
    if source is None or not _same_file(frame.f_code.co_filename, main_file):
        return False
    try:
        tree = ast.parse(source)
    except SyntaxError:
        return False
    line = frame.f_lineno
    for node in ast.walk(tree):
        if isinstance(node, ast.If) and _is_main_test(node.test) and node.body:
            if node.body[0].lineno <= line <= (node.body[-1].end_lineno or line):
                return False
    return True


def _is_main_test(test) -> bool:
    if not (isinstance(test, ast.Compare) and len(test.ops) == 1
            and isinstance(test.ops[0], ast.Eq)):
        return False
    sides = [test.left, test.comparators[0]]
    names = [s.id for s in sides if isinstance(s, ast.Name)]
    texts = [s.value for s in sides if isinstance(s, ast.Constant)]
    return names == ["__name__"] and texts == ["__main__"]


def _source(path: str) -> Optional[str]:
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except (OSError, UnicodeDecodeError):
        return None


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False
