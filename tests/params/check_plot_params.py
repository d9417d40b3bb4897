"""Draws every example set with tools/plot_params.py and checks the PNGs
(drawn without a warning, of the expected size, not blank).

usage: /usr/bin/python3 check_plot_params.py PLOT_SCRIPT EXAMPLES_DIR
"""
import pathlib
import subprocess
import sys
import tempfile

import matplotlib.image

script, examples = sys.argv[1], pathlib.Path(sys.argv[2])
failures = 0
with tempfile.TemporaryDirectory() as tmp:
    for example in sorted(examples.glob("*.json")):
        png = pathlib.Path(tmp) / (example.stem + ".png")
        run = subprocess.run([sys.executable, "-W", "error", script, str(example), "-o", str(png)],
                             capture_output=True, text=True)
        if run.returncode != 0 or run.stderr or not png.exists():
            print(f"{example.name}: plot failed or warned\n{run.stderr}")
            failures += 1
            continue
        image = matplotlib.image.imread(png)
        # A 17 x 13 inch figure at 90 dpi, not blank.
        if image.shape[0] < 1000 or image.shape[1] < 1400 or image.std() < 0.05:
            print(f"{example.name}: unexpected image {image.shape}, spread {image.std():.3f}")
            failures += 1
        else:
            print(f"{example.name}: {image.shape[1]} x {image.shape[0]} px")
sys.exit(1 if failures else 0)
