"""A window that receives the library's frame messages, per system."""

import ctypes
import sys
import time
from typing import Optional, Tuple

from ._library import KymlorMessage, library

# (message, wParam, lParam)
Message = Tuple[int, int, int]


class MessageWindow:
    """A message window for Kymlor_CallBackPreview; wait() takes the next
    message off its queue."""

    def __init__(self) -> None:
        if sys.platform == "win32":
            self._impl: "_Win32Window | _PosixWindow" = _Win32Window()
        else:
            self._impl = _PosixWindow()

    @property
    def handle(self) -> int:
        """The window handle the library posts to."""
        return self._impl.handle

    def wait(self, timeout: float) -> Optional[Message]:
        """The next message, or None when none came within timeout seconds."""
        return self._impl.wait(timeout)

    def close(self) -> None:
        """Destroys the window; the messages still queued go with it."""
        self._impl.close()


class _PosixWindow:
    def __init__(self) -> None:
        self._lib = library()
        self.handle = self._lib.KymlorPosix_CreateMessageWindow()
        if not self.handle:
            raise OSError("could not create a message window")

    def wait(self, timeout: float) -> Optional[Message]:
        message = KymlorMessage()
        if not self._lib.KymlorPosix_WaitMessage(ctypes.byref(message), self.handle, max(0, int(timeout * 1000))):
            return None
        return message.message, message.wParam or 0, message.lParam or 0

    def close(self) -> None:
        if self.handle:
            self._lib.KymlorPosix_DestroyWindow(self.handle)
            self.handle = None


class _Win32Window:
    HWND_MESSAGE = -3
    PM_REMOVE = 1
    QS_ALLPOSTMESSAGE = 0x0100

    class MSG(ctypes.Structure):
        _fields_ = [("hwnd", ctypes.c_void_p), ("message", ctypes.c_uint), ("wParam", ctypes.c_size_t),
                    ("lParam", ctypes.c_ssize_t), ("time", ctypes.c_uint32), ("x", ctypes.c_long),
                    ("y", ctypes.c_long), ("private", ctypes.c_uint32)]

    def __init__(self) -> None:
        user32 = ctypes.WinDLL("user32")  # type: ignore[attr-defined]
        user32.CreateWindowExW.restype = ctypes.c_void_p
        user32.CreateWindowExW.argtypes = [ctypes.c_uint32, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_uint32,
                                           ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                           ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        user32.PeekMessageW.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
        user32.DestroyWindow.argtypes = [ctypes.c_void_p]
        self._user32 = user32
        self.handle = user32.CreateWindowExW(0, "STATIC", "", 0, 0, 0, 0, 0, self.HWND_MESSAGE, None, None, None)
        if not self.handle:
            raise OSError("could not create a message window")

    def wait(self, timeout: float) -> Optional[Message]:
        end = time.monotonic() + timeout
        msg = self.MSG()
        while True:
            if self._user32.PeekMessageW(ctypes.byref(msg), self.handle, 0, 0, self.PM_REMOVE):
                return msg.message, msg.wParam or 0, msg.lParam or 0
            left = end - time.monotonic()
            if left <= 0:
                return None
            self._user32.MsgWaitForMultipleObjects(0, None, 0, int(left * 1000) + 1, self.QS_ALLPOSTMESSAGE)

    def close(self) -> None:
        if self.handle:
            self._user32.DestroyWindow(self.handle)
            self.handle = None
