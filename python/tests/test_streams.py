"""Frames of a running camera: continuous and triggered streams, frame
numbers and skipped counts, shape changes while frames come, against the
simulated camera's ramp frames (each shows its frame number)."""

import time
import unittest

from tests import open_neutral_camera, ROWS, WIDTH, ramp_errors, ramp_frame_number, use_simulated_camera

try:
    import numpy
    import kymlor
except ImportError as error:  # numpy, a dependency of the package, is missing
    raise unittest.SkipTest(f"the package cannot be imported: {error}")


def setUpModule() -> None:
    use_simulated_camera()


def eventually(condition, limit: float = 20.0) -> bool:
    """True once condition() holds; False when it did not within limit
    seconds (a machine far too slow, not a measured time)."""
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.002)
    return True


class StreamTest(unittest.TestCase):
    def setUp(self) -> None:
        self.camera = open_neutral_camera(self)

    def assert_follows(self, frame, previous_number: int) -> None:
        self.assertGreater(frame.number, previous_number)
        self.assertEqual(frame.skipped, frame.number - previous_number - 1)

    def test_frames_come_numbered_from_the_running_camera(self) -> None:
        frames = list(self.camera.frames(10))
        self.assertEqual(len(frames), 10)
        previous = 0
        for frame in frames:
            self.assert_follows(frame, previous)
            previous = frame.number
            self.assertEqual((frame.image.shape, frame.image.dtype, frame.bits), ((ROWS, WIDTH), numpy.uint8, 8))
            self.assertEqual(ramp_errors(frame.image), 0)
            self.assertGreaterEqual(frame.rate, 0.0)
        self.assertGreater(len({ramp_frame_number(f.image) for f in frames}), 1, "new frames, not one repeated")
        self.assertEqual(sorted(f.timestamp for f in frames), [f.timestamp for f in frames])
        # The camera stopped with the loop: a snapshot is possible again,
        # also when the loop is left early.
        self.assertEqual(self.camera.snapshot().shape, (ROWS, WIDTH))
        for _ in self.camera.frames():
            break
        self.assertEqual(self.camera.snapshot().shape, (ROWS, WIDTH))

    def test_frames_held_back_are_counted_as_skipped(self) -> None:
        with self.camera.stream() as stream:
            first = stream.wait_frame()
            kept = first.image.copy()
            for held in (3, 12):
                self.assertTrue(eventually(lambda: stream.waiting >= held))
                waited = stream.waiting
                frame = stream.wait_frame()
                self.assertGreaterEqual(frame.number, first.number + waited)
                self.assert_follows(frame, first.number)
                self.assertEqual(ramp_errors(frame.image), 0)
                # A frame handed out is never written again.
                self.assertTrue(numpy.array_equal(first.image, kept))
                first, kept = frame, frame.image.copy()

    def test_each_trigger_pulse_gives_one_frame(self) -> None:
        with self.camera.arm_trigger() as stream:
            self.assertTrue(stream.triggered)
            numbers = []
            for pulse in range(1, 5):
                self.camera.fire_trigger()
                frame = stream.wait_frame()
                self.assertEqual((frame.number, frame.skipped, frame.rate), (pulse, 0, 0.0))
                self.assertEqual(ramp_errors(frame.image), 0)
                numbers.append(ramp_frame_number(frame.image))
            self.assertEqual(numbers, [(numbers[0] + i) % 256 for i in range(4)], "one camera frame per pulse")
            # Pulses whose frames wait: the newest is handed out, the others
            # are counted, and the image is the last pulse's.
            for held in (1, 3, 5):
                for pulse in range(held):
                    self.camera.fire_trigger()
                    self.assertTrue(eventually(lambda: stream.waiting == pulse + 1))
                frame = stream.wait_frame()
                self.assertEqual(frame.skipped, held - 1)
                self.assertEqual(ramp_frame_number(frame.image), (numbers[-1] + held) % 256)
                numbers.append(ramp_frame_number(frame.image))
            with self.assertRaises(kymlor.KymlorError) as caught:
                stream.wait_frame(timeout=0.2)  # no pulse: no frame
            self.assertIsInstance(caught.exception, TimeoutError)
            self.assertEqual(caught.exception.code, 8)

    def test_shape_changes_while_frames_come_take_effect(self) -> None:
        with self.camera.stream() as stream:
            self.assertEqual(stream.wait_frame().image.dtype, numpy.uint8)
            self.camera.color_mode = 16
            frame = stream.wait_frame()
            self.assertEqual((frame.image.dtype, frame.bits), (numpy.uint16, 16))
            self.assertEqual(ramp_errors(frame.image), 0)
            with self.assertRaises(kymlor.KymlorError):
                self.camera.color_mode = 24  # a gray camera: refused, frames go on
            frame = stream.wait_frame()
            self.assertEqual(frame.image.dtype, numpy.uint16)
            self.camera.window = (WIDTH, 2 * ROWS, 0, 0)
            later = stream.wait_frame()
            self.assertEqual(later.image.shape, (2 * ROWS, WIDTH))
            self.assert_follows(later, frame.number)
        with self.camera.arm_trigger() as stream:
            self.camera.color_mode = 8
            self.camera.fire_trigger()
            self.assertEqual(stream.wait_frame().image.shape, (2 * ROWS, WIDTH))

    def test_one_stream_at_a_time_and_nothing_else_meanwhile(self) -> None:
        with self.camera.stream() as stream:
            stream.wait_frame()
            for start in (self.camera.stream, self.camera.arm_trigger, self.camera.snapshot,
                          lambda: self.camera.record("never.avi", 100)):
                with self.assertRaises(kymlor.KymlorError) as caught:
                    start()
                self.assertEqual(caught.exception.code, 1)
            stream.wait_frame()
        self.assertTrue(stream.closed)
        with self.assertRaises(kymlor.KymlorError):
            stream.wait_frame()

    def test_closing_the_camera_ends_its_stream(self) -> None:
        stream = self.camera.stream()
        stream.wait_frame()
        self.camera.close()
        self.assertTrue(stream.closed)
        with self.assertRaises(kymlor.KymlorError):
            stream.wait_frame()


if __name__ == "__main__":
    unittest.main()
