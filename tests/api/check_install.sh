#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds the example against
# it twice, with find_package(KIVRA) and with pkg-config; both programs must
# print what the build tree's own example prints.
# usage: check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libkivra.so' | head -n 1)")
[ -f "$prefix/include/kivra/kivra.h" ] && [ -f "$prefix/include/kivra/kivra.hpp" ] || {
  echo "headers not installed" >&2; exit 1; }
[ -f "$libdir/libkivra.a" ] || { echo "static library not installed" >&2; exit 1; }
find "$prefix" -name LICENSE | grep -q . || { echo "licence not installed" >&2; exit 1; }

cmake -S "$src/examples" -B "$scratch/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/with-cmake" >/dev/null

export PKG_CONFIG_PATH="$libdir/pkgconfig"
pkg-config --print-errors --exists kivra
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$src/examples/drive_cycle.c" $(pkg-config --cflags --libs kivra) \
  -o "$scratch/with-pkg-config"

(cd "$scratch" && "$build/drive_cycle" --bits) >"$scratch/expected.txt"
LD_LIBRARY_PATH="$libdir" "$scratch/with-cmake/drive_cycle" --bits >"$scratch/cmake.txt"
LD_LIBRARY_PATH="$libdir" "$scratch/with-pkg-config" --bits >"$scratch/pkg-config.txt"
cmp "$scratch/expected.txt" "$scratch/cmake.txt"
cmp "$scratch/expected.txt" "$scratch/pkg-config.txt"
[ "$(wc -l <"$scratch/expected.txt")" -eq 13 ] || { echo "unexpected example output" >&2; exit 1; }
echo "find_package and pkg-config consumers agree with the build tree's example"

# The parameter-file functions come with the installed library too.
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$src/tests/api/installed_params.c" $(pkg-config --cflags --libs kivra) \
  -o "$scratch/params-consumer"
got=$(LD_LIBRARY_PATH="$libdir" "$scratch/params-consumer" "$src/examples/params/builtin.json")
[ "$got" = "built-in cell: bit-identical" ] || { echo "installed parameter files: got '$got'" >&2; exit 1; }
echo "the installed library reads parameter files"

# The installed host finds its module in the installed tree alone, from any
# working directory, and runs as the build tree's host does.
[ ! -e "$prefix/bin/KIVRA_Battery.so" ] || { echo "module installed beside the host" >&2; exit 1; }
(cd "$scratch" && "$prefix/bin/kivra-host" --profile default --duration 20 --quiet --out installed-run \
  >"$scratch/installed-host.txt") || { cat "$scratch/installed-host.txt" >&2; exit 1; }
(cd "$scratch" && "$build/kivra-host" --profile default --duration 20 --quiet --out build-run >/dev/null)
cmp "$scratch/installed-run/outputs.csv" "$scratch/build-run/outputs.csv"
echo "the installed kivra-host runs with the installed module"
