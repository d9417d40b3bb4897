"""Pack.step_many: the same doubles as a loop of Pack.step and as the C
API's batch call on the same inputs, the DataFrame door with held inputs,
and bad blocks refused before anything steps."""
import ctypes

import numpy as np
import pandas as pd
import pytest

import kivra
from conftest import BUILD_DIR, bits
from kivra.variables import INPUT_INDEX, INPUT_NAMES, OUTPUT_NAMES

EDGE = [0.0, -0.0, 5e-324, -2.5e-300, 2.2250738585072009e-308, 1.7976931348623157e308,
        1e21, np.nan, np.inf, -np.inf]


def edge_block(rows: int = 9000) -> np.ndarray:
    """Rows that span several pieces of the interrupt interval: currents
    switching between charge and discharge every few steps (±0 among them),
    edge values through the passthrough and the ambient, and NaN and inf
    currents in the last rows."""
    rng = np.random.default_rng(26)
    block = np.tile(np.array([v.default for v in kivra.INPUTS]), (rows, 1))
    current = rng.uniform(10.0, 90.0, rows) * np.where((np.arange(rows) // 7) % 2 == 0, 1.0, -1.0)
    current[::97] = 0.0
    current[1::97] = -0.0
    current[-40:] = np.resize([np.nan, 30.0, np.inf, -np.inf, -20.0], 40)
    block[:, INPUT_INDEX["current1_A"]] = current
    block[:, INPUT_INDEX["passthru_in"]] = np.resize(EDGE, rows)
    ambient = rng.uniform(-30.0, 60.0, rows)
    ambient[::501] = -0.0
    ambient[-3:] = np.nan
    block[:, INPUT_INDEX["ambient_temp_C"]] = ambient
    block[:, INPUT_INDEX["soc_init"]] = 0.95
    return block


class Options(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("result_path", ctypes.c_char_p),
                ("log_max_rows", ctypes.c_int32), ("log_decimation", ctypes.c_int32),
                ("log_callback", ctypes.c_void_p), ("log_context", ctypes.c_void_p),
                ("params", ctypes.c_void_p), ("unchecked_inputs", ctypes.c_int32)]


def c_batch(block: np.ndarray) -> np.ndarray:
    """The block through kivra_step_batch of the C API's shared library, on an
    instance that passes every value to the model as the exports do."""
    lib = ctypes.CDLL(str(BUILD_DIR / "libkivra.so"))
    doubles = ctypes.POINTER(ctypes.c_double)
    lib.kivra_options_init.argtypes = [ctypes.POINTER(Options)]
    lib.kivra_create.argtypes = [ctypes.POINTER(Options), ctypes.POINTER(ctypes.c_void_p)]
    lib.kivra_step_batch.argtypes = [ctypes.c_void_p, doubles, doubles, ctypes.c_int64,
                                     ctypes.POINTER(ctypes.c_int64)]
    lib.kivra_destroy.argtypes = [ctypes.c_void_p]
    handle = ctypes.c_void_p()
    options = Options()
    lib.kivra_options_init(ctypes.byref(options))
    options.unchecked_inputs = 1
    assert lib.kivra_create(ctypes.byref(options), ctypes.byref(handle)) == 0
    block = np.ascontiguousarray(block)
    out = np.empty((len(block), len(OUTPUT_NAMES)))
    done = ctypes.c_int64()
    try:
        assert lib.kivra_step_batch(handle, block.ctypes.data_as(doubles),
                                    out.ctypes.data_as(doubles), len(block),
                                    ctypes.byref(done)) == 0
    finally:
        lib.kivra_destroy(handle)
    assert done.value == len(block)
    return out


def test_same_bits_as_step_loop_and_c_batch():
    # NaN and inf currents are edge values the exports take: unchecked Packs.
    block = edge_block()
    stepper = kivra.Pack(check_inputs=False)
    looped = np.array([list(stepper.step(dict(zip(INPUT_NAMES, row))).values()) for row in block])

    pack = kivra.Pack(check_inputs=False)
    # Split unevenly, an empty call among them: the calls continue one run.
    parts = [pack.step_many(block[:5000]), pack.step_many(block[5000:5000]),
             pack.step_many(block[5000:])]
    stepped = np.concatenate(parts)
    assert stepped.shape == (len(block), 13) and stepped.dtype == np.float64
    assert parts[1].shape == (0, 13)
    np.testing.assert_array_equal(bits(stepped), bits(looped))
    np.testing.assert_array_equal(bits(stepped), bits(c_batch(block)))
    # Into a given array: the same doubles, in that array.
    out = np.full((len(block), 13), 7.0)
    assert kivra.Pack(check_inputs=False).step_many(block, out=out) is out
    np.testing.assert_array_equal(bits(out), bits(looped))
    assert pack.steps == len(block) and pack.time == stepper.time
    np.testing.assert_array_equal(bits(list(pack.inputs.values())), bits(block[-1]))
    # The passthrough comes back as given: the edge values really went in.
    np.testing.assert_array_equal(bits(stepped[:, OUTPUT_NAMES.index("passthru_in")]),
                                  bits(block[:, INPUT_INDEX["passthru_in"]]))


def test_dataframe_holds_the_inputs_it_does_not_give():
    frame = pd.DataFrame({"current1_A": np.resize([40, -35, 0], 6000),  # integers
                          "ambient_temp_C": np.linspace(-10.0, 45.0, 6000, dtype=np.float32)},
                         index=pd.Index(np.arange(6000) * 0.5, name="t"))
    pack = kivra.Pack(capacity_Ah=5.0, soc_init=0.4)
    result = pack.step_many(frame)

    block = np.tile(np.array(list(kivra.Pack(capacity_Ah=5.0, soc_init=0.4).inputs.values())),
                    (len(frame), 1))
    block[:, INPUT_INDEX["current1_A"]] = frame["current1_A"]
    block[:, INPUT_INDEX["ambient_temp_C"]] = frame["ambient_temp_C"]
    expected = kivra.Pack(capacity_Ah=5.0, soc_init=0.4).step_many(block)

    assert list(result.columns) == list(OUTPUT_NAMES)
    assert result.index.equals(frame.index)
    np.testing.assert_array_equal(bits(result.to_numpy()), bits(expected))
    assert pack.inputs["capacity_Ah"] == 5.0 and pack.inputs["current1_A"] == 0.0


@pytest.mark.parametrize("inputs, error, message", [
    (np.zeros((3, 13)), ValueError, r"\(n, 14\) array.*not shape \(3, 13\)"),
    (np.zeros(14), ValueError, r"not shape \(14,\)"),
    (np.zeros((2, 14, 1)), ValueError, "not shape"),
    (np.ones((2, 14), dtype=bool), TypeError, "real numbers.*not dtype bool"),
    (np.ones((2, 14), dtype=complex), TypeError, "not dtype complex128"),
    (np.ones((2, 14), dtype=np.longdouble), TypeError, "not dtype float128"),
    ([["1.0"] * 14], TypeError, "not dtype <U3"),
    ([[1.0] * 13 + [None]], TypeError, "not dtype object"),
    (pd.DataFrame({"ambient": [1.0]}), KeyError, "'ambient' is not an input"),
    (pd.DataFrame([[1.0, 2.0]], columns=["current1_A", "current1_A"]), ValueError, "twice"),
    (pd.DataFrame({"current1_A": ["high"]}), TypeError, "column 'current1_A' .*not dtype object"),
    (pd.DataFrame({"current1_A": [True]}), TypeError, "column 'current1_A' .*not dtype bool"),
])
def test_bad_blocks_are_refused_before_a_step(inputs, error, message):
    pack = kivra.Pack()
    with pytest.raises(error, match=message):
        pack.step_many(inputs)
    assert pack.steps == 0


ROWS = np.zeros((4, 14))
SHARED = np.zeros(4 * 14 + 4 * 13)


@pytest.mark.parametrize("inputs, out, error, message", [
    (ROWS, np.zeros((4, 12)), ValueError, r"out must be .*shape \(4, 13\)"),
    (ROWS, np.zeros((4, 13), dtype=np.float32), ValueError, "float64"),
    (ROWS, np.zeros((13, 4)).T, ValueError, "C-contiguous"),
    (ROWS, np.broadcast_to(np.zeros(13), (4, 13)), ValueError, "writable"),
    (ROWS, [[0.0] * 13] * 4, ValueError, "out must be"),
    (SHARED[:56].reshape(4, 14), SHARED[4:56].reshape(4, 13), ValueError, "overlap"),
    (pd.DataFrame({"current1_A": [1.0] * 4}), np.zeros((4, 13)), TypeError, "DataFrame"),
])
def test_bad_out_arrays_are_refused_before_a_step(inputs, out, error, message):
    pack = kivra.Pack()
    with pytest.raises(error, match=message):
        pack.step_many(inputs, out=out)
    assert pack.steps == 0


def test_a_failing_step_names_its_row():
    pack = kivra.Pack()
    pack.finish()
    with pytest.raises(RuntimeError, match="row 0 of the inputs failed: the run is finished"):
        pack.step_many(np.zeros((3, 14)))
