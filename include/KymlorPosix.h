/**
 * @file KymlorPosix.h
 * Linux only: the application side of the library's window messages.
 *
 * @defgroup kymlor_posix Linux message windows
 * Window handles and message queues for applications on Linux.
 *
 * On Linux a window handle given to the library (the notification window of
 * Kymlor_Initialize(), the frame window of Kymlor_CallBackPreview() and
 * Kymlor_Trigger()) is a message window made here. The library posts
 * #WM_CAMERA_ERROR and #WM_CAMERA_FRAME to it (@ref kymlor_messages); the
 * application reads them with KymlorPosix_PeekMessage() or
 * KymlorPosix_WaitMessage() from any thread.
 *
 * A message posted to a null window lands in the posting thread's own queue
 * (as on Windows); a null window in Peek and Wait reads the calling thread's
 * queue, which also holds the messages of the windows that thread created.
 * Posting to an unknown or destroyed window fails quietly.
 *
 * With an X server (DISPLAY set, libX11.so.6 installed) the preview window
 * (Kymlor_SetPreviewWindow()) is a real X11 window: a top-level window
 * "Active Window" centred on the screen when no parent is given, or a child
 * window inside the parent given to Kymlor_SetPreviewWindow(). An
 * application makes its own X11 window usable as that parent with
 * KymlorPosix_WrapX11Window(). The library talks to the server over a
 * connection of its own, so the application's connection and event loop are
 * left alone; it does set Xlib's process-wide error handlers, which hand
 * errors of the application's connections on to the handlers set before the
 * first preview window. The library's windows handle their own exposure,
 * resizing and closing; a lost server leaves the camera running without a
 * window. Without a server the preview windows are drawn off-screen and
 * nothing is shown.
 *
 * Threads: every function may be called from any thread.
 * @{
 */
#ifndef KYMLOR_POSIX_H
#define KYMLOR_POSIX_H

#include "KymlorSdk.h"

#ifdef __cplusplus
extern "C" {
#endif

/** One message taken from a queue, as Windows' MSG carries it. */
typedef struct KymlorMessage {
    HWND window;       /**< The window it was posted to; null for a thread's own queue. */
    uint32_t message;  /**< #WM_CAMERA_FRAME, #WM_CAMERA_ERROR, or an application's own. */
    uintptr_t wParam;  /**< First parameter (#WM_CAMERA_FRAME: address of a KymlorFrameInfo, or 0). */
    intptr_t lParam;   /**< Second parameter (an error code, or 0). */
} KymlorMessage;

/**
 * Makes a window that receives posted messages.
 * @return The window, or NULL on failure. Destroy it with
 *         KymlorPosix_DestroyWindow().
 */
KYMLOR_API HWND KymlorPosix_CreateMessageWindow(void);

/**
 * A window handle for an application's X11 window, usable as the parent of
 * Kymlor_SetPreviewWindow(); it also receives messages like a message window.
 * The same id gives the same handle. KymlorPosix_DestroyWindow() on it
 * destroys the preview windows inside it but not the X11 window itself;
 * when the application destroys the X11 window, the handle goes with it.
 * @param xwindow An Xlib Window id of any connection to the library's X
 *        server (DISPLAY).
 * @return The handle, or NULL without an X server or when the id names no
 *         window.
 */
KYMLOR_API HWND KymlorPosix_WrapX11Window(unsigned long xwindow);

/**
 * Destroys a window made by this header; messages still queued for it are
 * dropped. Destroy a window only after the library no longer posts to it
 * (after Kymlor_Release(), or once another window was given).
 * @param window The window.
 * @return 1, or 0 for an unknown window.
 */
KYMLOR_API int KymlorPosix_DestroyWindow(HWND window);

/**
 * Looks for a waiting message without blocking.
 * @param out Receives the message; null returns 0.
 * @param window The window whose queue to read, or null for the calling
 *        thread's queue.
 * @param first Lowest message value wanted; first and last both 0 for any.
 * @param last Highest message value wanted.
 * @param remove Non-zero takes the message off the queue; 0 leaves it there.
 * @return 1 when a message in [first, last] was waiting and copied to *out,
 *         else 0.
 */
KYMLOR_API int KymlorPosix_PeekMessage(KymlorMessage* out, HWND window, uint32_t first, uint32_t last, int remove);

/**
 * Waits for any message and takes it off the queue.
 * @param out Receives the message; null returns 0.
 * @param window The window whose queue to read, or null for the calling
 *        thread's queue.
 * @param timeoutMs Longest wait in milliseconds; -1 waits without limit.
 * @return 1 when a message was taken; 0 when the time ran out or the window
 *         is unknown or was destroyed meanwhile.
 */
KYMLOR_API int KymlorPosix_WaitMessage(KymlorMessage* out, HWND window, int timeoutMs);

#ifdef __cplusplus
}
#endif

/** @} */

#endif /* KYMLOR_POSIX_H */
