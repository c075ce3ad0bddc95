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
