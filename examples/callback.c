/* Continuous preview into the application's own buffer: the library copies
 * every processed frame into the buffer given to Kymlor_CallBackPreview and
 * then posts WM_CAMERA_FRAME. The program measures the mean level of the
 * frames, doubles the exposure while preview runs, and measures again.
 */
#include "KymlorSdk.h"
#ifndef _WIN32
#include "KymlorPosix.h"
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

/* Mean level of the next `count` frames, read from the application's buffer;
 * -1 on failure. */
static double mean_of_frames(HWND window, const unsigned char* buffer, int count)
{
    double mean = -1;
    int i;
    for (i = 0; i < count; ++i) {
        long code;
        const KymlorFrameInfo* info = (const KymlorFrameInfo*)wait_frame(window, &code);
        size_t n, pixels;
        unsigned long long sum = 0;
        if (!info) {
            if (code)
                fprintf(stderr, "frame failed: code %ld\n", code);
            else
                fprintf(stderr, "no frame within %d ms\n", TIMEOUT_MS);
            return -1;
        }
        /* The record names the buffer the frame went to: ours. The library
         * writes the next frame into it from its own thread, so a program
         * that needs one frame intact copies it at once or stops preview. */
        if (info->buffer != buffer || info->bits != 8) {
            fprintf(stderr, "unexpected frame-info record\n");
            return -1;
        }
        pixels = (size_t)info->width * (size_t)info->height;
        for (n = 0; n < pixels; ++n)
            sum += buffer[n];
        mean = (double)sum / (double)pixels;
    }
    return mean;
}

int main(void)
{
    HWND window;
    int handle, width, height, exposure, ok = 0;
    double before = -1, after = -1;
    unsigned char* buffer = NULL;
    size_t size;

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
        width = Kymlor_Width(handle);
        height = Kymlor_Height(handle);
        size = (((size_t)width + 3) & ~(size_t)3) * (size_t)height;
        buffer = malloc(size);
        ok = buffer && Kymlor_CallBackPreview(handle, window, buffer, (int)size, 1);
    }
    if (!ok) {
        fprintf(stderr, "starting preview failed: error code %d\n", Kymlor_GetLastError(handle));
    } else {
        before = mean_of_frames(window, buffer, 10);
        /* Setters take effect while preview runs; the frames already on
         * their way keep the old exposure. */
        exposure = Kymlor_GetExposureTime(handle, NULL);
        ok = before >= 0 && Kymlor_SetExposureTime(handle, exposure * 2);
        if (ok)
            after = mean_of_frames(window, buffer, 10);
        ok = ok && after >= 0;
        printf("exposure %.1f ms: mean level %.1f; %.1f ms: mean level %.1f\n", exposure / 10.0, before,
               exposure / 5.0, after);
    }

    /* The library writes into the buffer until preview stops: free it only
     * after Kymlor_StopPreview (or Kymlor_Close, Kymlor_Release). */
    Kymlor_StopPreview(handle);
    free(buffer);
    Kymlor_Release(handle);
    destroy_window(window);
    return ok ? 0 : 1;
}
