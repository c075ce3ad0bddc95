"""The kymlor package against the simulated camera (KYMLOR_SIM=31E0 with the
ramp scene, as the test command sets up)."""

import os
import tempfile
import unittest
from pathlib import Path
from unittest import mock

import kymlor
from kymlor import camera as camera_module

ROWS = 16


def ramp8(row: int, col: int, n: int) -> int:
    """The ramp scene's 8-bit value at sensor row and column of frame n."""
    return ((2 * row + col + 16 * n) % 4096) >> 4


class CameraTest(unittest.TestCase):
    def setUp(self) -> None:
        self.camera = kymlor.Camera()
        self.addCleanup(self.camera.close)
        self.camera.color_mode = 8
        self.camera.window = (2048, ROWS, 0, 0)
        # Settings are kept between handles: every test starts neutral.
        self.camera.gamma, self.camera.contrast, self.camera.brightness = 100, 0, 0

    def assert_ramp(self, image) -> None:
        n = int(image[0, 0])  # row 0, column 0 holds the frame number mod 256
        import numpy
        rows = numpy.arange(ROWS).reshape(-1, 1)
        cols = numpy.arange(2048).reshape(1, -1)
        expected = (((2 * rows + cols + 16 * n) % 4096) >> 4).astype(numpy.uint8)
        self.assertTrue(numpy.array_equal(image, expected))

    def test_devices_list_the_camera(self) -> None:
        self.assertEqual(kymlor.devices(), [kymlor.Device(0, "Kymlor7700QZ-USB3-T2_01")])
        self.assertEqual(self.camera.device, 0)
        self.assertTrue(self.camera.serial_number.startswith("SIM31E0"))

    @unittest.skipUnless(kymlor.have_numpy(), "numpy is not installed")
    def test_snapshot_is_an_array_of_the_image_shape(self) -> None:
        image = self.camera.snapshot()
        self.assertEqual(image.shape, (ROWS, 2048))
        self.assertEqual(str(image.dtype), "uint8")
        self.assert_ramp(image)

        self.camera.color_mode = 16
        deep = self.camera.snapshot()
        self.assertEqual((deep.shape, str(deep.dtype)), ((ROWS, 2048), "uint16"))
        n = int(deep[0, 0]) // 16
        self.assertEqual(int(deep[3, 5]), (2 * 3 + 5 + 16 * n) % 4096)

    def test_snapshot_without_numpy_is_the_buffer(self) -> None:
        with mock.patch.object(camera_module, "_numpy", None):
            image = self.camera.snapshot()
        self.assertIsInstance(image, bytes)
        self.assertEqual(len(image), self.camera.image_size)
        n = image[0]
        self.assertEqual(image[2048 * 2 + 7], ramp8(2, 7, n))

    def test_frames_come_from_the_running_preview(self) -> None:
        frames = list(self.camera.frames(10))
        self.assertEqual(len(frames), 10)
        firsts = {int(f[0, 0]) if kymlor.have_numpy() else f[0] for f in frames}
        self.assertGreater(len(firsts), 1, "the frames are new ones, not one frame repeated")
        if kymlor.have_numpy():
            for frame in frames:
                self.assert_ramp(frame)
        # The preview stopped with the loop: a snapshot is possible again.
        self.assertEqual(len(self.camera.snapshot_bytes()), self.camera.image_size)
        # Also when the loop is left early.
        for _ in self.camera.frames():
            break
        self.assertEqual(len(self.camera.snapshot_bytes()), self.camera.image_size)

    def test_settings_read_back_and_refusals_carry_the_code(self) -> None:
        self.camera.gain = 100
        self.assertEqual(self.camera.gain, 100)
        self.camera.gamma = 120
        self.assertEqual(self.camera.get("gamma"), 120)
        self.camera.exposure_us = 5000
        self.assertEqual(self.camera.exposure_us, 5000)
        for change in (lambda: setattr(self.camera, "gain", 100000),
                       lambda: setattr(self.camera, "color_mode", 12)):
            with self.assertRaises(kymlor.KymlorError) as caught:
                change()
            self.assertEqual(caught.exception.code, 9)
            self.assertEqual(caught.exception.name, "ERR_INVALID_PARAM")
        self.assertEqual(self.camera.gain, 100, "a refused value changes nothing")

    def test_images_and_recordings_are_saved(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            self.camera.snapshot_bytes()
            png = Path(folder) / "frame.png"
            self.camera.save(png)
            self.assertEqual(png.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
            with self.assertRaises(ValueError):
                self.camera.save(Path(folder) / "frame.xyz")
            avi = Path(folder) / "clip.avi"
            frames = self.camera.record(avi, 200)
            self.assertGreater(frames, 0)
            self.assertEqual(avi.read_bytes()[:4], b"RIFF")

    def test_closed_camera_refuses_calls(self) -> None:
        with kymlor.Camera() as second:
            self.assertEqual(second.width, 2048)
        with self.assertRaises(ValueError):
            second.snapshot()


if __name__ == "__main__":
    unittest.main()
