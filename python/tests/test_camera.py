"""A camera of the kymlor package: opening, snapshots, settings, ranges,
errors and files, against the simulated camera."""

import inspect
import re
import tempfile
import unittest
from pathlib import Path

from tests import open_neutral_camera, ROWS, WIDTH, ramp8, ramp_errors, simulated_environment, use_simulated_camera

try:
    import numpy
    import kymlor
except ImportError as error:  # numpy, a dependency of the package, is missing
    raise unittest.SkipTest(f"the package cannot be imported: {error}")


def setUpModule() -> None:
    use_simulated_camera()


class CameraTest(unittest.TestCase):
    def setUp(self) -> None:
        self.camera = open_neutral_camera(self)

    def test_devices_list_the_camera(self) -> None:
        self.assertEqual(kymlor.devices(), [kymlor.Device(0, "Kymlor7700QZ-USB3-T2_01")])
        self.assertEqual(self.camera.device, 0)
        self.assertTrue(self.camera.serial_number.startswith("SIM31E0"))
        with self.assertRaises(kymlor.KymlorError) as caught:
            kymlor.Camera(3)
        self.assertEqual(caught.exception.code, 2)

    def test_snapshot_is_an_array_of_the_image_shape(self) -> None:
        # Not chosen: 8-bit samples, although the camera's own mode is 16.
        image = self.camera.snapshot()
        self.assertEqual((image.shape, image.dtype), ((ROWS, WIDTH), numpy.uint8))
        self.assertEqual(self.camera.shape, (ROWS, WIDTH))
        self.assertEqual(ramp_errors(image), 0)

        self.camera.color_mode = 16
        deep = self.camera.snapshot()
        self.assertEqual((deep.shape, deep.dtype), ((ROWS, WIDTH), numpy.uint16))
        self.assertEqual(ramp_errors(deep), 0)
        self.assertGreater(int(deep.max()), 255, "16 bits give the camera's 12-bit samples")

        with kymlor.Camera(color_mode=16) as chosen:
            self.assertEqual(chosen.color_mode, 16)

    def test_snapshot_bytes_is_the_buffer_in_either_row_order(self) -> None:
        self.camera.window = (WIDTH, 4, 0, 0)
        data = self.camera.snapshot_bytes()
        self.assertIsInstance(data, bytearray)
        self.assertEqual(len(data), WIDTH * 4)
        n = data[0]
        self.assertEqual(data[WIDTH * 2 + 7], ramp8(2, 7, n))
        bottom_first = self.camera.snapshot_bytes(top_row_first=False)
        self.assertEqual(bottom_first[WIDTH * 3 + 5], ramp8(0, 5, bottom_first[WIDTH * 3]))

    def test_the_package_default_is_not_stored_in_the_settings(self) -> None:
        registry = Path(simulated_environment()["KYMLOR_REGISTRY"])
        self.camera.close()

        def stored_colour() -> str:
            text = registry.read_text(encoding="utf-8", errors="replace")
            return re.search(r'\[[^\]]*\\Camera_00\][^\[]*?"Color"=dword:([0-9a-f]+)', text).group(1)

        def library_mode() -> int:
            lib = kymlor.library()
            handle = lib.Kymlor_Initialize(None)
            try:
                return lib.Kymlor_GetColorMode(handle)
            finally:
                lib.Kymlor_Release(handle)

        before, mode = stored_colour(), library_mode()
        self.assertEqual(mode, 16)
        with kymlor.Camera() as camera:
            self.assertEqual(camera.color_mode, 8)
            camera.snapshot()
        self.assertEqual(stored_colour(), before)
        self.assertEqual(library_mode(), mode)

    def test_settings_read_back_what_the_camera_uses(self) -> None:
        low, high = self.camera.exposure_range
        cases = [
            ("gain", 100, 100),
            ("exposure_us", 5000, 5000),
            ("exposure_us", 12345, 12300),          # 100 us steps
            ("exposure", 0.5, 0.5),
            ("exposure", 1e-9, low),                # clamped into the range
            ("exposure", high * 100, high),
            ("window", (WIDTH, 6, 0, 10), (WIDTH, 6, 0, 10)),
        ]
        for name, value, used in cases:
            with self.subTest(name=name, value=value):
                setattr(self.camera, name, value)
                self.assertEqual(getattr(self.camera, name), used)
        self.assertEqual(self.camera.snapshot().shape, (6, WIDTH))

    def test_ranges_are_the_limits_the_camera_takes(self) -> None:
        gain, exposure_us = self.camera.gain_range, self.camera.exposure_us_range
        window = self.camera.window_range
        # Whole lines, in pairs.
        self.assertEqual(window, kymlor.WindowRange(kymlor.Range(WIDTH, WIDTH), kymlor.Range(2, 2048)))
        self.assertEqual(self.camera.window, (WIDTH, ROWS, 0, 0), "asking for the range changes no window")
        self.assertLess(self.camera.exposure_range.minimum, self.camera.exposure_range.maximum)
        accepted = [("gain", gain.minimum), ("gain", gain.maximum), ("exposure_us", exposure_us.maximum),
                    ("window", (window.width.maximum, window.height.maximum, 0, 0)),
                    ("window", (window.width.minimum, window.height.minimum, 0, 0))]
        refused = [("gain", gain.minimum - 1, 9), ("gain", gain.maximum + 1, 9),
                   ("exposure_us", exposure_us.maximum + 100, 9),
                   ("window", (window.width.maximum // 2, ROWS, 0, 0), 9),    # whole lines only
                   ("window", (WIDTH, window.height.minimum - 1, 0, 0), 9),
                   ("window", (WIDTH, 17, 0, 4), 9),                          # line pairs only
                   ("window", (WIDTH, ROWS, 0, 5), 9),
                   ("window", (WIDTH, window.height.maximum, 0, 2), 7)]       # beyond the sensor
        for name, value in accepted:
            with self.subTest(name=name, value=value):
                setattr(self.camera, name, value)
        for name, value, code in refused:
            with self.subTest(name=name, value=value):
                before = getattr(self.camera, name)
                with self.assertRaises(kymlor.KymlorError) as caught:
                    setattr(self.camera, name, value)
                self.assertEqual(caught.exception.code, code)
                self.assertEqual(getattr(self.camera, name), before, "a refused value changes nothing")

    def test_every_failure_is_a_kymlor_error_with_code_and_meaning(self) -> None:
        cases = [
            (lambda: setattr(self.camera, "gain", 100000), 9, "ERR_INVALID_PARAM"),
            (lambda: setattr(self.camera, "color_mode", 12), 9, "ERR_INVALID_PARAM"),
            (lambda: setattr(self.camera, "color_mode", 24), 9, "ERR_INVALID_PARAM"),  # a gray camera
            (lambda: self.camera.get("no-such-setting"), 9, "ERR_INVALID_PARAM"),
            (lambda: self.camera.save("frame.xyz"), 9, "ERR_INVALID_PARAM"),
            (lambda: self.camera.fire_trigger(), 1, "ERR_NOT_READY"),  # not armed
        ]
        for change, code, name in cases:
            with self.assertRaises(kymlor.KymlorError) as caught:
                change()
            self.assertEqual((caught.exception.code, caught.exception.name), (code, name))
            self.assertIn(caught.exception.meaning, str(caught.exception))

    def test_images_and_recordings_are_saved(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            self.camera.snapshot()
            png = Path(folder) / "frame.png"
            self.camera.save(png)
            self.assertEqual(png.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
            avi = Path(folder) / "clip.avi"
            frames = self.camera.record(avi, 200)
            self.assertGreater(frames, 0)
            self.assertEqual(avi.read_bytes()[:4], b"RIFF")

    def test_closed_camera_says_so(self) -> None:
        with kymlor.Camera() as second:
            self.assertEqual(second.width, WIDTH)
        self.assertTrue(second.closed)
        second.close()  # again: nothing
        calls = [second.snapshot, second.snapshot_bytes, second.stream, second.arm_trigger, second.fire_trigger,
                 lambda: second.width, lambda: second.color_mode, lambda: second.window, lambda: second.gain,
                 lambda: second.exposure, lambda: second.window_range, lambda: second.mirror,
                 lambda: setattr(second, "gain", 10), lambda: setattr(second, "color_mode", 8),
                 lambda: second.save("x.png"), lambda: second.record("x.avi", 100)]
        for call in calls:
            with self.assertRaises(kymlor.KymlorError) as caught:
                call()
            self.assertEqual(caught.exception.code, 1)
            self.assertIn("the camera is closed", str(caught.exception))

    def test_every_public_name_is_documented(self) -> None:
        for name in kymlor.__all__:
            item = getattr(kymlor, name)
            if inspect.isclass(item) or inspect.isfunction(item):
                self.assertTrue((item.__doc__ or "").strip(), name)
        for cls in (kymlor.Camera, kymlor.FrameStream, kymlor.Frame):
            for name, member in vars(cls).items():
                if not name.startswith("_") and (callable(member) or isinstance(member, property)):
                    self.assertTrue((member.__doc__ or "").strip(), f"{cls.__name__}.{name}")


if __name__ == "__main__":
    unittest.main()
