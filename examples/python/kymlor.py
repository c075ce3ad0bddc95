"""A small ctypes wrapper over the Kymlor camera SDK (KymlorSdk_7700QZ_USB3).

It covers what a script needs: list the cameras, open one, change settings,
take a snapshot into a bytearray and save images. The library is found by
the KYMLOR_LIBRARY environment variable (a path to the .so or .dll), else in
the repository's build/ folder, else by the system's library search.

    import kymlor
    with kymlor.Camera() as camera:
        camera.color_mode = 24
        camera.set("brightness", 10)
        pixels = camera.snapshot()          # bytearray, rows padded to 4 bytes
        camera.save("picture.png")

Every failure raises KymlorError with the library's error code.
"""

import ctypes
import os
import sys
from pathlib import Path

__all__ = ["Camera", "KymlorError", "library", "version", "IMAGE_FORMATS", "FILTER_IDS"]

# Error codes of KymlorSdk.h with what they tell a user.
ERRORS = {
    0: ("ERR_NONE", "no error code was recorded"),
    1: ("ERR_NOT_READY", "the camera is not ready for this (no camera open, another capture mode runs, or no image yet)"),
    2: ("ERR_NO_DEVICE", "the camera is not present or could not be opened"),
    3: ("ERR_THREAD", "a capture or recording thread could not be started"),
    4: ("ERR_WINDOW", "the preview window could not be created, or no stored capture window has that size"),
    5: ("ERR_BUFFER", "an image buffer could not be allocated or is too small"),
    6: ("ERR_DEVICE_IO", "the camera did not complete a register read or write"),
    7: ("ERR_GEOMETRY", "the capture window does not fit inside the sensor"),
    8: ("ERR_CAPTURE", "the camera delivered no frame"),
    9: ("ERR_INVALID_PARAM", "a value is outside its allowed range, or an argument is invalid"),
    11: ("ERR_NOT_SUPPORTED", "this camera does not support the feature"),
    12: ("ERR_OPERATION_FAILED", "the operation failed (file not opened, wrong frame size, name not converted)"),
    13: ("ERR_TRANSFER_STOPPED", "the camera stopped sending frames"),
    14: ("ERR_FILE", "the mask file could not be read or written"),
}

# Format codes of Kymlor_SaveImage, and the extensions that choose them.
IMAGE_FORMATS = {"bmp": 0, "raw": 1, "jpg": 2, "jpeg": 2, "jpg70": 3, "jpg20": 4, "png": 5, "tif": 6, "tiff": 6}

# Selectors of Kymlor_GetFilterValue / Kymlor_SetFilterValue by readable name.
FILTER_IDS = {
    "brightness": 1, "contrast": 2, "hue": 3, "saturation": 4, "sharpness": 5, "bayer-gain-rgb": 6,
    "bayer-gain-red": 7, "bayer-gain-green": 8, "bayer-gain-blue": 9, "bayer-gain-auto": 10, "gamma": 11,
    "bayer-mode": 12, "global-gain": 13, "gain": 13, "color-gain-red": 14, "color-gain-green1": 15,
    "color-gain-green2": 16, "color-gain-blue": 17, "exposure-time": 18, "gray-mode": 19, "gray-gain-r": 20,
    "gray-gain-g1": 21, "gray-gain-g2": 22, "gray-gain-b": 23, "gray-offset-r": 24, "gray-offset-g1": 25,
    "gray-offset-g2": 26, "gray-offset-b": 27, "auto-gray": 28, "peltier": 100, "dot-filter": 102,
    "mask-filter": 103, "gain-mode": 104, "short-exposure": 105, "black-level": 106,
}

_NAME = "KymlorSdk_7700QZ_USB3"


class KymlorError(Exception):
    """A call the library refused; code is its ERR_* code (0 when none was kept)."""

    def __init__(self, action, code):
        self.code = code
        self.name, self.meaning = ERRORS.get(code, ("unknown error code", "a code this wrapper does not know"))
        super().__init__(f"{action}: {self.name} ({code}): {self.meaning}")


def _library_candidates():
    explicit = os.environ.get("KYMLOR_LIBRARY")
    if explicit:
        yield Path(explicit)
        return
    file_name = f"{_NAME}.dll" if sys.platform == "win32" else f"lib{_NAME}.so"
    top = Path(__file__).resolve().parents[2]
    build = os.environ.get("KYMLOR_BUILD_DIR")
    if build:
        yield Path(build) / file_name
    yield top / "build" / file_name
    yield Path(file_name)  # the system's search path


def _load():
    errors = []
    for candidate in _library_candidates():
        try:
            return ctypes.CDLL(str(candidate))
        except OSError as error:
            errors.append(f"{candidate}: {error}")
    raise OSError("cannot load the Kymlor library; set KYMLOR_LIBRARY to its path\n  " + "\n  ".join(errors))


def _declare(lib):
    c_int, c_int_p, c_char_p, c_double = ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_double
    buffer = ctypes.c_void_p
    table = {
        "Kymlor_Initialize": ([ctypes.c_void_p], c_int),
        "Kymlor_Release": ([c_int], c_int),
        "Kymlor_GetLastError": ([c_int], c_int),
        "Kymlor_GetDllVersion": ([], c_int),
        "Kymlor_EnumDevice": ([c_int, ctypes.c_void_p], c_int),
        "Kymlor_GetDeviceName": ([c_int, c_int, c_char_p, c_int], c_int),
        "Kymlor_SetDeviceNumber": ([c_int, c_int], c_int),
        "Kymlor_ReadSerialNumberA": ([c_int, c_char_p, c_int], c_int),
        "Kymlor_SnapShot": ([c_int, buffer, c_int, c_int], c_int),
        "Kymlor_SaveImage": ([c_int, c_char_p, c_int], c_int),
        "Kymlor_StopPreview": ([c_int], c_int),
        "Kymlor_Width": ([c_int], c_int),
        "Kymlor_Height": ([c_int], c_int),
        "Kymlor_SetColorMode": ([c_int, c_int], c_int),
        "Kymlor_GetColorMode": ([c_int], c_int),
        "Kymlor_SetCaptureWindowEx": ([c_int] * 7, c_int),
        "Kymlor_GetCaptureWindowEx": ([c_int] + [c_int_p] * 6, c_int),
        "Kymlor_GetFilterValue": ([c_int, c_int, c_int_p], c_int),
        "Kymlor_SetFilterValue": ([c_int, c_int, c_int], c_int),
        "Kymlor_SetRealExposureTime": ([c_int, c_int], c_int),
        "Kymlor_GetRealExposureTime": ([c_int, c_int_p], c_int),
        "Kymlor_SetMirrorH": ([c_int, c_int], c_int),
        "Kymlor_GetMirrorH": ([c_int], c_int),
        "Kymlor_SetMirrorV": ([c_int, c_int], c_int),
        "Kymlor_GetMirrorV": ([c_int], c_int),
        "Kymlor_GetTemperatureEx": ([c_int, c_int_p], c_double),
    }
    for name, (arguments, result) in table.items():
        function = getattr(lib, name)
        function.argtypes = arguments
        function.restype = result
    return lib


_lib = None


def library():
    """The loaded library (loaded on first use)."""
    global _lib
    if _lib is None:
        _lib = _declare(_load())
    return _lib


def version():
    """The library version as a string, e.g. '2.15.5.33'."""
    v = library().Kymlor_GetDllVersion() & 0xFFFFFFFF
    return ".".join(str((v >> shift) & 0xFF) for shift in (24, 16, 8, 0))


def _path_bytes(path):
    return os.fsencode(os.fspath(path))


class Camera:
    """One handle of the library with one camera open.

    device: the camera number (see Camera.devices()); None opens the first.
    Use it as a context manager or call close(); closing stores the camera's
    settings for the next run.
    """

    def __init__(self, device=None):
        lib = library()
        self._lib = lib
        self._handle = lib.Kymlor_Initialize(None)
        if self._handle == 0:
            raise KymlorError("creating a handle", 0)
        try:
            present = self._present()
            if not present:
                raise KymlorError("opening a camera: no camera found", 2)
            number = present[0] if device is None else device
            if number not in present:
                raise KymlorError(f"opening camera {number}: not present", 2)
            # The library opens the only camera by itself.
            if not (number == 0 and len(present) == 1):
                self._check("opening camera %d" % number, lib.Kymlor_SetDeviceNumber(self._handle, number))
            self.device = number
        except BaseException:
            self.close()
            raise

    # -- handle and errors --

    def close(self):
        if self._handle:
            self._lib.Kymlor_Release(self._handle)
            self._handle = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def _clear_errors(self):
        for _ in range(32):
            if self._lib.Kymlor_GetLastError(self._handle) == 0:
                break

    def _take_error(self):
        code = self._lib.Kymlor_GetLastError(self._handle)
        self._clear_errors()
        return code

    def _check(self, action, result):
        if result == 0:
            raise KymlorError(action, self._take_error())
        return result

    def _call(self, action, function, *arguments):
        self._clear_errors()
        return self._check(action, function(self._handle, *arguments))

    # -- devices --

    def _present(self):
        table = ctypes.create_string_buffer(32 * 256)
        self._clear_errors()
        count = self._lib.Kymlor_EnumDevice(self._handle, table)
        if count == 0 and (code := self._take_error()) != 0:
            raise KymlorError("listing the cameras", code)
        numbers = []
        name = ctypes.create_string_buffer(64)
        for number in range(32):
            if len(numbers) >= count:
                break
            if self._lib.Kymlor_GetDeviceName(self._handle, number, name, len(name)):
                numbers.append(number)
        self._clear_errors()
        return numbers

    @staticmethod
    def devices():
        """[(camera number, name)] of the cameras present."""
        lib = library()
        handle = lib.Kymlor_Initialize(None)
        if handle == 0:
            raise KymlorError("creating a handle", 0)
        try:
            table = (ctypes.c_char * 256 * 32)()
            count = lib.Kymlor_EnumDevice(handle, table)
            result = []
            name = ctypes.create_string_buffer(64)
            for number in range(32):
                if len(result) >= count:
                    break
                if lib.Kymlor_GetDeviceName(handle, number, name, len(name)):
                    result.append((number, name.value.decode()))
            return result
        finally:
            lib.Kymlor_Release(handle)

    @property
    def serial_number(self):
        buffer = ctypes.create_string_buffer(64)
        self._call("reading the serial number", self._lib.Kymlor_ReadSerialNumberA, buffer, len(buffer))
        return buffer.value.decode(errors="replace")

    # -- image shape --

    @property
    def color_mode(self):
        """Bits per pixel: 8, 16 (gray), 24, 32, 48, 64 (colour)."""
        return self._lib.Kymlor_GetColorMode(self._handle)

    @color_mode.setter
    def color_mode(self, bits):
        self._call(f"setting colour mode {bits}", self._lib.Kymlor_SetColorMode, bits)

    @property
    def window(self):
        """(width, height, left, top) of the capture window."""
        values = [ctypes.c_int() for _ in range(6)]
        self._call("reading the capture window", self._lib.Kymlor_GetCaptureWindowEx, *[ctypes.byref(v) for v in values])
        th, ehs, eh, tv, evs, ev = (v.value for v in values)
        return eh, ev, ehs, evs

    @window.setter
    def window(self, value):
        width, height, left, top = (tuple(value) + (0, 0))[:4]
        values = [ctypes.c_int() for _ in range(6)]
        self._call("reading the capture window", self._lib.Kymlor_GetCaptureWindowEx, *[ctypes.byref(v) for v in values])
        total_width, total_height = values[0].value, values[3].value
        self._call(f"setting the capture window {width}x{height}+{left}+{top}", self._lib.Kymlor_SetCaptureWindowEx,
                   total_width, left, width, total_height, top, height)

    @property
    def width(self):
        return self._lib.Kymlor_Width(self._handle)

    @property
    def height(self):
        return self._lib.Kymlor_Height(self._handle)

    @property
    def stride(self):
        """Bytes per image row: padded to a multiple of 4."""
        return (self.width * self.color_mode // 8 + 3) // 4 * 4

    @property
    def image_size(self):
        return self.stride * self.height

    # -- settings --

    def get(self, name):
        """A filter value or camera setting by name (see FILTER_IDS)."""
        success = ctypes.c_int(0)
        self._clear_errors()
        value = self._lib.Kymlor_GetFilterValue(self._handle, FILTER_IDS[name], ctypes.byref(success))
        if not success.value:
            raise KymlorError(f"reading {name}", self._take_error())
        return value

    def set(self, name, value):
        self._call(f"setting {name} to {value}", self._lib.Kymlor_SetFilterValue, FILTER_IDS[name], int(value))

    @property
    def exposure_us(self):
        """Exposure time in microseconds (100 us steps)."""
        success = ctypes.c_int(0)
        value = self._lib.Kymlor_GetRealExposureTime(self._handle, ctypes.byref(success))
        if not success.value:
            raise KymlorError("reading the exposure", self._take_error())
        return value

    @exposure_us.setter
    def exposure_us(self, microseconds):
        self._call(f"setting the exposure to {microseconds} us", self._lib.Kymlor_SetRealExposureTime, int(microseconds))

    @property
    def mirror(self):
        """(horizontal, vertical) mirroring."""
        return bool(self._lib.Kymlor_GetMirrorH(self._handle)), bool(self._lib.Kymlor_GetMirrorV(self._handle))

    @mirror.setter
    def mirror(self, value):
        horizontal, vertical = value
        self._call("mirroring", self._lib.Kymlor_SetMirrorH, int(bool(horizontal)))
        self._call("mirroring", self._lib.Kymlor_SetMirrorV, int(bool(vertical)))

    # -- images --

    def snapshot(self, into=None, top_row_first=True):
        """Takes one frame and returns its pixels as a bytearray of image_size
        bytes (or fills `into`, a writable buffer of at least that size)."""
        size = self.image_size
        buffer = bytearray(size) if into is None else into
        if len(buffer) < size:
            raise ValueError(f"the buffer holds {len(buffer)} bytes, the image needs {size}")
        pointer = (ctypes.c_char * len(buffer)).from_buffer(buffer)
        self._call("taking a snapshot", self._lib.Kymlor_SnapShot, ctypes.addressof(pointer), len(buffer),
                   1 if top_row_first else 0)
        return buffer

    def save(self, path, image_format=None):
        """Saves the latest image; the format follows the extension unless
        image_format (a name of IMAGE_FORMATS or a code 0..6) is given."""
        if image_format is None:
            image_format = Path(path).suffix.lower().lstrip(".")
        code = IMAGE_FORMATS.get(image_format, image_format)
        if not isinstance(code, int):
            raise ValueError(f"no image format {image_format!r}; choose one of {', '.join(IMAGE_FORMATS)}")
        self._clear_errors()
        if not self._lib.Kymlor_SaveImage(self._handle, _path_bytes(path), code):
            code_kept = self._take_error()
            raise KymlorError(f"saving {path}", code_kept) if code_kept else OSError(f"could not write {path}")
