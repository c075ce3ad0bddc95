/* Continuous preview into the application's own buffer: the library copies
 * every processed frame into the buffer given to Kymlor_CallBackPreview and
 * then posts WM_CAMERA_FRAME. The program measures the mean level of the last
 * frame of a run, starts preview again, doubles the exposure while it runs,
 * and measures again.
 */
#include "KymlorSdk.h"
#ifndef _WIN32
#include "KymlorPosix.h"
#endif

#ifdef _MSC_VER
/* The message-only window and its queue: user32, which cl does not link by
 * itself. */
#pragma comment(lib, "user32.lib")
#endif

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* No frame for this long means something is wrong. */
#define TIMEOUT_MS 5000

static HWND create_window(void)
{
#ifdef _WIN32
    return CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, GetModuleHandleA(NULL), NULL);
#else
    return KymlorPosix_CreateMessageWindow();
#endif
}

static void destroy_window(HWND window)
{
#ifdef _WIN32
    DestroyWindow(window);
#else
    KymlorPosix_DestroyWindow(window);
#endif
}

/* Waits for the next WM_CAMERA_FRAME of the window and returns its wParam
 * (the frame-info record, or 0 when the frame path failed, with the code in
 * *code); returns 0 with *code 0 when no frame came in time. */
static uintptr_t wait_frame(HWND window, long* code)
{
#ifdef _WIN32
    const DWORD start = GetTickCount();
    MSG msg;
    for (;;) {
        DWORD elapsed;
        if (PeekMessageA(&msg, window, WM_CAMERA_FRAME, WM_CAMERA_FRAME, PM_REMOVE)) {
            *code = (long)msg.lParam;
            return (uintptr_t)msg.wParam;
        }
        elapsed = GetTickCount() - start;
        if (elapsed >= TIMEOUT_MS)
            break;
        MsgWaitForMultipleObjects(0, NULL, FALSE, TIMEOUT_MS - elapsed, QS_ALLINPUT);
    }
#else
    KymlorMessage msg;
    while (KymlorPosix_WaitMessage(&msg, window, TIMEOUT_MS)) {
        if (msg.message == WM_CAMERA_FRAME) {
            *code = (long)msg.lParam;
            return msg.wParam;
        }
    }
#endif
    *code = 0;
    return 0;
}

/* Waits for `count` frames delivered into `buffer`; 0 on failure. */
static int wait_frames(HWND window, const unsigned char* buffer, int count)
{
    int i;
    for (i = 0; i < count; ++i) {
        long code;
        const KymlorFrameInfo* info = (const KymlorFrameInfo*)wait_frame(window, &code);
        if (!info) {
            if (code)
                fprintf(stderr, "frame failed: code %ld\n", code);
            else
                fprintf(stderr, "no frame within %d ms\n", TIMEOUT_MS);
            return 0;
        }
        /* The record names the buffer the frame went to: ours. */
        if (info->buffer != buffer) {
            fprintf(stderr, "a frame went elsewhere\n");
            return 0;
        }
    }
    return 1;
}

static double mean_level(const unsigned char* buffer, size_t size)
{
    unsigned long long sum = 0;
    size_t i;
    for (i = 0; i < size; ++i)
        sum += buffer[i];
    return (double)sum / (double)size;
}

int main(void)
{
    HWND window;
    int handle, exposure = 0, ok = 0;
    double before = -1, after = -1;
    unsigned char* buffer = NULL;
    size_t size = 0;

    window = create_window();
    if (!window) {
        fprintf(stderr, "could not create a message window\n");
        return 1;
    }
    handle = Kymlor_Initialize(window);
    if (!handle) {
        fprintf(stderr, "Kymlor_Initialize failed\n");
        destroy_window(window);
        return 1;
    }
    /* 8 bits and a band of 256 full-width lines: 2048 bytes a row, no
     * padding. */
    if (Kymlor_SetColorMode(handle, 8) && Kymlor_SetCaptureWindowEx(handle, 2048, 0, 2048, 2048, 896, 256)) {
        size = (size_t)Kymlor_Width(handle) * (size_t)Kymlor_Height(handle);
        buffer = malloc(size);
        ok = buffer && Kymlor_CallBackPreview(handle, window, buffer, (int)size, 1);
    }
    if (!ok)
        fprintf(stderr, "starting preview failed: error code %d\n", Kymlor_GetLastError(handle));

    /* The library writes every frame into the buffer from its own thread,
     * without waiting for the program: while preview runs, the next frame
     * may be arriving in it. Here the buffer is read after a stop, when it
     * holds the last frame and nothing writes to it. */
    ok = ok && wait_frames(window, buffer, 10) && Kymlor_StopPreview(handle);
    if (ok) {
        before = mean_level(buffer, size);
        /* Starts again with the same window and buffer. */
        ok = Kymlor_StartPreview(handle) && wait_frames(window, buffer, 3);
    }
    if (ok) {
        /* Setters take effect while preview runs; frames already on their
         * way keep the old exposure. */
        exposure = Kymlor_GetExposureTime(handle, NULL);
        ok = Kymlor_SetExposureTime(handle, exposure * 2) && wait_frames(window, buffer, 10) &&
             Kymlor_StopPreview(handle);
    }
    if (ok) {
        after = mean_level(buffer, size);
        printf("exposure %.1f ms: mean level %.1f; %.1f ms: mean level %.1f\n", exposure / 10.0, before,
               exposure / 5.0, after);
    }

    /* The buffer is the library's until preview has stopped: free it only
     * after Kymlor_StopPreview (or Kymlor_Close, Kymlor_Release). */
    Kymlor_StopPreview(handle);
    free(buffer);
    Kymlor_Release(handle);
    destroy_window(window);
    return ok ? 0 : 1;
}
