"""The Camera class: one handle of the library with one camera open, its
settings, snapshots and streams of frames."""

import ctypes
import os
import time
from pathlib import Path
from typing import Any, Callable, Iterator, List, NamedTuple, Optional, Tuple, Union

import numpy
import numpy.typing as npt

from ._library import (ERR_BUFFER, ERR_CAPTURE, ERR_GEOMETRY, ERR_INVALID_PARAM, ERR_NO_DEVICE, ERR_NOT_READY,
                       ERR_NOT_SUPPORTED, ERR_OPERATION_FAILED, ERR_TRANSFER_STOPPED, FILTER_IDS, IMAGE_FORMATS, WM_CAMERA_FRAME,
                       CameraInfo, FrameInfo, KymlorError, KymlorTimeoutError, library, optional_function)
from ._messages import Message, MessageWindow

# An image: rows top first (unless asked otherwise), shape (height, width)
# for gray and (height, width, channels) for colour, channels in B, G, R(, X)
# order; uint8 for 8, 24 and 32 bits per pixel, uint16 for 16, 48 and 64.
Image = Union[npt.NDArray[numpy.uint8], npt.NDArray[numpy.uint16]]
PathLike = Union[str, "os.PathLike[str]"]

# Sample type and samples per pixel of each colour mode.
_LAYOUT = {8: (numpy.dtype(numpy.uint8), 1), 16: (numpy.dtype("<u2"), 1), 24: (numpy.dtype(numpy.uint8), 3),
           32: (numpy.dtype(numpy.uint8), 4), 48: (numpy.dtype("<u2"), 3), 64: (numpy.dtype("<u2"), 4)}
# The package's default for a camera whose mode has 16-bit samples: the same
# picture with 8-bit samples, which viewers show as it is.
_EIGHT_BIT_OF = {16: 8, 48: 24, 64: 32}

# AVI main header: total frames, written when the file is complete.
_AVI_TOTAL_FRAMES = 48


def _stride(width: int, bits: int) -> int:
    """Bytes per row of the library's image buffers: padded to 4 bytes."""
    return (width * bits // 8 + 3) // 4 * 4


def _to_image(data: npt.NDArray[numpy.uint8], width: int, height: int, bits: int) -> Image:
    """The pixels of an image buffer (rows of _stride bytes) as an array;
    a view of data when its rows have no padding."""
    dtype, channels = _LAYOUT[bits]
    stride = _stride(width, bits)
    rows = data[: stride * height].reshape(height, stride)[:, : width * bits // 8]
    if not rows.flags.c_contiguous:
        rows = numpy.ascontiguousarray(rows)
    pixels = rows.view(dtype)
    return pixels.reshape((height, width) if channels == 1 else (height, width, channels))


class Device(NamedTuple):
    """A camera present: its camera number (for Camera(device)) and name."""

    number: int
    name: str


class Range(NamedTuple):
    """The smallest and the largest value a setting takes (both included)."""

    minimum: Any
    maximum: Any

    def __contains__(self, value: object) -> bool:
        return bool(self.minimum <= value <= self.maximum)  # type: ignore[operator]


class WindowRange(NamedTuple):
    """What a capture window may be: its width and height ranges (a camera
    that reads whole lines has one width); it must also lie inside the
    sensor: left + width <= width.maximum, top + height <= height.maximum."""

    width: Range
    height: Range


class Frame:
    """One frame of a stream.

    image: the pixels (see Image); number: the frame's place among the frames
    the library delivered to this stream, from 1; skipped: frames the library
    delivered after the previous frame you got and before this one, which
    you did not get because you asked later than they came (a newer frame
    replaces an older one); timestamp: time.monotonic() when the package got
    the library's message about the frame (for a frame that was waiting when
    you asked: when you asked); rate: the frames per second the library
    measured (0.0 for triggered frames); bits: bits per pixel.

    The counts are the library's: it takes the camera's newest frame each
    time it is ready for one, so frames of a camera faster than the
    library's processing are lost before any count (a stream runs the
    library without its pause between frames to keep up).
    """

    __slots__ = ("image", "number", "skipped", "timestamp", "rate", "bits")

    def __init__(self, image: Image, number: int, skipped: int, timestamp: float, rate: float, bits: int) -> None:
        self.image = image
        self.number = number
        self.skipped = skipped
        self.timestamp = timestamp
        self.rate = rate
        self.bits = bits

    @property
    def width(self) -> int:
        """Width of the image in pixels."""
        return int(self.image.shape[1])

    @property
    def height(self) -> int:
        """Height of the image in pixels."""
        return int(self.image.shape[0])

    def __array__(self, dtype: Any = None, copy: Any = None) -> Any:
        return self.image if dtype is None else self.image.astype(dtype)

    def __repr__(self) -> str:
        return (f"Frame(number={self.number}, skipped={self.skipped}, {self.width}x{self.height}, "
                f"{self.bits} bits, timestamp={self.timestamp:.6f})")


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

    device is the camera number (see devices()); None opens the first.
    color_mode chooses the bits per pixel (8, 16, 24, 32, 48, 64); None
    gives 8-bit samples: a camera whose mode has 16-bit samples (the
    7700QZ's default, 12-bit values that look nearly black in a viewer)
    delivers them as 8 bits (48 and 64 as 24 and 32). That choice is the
    package's: the camera's stored settings keep their own mode.

    Use it as a context manager or call close(); closing stores the camera's
    settings for the next run. Settings are properties that read what the
    camera uses: a value the camera rounds or clamps reads back as used.
    get() and set() reach every filter value by name (FILTER_IDS). Every
    failure raises KymlorError with the library's code; a call after close()
    raises it with "the camera is closed".
    """

    def __init__(self, device: Optional[int] = None, color_mode: Optional[int] = None) -> None:
        self._handle = 0
        self._stream: Optional["FrameStream"] = None
        # The buffer the library last delivered into: it keeps the pointer
        # until something else is given, so it lives as long as the handle.
        self._delivery_buffer: Optional[npt.NDArray[numpy.uint8]] = None
        self._window_range: Optional[WindowRange] = None
        lib = library()
        self._lib = lib
        self._handle = lib.Kymlor_Initialize(None)
        if self._handle == 0:
            raise KymlorError("creating a handle", 0)
        try:
            present = [d.number for d in _list_devices(lib, self._handle)]
            self._clear_errors()
            if not present:
                raise KymlorError("opening a camera", ERR_NO_DEVICE, "no camera found")
            number = present[0] if device is None else device
            if number not in present:
                raise KymlorError(f"opening camera {number}", ERR_NO_DEVICE, "no camera with that number")
            # The library opens the only camera by itself.
            if not (number == 0 and len(present) == 1):
                self._call(f"opening camera {number}", lib.Kymlor_SetDeviceNumber, number)
            self.device = number
            if color_mode is not None:
                self.color_mode = color_mode
            else:
                eight = _EIGHT_BIT_OF.get(self.color_mode)
                # Not stored by the library (only its settings dialog stores
                # a mode); a camera without 8-bit modes keeps its own.
                if eight is not None and not lib.Kymlor_SetColorMode(self._handle, eight):
                    self._clear_errors()
        except BaseException:
            self.close()
            raise

    devices = staticmethod(devices)

    # -- handle and errors --

    def close(self) -> None:
        """Stops any stream and releases the handle (storing the settings).
        Closing twice does nothing."""
        if getattr(self, "_stream", None) is not None:
            self._stream.close()  # type: ignore[union-attr]
        if getattr(self, "_handle", 0):
            self._lib.Kymlor_Release(self._handle)
            self._handle = 0
        self._delivery_buffer = None

    @property
    def closed(self) -> bool:
        """True after close()."""
        return not self._handle

    def __enter__(self) -> "Camera":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<kymlor.Camera {getattr(self, 'device', '?')} {'closed' if self.closed else 'open'}>"

    def _h(self, action: str) -> int:
        """The handle; KymlorError when the camera is closed."""
        if not self._handle:
            raise KymlorError(action, ERR_NOT_READY, "the camera is closed")
        return self._handle

    def _clear_errors(self) -> None:
        for _ in range(32):
            if self._lib.Kymlor_GetLastError(self._handle) == 0:
                break

    def _take_error(self) -> int:
        code = self._lib.Kymlor_GetLastError(self._handle)
        self._clear_errors()
        return code

    def _call(self, action: str, function: Any, *arguments: Any) -> int:
        handle = self._h(action)
        self._clear_errors()
        result = function(handle, *arguments)
        if result == 0:
            raise KymlorError(action, self._take_error())
        return result

    def _read(self, action: str, function: Any, *arguments: Any) -> Any:
        """A getter with a success flag as its last argument."""
        handle = self._h(action)
        success = ctypes.c_int(0)
        self._clear_errors()
        value = function(handle, *arguments, ctypes.byref(success))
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

    def _info(self) -> CameraInfo:
        info = CameraInfo()
        info.size = ctypes.sizeof(CameraInfo)
        self._call("reading the camera's ranges", self._lib.Kymlor_GetCameraInfo, ctypes.byref(info))
        return info

    # -- image shape --

    def _reshape(self, change: Callable[[], None]) -> None:
        """Runs a change of the frames' shape. A running stream is stopped
        for it and started again, so that its next frame has the new shape
        (the library sizes its buffers only when capture starts)."""
        stream = self._stream
        if stream is None:
            change()
            return
        stream._stop()
        try:
            change()
        finally:
            stream._start()

    @property
    def color_mode(self) -> int:
        """Bits per pixel: 8, 16 (gray), 24, 32, 48, 64 (colour). A change
        while a stream runs takes effect with its next frame."""
        return int(self._lib.Kymlor_GetColorMode(self._h("reading the colour mode")))

    @color_mode.setter
    def color_mode(self, bits: int) -> None:
        action = f"setting colour mode {bits}"
        self._h(action)

        def change() -> None:
            self._call(action, self._lib.Kymlor_SetColorMode, int(bits))

        self._reshape(change)

    def _geometry(self) -> List[int]:
        values = [ctypes.c_int() for _ in range(6)]
        self._call("reading the capture window", self._lib.Kymlor_GetCaptureWindowEx,
                   *[ctypes.byref(v) for v in values])
        return [v.value for v in values]  # TH, EHS, EH, TV, EVS, EV

    @property
    def window(self) -> Tuple[int, int, int, int]:
        """(width, height, left, top) of the capture window. The camera must
        be able to read it as asked (the 7700QZ reads whole lines, in pairs:
        top and height even), else it is refused and the window stays as it
        was. A change while a stream runs takes effect with its next frame."""
        _, ehs, eh, _, evs, ev = self._geometry()
        return eh, ev, ehs, evs

    @window.setter
    def window(self, value: Tuple[int, ...]) -> None:
        width, height, left, top = (tuple(int(v) for v in value) + (0, 0))[:4]
        action = f"setting the capture window {width}x{height}+{left}+{top}"
        self._h(action)

        def change() -> None:
            before = self._geometry()
            try:
                self._call(action, self._lib.Kymlor_SetCaptureWindowEx, before[0], left, width, before[3], top,
                           height)
            except KymlorError as error:
                # The library keeps a window that fails its bounds: put the
                # one that worked back.
                if error.code == ERR_GEOMETRY:
                    self._lib.Kymlor_SetCaptureWindowEx(self._handle, *before)
                    self._clear_errors()
                raise

        self._reshape(change)

    @property
    def window_range(self) -> WindowRange:
        """The widths and heights a capture window may have. A camera may
        also need steps between them (the 7700QZ: even heights and tops);
        a window it cannot read as asked is refused."""
        if self._window_range is None:
            info = self._info()

            def ask() -> None:
                width = Range(self._smallest_window(info, "width"), info.maxWidth)
                height = Range(self._smallest_window(info, "height"), info.maxHeight)
                self._window_range = WindowRange(width, height)

            # Asked once, with the camera idle (a running stream pauses).
            self._reshape(ask)
        assert self._window_range is not None
        return self._window_range

    def _smallest_window(self, info: CameraInfo, side: str) -> int:
        """The smallest width (or height) the camera takes, the other side
        full, tried in powers of two; the window is put back afterwards."""
        before = self._geometry()
        th, _, _, tv, _, _ = before
        full = info.maxWidth if side == "width" else info.maxHeight
        size = 1
        try:
            while size < full:
                width, height = (size, info.maxHeight) if side == "width" else (info.maxWidth, size)
                self._clear_errors()
                if self._lib.Kymlor_SetCaptureWindowEx(self._handle, th, 0, width, tv, 0, height):
                    return size
                size *= 2
            return full
        finally:
            self._lib.Kymlor_SetCaptureWindowEx(self._handle, *before)
            self._clear_errors()

    @property
    def width(self) -> int:
        """Width of the images in pixels."""
        return int(self._lib.Kymlor_Width(self._h("reading the width")))

    @property
    def height(self) -> int:
        """Height of the images in pixels."""
        return int(self._lib.Kymlor_Height(self._h("reading the height")))

    @property
    def stride(self) -> int:
        """Bytes per row of the image buffer: padded to a multiple of 4."""
        return _stride(self.width, self.color_mode)

    @property
    def image_size(self) -> int:
        """Bytes of the image buffer."""
        return self.stride * self.height

    @property
    def shape(self) -> Tuple[int, ...]:
        """Shape of the arrays snapshot() and the frames give."""
        channels = _LAYOUT[self.color_mode][1]
        return (self.height, self.width) if channels == 1 else (self.height, self.width, channels)

    # -- settings --

    def get(self, name: str) -> int:
        """A filter value or camera setting by name (see FILTER_IDS)."""
        return int(self._read(f"reading {name}", self._lib.Kymlor_GetFilterValue, self._filter_id(name)))

    def set(self, name: str, value: int) -> None:
        """Writes a filter value or camera setting by name."""
        self._call(f"setting {name} to {value}", self._lib.Kymlor_SetFilterValue, self._filter_id(name), int(value))

    @staticmethod
    def _filter_id(name: str) -> int:
        if name not in FILTER_IDS:
            raise KymlorError(f"choosing the setting {name!r}", ERR_INVALID_PARAM,
                              f"no such setting; choose one of {', '.join(FILTER_IDS)}")
        return FILTER_IDS[name]

    @property
    def exposure(self) -> float:
        """Exposure time in seconds, as the camera uses it: a time outside
        exposure_range is clamped into it, one between the camera's steps
        rounded to a step."""
        return float(self._read("reading the exposure", self._lib.Kymlor_GetExposureTimeEx))

    @exposure.setter
    def exposure(self, seconds: float) -> None:
        self._call(f"setting the exposure to {seconds} s", self._lib.Kymlor_SetExposureTimeEx, float(seconds))

    @property
    def exposure_range(self) -> Range:
        """Shortest and longest exposure time in seconds."""
        info = self._info()
        if info.exposureMaxSeconds > 0:
            return Range(float(info.exposureMinSeconds), float(info.exposureMaxSeconds))
        return Range(info.exposureMin / 10000.0, info.exposureMax / 10000.0)

    @property
    def exposure_us(self) -> int:
        """Exposure time in microseconds, in steps of 100 us (a value between
        steps is rounded down); refused outside exposure_us_range."""
        return int(self._read("reading the exposure", self._lib.Kymlor_GetRealExposureTime))

    @exposure_us.setter
    def exposure_us(self, microseconds: int) -> None:
        self._call(f"setting the exposure to {microseconds} us", self._lib.Kymlor_SetRealExposureTime,
                   int(microseconds))

    @property
    def exposure_us_range(self) -> Range:
        """Shortest and longest exposure time in microseconds that
        exposure_us takes."""
        info = self._info()
        return Range(info.exposureMin * 100, info.exposureMax * 100)

    @property
    def gain(self) -> int:
        """The global (analog) gain; refused outside gain_range."""
        return int(self._read("reading the gain", self._lib.Kymlor_GetGlobalGain))

    @gain.setter
    def gain(self, value: int) -> None:
        self._call(f"setting the gain to {value}", self._lib.Kymlor_SetGlobalGain, int(value))

    @property
    def gain_range(self) -> Range:
        """Smallest and largest global gain."""
        info = self._info()
        return Range(int(info.gainMin), int(info.gainMax))

    def _filter_property(name: str, doc: str) -> property:  # type: ignore[misc]
        return property(lambda self: self.get(name), lambda self, value: self.set(name, value), doc=doc)

    gamma = _filter_property("gamma", "Gamma in percent (100: none), 0..200.")
    contrast = _filter_property("contrast", "Contrast (0: none), -127..127.")
    brightness = _filter_property("brightness", "Brightness offset (0: none), -255..255.")
    del _filter_property

    @property
    def mirror(self) -> Tuple[bool, bool]:
        """(horizontal, vertical) mirroring."""
        handle = self._h("reading the mirroring")
        return bool(self._lib.Kymlor_GetMirrorH(handle)), bool(self._lib.Kymlor_GetMirrorV(handle))

    @mirror.setter
    def mirror(self, value: Tuple[bool, bool]) -> None:
        horizontal, vertical = value
        self._call("mirroring", self._lib.Kymlor_SetMirrorH, int(bool(horizontal)))
        self._call("mirroring", self._lib.Kymlor_SetMirrorV, int(bool(vertical)))

    # -- single images --

    def snapshot_bytes(self, top_row_first: bool = True) -> bytearray:
        """Takes one frame; its image buffer as a bytearray of image_size
        bytes (rows padded to a multiple of 4 bytes)."""
        self._h("taking a snapshot")
        buffer = bytearray(self.image_size)
        pointer = (ctypes.c_char * len(buffer)).from_buffer(buffer)
        self._call("taking a snapshot", self._lib.Kymlor_SnapShot, ctypes.addressof(pointer), len(buffer),
                   1 if top_row_first else 0)
        return buffer

    def snapshot(self, top_row_first: bool = True) -> Image:
        """Takes one frame (not while a stream runs): an array of shape
        `shape`, see Image."""
        width, height, bits = self.width, self.height, self.color_mode
        data = numpy.empty(_stride(width, bits) * height, dtype=numpy.uint8)
        self._call("taking a snapshot", self._lib.Kymlor_SnapShot, data.ctypes.data, data.size,
                   1 if top_row_first else 0)
        return _to_image(data, width, height, bits)

    def save(self, path: PathLike, image_format: Union[str, int, None] = None) -> None:
        """Saves the latest image; the format follows the extension unless
        image_format (a name of IMAGE_FORMATS or a code 0..6) is given."""
        action = f"saving {path}"
        self._h(action)
        if image_format is None:
            image_format = Path(path).suffix.lower().lstrip(".")
        code = IMAGE_FORMATS.get(image_format, image_format) if isinstance(image_format, str) else image_format
        if not isinstance(code, int):
            raise KymlorError(action, ERR_INVALID_PARAM,
                              f"no image format {image_format!r}; choose one of {', '.join(IMAGE_FORMATS)}")
        self._clear_errors()
        if not self._lib.Kymlor_SaveImage(self._handle, _path_bytes(path), code):
            kept = self._take_error()
            raise KymlorError(action, kept or ERR_OPERATION_FAILED, None if kept else "the file could not be written")

    def record(self, path: PathLike, milliseconds: int, timeout: float = 10.0) -> int:
        """Records an uncompressed AVI file of the given length and waits
        until the library has completed it; returns its frame count. Not
        while a stream runs."""
        action = f"recording {path}"
        self._h(action)
        if self._stream is not None:
            raise KymlorError(action, ERR_NOT_READY, "a stream is running; close it first")
        self._call(action, self._lib.Kymlor_Record, _path_bytes(path), int(milliseconds), 0)
        end = time.monotonic() + milliseconds / 1000.0 + timeout
        try:
            while True:
                time.sleep(0.05)
                frames = _avi_total_frames(path)
                if frames:
                    return frames
                code = self._take_error()
                if code:
                    raise KymlorError(action, code)
                if time.monotonic() > end:
                    raise KymlorTimeoutError(action, ERR_CAPTURE, f"not completed within {timeout} s")
        finally:
            self._lib.Kymlor_StopPreview(self._handle)

    # -- streams --

    def stream(self, top_row_first: bool = True) -> "FrameStream":
        """Starts continuous capture: a FrameStream whose wait_frame() gives
        the newest frame. One stream at a time; close it (or use it as a
        context manager) to stop the camera."""
        return FrameStream(self, triggered=False, top_row_first=top_row_first)

    def arm_trigger(self, top_row_first: bool = True) -> "FrameStream":
        """Starts triggered capture: the camera takes one frame for each
        pulse on its trigger input (fire_trigger() gives one to a simulated
        camera); the FrameStream's wait_frame() waits for it."""
        return FrameStream(self, triggered=True, top_row_first=top_row_first)

    def fire_trigger(self) -> None:
        """Simulated cameras only: one pulse on the trigger input of a camera
        armed with arm_trigger(), which then takes one frame. Raises
        KymlorError when the camera did not take the pulse (not armed, or not
        a simulated camera) or the library has no simulated cameras."""
        action = "firing the trigger"
        handle = self._h(action)
        fire = optional_function("KymlorSim_FireTrigger", [ctypes.c_int], ctypes.c_int)
        if fire is None:
            raise KymlorError(action, ERR_NOT_SUPPORTED, "this library has no simulated trigger input")
        if not fire(handle):
            raise KymlorError(action, ERR_NOT_READY,
                              "the camera did not take the pulse (not armed, or not a simulated camera)")

    def frames(self, count: Optional[int] = None, timeout: float = 5.0,
               top_row_first: bool = True) -> Iterator[Frame]:
        """Runs continuous capture and yields `count` frames (None: until the
        loop ends), each the newest when asked for; stops when the loop
        ends. Raises KymlorTimeoutError when no frame comes for `timeout`
        seconds, KymlorError when the camera stops sending."""
        with self.stream(top_row_first) as stream:
            taken = 0
            while count is None or taken < count:
                yield stream.wait_frame(timeout)
                taken += 1


class FrameStream:
    """Frames of a running camera, from Camera.stream() (continuous) or
    Camera.arm_trigger() (one frame per trigger pulse).

    The library writes each frame it delivers into a buffer of the stream;
    wait_frame() hands that buffer over whole and gives the library a new
    one, so a frame never changes once you have it. A frame that came while
    you were busy is replaced by the next; Frame.skipped counts them.
    Iterating waits for frame after frame. Use it as a context manager or
    call close(); on Windows read it on the thread that started it.

    triggered tells the kind of stream; delivered counts the frames the
    library delivered to it so far (the number of the newest one).
    """

    def __init__(self, camera: Camera, triggered: bool, top_row_first: bool = True) -> None:
        action = "starting triggered capture" if triggered else "starting capture"
        camera._h(action)
        if camera._stream is not None:
            raise KymlorError(action, ERR_NOT_READY, "a stream is already running on this camera")
        self._camera = camera
        self.triggered = triggered
        self._row_order = 1 if top_row_first else 0
        self._windows: List[MessageWindow] = []
        self._current = 0         # the window and buffer the library delivers to
        self._buffer: Optional[npt.NDArray[numpy.uint8]] = None
        self._pending = 0         # its frames announced and not yet taken
        self._pending_at = 0.0    # when the newest of them was announced
        self._rate = 0.0
        self.delivered = 0        # frames the library delivered to this stream
        self._last_number = 0
        self._running = False
        self._shape = (0, 0, 8)
        self._wait_time = -1
        try:
            self._windows = [MessageWindow(), MessageWindow()]
            if not triggered:
                # The library pauses between frames (its wait time, 10 ms by
                # default) and meanwhile keeps only the camera's newest
                # frame: without the pause it delivers every frame it can,
                # so that Frame.number and skipped count the camera's frames.
                self._wait_time = camera._lib.Kymlor_GetWaitTime(camera._handle)
                camera._lib.Kymlor_SetWaitTime(camera._handle, 0)
            self._start()
        except BaseException:
            self._close_windows()
            self._restore_wait_time()
            raise
        camera._stream = self

    def _restore_wait_time(self) -> None:
        camera = self._camera
        if self._wait_time >= 0 and camera._handle:
            camera._lib.Kymlor_SetWaitTime(camera._handle, self._wait_time)
        self._wait_time = -1

    # -- starting and stopping the camera --

    def _new_buffer(self) -> npt.NDArray[numpy.uint8]:
        width, height, bits = self._shape
        return numpy.empty(_stride(width, bits) * height, dtype=numpy.uint8)

    def _point(self, window: MessageWindow, buffer: npt.NDArray[numpy.uint8], action: str) -> None:
        """Gives the library the window and buffer of the next frames (and
        starts capture when it does not run)."""
        lib = self._camera._lib
        start = lib.Kymlor_Trigger if self.triggered else lib.Kymlor_CallBackPreview
        self._camera._call(action, start, window.handle, buffer.ctypes.data, buffer.size, self._row_order)
        self._camera._delivery_buffer = buffer

    def _start(self) -> None:
        camera = self._camera
        action = "starting triggered capture" if self.triggered else "starting capture"
        for _ in range(2):
            self._shape = (camera.width, camera.height, camera.color_mode)
            self._buffer = self._new_buffer()
            self._point(self._windows[self._current], self._buffer, action)
            self._running = True
            # Starting may settle a stored window the camera rounds: the
            # buffers follow once.
            if (camera.width, camera.height) == self._shape[:2]:
                return
            self._stop()
        raise KymlorError(action, ERR_BUFFER, "the image size kept changing")

    def _stop(self) -> None:
        """Stops the camera; frames announced and not taken are lost."""
        if not self._running:
            return
        self._running = False
        camera = self._camera
        if camera._handle:
            camera._lib.Kymlor_StopPreview(camera._handle)
        # The library posts no more: count what it announced.
        while True:
            message = self._windows[self._current].wait(0)
            if message is None:
                break
            self._take(message, failures=False)
        self._pending = 0

    def close(self) -> None:
        """Stops the camera. Closing twice does nothing."""
        if not self._windows:
            return
        self._stop()
        self._close_windows()
        self._restore_wait_time()
        if self._camera._stream is self:
            self._camera._stream = None

    def _close_windows(self) -> None:
        for window in self._windows:
            window.close()
        self._windows = []

    @property
    def closed(self) -> bool:
        """True after close()."""
        return not self._windows

    def __enter__(self) -> "FrameStream":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_windows", None):
            self.close()

    def __iter__(self) -> Iterator[Frame]:
        while True:
            yield self.wait_frame()

    @property
    def waiting(self) -> int:
        """Frames the library delivered that wait_frame() has not handed out
        yet (it gives the newest of them; the others count as skipped)."""
        if self._windows and self._running:
            window = self._windows[self._current]
            while True:
                message = window.wait(0)
                if message is None:
                    break
                self._take(message)
        return self._pending

    # -- frames --

    def _take(self, message: Message, failures: bool = True) -> None:
        """Counts one message of the current window; raises for a frame the
        library could not deliver (unless failures is False)."""
        kind, wparam, lparam = message
        if kind != WM_CAMERA_FRAME:
            return
        if wparam == 0:
            if not failures:
                return
            if lparam == ERR_TRANSFER_STOPPED:
                self._running = False
                raise KymlorError("waiting for a frame", ERR_TRANSFER_STOPPED)
            raise KymlorError("waiting for a frame", int(lparam) or ERR_BUFFER)
        self._pending += 1
        self.delivered += 1
        self._pending_at = time.monotonic()
        info = FrameInfo.from_address(wparam)
        self._rate = info.rate / 10.0

    def wait_frame(self, timeout: float = 5.0) -> Frame:
        """The newest frame: the one waiting, or the next to come within
        `timeout` seconds (KymlorTimeoutError otherwise; KymlorError when
        the camera stopped sending)."""
        action = "waiting for a frame"
        if not self._windows:
            raise KymlorError(action, ERR_NOT_READY, "the stream is closed")
        self._camera._h(action)
        if not self._running:
            raise KymlorError(action, ERR_TRANSFER_STOPPED, "the camera stopped sending frames")
        window = self._windows[self._current]
        deadline = time.monotonic() + timeout
        while self._pending == 0:
            message = window.wait(max(0.0, deadline - time.monotonic()))
            if message is None:
                raise KymlorTimeoutError(action, ERR_CAPTURE, f"no frame within {timeout} s")
            self._take(message)
        # The library writes the other buffer from now on; once it has it,
        # every message about this buffer is queued (posted under the lock
        # that the hand-over takes).
        held = self._buffer
        other = 1 - self._current
        fresh = self._new_buffer()
        self._point(self._windows[other], fresh, action)
        self._buffer = fresh
        while True:
            message = window.wait(0)
            if message is None:
                break
            self._take(message)
        self._current = other
        self._pending = 0
        number = self.delivered
        skipped = number - self._last_number - 1
        self._last_number = number
        width, height, bits = self._shape
        assert held is not None
        return Frame(_to_image(held, width, height, bits), number, skipped, self._pending_at,
                     0.0 if self.triggered else self._rate, bits)


def _avi_total_frames(path: PathLike) -> int:
    try:
        with open(path, "rb") as f:
            header = f.read(_AVI_TOTAL_FRAMES + 4)
    except OSError:
        return 0
    if len(header) < _AVI_TOTAL_FRAMES + 4 or header[:4] != b"RIFF":
        return 0
    return int.from_bytes(header[_AVI_TOTAL_FRAMES:_AVI_TOTAL_FRAMES + 4], "little")
