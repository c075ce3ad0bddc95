"""Python interface of the Kymlor camera SDK (ctypes over the C library).

    import kymlor

    with kymlor.Camera() as camera:            # the first camera
        camera.color_mode = 8
        camera.gain = 100
        image = camera.snapshot()               # numpy array (bytes without numpy)
        for frame in camera.frames(10):         # live frames of the preview
            print(frame.mean())
        camera.save("picture.png")

Every refusal of the library raises KymlorError with its error code. The
library is found through KYMLOR_LIBRARY (its path), KYMLOR_BUILD_DIR, the
build/ folder of a repository checkout, or the system's library path.
"""

from ._library import ERRORS, FILTER_IDS, IMAGE_FORMATS, KymlorError, library, version
from .camera import Camera, Device, devices, have_numpy

__all__ = ["Camera", "Device", "KymlorError", "devices", "have_numpy", "library", "version", "ERRORS",
           "FILTER_IDS", "IMAGE_FORMATS"]
__version__ = "2.15.5.33"
