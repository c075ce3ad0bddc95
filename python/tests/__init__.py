"""Tests of the kymlor package against the simulated camera.

Each test module calls use_simulated_camera() before it opens a camera, so
that the tests run the same however they are started (unittest, ctest, an
IDE) and never touch the user's settings or cameras: a simulated 7700QZ
sending the ramp pattern as fast as it is read, a settings file and a
device-table name of this run's own.
"""

import atexit
import importlib.util
import os
import shutil
import tempfile
import unittest
from typing import Dict, Optional

_folder: Optional[str] = None

# Sensor rows of the short window most tests use.
ROWS = 16
WIDTH = 2048


def simulated_environment() -> Dict[str, str]:
    """The variables of this run's simulated camera (one temporary folder
    for the whole run, removed when it ends)."""
    global _folder
    if _folder is None:
        _folder = tempfile.mkdtemp(prefix="kymlor-python-test-")
        atexit.register(shutil.rmtree, _folder, True)
    return {
        "KYMLOR_SIM": "31E0",
        "KYMLOR_SIM_TIMING": "fast",
        "KYMLOR_SIM_SCENE": "ramp",
        "KYMLOR_REGISTRY": os.path.join(_folder, "settings.reg"),
        "KYMLOR_SHM_NAME": f"kymlor-python-test-{os.getpid()}",
    }


def use_simulated_camera() -> None:
    """Sets this run's simulated camera up in this process. The library reads
    the camera list when it first looks for cameras, so this comes before
    any camera is opened. Skips the module where numpy, a dependency of the
    package, is missing."""
    if importlib.util.find_spec("numpy") is None:
        raise unittest.SkipTest("numpy is not installed (Debian: python3-numpy)")
    os.environ.pop("KYMLOR_SIM_TRIGGER", None)  # no pulses but the tests' own
    os.environ.update(simulated_environment())


def ramp8(row: int, col: int, n: int) -> int:
    """The ramp scene's 8-bit value at sensor row and column of frame n."""
    return ((2 * row + col + 16 * n) % 4096) >> 4


def ramp_frame_number(image) -> int:
    """The frame number mod 256 that an upright 8- or 16-bit ramp image shows
    at row 0, column 0."""
    value = int(image[0, 0])
    return value if image.dtype.itemsize == 1 else value // 16


def ramp_errors(image) -> int:
    """Pixels of an upright 8- or 16-bit ramp image that differ from the
    whole frame its first pixel names: 0 for a frame that is whole."""
    import numpy
    height, width = image.shape
    rows = numpy.arange(height).reshape(-1, 1)
    cols = numpy.arange(width).reshape(1, -1)
    expected = (2 * rows + cols + 16 * ramp_frame_number(image)) % 4096
    if image.dtype.itemsize == 1:
        expected >>= 4
    return int(numpy.count_nonzero(image != expected))


def open_neutral_camera(test: unittest.TestCase):
    """A camera on the test's band, closed when the test ends. Settings are
    kept between handles, so every test starts with neutral adjustments."""
    import kymlor  # after use_simulated_camera(), which the environment needs

    camera = kymlor.Camera()
    test.addCleanup(camera.close)
    camera.window = (WIDTH, ROWS, 0, 0)
    camera.gamma, camera.contrast, camera.brightness = 100, 0, 0
    camera.exposure_us = 1000
    return camera
