# SPDX-License-Identifier: MIT
"""The example probes the simulated sphere and finds it."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import REPO, WAIT_LIMIT_S, Sim

EXAMPLE = REPO / "python" / "examples" / "probe_sphere.py"
NUMBER = r"(-?\d+\.\d+)"


def test_probe_sphere_finds_the_sphere(sim: Sim, workdir: Path) -> None:
    env = dict(os.environ, PYTHONPATH=str(REPO / "python"))
    done = subprocess.run(
        [sys.executable, str(EXAMPLE), "--controller", sim.endpoint],
        cwd=workdir, env=env, capture_output=True, text=True, timeout=4 * WAIT_LIMIT_S,
    )
    assert done.returncode == 0, done.stderr
    assert "serial number SAMPLE-BRIDGE-0700" in done.stdout
    assert len(re.findall(r"^  touched \(", done.stdout, re.MULTILINE)) == 9
    fitted = re.search(rf"^fitted sphere: centre \({NUMBER}, {NUMBER}, {NUMBER}\)  radius {NUMBER}", done.stdout,
                       re.MULTILINE)
    assert fitted, done.stdout
    values = [float(v) for v in fitted.groups()]
    assert values == pytest.approx([350.0, 500.0, 150.0, 12.5], abs=1e-3)
    assert "true sphere:   centre (350.00000, 500.00000, 150.00000)  radius 12.50000" in done.stdout
