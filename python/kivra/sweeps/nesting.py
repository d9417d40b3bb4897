"""The nesting limit of sweep files, found before the JSON reader (which
recurses once per level) sees the text."""
from __future__ import annotations

import re
from typing import Optional, Tuple

MAX_NESTING = 32

_TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"?|[\[\]{},\n]')


def first_too_deep(text: str, limit: int = MAX_NESTING) -> Optional[Tuple[str, int, int]]:
    """(key path, line, column) of the first bracket opening level limit + 1,
    or None. Keys are taken as written (escapes not decoded)."""
    levels = []  # [is_object, expecting_key, key, index]
    line, line_start = 1, 0
    for token in _TOKEN.finditer(text):
        t = token.group()
        if t == "\n":
            line, line_start = line + 1, token.end()
        elif t[0] == '"':
            if levels and levels[-1][0] and levels[-1][1]:
                levels[-1][1:3] = [False, t[1:-1]]
        elif t in "{[":
            if len(levels) >= limit:
                path = "".join(f".{l[2]}" if l[0] else f"[{l[3]}]" for l in levels).lstrip(".")
                return path or "(top level)", line, token.start() - line_start + 1
            levels.append([t == "{", t == "{", "", 0])
        elif t in "}]":
            if levels:
                levels.pop()
        elif levels:  # ','
            levels[-1][1] = levels[-1][0]
            levels[-1][3] += 1
    return None
