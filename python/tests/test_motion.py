# SPDX-License-Identifier: MIT
"""Moves through the package against the sample machine, and arguments refused before any call."""

from __future__ import annotations

from pathlib import Path
from typing import Callable, List, Tuple, Type

import pytest

import drux
from conftest import SAMPLE_START, run_log, start_sim, stop_sim, wait_for, write_machine

def single_axis(c: drux.Controller) -> None:
    c.single_move_to(0, 100.0, 150.0)
    c.wait_for_axis(0)


def arc(c: drux.Controller) -> None:
    c.arc_move_xyz((150.0, 200.0, 300.0), (250.0, 300.0, 300.0), (350.0, 200.0, 300.0), 100.0)
    c.wait_for_move()


Step = Tuple[str, Callable[[drux.Controller], object], Tuple[float, float, float], float]

STEPS: List[Step] = [
    ("home", lambda c: c.home(), (0.0, 0.0, 600.0), 1e-3),
    ("line", lambda c: c.move_to((100.0, 200.0, 300.0), 200.0), (100.0, 200.0, 300.0), 1e-3),
    ("single axis", single_axis, (150.0, 200.0, 300.0), 1e-3),
    # Arc points get the scale offsets but no compensation: the map's few µm remain.
    ("arc", arc, (350.0, 200.0, 300.0), 0.01),
]


def test_moves_end_where_they_were_sent(controller: drux.Controller) -> None:
    for name, step, expected, tolerance in STEPS:
        step(controller)
        assert controller.get_xyz() == pytest.approx(expected, abs=tolerance), name
        assert not any(drux.AxisStatus.MOVING in s for s in controller.get_axis_status()), name
    assert all(drux.AxisStatus.HOMED in s for s in controller.get_axis_status())


def test_jog_runs_until_stopped(controller: drux.Controller) -> None:
    start = controller.get_xyz().x
    controller.jog_start(0)
    controller.change_speed(0, 100.0)
    wait_for(lambda: controller.get_xyz().x > start + 1.0, "the jog moving X")
    controller.stop(0)
    controller.wait_for_axis(0)
    controller.jog_stop()
    assert drux.AxisStatus.MOVING not in controller.get_axis_status()[0]


Refusal = Tuple[str, Callable[[drux.Controller], object], Type[Exception], int]

REFUSALS: List[Refusal] = [
    # The library's own codes and a controller status, passed on.
    ("stop mode", lambda c: c.stop(2), drux.DruxError, -1),
    ("axis", lambda c: c.go_home(7), drux.DruxError, 769),
    ("beyond the soft limit", lambda c: c.single_move_to(0, 100.0, 5000.0), drux.DruxError, 4370),
    # What the C types cannot hold is refused before the call (ctypes would cut it).
    ("axis beyond int", lambda c: c.go_home(2**32), ValueError, 0),
    ("negative output bits", lambda c: c.set_output(-1), ValueError, 0),
    ("two coordinates", lambda c: c.xyz_move_to(100.0, (1.0, 2.0)), ValueError, 0),
    ("text speed", lambda c: c.single_move_to(0, "fast", 1.0), TypeError, 0),  # type: ignore[arg-type]
    ("float axis", lambda c: c.jog_start(1.5), TypeError, 0),  # type: ignore[arg-type]
    ("short lever arm", lambda c: c.machine_error_compensation(True, (0.0, 0.0)), ValueError, 0),
    ("long password", lambda c: c.compare_password(b"x" * 0x10000), ValueError, 0),
]


@pytest.mark.parametrize("name, call, error, code", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals(controller: drux.Controller, name: str, call: Callable[[drux.Controller], object],
                  error: Type[Exception], code: int) -> None:
    before = run_log()
    with pytest.raises(error) as raised:
        call(controller)
    if isinstance(raised.value, drux.DruxError):
        assert raised.value.code == code
    else:
        assert run_log() == before, "the library was called"
    assert controller.get_xyz() == pytest.approx(SAMPLE_START, abs=1e-3)


def test_motion_waits_for_the_password(tmp_path: Path, workdir: Path) -> None:
    machine = write_machine(tmp_path / "locked.json", {
        "password": "s3cret",
        "axes": [{"softLimit1": 0.0, "softLimit2": 100.0, "maxSpeed": 100.0, "acceleration": 1000.0,
                  "jerk": 10000.0, "position": 50.0, "home": 10.0}],
    })
    sim = start_sim(tmp_path / "sim", machine)
    try:
        with drux.Controller(controller=sim.endpoint) as c:
            for password in (None, "wrong", b"s3cre", bytearray(b"s3cret!")):
                if password is not None:
                    with pytest.raises(drux.DruxError) as refused:
                        c.compare_password(password)
                    assert refused.value.result is drux.ResultCode.ACCESS_DENIED
                with pytest.raises(drux.DruxError) as locked:
                    c.go_home(0)
                assert locked.value.result is drux.ResultCode.ACCESS_DENIED
            secret = bytearray(b"s3cret")
            c.compare_password(secret)
            assert secret == b"s3cret"  # the caller's object is left alone
            c.home((0,))
            assert c.get_position()[0] == pytest.approx(10.0, abs=1e-6)
    finally:
        stop_sim(sim.process)
