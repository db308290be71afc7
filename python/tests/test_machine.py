# SPDX-License-Identifier: MIT
"""Machine information, I/O and switches of the sample machine, as the package hands them out."""

from __future__ import annotations

import math
import re

import pytest

import drux


def test_information(controller: drux.Controller) -> None:
    c = controller
    firmware = c.get_firmware()
    assert all(re.fullmatch(r"\d+\.\d+\.\d+\.\d+", v) for v in firmware)
    assert firmware.version2.endswith(".1.64")  # firmware 1064
    assert c.get_serialno() == "SAMPLE-BRIDGE-0700"
    assert c.get_part_temperature() == pytest.approx(20.48, abs=1e-5)  # channel 3, sent as a float
    assert c.get_input() == 0x5
    assert c.get_joystick_msg() == 0x1  # bit 6 of the box's first word
    assert c.get_last_err() == 0
    assert c.axis_count == 3
    assert len(c.get_position()) == len(c.get_axis_status()) == 3
    assert c.get_profile() == ((2000.0, 500.0), (1800.0, 450.0), (1500.0, 400.0))
    assert [c.get_soft_limit(axis) for axis in range(3)] == [(0.0, 700.0), (0.0, 1000.0), (0.0, 600.0)]
    assert c.get_profile()[2].max_speed == 400.0


@pytest.mark.parametrize("bits", [0b000101, 0b111111, 0])
def test_outputs_read_back(controller: drux.Controller, bits: int) -> None:
    controller.set_output(bits)
    assert controller.get_output() == bits


def test_switches(controller: drux.Controller) -> None:
    c = controller
    c.enable_joystick()
    c.disable_joystick()
    c.temperature_compensation_enable(True)
    c.temperature_compensation_enable(False)
    # The error map corrects the reported position by some µm; switched off, the raw one shows.
    compensated = c.get_xyz()
    c.machine_error_compensation(False)
    raw = c.get_xyz()
    c.machine_error_compensation(True)
    assert c.get_xyz() == compensated
    assert 1e-4 < math.dist(raw, compensated) < 0.1
