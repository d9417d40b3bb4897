"""Reads every result file the corpus replay kept with scipy.io and compares
it with the expectation written next to it: which variables exist, in which
order, their classes, shapes, structure fields, texts and time values."""
import json
import os
import sys

import numpy as np
import scipy.io as sio

DTYPES = {"double": "float64", "single": "float32", "int8": "int8", "uint8": "uint8",
          "int16": "int16", "uint16": "uint16", "int32": "int32", "uint32": "uint32"}


def compare(got, want, path, problems):
    at = f"{path}/{want['name']}"
    got = np.asarray(got)
    dims = tuple(want["dims"])
    if got.shape != dims:
        problems.append(f"{at}: shape {got.shape}, expected {dims}")
        return
    cls = want["class"]
    if cls == "struct":
        names = got.dtype.names or ()
        if list(names) != want["fields"]:
            problems.append(f"{at}: fields {names}, expected {want['fields']}")
            return
        elements = got.reshape(-1, order="F")
        nf = len(names)
        for e, element in enumerate(elements):
            for f, field in enumerate(names):
                compare(element[field], want["children"][e * nf + f], at, problems)
        return
    if cls == "char":
        if got.dtype.kind != "U":
            problems.append(f"{at}: {got.dtype} instead of characters")
            return
        text = "".join(got.reshape(-1, order="F"))
        if text != want["text"]:
            problems.append(f"{at}: text {text!r}, expected {want['text']!r}")
        return
    if want["complex"]:
        ok = got.dtype.kind == "c"
    elif want["logical"]:
        ok = got.dtype in (np.dtype("bool"), np.dtype(DTYPES[cls]))
    else:
        ok = got.dtype == np.dtype(DTYPES[cls])
    if not ok:
        problems.append(f"{at}: {got.dtype} for class {cls}")
        return
    if "range" in want:
        first, step = want["range"]
        expected = first + step * np.arange(dims[0], dtype=np.float64)
        if not np.array_equal(got[:, 0], expected):
            problems.append(f"{at}: values {got[:5, 0]}..., expected {expected[:5]}...")


def check(directory):
    problems = []
    manifests = sorted(f for f in os.listdir(directory) if f.endswith(".json"))
    files = 0
    for manifest in manifests:
        with open(os.path.join(directory, manifest)) as f:
            want = json.load(f)
        mat = os.path.join(directory, manifest[:-len(".json")] + ".mat")
        if not want["file"]:
            if os.path.exists(mat):
                problems.append(f"{mat}: exists although nothing was to be written")
            continue
        files += 1
        try:
            names = [name for name, _, _ in sio.whosmat(mat)]
            data = sio.loadmat(mat, squeeze_me=False, struct_as_record=True,
                               chars_as_strings=False)
        except Exception as error:  # a reader's refusal is the finding
            problems.append(f"{mat}: unreadable: {error}")
            continue
        expected = [v["name"] for v in want["variables"]]
        if names != expected:
            problems.append(f"{mat}: variables {names}, expected {expected}")
            continue
        for v in want["variables"]:
            compare(data[v["name"]], v, os.path.basename(mat), problems)
    for p in problems:
        print(p)
    print(f"{len(manifests)} cases, {files} files read, {len(problems)} problems")
    return 1 if problems or not manifests else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1]))
