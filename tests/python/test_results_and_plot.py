"""The result file read back, the plot drawn by the package and by the script."""
import subprocess
import sys

import numpy as np
import pytest

import kivra
from kivra.plotting import PLOTTED_COLUMNS
from conftest import SOURCE_DIR, bits, run_host

CYCLE = {"time_s": [0.0, 1.0], "current1_A": [30.0, -30.0]}


def test_result_file_holds_the_last_logged_step_times(tmp_path):
    path = tmp_path / "run.mat"
    pack = kivra.Pack(result_path=str(path), log_rows=300, log_decimation=2)
    df = pack.run(CYCLE, duration=2.0, every=1)
    pack.finish()
    times = kivra.read_result(path)["rt_tout"]
    # The steps' times: the last row is the closing evaluation, no step.
    np.testing.assert_array_equal(bits(times), bits(df.index[:-1][::2][-300:]))


def test_result_file_that_cannot_be_written_is_an_os_error(tmp_path):
    pack = kivra.Pack(result_path=str(tmp_path / "missing-dir" / "run.mat"))
    pack.run(CYCLE, duration=0.01)
    with pytest.raises(OSError):
        pack.finish()


def test_plot_of_a_run_and_of_a_host_csv_is_one_drawing(tmp_path):
    """kivra.plot on Pack.run's outputs and tools/plot_outputs.py on
    kivra-host's CSV of the same run draw the same picture, byte for byte."""
    df = kivra.Pack().run(kivra.profiles.constant(5.0, 2.0), every=10)
    fig = kivra.plot(df, tmp_path / "pack.png", title="same")
    assert [ax.get_title(loc="left") for ax in fig.axes][:2] == [
        "Pack current (positive = discharge)", "Pack voltage"]
    # The ambient the run was given is drawn beside the pack temperature.
    np.testing.assert_array_equal(fig.axes[3].lines[1].get_ydata(), 25.0)
    line = fig.axes[0].lines[0]
    np.testing.assert_array_equal(line.get_xdata(), df.index)
    np.testing.assert_array_equal(line.get_ydata(), df["batt_current_A"])
    png = (tmp_path / "pack.png").read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"

    run_host(tmp_path / "host", "--profile", "cc:5", "--duration", "2", "--every", "10")
    script = subprocess.run([sys.executable, "-W", "error",
                             str(SOURCE_DIR / "tools" / "plot_outputs.py"),
                             str(tmp_path / "host" / "outputs.csv"), "-o",
                             str(tmp_path / "host.png"), "--title", "same", "--ambient", "25"],
                            capture_output=True, text=True)
    assert (script.returncode, script.stderr) == (0, "")
    assert (tmp_path / "host.png").read_bytes() == png


def _legend(ax):
    legend = ax.get_legend()
    return [t.get_text() for t in legend.get_texts()] if legend else []


@pytest.mark.parametrize("columns, titles", [
    (None, ["Pack current (positive = discharge)", "Pack voltage", "State of charge",
            "Temperature", "Power limits", "Heat generated in the pack"]),
    # The ambient alone makes no temperature panel.
    (["batt_volts_V", "ees_SOC"], ["Pack voltage", "State of charge"]),
    (["batt_temp_C"], ["Temperature"]),
])
def test_every_line_is_named_in_its_panel(columns, titles):
    pack = kivra.Pack(soc_init=0.3)
    df = pack.run_protocol("Discharge at 1C for 2 s; Rest for 1 s", every=50)
    if columns is not None:
        df = df[columns + ["step"]]
    fig = kivra.plot(df)
    assert [ax.get_title(loc="left") for ax in fig.axes] == titles
    for ax in fig.axes:
        named = [line.get_label() for line in ax.lines if not line.get_label().startswith("_")]
        assert named and _legend(ax) == named
    # Each output by its name; the step marks once, in the top panel.
    legends = [text for ax in fig.axes for text in _legend(ax)]
    for column in columns or PLOTTED_COLUMNS:
        assert sum(f"({column})" in text for text in legends) == 1, (column, legends)
    assert legends.count("a protocol step begins") == 1
    assert _legend(fig.axes[0])[-1] == "a protocol step begins"
