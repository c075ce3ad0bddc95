"""The Camera class: one handle of the library with one camera open."""

import ctypes
import os
import time
from pathlib import Path
from typing import Any, Iterator, List, NamedTuple, Optional, Tuple, Union

from ._library import (ERR_CAPTURE, ERR_NO_DEVICE, ERR_TRANSFER_STOPPED, FILTER_IDS, IMAGE_FORMATS,
                       WM_CAMERA_FRAME, KymlorError, library)
from ._messages import MessageWindow

try:
    import numpy as _numpy
except ImportError:  # numpy is optional: images are bytes then
    _numpy = None

# An image: a numpy array where numpy is installed, else the bytes of the
# image buffer (rows top first, each padded to a multiple of 4 bytes).
Image = Any
PathLike = Union[str, "os.PathLike[str]"]

# Sample type and samples per pixel of each colour mode.
_LAYOUT = {8: ("u1", 1), 16: ("<u2", 1), 24: ("u1", 3), 32: ("u1", 4), 48: ("<u2", 3), 64: ("<u2", 4)}

# AVI main header: total frames, written when the file is complete.
_AVI_TOTAL_FRAMES = 48


def have_numpy() -> bool:
    """True when frames come as numpy arrays."""
    return _numpy is not None


class Device(NamedTuple):
    """A camera present: its camera number (for Camera(device)) and name."""

    number: int
    name: str


def _path_bytes(path: PathLike) -> bytes:
    return os.fsencode(os.fspath(path))


def _list_devices(lib: ctypes.CDLL, handle: int) -> List[Device]:
    table = (ctypes.c_char * 256 * 32)()
    count = lib.Kymlor_EnumDevice(handle, table)
    found: List[Device] = []
    name = ctypes.create_string_buffer(64)
    for number in range(32):
        if len(found) >= count:
            break
        if lib.Kymlor_GetDeviceName(handle, number, name, len(name)):
            found.append(Device(number, name.value.decode(errors="replace")))
    return found


def devices() -> List[Device]:
    """The cameras present, in camera-number order."""
    lib = library()
    handle = lib.Kymlor_Initialize(None)
    if handle == 0:
        raise KymlorError("creating a handle", 0)
    try:
        return _list_devices(lib, handle)
    finally:
        lib.Kymlor_Release(handle)


class Camera:
    """One handle of the library with one camera open.

    device is the camera number (see devices()); None opens the first. Use
    it as a context manager or call close(); closing stores the camera's
    settings for the next run. Settings are properties; get() and set()
    reach every filter value by name (FILTER_IDS). A value the camera
    refuses raises KymlorError with the library's code.
    """

    def __init__(self, device: Optional[int] = None) -> None:
        lib = library()
        self._lib = lib
        self._handle = lib.Kymlor_Initialize(None)
        if self._handle == 0:
            raise KymlorError("creating a handle", 0)
        try:
            present = [d.number for d in _list_devices(lib, self._handle)]
            self._clear_errors()
            if not present:
                raise KymlorError("opening a camera: no camera found", ERR_NO_DEVICE)
            number = present[0] if device is None else device
            if number not in present:
                raise KymlorError(f"opening camera {number}: not present", ERR_NO_DEVICE)
            # The library opens the only camera by itself.
            if not (number == 0 and len(present) == 1):
                self._call(f"opening camera {number}", lib.Kymlor_SetDeviceNumber, number)
            self.device = number
        except BaseException:
            self.close()
            raise

    devices = staticmethod(devices)

    # -- handle and errors --

    def close(self) -> None:
        """Stops any capture and releases the handle (storing the settings)."""
        if getattr(self, "_handle", 0):
            self._lib.Kymlor_Release(self._handle)
            self._handle = 0

    def __enter__(self) -> "Camera":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def _clear_errors(self) -> None:
        for _ in range(32):
            if self._lib.Kymlor_GetLastError(self._handle) == 0:
                break

    def _take_error(self) -> int:
        code = self._lib.Kymlor_GetLastError(self._handle)
        self._clear_errors()
        return code

    def _call(self, action: str, function: Any, *arguments: Any) -> int:
        if not self._handle:
            raise ValueError("the camera is closed")
        self._clear_errors()
        result = function(self._handle, *arguments)
        if result == 0:
            raise KymlorError(action, self._take_error())
        return result

    def _read(self, action: str, function: Any, *arguments: Any) -> Any:
        """A getter with a success flag as its last argument."""
        success = ctypes.c_int(0)
        self._clear_errors()
        value = function(self._handle, *arguments, ctypes.byref(success))
        if not success.value:
            raise KymlorError(action, self._take_error())
        return value

    # -- identity --

    @property
    def serial_number(self) -> str:
        """The serial number from the camera's ROM ('' when blank)."""
        buffer = ctypes.create_string_buffer(64)
        self._call("reading the serial number", self._lib.Kymlor_ReadSerialNumberA, buffer, len(buffer))
        return buffer.value.decode(errors="replace")

    @property
    def temperature(self) -> float:
        """The sensor temperature in degrees Celsius."""
        return float(self._read("reading the temperature", self._lib.Kymlor_GetTemperatureEx))

    # -- image shape --

    @property
    def color_mode(self) -> int:
        """Bits per pixel: 8, 16 (gray), 24, 32, 48, 64 (colour)."""
        return int(self._lib.Kymlor_GetColorMode(self._handle))

    @color_mode.setter
    def color_mode(self, bits: int) -> None:
        self._call(f"setting colour mode {bits}", self._lib.Kymlor_SetColorMode, int(bits))

    def _geometry(self) -> List[int]:
        values = [ctypes.c_int() for _ in range(6)]
        self._call("reading the capture window", self._lib.Kymlor_GetCaptureWindowEx,
                   *[ctypes.byref(v) for v in values])
        return [v.value for v in values]  # TH, EHS, EH, TV, EVS, EV

    @property
    def window(self) -> Tuple[int, int, int, int]:
        """(width, height, left, top) of the capture window."""
        _, ehs, eh, _, evs, ev = self._geometry()
        return eh, ev, ehs, evs

    @window.setter
    def window(self, value: Tuple[int, ...]) -> None:
        width, height, left, top = (tuple(value) + (0, 0))[:4]
        th, _, _, tv, _, _ = self._geometry()
        self._call(f"setting the capture window {width}x{height}+{left}+{top}", self._lib.Kymlor_SetCaptureWindowEx,
                   th, left, width, tv, top, height)

    @property
    def width(self) -> int:
        return int(self._lib.Kymlor_Width(self._handle))

    @property
    def height(self) -> int:
        return int(self._lib.Kymlor_Height(self._handle))

    @property
    def stride(self) -> int:
        """Bytes per row of the image buffer: padded to a multiple of 4."""
        return (self.width * self.color_mode // 8 + 3) // 4 * 4

    @property
    def image_size(self) -> int:
        """Bytes of the image buffer."""
        return self.stride * self.height

    @property
    def shape(self) -> Tuple[int, ...]:
        """Shape of the arrays snapshot() and frames() give."""
        channels = _LAYOUT[self.color_mode][1]
        return (self.height, self.width) if channels == 1 else (self.height, self.width, channels)

    # -- settings --

    def get(self, name: str) -> int:
        """A filter value or camera setting by name (see FILTER_IDS)."""
        return int(self._read(f"reading {name}", self._lib.Kymlor_GetFilterValue, FILTER_IDS[name]))

    def set(self, name: str, value: int) -> None:
        """Writes a filter value or camera setting by name."""
        self._call(f"setting {name} to {value}", self._lib.Kymlor_SetFilterValue, FILTER_IDS[name], int(value))

    @property
    def exposure(self) -> float:
        """Exposure time in seconds."""
        return float(self._read("reading the exposure", self._lib.Kymlor_GetExposureTimeEx))

    @exposure.setter
    def exposure(self, seconds: float) -> None:
        self._call(f"setting the exposure to {seconds} s", self._lib.Kymlor_SetExposureTimeEx, float(seconds))

    @property
    def exposure_us(self) -> int:
        """Exposure time in microseconds (100 us steps)."""
        return int(self._read("reading the exposure", self._lib.Kymlor_GetRealExposureTime))

    @exposure_us.setter
    def exposure_us(self, microseconds: int) -> None:
        self._call(f"setting the exposure to {microseconds} us", self._lib.Kymlor_SetRealExposureTime,
                   int(microseconds))

    @property
    def gain(self) -> int:
        """The global (analog) gain."""
        return int(self._read("reading the gain", self._lib.Kymlor_GetGlobalGain))

    @gain.setter
    def gain(self, value: int) -> None:
        self._call(f"setting the gain to {value}", self._lib.Kymlor_SetGlobalGain, int(value))

    def _filter_property(name: str, doc: str) -> property:  # type: ignore[misc]
        return property(lambda self: self.get(name), lambda self, value: self.set(name, value), doc=doc)

    gamma = _filter_property("gamma", "Gamma in percent (100: none).")
    contrast = _filter_property("contrast", "Contrast (0: none).")
    brightness = _filter_property("brightness", "Brightness offset (0: none).")
    del _filter_property

    @property
    def mirror(self) -> Tuple[bool, bool]:
        """(horizontal, vertical) mirroring."""
        return bool(self._lib.Kymlor_GetMirrorH(self._handle)), bool(self._lib.Kymlor_GetMirrorV(self._handle))

    @mirror.setter
    def mirror(self, value: Tuple[bool, bool]) -> None:
        horizontal, vertical = value
        self._call("mirroring", self._lib.Kymlor_SetMirrorH, int(bool(horizontal)))
        self._call("mirroring", self._lib.Kymlor_SetMirrorV, int(bool(vertical)))

    # -- images --

    def _image(self, data: bytes, width: int, height: int, bits: int) -> Image:
        if _numpy is None:
            return data
        dtype, channels = _LAYOUT[bits]
        stride = (width * bits // 8 + 3) // 4 * 4
        rows = _numpy.frombuffer(data, dtype=_numpy.uint8, count=stride * height).reshape(height, stride)
        pixels = _numpy.ascontiguousarray(rows[:, : width * bits // 8]).view(dtype)
        shape = (height, width) if channels == 1 else (height, width, channels)
        return pixels.reshape(shape).copy()

    def snapshot_bytes(self, top_row_first: bool = True) -> bytearray:
        """Takes one frame; its image buffer as a bytearray of image_size
        bytes (rows padded to a multiple of 4 bytes)."""
        buffer = bytearray(self.image_size)
        pointer = (ctypes.c_char * len(buffer)).from_buffer(buffer)
        self._call("taking a snapshot", self._lib.Kymlor_SnapShot, ctypes.addressof(pointer), len(buffer),
                   1 if top_row_first else 0)
        return buffer

    def snapshot(self, top_row_first: bool = True) -> Image:
        """Takes one frame: a numpy array of shape `shape` (uint8 for 8, 24
        and 32 bits, uint16 for 16, 48 and 64; colour samples in B, G, R
        order), or the buffer's bytes without numpy."""
        width, height, bits = self.width, self.height, self.color_mode
        return self._image(bytes(self.snapshot_bytes(top_row_first)), width, height, bits)

    def frames(self, count: Optional[int] = None, timeout: float = 5.0,
               top_row_first: bool = True) -> Iterator[Image]:
        """Runs continuous preview and yields each frame the library
        announces with its frame message, as snapshot() gives it; stops the
        preview when the loop ends (count frames, or break). A frame the
        library could not deliver is skipped. Raises TimeoutError when no
        message comes for `timeout` seconds, KymlorError when the camera
        stops sending."""
        width, height, bits = self.width, self.height, self.color_mode
        size = self.image_size
        buffer = (ctypes.c_ubyte * size)()
        window = MessageWindow()
        try:
            self._call("starting preview", self._lib.Kymlor_CallBackPreview, window.handle,
                       ctypes.addressof(buffer), size, 1 if top_row_first else 0)
            try:
                delivered = 0
                while count is None or delivered < count:
                    message = window.wait(timeout)
                    if message is None:
                        raise TimeoutError(f"no frame within {timeout} s")
                    number, wparam, lparam = message
                    if number != WM_CAMERA_FRAME:
                        continue
                    if wparam == 0:
                        if lparam == ERR_TRANSFER_STOPPED:
                            raise KymlorError("preview", ERR_TRANSFER_STOPPED)
                        continue
                    # Copied at once: the next frame overwrites the buffer.
                    yield self._image(bytes(buffer), width, height, bits)
                    delivered += 1
            finally:
                self._lib.Kymlor_StopPreview(self._handle)
        finally:
            window.close()

    def save(self, path: PathLike, image_format: Union[str, int, None] = None) -> None:
        """Saves the latest image; the format follows the extension unless
        image_format (a name of IMAGE_FORMATS or a code 0..6) is given."""
        if image_format is None:
            image_format = Path(path).suffix.lower().lstrip(".")
        code = IMAGE_FORMATS.get(image_format, image_format) if isinstance(image_format, str) else image_format
        if not isinstance(code, int):
            raise ValueError(f"no image format {image_format!r}; choose one of {', '.join(IMAGE_FORMATS)}")
        self._clear_errors()
        if not self._lib.Kymlor_SaveImage(self._handle, _path_bytes(path), code):
            kept = self._take_error()
            if kept:
                raise KymlorError(f"saving {path}", kept)
            raise OSError(f"could not write {path}")

    def record(self, path: PathLike, milliseconds: int, timeout: float = 10.0) -> int:
        """Records an uncompressed AVI file of the given length and waits
        until the library has completed it; returns its frame count."""
        self._call(f"recording {path}", self._lib.Kymlor_Record, _path_bytes(path), int(milliseconds), 0)
        end = time.monotonic() + milliseconds / 1000.0 + timeout
        try:
            while True:
                time.sleep(0.05)
                frames = _avi_total_frames(path)
                if frames:
                    return frames
                code = self._take_error()
                if code:
                    raise KymlorError(f"recording {path}", code)
                if time.monotonic() > end:
                    raise KymlorError(f"recording {path}: not completed in time", ERR_CAPTURE)
        finally:
            self._lib.Kymlor_StopPreview(self._handle)


def _avi_total_frames(path: PathLike) -> int:
    try:
        with open(path, "rb") as f:
            header = f.read(_AVI_TOTAL_FRAMES + 4)
    except OSError:
        return 0
    if len(header) < _AVI_TOTAL_FRAMES + 4 or header[:4] != b"RIFF":
        return 0
    return int.from_bytes(header[_AVI_TOTAL_FRAMES:_AVI_TOTAL_FRAMES + 4], "little")
