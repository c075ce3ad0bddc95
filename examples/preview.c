/* Runs continuous preview for two seconds and reads the frame messages: the
 * library posts WM_CAMERA_FRAME to the application's window after every
 * processed frame, with the address of a frame-info record in wParam. The
 * program counts the frames, prints what the records say, then fetches the
 * latest image with Kymlor_GetImage.
 *
 * On Windows the window is a message-only window whose messages are read with
 * PeekMessage; on Linux it is a message window of KymlorPosix.h.
 */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* clock_gettime */
#endif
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
#ifndef _WIN32
#include <time.h>
#endif

#define RUN_MS 2000
/* No frame for this long means something is wrong. */
#define TIMEOUT_MS 5000

typedef struct {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
} Message;

/* A millisecond clock for the length of the run. */
static uint32_t now_ms(void)
{
#ifdef _WIN32
    return GetTickCount();
#else
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
#endif
}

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

/* Takes the next message of the window off the queue; 0 when none came
 * within timeoutMs. */
static int wait_message(HWND window, Message* out, int timeoutMs)
{
#ifdef _WIN32
    const DWORD start = GetTickCount();
    MSG msg;
    for (;;) {
        DWORD elapsed;
        if (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
            out->message = msg.message;
            out->wParam = (uintptr_t)msg.wParam;
            out->lParam = (intptr_t)msg.lParam;
            return 1;
        }
        elapsed = GetTickCount() - start;
        if (elapsed >= (DWORD)timeoutMs)
            return 0;
        /* Sleeps until a message arrives or the time is up. */
        MsgWaitForMultipleObjects(0, NULL, FALSE, (DWORD)timeoutMs - elapsed, QS_ALLINPUT);
    }
#else
    KymlorMessage msg;
    if (!KymlorPosix_WaitMessage(&msg, window, timeoutMs))
        return 0;
    out->message = msg.message;
    out->wParam = msg.wParam;
    out->lParam = msg.lParam;
    return 1;
#endif
}

int main(void)
{
    HWND window;
    int handle, frames = 0, failed = 0;
    KymlorFrameInfo last = {0};
    Message m;
    unsigned char* image;
    size_t size;
    uint32_t start;

    window = create_window();
    if (!window) {
        fprintf(stderr, "could not create a message window\n");
        return 1;
    }
    /* The same window receives WM_CAMERA_ERROR for every failure. */
    handle = Kymlor_Initialize(window);
    if (!handle) {
        fprintf(stderr, "Kymlor_Initialize failed\n");
        destroy_window(window);
        return 1;
    }
    if (!Kymlor_SetColorMode(handle, 8) || !Kymlor_SetCaptureWindowEx(handle, 2048, 0, 2048, 2048, 896, 256)) {
        fprintf(stderr, "setting up the camera failed: error code %d\n", Kymlor_GetLastError(handle));
        failed = 1;
    }

    /* A frame window and no buffer: every frame is announced, none copied. */
    if (!failed && !Kymlor_CallBackPreview(handle, window, NULL, 0, 1)) {
        fprintf(stderr, "Kymlor_CallBackPreview failed: error code %d\n", Kymlor_GetLastError(handle));
        failed = 1;
    }
    start = now_ms();
    while (!failed && now_ms() - start < RUN_MS) {
        if (!wait_message(window, &m, TIMEOUT_MS)) {
            fprintf(stderr, "no frame within %d ms\n", TIMEOUT_MS);
            failed = 1;
        } else if (m.message == WM_CAMERA_FRAME && m.wParam != 0) {
            /* The record belongs to the library and is reused for later
             * frames: copy what is needed at once. */
            last = *(const KymlorFrameInfo*)m.wParam;
            ++frames;
        } else if (m.message == WM_CAMERA_FRAME) {
            /* wParam 0: the frame path failed, lParam says why. */
            fprintf(stderr, "frame failed: code %ld\n", (long)m.lParam);
            failed = 1;
        } else if (m.message == WM_CAMERA_ERROR) {
            fprintf(stderr, "WM_CAMERA_ERROR: code %ld\n", (long)m.lParam);
            failed = 1;
        }
    }
    if (!failed && frames == 0) {
        fprintf(stderr, "no frame arrived\n");
        failed = 1;
    }
    /* The rate is measured once a second, in tenths of frames per second. */
    printf("%d frames in %d ms: %d x %d, %d bits; the library measured %.1f frames per second\n", frames, RUN_MS,
           last.width, last.height, last.bits, last.rate / 10.0);

    /* The latest image stays available after the stop. */
    if (!failed && Kymlor_StopPreview(handle)) {
        size = (((size_t)last.width * (size_t)last.bits / 8 + 3) & ~(size_t)3) * (size_t)last.height;
        image = malloc(size);
        if (!image || !Kymlor_GetImage(handle, image, (int)size, 1)) {
            fprintf(stderr, "Kymlor_GetImage failed: error code %d\n", Kymlor_GetLastError(handle));
            failed = 1;
        } else {
            printf("latest image: %lu bytes, first pixel %d\n", (unsigned long)size, image[0]);
        }
        free(image);
    }

    /* Release stops everything; the window goes last, since the library may
     * post to it until then. */
    Kymlor_Release(handle);
    destroy_window(window);
    return failed;
}
