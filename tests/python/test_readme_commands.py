"""The README's blocks marked `<!-- run: sh -->` and `<!-- run: python -->`
run as written in a copy of the source tree whose `build` is the build tree
under test: the files of the blocks marked `<!-- run: file NAME -->` are
written first, then the shell blocks run, in README order, then the Python
blocks with the interpreter of the `.venv` the shell blocks made. pip takes the
compiled module from the build tree under test (KIVRA_CMAKE_BUILD_DIR, as
the README says) rather than compiling the engine once more."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD_DIR, SOURCE_DIR

README = SOURCE_DIR / "README.md"
MARKER = re.compile(r"^<!-- run: .* -->$", re.M)
MARKED_BLOCK = re.compile(r"^<!-- run: (sh|python|file [\w.-]+) -->\n```\w*\n(.*?)^```$",
                          re.M | re.S)
ORDER = {"file": 0, "sh": 1, "python": 2}


def marked_blocks(text: str):
    """(kind, code, line of the marker) of every marked block."""
    return [(m.group(1), m.group(2), text.count("\n", 0, m.start()) + 1)
            for m in MARKED_BLOCK.finditer(text)]


README_TEXT = README.read_text()
BLOCKS = sorted(marked_blocks(README_TEXT), key=lambda b: ORDER[b[0].split()[0]])


def test_every_marker_stands_before_a_block_it_runs():
    markers = [README_TEXT.count("\n", 0, m.start()) + 1 for m in MARKER.finditer(README_TEXT)]
    assert sorted(line for _, _, line in BLOCKS) == markers


def _not_source(directory, names):
    skipped = {".git", ".venv", ".wine", "demo-output", "__pycache__"}
    return [n for n in names if n in skipped or n.startswith("build") or n.endswith(".egg-info")]


@pytest.fixture(scope="module")
def scratch(tmp_path_factory):
    root = tmp_path_factory.mktemp("readme") / "source"
    shutil.copytree(SOURCE_DIR, root, ignore=_not_source, symlinks=True)
    (root / "build").symlink_to(BUILD_DIR.resolve(), target_is_directory=True)
    return root


@pytest.mark.parametrize("kind, code, line", BLOCKS,
                         ids=[f"README.md:{line}" for _, _, line in BLOCKS])
def test_block_runs_as_written(scratch, kind, code, line):
    env = dict(os.environ, KIVRA_CMAKE_BUILD_DIR=str(BUILD_DIR.resolve()), MPLBACKEND="Agg",
               PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    if kind.startswith("file "):
        (scratch / kind.split()[1]).write_text(code)
        return
    if kind == "sh":
        command = ["bash", "-e", "-o", "pipefail", "-c", code]
    else:
        command = [str(scratch / ".venv" / "bin" / "python"), "-c", code]
    run = subprocess.run(command, cwd=scratch, env=env, capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, (f"README.md:{line} exited with {run.returncode}\n"
                                 f"{code}\n--- stdout\n{run.stdout}\n--- stderr\n{run.stderr}")
