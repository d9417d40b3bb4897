"""pip installs the package from a copy of the source tree into a fresh
directory with Debian's build tools only, taking the compiled module from
the build tree under test rather than compiling the engine once more; the
installed package imports and runs on its own."""
import os
import shutil
import subprocess
import sys
import textwrap

import kivra
from conftest import BUILD_DIR, SOURCE_DIR


def _not_source(directory, names):
    """Build trees, the repository and caches are not copied."""
    skipped = {".git", ".venv", ".wine", "demo-output", "__pycache__"}
    return [n for n in names if n in skipped or n.startswith("build") or n.endswith(".egg-info")]


def test_pip_install_into_a_prefix_imports_and_runs(tmp_path):
    source = tmp_path / "source"
    shutil.copytree(SOURCE_DIR, source, ignore=_not_source)
    target = tmp_path / "site"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               KIVRA_CMAKE_BUILD_DIR=str(BUILD_DIR))
    env.pop("PYTHONPATH", None)
    subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
                    "--target", str(target), str(source / "python")],
                   check=True, env=env, stdout=subprocess.DEVNULL)

    script = textwrap.dedent("""
        import kivra
        assert kivra.__file__.startswith(%r), kivra.__file__
        df = kivra.Pack(capacity_Ah=5).run({"time_s": [0.0, 1.0], "current1_A": [10.0, 10.0]},
                                           every=100)
        print(len(df), df["batt_current_A"].iloc[-1], kivra.__version__, kivra._kivra.__file__)
    """ % str(target))
    env["PYTHONPATH"] = str(target)
    run = subprocess.run([sys.executable, "-c", script], check=True, env=env, cwd=tmp_path,
                         capture_output=True, text=True)
    rows, current, version, module = run.stdout.split()
    assert (rows, current) == ("11", "10.0")  # every 100th of 1000 steps and the final time
    assert version == kivra.__version__
    with open(module, "rb") as installed, open(kivra._kivra.__file__, "rb") as built:
        assert installed.read() == built.read()
    for command in ("kivra-sweep", "kivra-fit"):
        usage = subprocess.run([str(target / "bin" / command), "--help"], env=env, cwd=tmp_path,
                               capture_output=True, text=True)
        assert usage.returncode == 0 and f"usage: {command}" in usage.stdout, usage.stderr


def test_compiled_module_exports_only_its_init_function():
    module = kivra._kivra.__file__
    symbols = subprocess.run(["nm", "-D", "--defined-only", module], check=True,
                             capture_output=True, text=True).stdout.split()
    assert symbols[2::3] == ["PyInit__kivra"]
