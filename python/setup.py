"""Installs the kivra package: `pip install --no-build-isolation ./python`.

The compiled module is built by the project's own CMake build (the same
sources and options as `make`), configured in the build directory of this
setup, and copied into the package. Extra CMake options: CMAKE_ARGS.
KIVRA_CMAKE_BUILD_DIR names an already configured build tree of the project
to take the module from instead (built there if it is not up to date).
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, find_packages, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def library_version() -> str:
    header = (ROOT / "include" / "kivra" / "kivra.h").read_text()
    return re.search(r'#define KIVRA_VERSION_STRING "([^"]+)"', header).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        configured = os.environ.get("KIVRA_CMAKE_BUILD_DIR")
        if configured:
            build_dir = Path(configured).resolve()
        else:
            build_dir = Path(self.build_temp).resolve() / "cmake"
            configure = ["cmake", "-S", str(ROOT), "-B", str(build_dir),
                         "-DCMAKE_BUILD_TYPE=Release", "-DKIVRA_BUILD_TESTS=OFF",
                         f"-DPython_EXECUTABLE={sys.executable}"]
            configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
            subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 2, 6)))
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_kivra",
                        "--parallel", jobs], check=True)
        built = list((build_dir / "python" / "kivra").glob("_kivra*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build left {len(built)} compiled modules in "
                               f"{build_dir / 'python' / 'kivra'}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    name="kivra",
    version=library_version(),
    description="The KIVRA_Battery pack model from Python: drive cycles in C++, "
                "results as pandas DataFrames, sweeps on Dask",
    python_requires=">=3.9",
    packages=find_packages(include=["kivra", "kivra.*"]),
    ext_modules=[Extension("kivra._kivra", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["numpy", "pandas"],
    extras_require={"sweep": ["distributed", "h5py", "matplotlib"],
                    "fit": ["scipy", "matplotlib"]},
    entry_points={"console_scripts": ["kivra-sweep = kivra.sweeps.cli:entry_point",
                                      "kivra-fit = kivra.fit.cli:entry_point"]},
    zip_safe=False,
)
