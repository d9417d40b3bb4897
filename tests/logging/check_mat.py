"""Reads the files written by write_mat_cases with scipy.io and checks class,
dimensions, names, field names and every value against the same formulas."""
import os
import sys

import numpy as np
import scipy.io as sio

NAN = float("nan")
STEP = 0.001
failures = []
passed = 0


def check(label, condition, detail=""):
    global passed
    if condition:
        passed += 1
    else:
        failures.append(f"{label}: {detail}")


def short(array, limit=300):
    text = repr(np.asarray(array).tolist())
    return text if len(text) <= limit else text[:limit] + " ..."


def same(label, got, expected, dtype=None):
    expected = np.asarray(expected, dtype=dtype if dtype is not None else None)
    got = np.asarray(got)
    ok = got.shape == expected.shape and (dtype is None or got.dtype == np.dtype(dtype))
    if ok:
        ok = np.array_equal(got, expected, equal_nan=got.dtype.kind in "fc")
    check(label, ok, f"got {got.dtype}{got.shape} {short(got)}\n  expected "
                     f"{expected.dtype}{expected.shape} {short(expected)}")


def times(steps):
    return np.array([[n * STEP] for n in steps])


def classes(path):
    return {name: (shape, cls) for name, shape, cls in sio.whosmat(path)}


def check_variables(path, expected_classes):
    got = classes(path)
    check(f"{path} variables", list(got) == list(expected_classes),
          f"{list(got)} != {list(expected_classes)}")
    for name, (shape, cls) in expected_classes.items():
        check(f"{path} {name} class", got.get(name) == (shape, cls), f"{got.get(name)} != {(shape, cls)}")


def text(label, got, expected):
    got = np.asarray(got)
    if expected == "":
        check(label, got.size == 0, f"expected an empty char array, got {got!r}")
    else:
        check(label, got.shape == (1,) and got[0] == expected, f"{got!r} != {expected!r}")


def fields(label, record, names):
    check(label, record.dtype.names == tuple(names), f"{record.dtype.names} != {tuple(names)}")


def check_model_time(d):
    check_variables(f"{d}/tout.mat", {"rt_tout": ((1000, 1), "double")})
    m = sio.loadmat(f"{d}/tout.mat")
    same("rt_tout after 2500 steps", m["rt_tout"], times(range(1500, 2500)))
    size = os.path.getsize(f"{d}/tout.mat")
    check("tout.mat size", size == 8192, f"{size}")


def check_matrix(d):
    path = f"{d}/matrix.mat"
    check_variables(path, {
        "rt_tout": ((7, 1), "double"), "rt_xout": ((7, 3), "double"),
        "rt_xFinal": ((1, 3), "double"), "rt_yint": ((7, 2), "int16"),
        "rt_ycplx": ((7, 2), "double"), "rt_ybool": ((7, 3), "logical"),
        "rt_ysingle": ((7, 1), "single"), "rt_ygrid": ((2, 3, 7), "double"),
        "rt_ycount": ((7, 3), "int32")})
    m = sio.loadmat(path)
    steps = range(3, 10)
    same("matrix rt_tout", m["rt_tout"], times(steps))
    same("matrix rt_xout", m["rt_xout"], [[n, n + 0.5, -n] for n in steps])
    same("matrix rt_xFinal", m["rt_xFinal"], [[9, 9.5, -9]])
    same("matrix rt_yint", m["rt_yint"], [[n, -n] for n in steps], np.int16)
    same("matrix rt_ycplx", m["rt_ycplx"], [[n + 2j * n, -n + 0.25j] for n in steps], np.complex128)
    same("matrix rt_ybool", m["rt_ybool"].astype(bool), [[n % 2, 1, 0] for n in steps], bool)
    same("matrix rt_ysingle", m["rt_ysingle"], [[0.5 * n] for n in steps], np.float32)
    grid = np.array([[10.0 * n + k for k in range(6)] for n in steps])  # column-major 2 x 3 per row
    same("matrix rt_ygrid", m["rt_ygrid"], grid.reshape(7, 3, 2).transpose(2, 1, 0))
    same("matrix rt_ycount", m["rt_ycount"], [[n, -100000 * n, 7] for n in steps], np.int32)


def check_growable(d):
    path = f"{d}/growable.mat"
    check_variables(path, {"rt_tout": ((2100, 1), "double"), "rt_xgrow": ((2100, 3), "double")})
    m = sio.loadmat(path)
    same("growable rt_tout", m["rt_tout"], times(range(2100)))
    same("growable rt_xgrow", m["rt_xgrow"], [[n, 2.0 * n, 3.0 * n] for n in range(2100)])


def check_converted(d):
    path = f"{d}/converted.mat"
    check_variables(path, {"rt_scaled": ((5, 1), "double"), "rt_narrowed": ((5, 3), "int8")})
    m = sio.loadmat(path)
    same("converted rt_scaled", m["rt_scaled"], [[0.5 * 1000 * n * 4 + 1.0] for n in range(5)])
    # Truncation toward zero, saturation at the int8 range, NaN as 0.
    same("converted rt_narrowed", m["rt_narrowed"],
         [[0, 0, 0], [100, -60, 0], [127, -121, 1], [127, -128, 2], [127, -128, 0]], np.int8)


def check_struct1(d):
    path = f"{d}/struct1.mat"
    check_variables(path, {"rt_tout": ((4, 1), "double"), "rt_xs": ((1, 1), "struct"),
                           "rt_ys": ((1, 1), "struct"), "rt_tagged": ((1, 1), "struct")})
    m = sio.loadmat(path)
    xs = m["rt_xs"][0, 0]
    fields("struct1 rt_xs", xs, ["time", "signals"])
    same("struct1 rt_xs.time (format 1: empty)", xs["time"], np.zeros((0, 0)))
    sig = xs["signals"]
    check("struct1 rt_xs.signals dims", sig.shape == (1, 2), f"{sig.shape}")
    fields("struct1 rt_xs.signals", sig, ["values", "dimensions", "label", "title", "plotStyle"])
    a, b = sig[0, 0], sig[0, 1]
    same("struct1 xs a values", a["values"], [[n, -n] for n in range(4)])
    same("struct1 xs a dimensions", a["dimensions"], [[2]])
    text("struct1 xs a label", a["label"], "pack")
    text("struct1 xs a title", a["title"], "Pack state")
    same("struct1 xs a plotStyle", a["plotStyle"], [[1, 2]])
    grid = np.array([[100.0 * n + k for k in range(6)] for n in range(4)])
    same("struct1 xs b values [2,3,R]", b["values"], grid.reshape(4, 3, 2).transpose(2, 1, 0))
    same("struct1 xs b dimensions", b["dimensions"], [[2, 3]])
    text("struct1 xs b empty label", b["label"], "")
    text("struct1 xs b title", b["title"], "Grid")
    same("struct1 xs b plotStyle [2,3,1]", b["plotStyle"],
         np.array([3, 4, 5, 6, 7, 8], dtype=float).reshape(3, 2).T.reshape(2, 3, 1))

    ys = m["rt_ys"][0, 0]
    sig = ys["signals"]
    fields("struct1 rt_ys.signals", sig,
           ["values", "valueDimensions", "dimensions", "label", "title", "plotStyle"])
    a, v = sig[0, 0], sig[0, 1]
    same("struct1 ys a values", a["values"], [[0.5 * n] for n in range(4)])
    check("struct1 ys a valueDimensions empty", a["valueDimensions"].size == 0,
          f"{a['valueDimensions']!r}")
    text("struct1 ys a title (whole text)", a["title"], "same")
    text("struct1 ys v title (whole text)", v["title"], "same")
    sizes = [(3, 2), (2, 2), (1, 1), (0, 2)]
    expected = np.full((4, 3, 2), NAN)  # time, row, column at the declared 3 x 2
    for n, (r, c) in enumerate(sizes):
        for j in range(c):
            for i in range(r):
                expected[n, i, j] = 10.0 * n + i + j * r
    same("struct1 ys v values", v["values"], expected.transpose(1, 2, 0))
    same("struct1 ys v valueDimensions", v["valueDimensions"], [list(s) for s in sizes])
    same("struct1 ys v dimensions", v["dimensions"], [[3, 2]])

    tagged = m["rt_tagged"][0, 0]
    fields("struct1 rt_tagged", tagged, ["time", "signals", "blockName"])
    same("struct1 tagged time", tagged["time"], [[7.0 + n] for n in range(4)])
    text("struct1 tagged blockName", tagged["blockName"], "Plant/Battery Pack")
    sig = tagged["signals"]
    fields("struct1 tagged.signals", sig, ["values", "dimensions", "label"])
    same("struct1 tagged values", sig[0, 0]["values"], [[-1.0 * n] for n in range(4)])


def check_struct2(d):
    path = f"{d}/struct2.mat"
    check_variables(path, {"rt_tout": ((3, 1), "double"), "rt_xs": ((1, 1), "struct"),
                           "rt_xf": ((1, 1), "struct"), "rt_o1": ((1, 1), "struct"),
                           "rt_o2": ((1, 1), "struct")})
    m = sio.loadmat(path)
    names = ["values", "valueDimensions", "dimensions", "label", "blockName", "stateName",
             "inReferencedModel"]
    now = [4, 3, 2, 4, 3]

    def states_row(n):
        return [n + 0.125 * k if k < now[n] else NAN for k in range(4)]

    for var, steps in (("rt_xs", [2, 3, 4]), ("rt_xf", [4])):
        s = m[var][0, 0]
        fields(f"struct2 {var}", s, ["time", "signals"])
        same(f"struct2 {var} time", s["time"], times(steps))
        sig = s["signals"]
        fields(f"struct2 {var}.signals", sig, names)
        a, v = sig[0, 0], sig[0, 1]
        same(f"struct2 {var} a values", a["values"], [[0.25 * n] for n in steps])
        text(f"struct2 {var} a label", a["label"], "soc")
        text(f"struct2 {var} a blockName", a["blockName"], "Plant/Integrator")
        text(f"struct2 {var} a stateName", a["stateName"], "charge")
        same(f"struct2 {var} a inReferencedModel", a["inReferencedModel"], [[0.0]])
        same(f"struct2 {var} v values", v["values"], [states_row(n) for n in steps])
        same(f"struct2 {var} v valueDimensions", v["valueDimensions"], [[now[n]] for n in steps])
        text(f"struct2 {var} v blockName", v["blockName"], "")
        text(f"struct2 {var} v stateName", v["stateName"], "v")
        same(f"struct2 {var} v inReferencedModel", v["inReferencedModel"], [[1.0]])

    out_names = ["values", "dimensions", "label", "blockName"]
    o1 = m["rt_o1"][0, 0]
    same("struct2 o1 time", o1["time"], times([2, 3, 4]))
    fields("struct2 o1.signals", o1["signals"], out_names)
    same("struct2 o1 values", o1["signals"][0, 0]["values"], [[n, 2 * n] for n in [2, 3, 4]], np.int32)
    text("struct2 o1 blockName", o1["signals"][0, 0]["blockName"], "Out1")
    o2 = m["rt_o2"][0, 0]
    same("struct2 o2 values", o2["signals"][0, 0]["values"], [[1.5 * n] for n in [2, 3, 4]], np.float32)
    text("struct2 o2 label", o2["signals"][0, 0]["label"], "second")


def main():
    d = sys.argv[1]
    for case in (check_model_time, check_matrix, check_growable, check_converted, check_struct1,
                 check_struct2):
        try:
            case(d)
        except Exception as error:  # a file the reader rejects is a failure of that case
            failures.append(f"{case.__name__}: {type(error).__name__}: {error}")
    for failure in failures:
        print("FAIL", failure)
    print(f"{passed} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
