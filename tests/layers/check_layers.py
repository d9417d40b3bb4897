#!/usr/bin/env python3
"""Checks that every #include in src/ follows the layer order.

The order is read from the kivra_layer() calls in src/*/CMakeLists.txt: a
file of layer L may include headers of L and of the layers L depends on,
directly or through others. The public headers (include/kivra) belong to
the api layer. Prints each include that runs the wrong way and exits 1;
exits 2 when the tree cannot be read.

usage: check_layers.py SOURCE_ROOT
"""
import pathlib
import re
import sys

LAYER_CALL = re.compile(r"kivra_layer\(\s*(\w+)(.*?)\)", re.S)
DEPENDS = re.compile(r"\bDEPENDS\b((?:\s+\w+)+?)\s*(?:\bSOURCES\b|$)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
PUBLIC_HEADERS = {"kivra": "api"}


def read_layers(src):
    deps = {}
    for cmake in sorted(src.glob("*/CMakeLists.txt")):
        for name, rest in LAYER_CALL.findall(cmake.read_text()):
            if name != cmake.parent.name:
                raise ValueError(f"{cmake}: layer {name} is not named after its folder")
            found = DEPENDS.search(rest)
            deps[name] = found.group(1).split() if found else []
    return deps


def closure(deps, layer, seen=()):
    if layer in seen:
        raise ValueError(f"layer {layer} depends on itself")
    reach = {layer}
    for dep in deps.get(layer, []):
        if dep not in deps:
            raise ValueError(f"layer {layer} depends on {dep}, which is no layer")
        reach |= closure(deps, dep, seen + (layer,))
    return reach


def violations(root):
    src = root / "src"
    deps = read_layers(src)
    if not deps:
        raise ValueError(f"no kivra_layer() calls under {src}")
    allowed = {layer: closure(deps, layer) for layer in deps}
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".hpp", ".cpp", ".c"}:
            continue
        layer = path.relative_to(src).parts[0]
        if layer not in allowed:
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            first = match.group(1).split("/")[0]
            target = PUBLIC_HEADERS.get(first, first)
            if target in allowed and target not in allowed[layer]:
                found.append(f"{path.relative_to(root)}:{number}: layer {layer} includes "
                             f"\"{match.group(1)}\" of layer {target}, which is not below it")
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        found = violations(pathlib.Path(argv[1]))
    except (OSError, ValueError) as error:
        print(f"check_layers: {error}", file=sys.stderr)
        return 2
    for line in found:
        print(line)
    if found:
        return 1
    print("every include follows the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
