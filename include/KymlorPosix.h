/*
 * Linux only: the application side of the library's window messages.
 *
 * On Linux a window handle given to the library (the notification window of
 * Kymlor_Initialize, the frame window of Kymlor_CallBackPreview and
 * Kymlor_Trigger) is a message window made here. The library posts
 * WM_CAMERA_ERROR and WM_CAMERA_FRAME to it; the application reads them with
 * KymlorPosix_PeekMessage or KymlorPosix_WaitMessage from any thread.
 *
 * A message posted to a null window lands in the posting thread's own queue
 * (as on Windows); a null window in Peek and Wait reads the calling thread's
 * queue, which also holds the messages of the windows that thread created.
 * Posting to an unknown or destroyed window fails quietly.
 *
 * With an X server (DISPLAY set, libX11.so.6 installed) the preview window of
 * Kymlor_Preview is a real X11 window: a top-level window "Active Window"
 * centred on the screen when no parent is given, or a child window inside
 * the parent given to Kymlor_SetPreviewWindow. An application makes its own
 * X11 window usable as that parent with KymlorPosix_WrapX11Window. The
 * library talks to the server over a connection of its own, so the
 * application's connection and event loop are left alone; it does set
 * Xlib's process-wide error handlers, which hand errors of the application's
 * connections on to the handlers set before the first preview window. The
 * library's windows handle their own exposure, resizing and closing; a lost
 * server leaves the camera running without a window. Without a server the
 * preview windows are drawn off-screen and nothing is shown.
 */
#ifndef KYMLOR_POSIX_H
#define KYMLOR_POSIX_H

#include "KymlorSdk.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KymlorMessage { HWND window; uint32_t message; uintptr_t wParam; intptr_t lParam; } KymlorMessage;

/* A window that receives posted messages; NULL on failure. */
KYMLOR_API HWND KymlorPosix_CreateMessageWindow(void);
/* A window handle for the X11 window `xwindow` (an Xlib Window id of any
 * connection to the library's X server), for Kymlor_SetPreviewWindow's
 * parent; it also receives messages like a message window. The same id gives
 * the same handle. KymlorPosix_DestroyWindow on it destroys the preview
 * windows inside it but not the X11 window itself; when the application
 * destroys the X11 window, the handle goes with it. NULL without an X server
 * or when the id names no window. */
KYMLOR_API HWND KymlorPosix_WrapX11Window(unsigned long xwindow);
/* 1, or 0 for an unknown window. Messages still queued for it are dropped. */
KYMLOR_API int KymlorPosix_DestroyWindow(HWND window);
/* 1 when a message in [first, last] (0, 0 = any) was waiting and copied to *out;
 * remove != 0 takes it off the queue. Never blocks. */
KYMLOR_API int KymlorPosix_PeekMessage(KymlorMessage* out, HWND window, uint32_t first, uint32_t last, int remove);
/* Waits up to timeoutMs (-1 = no limit) for any message, takes it off the queue;
 * 1 got one, 0 timed out (or the window is unknown or was destroyed meanwhile). */
KYMLOR_API int KymlorPosix_WaitMessage(KymlorMessage* out, HWND window, int timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* KYMLOR_POSIX_H */
