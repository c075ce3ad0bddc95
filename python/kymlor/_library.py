"""Loading the Kymlor library, its declarations, error codes and tables."""

import ctypes
import os
import sys
from pathlib import Path
from typing import Any, Dict, Iterator, Optional, Tuple

# Error codes of KymlorSdk.h with what they tell a user.
ERRORS: Dict[int, Tuple[str, str]] = {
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
ERR_NONE = 0
ERR_NOT_READY = 1
ERR_NO_DEVICE = 2
ERR_BUFFER = 5
ERR_GEOMETRY = 7
ERR_CAPTURE = 8
ERR_INVALID_PARAM = 9
ERR_NOT_SUPPORTED = 11
ERR_OPERATION_FAILED = 12
ERR_TRANSFER_STOPPED = 13

WM_CAMERA_FRAME = 0x8002
WM_CAMERA_ERROR = 0x8003

# Format codes of Kymlor_SaveImage, and the extensions that choose them.
IMAGE_FORMATS: Dict[str, int] = {
    "bmp": 0, "raw": 1, "jpg": 2, "jpeg": 2, "jpg70": 3, "jpg20": 4, "png": 5, "tif": 6, "tiff": 6,
}

# Selectors of Kymlor_GetFilterValue / Kymlor_SetFilterValue by readable name.
FILTER_IDS: Dict[str, int] = {
    "brightness": 1, "contrast": 2, "hue": 3, "saturation": 4, "sharpness": 5, "bayer-gain-rgb": 6,
    "bayer-gain-red": 7, "bayer-gain-green": 8, "bayer-gain-blue": 9, "bayer-gain-auto": 10, "gamma": 11,
    "bayer-mode": 12, "global-gain": 13, "gain": 13, "color-gain-red": 14, "color-gain-green1": 15,
    "color-gain-green2": 16, "color-gain-blue": 17, "exposure-time": 18, "gray-mode": 19, "gray-gain-r": 20,
    "gray-gain-g1": 21, "gray-gain-g2": 22, "gray-gain-b": 23, "gray-offset-r": 24, "gray-offset-g1": 25,
    "gray-offset-g2": 26, "gray-offset-b": 27, "auto-gray": 28, "peltier": 100, "dot-filter": 102,
    "mask-filter": 103, "gain-mode": 104, "short-exposure": 105, "black-level": 106,
}

_NAME = "KymlorSdk_7700QZ_USB3"
# The library's file on this system; an installed package carries it beside
# this module. A library built for another camera model carries that model's
# name (KymlorSdk_IMX273_USB3) and is found by LIBRARY_PATTERN where the
# 7700QZ's is missing.
LIBRARY_FILE = f"{_NAME}.dll" if sys.platform == "win32" else f"lib{_NAME}.so"
LIBRARY_PATTERN = "KymlorSdk_*_USB3.dll" if sys.platform == "win32" else "libKymlorSdk_*_USB3.so"


class KymlorError(Exception):
    """Every failure of the package: a call the library refused, a camera
    that is closed, a frame that did not come, a library that cannot load.

    code is the library's ERR_* code (0 when it kept none), name its symbol,
    meaning what it tells a user and action what was being done.
    """

    def __init__(self, action: str, code: int, meaning: Optional[str] = None) -> None:
        self.action = action
        self.code = code
        self.name, known = ERRORS.get(code, ("unknown error code", "a code this package does not know"))
        self.meaning = meaning or known
        super().__init__(f"{action}: {self.name} ({code}): {self.meaning}")

    def __reduce__(self) -> Any:
        return type(self), (self.action, self.code, self.meaning)


class KymlorTimeoutError(KymlorError, TimeoutError):
    """No frame within the time given (code ERR_CAPTURE); also a
    TimeoutError."""


def _library_candidates() -> Iterator[Path]:
    explicit = os.environ.get("KYMLOR_LIBRARY")
    if explicit:
        yield Path(explicit)
        return
    # An installed package: the library it was built with.
    yield _in_folder(Path(__file__).resolve().parent)
    build = os.environ.get("KYMLOR_BUILD_DIR")
    if build:
        yield _in_folder(Path(build))
    # Run from a checkout of the repository: its build folder.
    yield _in_folder(Path(__file__).resolve().parents[2] / "build")
    yield Path(LIBRARY_FILE)  # the system's search path


def _in_folder(folder: Path) -> Path:
    """The library in folder: the 7700QZ's, else the one of another model
    (a folder holds one build's library), else the 7700QZ's name for the
    report."""
    if not (folder / LIBRARY_FILE).exists():
        others = sorted(folder.glob(LIBRARY_PATTERN))
        if others:
            return others[0]
    return folder / LIBRARY_FILE


def _load() -> ctypes.CDLL:
    errors = []
    for candidate in _library_candidates():
        # A missing file is only worth a word; a file that fails to load is
        # the library this run was meant to use.
        if candidate.parent != Path(".") and not candidate.exists():
            errors.append(f"{candidate}: no such file")
            continue
        try:
            return ctypes.CDLL(str(candidate))
        except OSError as error:
            errors.append(f"{candidate}: {error}")
    raise KymlorError("loading the Kymlor library", ERR_NONE,
                      "the library could not be loaded; set KYMLOR_LIBRARY to its path\n  " + "\n  ".join(errors))


class KymlorMessage(ctypes.Structure):
    """KymlorMessage of KymlorPosix.h."""

    _fields_ = [("window", ctypes.c_void_p), ("message", ctypes.c_uint32), ("wParam", ctypes.c_size_t),
                ("lParam", ctypes.c_ssize_t)]


class FrameInfo(ctypes.Structure):
    """KymlorFrameInfo of KymlorSdk.h: what a frame message points at."""

    _fields_ = [("reserved", ctypes.c_int32), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("bits", ctypes.c_int32), ("rate", ctypes.c_int32), ("alignment", ctypes.c_int32),
                ("buffer", ctypes.c_void_p)]


class CameraInfo(ctypes.Structure):
    """KymlorCameraInfo of KymlorSdk.h: sizes and value ranges."""

    _fields_ = [("size", ctypes.c_uint32), ("maxWidth", ctypes.c_int32), ("maxHeight", ctypes.c_int32),
                ("gainMin", ctypes.c_int32), ("gainMax", ctypes.c_int32), ("colorGainMin", ctypes.c_int32),
                ("colorGainMax", ctypes.c_int32), ("exposureMin", ctypes.c_int32), ("exposureMax", ctypes.c_int32),
                ("reserved", ctypes.c_int32), ("exposureMinSeconds", ctypes.c_double),
                ("exposureMaxSeconds", ctypes.c_double)]


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    c_int, c_int_p, c_char_p, c_double = ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_double
    pointer = ctypes.c_void_p
    table = {
        "Kymlor_Initialize": ([pointer], c_int),
        "Kymlor_Release": ([c_int], c_int),
        "Kymlor_GetLastError": ([c_int], c_int),
        "Kymlor_GetDllVersion": ([], c_int),
        "Kymlor_EnumDevice": ([c_int, pointer], c_int),
        "Kymlor_GetDeviceName": ([c_int, c_int, c_char_p, c_int], c_int),
        "Kymlor_SetDeviceNumber": ([c_int, c_int], c_int),
        "Kymlor_GetCameraInfo": ([c_int, ctypes.POINTER(CameraInfo)], c_int),
        "Kymlor_ReadSerialNumberA": ([c_int, c_char_p, c_int], c_int),
        "Kymlor_SnapShot": ([c_int, pointer, c_int, c_int], c_int),
        "Kymlor_CallBackPreview": ([c_int, pointer, pointer, c_int, c_int], c_int),
        "Kymlor_Trigger": ([c_int, pointer, pointer, c_int, c_int], c_int),
        "Kymlor_Record": ([c_int, c_char_p, c_int, c_int], c_int),
        "Kymlor_SaveImage": ([c_int, c_char_p, c_int], c_int),
        "Kymlor_StopPreview": ([c_int], c_int),
        "Kymlor_SetWaitTime": ([c_int, c_int], c_int),
        "Kymlor_GetWaitTime": ([c_int], c_int),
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
        "Kymlor_SetExposureTimeEx": ([c_int, c_double], c_int),
        "Kymlor_GetExposureTimeEx": ([c_int, c_int_p], c_double),
        "Kymlor_SetGlobalGain": ([c_int, c_int], c_int),
        "Kymlor_GetGlobalGain": ([c_int, c_int_p], c_int),
        "Kymlor_SetMirrorH": ([c_int, c_int], c_int),
        "Kymlor_GetMirrorH": ([c_int], c_int),
        "Kymlor_SetMirrorV": ([c_int, c_int], c_int),
        "Kymlor_GetMirrorV": ([c_int], c_int),
        "Kymlor_GetTemperatureEx": ([c_int, c_int_p], c_double),
    }
    if sys.platform != "win32":
        table.update({
            "KymlorPosix_CreateMessageWindow": ([], pointer),
            "KymlorPosix_DestroyWindow": ([pointer], c_int),
            "KymlorPosix_WaitMessage": ([ctypes.POINTER(KymlorMessage), pointer, c_int], c_int),
        })
    for name, (arguments, result) in table.items():
        function = getattr(lib, name)
        function.argtypes = arguments
        function.restype = result
    return lib


_lib: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The loaded library: KYMLOR_LIBRARY when set, else the one installed
    with the package, else KYMLOR_BUILD_DIR, the build/ folder of a
    repository checkout, or the system's library path (loaded on first use)."""
    global _lib
    if _lib is None:
        _lib = _declare(_load())
    return _lib


def optional_function(name: str, arguments: list, result: Any) -> Optional[Any]:
    """A function that not every build of the library exports, declared; None
    when this one lacks it."""
    function = getattr(library(), name, None)
    if function is not None:
        function.argtypes = arguments
        function.restype = result
    return function


def version() -> str:
    """The library version as a string, e.g. '2.15.5.33'."""
    v = library().Kymlor_GetDllVersion() & 0xFFFFFFFF
    return ".".join(str((v >> shift) & 0xFF) for shift in (24, 16, 8, 0))
