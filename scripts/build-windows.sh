#!/usr/bin/env bash
# Cross-builds the Windows x86-64 DLL (and the host stand-in, when its
# sources are present) with MinGW-w64 into the given build directory, with
# the settings of the `windows` preset (CMakePresets.json).
#   scripts/build-windows.sh [BUILD_DIR [-j JOBS]]     (default: build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-build-windows}
shift || true
jobs=(-j "$(nproc 2>/dev/null || echo 2)")
if [ $# -gt 0 ]; then jobs=("$@"); fi
case "$build_dir" in
  /*) ;;
  *) build_dir="$root/$build_dir" ;;
esac

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-windows: $tool not found; install g++-mingw-w64-x86-64 (scripts/install-deps.sh)" >&2
    exit 1
  fi
done

# CMake reads a toolchain file only when a build tree is first configured.
toolchain="$root/cmake/mingw-w64.cmake"
if [ -f "$build_dir/CMakeCache.txt" ] && [ "$toolchain" -nt "$build_dir/CMakeCache.txt" ]; then
  echo "build-windows: $toolchain changed; configuring $build_dir afresh"
  rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
fi

(cd "$root" && cmake --preset windows -B "$build_dir")
cmake --build "$build_dir" "${jobs[@]}"

echo "build-windows: $build_dir/KIVRA_Battery.dll"
if [ -f "$build_dir/kivra-host.exe" ]; then
  echo "build-windows: $build_dir/kivra-host.exe"
fi
