# SPDX-License-Identifier: MIT
"""Points, records and status bits the `Controller` hands out."""

from __future__ import annotations

import enum
from dataclasses import dataclass
from typing import NamedTuple


class Point(NamedTuple):
    """A point of X, Y and Z in mm."""

    x: float
    y: float
    z: float


class Direction(NamedTuple):
    """A direction i, j, k (passed to and from the controller unconverted)."""

    i: float
    j: float
    k: float


class HeadAngles(NamedTuple):
    """The probe head's angles A and B in degrees."""

    a: float
    b: float


class SoftLimits(NamedTuple):
    """The two soft limits of an axis in mm, as the controller stores them (either may be the lower)."""

    limit1: float
    limit2: float


class AxisProfile(NamedTuple):
    """An axis's acceleration (mm/s², as the controller reports it) and maximum speed (mm/s)."""

    acceleration: float
    max_speed: float


class Firmware(NamedTuple):
    """The controller's two version texts, "a.b.c.d"."""

    version1: str
    version2: str


@dataclass(frozen=True)
class ProbeCapture:
    """The point (tip centre, mm) and approach direction latched at a probe trigger."""

    point: Point
    direction: Direction


class AxisStatus(enum.IntFlag):
    """Bits of an axis status word."""

    MOVING = 0x0001
    SOFT_LIMIT = 0x0010  # the last motion stopped at a soft limit
    MOTION_ENDED = 0x0400  # the last motion has ended; cleared by the library when it sends a move
    HOMED = 0x1000


class MotionStatus(enum.IntFlag):
    """Bits of the motion status word."""

    ENDED = 0x0001  # no coordinated move runs since the last start; cleared when a move is sent
    RUNNING = 0x0002


class ProbeStatus(enum.IntFlag):
    """Bits of the probe status word."""

    ENABLED = 0x0001
    LATCHED = 0x0002  # a contact point is latched
    SEARCHING = 0x0004
    RETRACTING = 0x0008
    MISSED = 0x0010  # the last touch move ended without contact
    HEAD_TURNING = 0x0100
