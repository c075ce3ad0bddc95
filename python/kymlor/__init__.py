"""Python interface of the Kymlor camera SDK (ctypes over the C library).

    import kymlor

    with kymlor.Camera() as camera:             # the first camera; 8-bit samples
        camera.exposure = 0.02                  # seconds; reads back what the camera uses
        print(camera.exposure_range, camera.gain_range, camera.window_range)
        image = camera.snapshot()               # numpy array (height, width) uint8
        for frame in camera.frames(10):         # continuous capture
            print(frame.number, frame.skipped, frame.timestamp, frame.image.mean())
        with camera.arm_trigger() as trigger:   # one frame per trigger pulse
            camera.fire_trigger()               # simulated cameras: one pulse
            frame = trigger.wait_frame(timeout=5.0)
        camera.save("picture.png")

Every failure raises KymlorError with the library's error code and what it
means. An installed package carries its library; KYMLOR_LIBRARY (a path)
loads another one, and from a repository checkout the package finds build/.
"""

from ._library import (ERRORS, FILTER_IDS, IMAGE_FORMATS, KymlorError, KymlorTimeoutError, library,
                       version)
from .camera import Camera, Device, Frame, FrameStream, Image, Range, WindowRange, devices

__all__ = ["Camera", "Device", "Frame", "FrameStream", "Image", "KymlorError", "KymlorTimeoutError", "Range",
           "WindowRange", "devices", "library", "version", "ERRORS", "FILTER_IDS", "IMAGE_FORMATS"]
__version__ = "2.15.5.33"
