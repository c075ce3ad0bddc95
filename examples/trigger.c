/* Hardware-triggered capture: after Kymlor_Trigger the camera sends one frame
 * per pulse on its trigger input, and each frame arrives as WM_CAMERA_FRAME
 * with the frame copied into the application's buffer. On the simulated
 * camera the program drives the trigger input itself with
 * KymlorSim_FireTrigger (KymlorSim.h); with a real camera the pulses come
 * from the trigger cable. It fires 5 pulses, waits for each frame, and checks
 * that no frame comes without a pulse.
 */
#include "KymlorSdk.h"
#include "KymlorSim.h"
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

#define PULSES 5
/* A triggered frame takes the exposure time and the transfer. */
#define FRAME_TIMEOUT_MS 5000
/* How long to listen for a frame that no pulse asked for. */
#define QUIET_MS 500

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
 * *code); returns 0 with *code 0 when no frame came within timeoutMs. */
static uintptr_t wait_frame(HWND window, int timeoutMs, long* code)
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
        if (elapsed >= (DWORD)timeoutMs)
            break;
        MsgWaitForMultipleObjects(0, NULL, FALSE, (DWORD)timeoutMs - elapsed, QS_ALLINPUT);
    }
#else
    KymlorMessage msg;
    while (KymlorPosix_WaitMessage(&msg, window, timeoutMs)) {
        if (msg.message == WM_CAMERA_FRAME) {
            *code = (long)msg.lParam;
            return msg.wParam;
        }
    }
#endif
    *code = 0;
    return 0;
}

int main(void)
{
    HWND window;
    int handle, fired = 0, frames = 0, ok = 0;
    unsigned char* buffer = NULL;
    size_t size = 0;
    long code;
    const KymlorFrameInfo* info;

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
    if (Kymlor_SetColorMode(handle, 8) && Kymlor_SetCaptureWindowEx(handle, 2048, 0, 2048, 2048, 960, 128)) {
        size = (size_t)Kymlor_Width(handle) * (size_t)Kymlor_Height(handle);
        buffer = malloc(size);
        /* Arms the camera: from now on each pulse makes one frame. */
        ok = buffer && Kymlor_Trigger(handle, window, buffer, (int)size, 1);
    }
    if (!ok)
        fprintf(stderr, "starting trigger mode failed: error code %d\n", Kymlor_GetLastError(handle));

    while (ok && fired < PULSES) {
        if (!KymlorSim_FireTrigger(handle)) {
            fprintf(stderr, "the simulated camera took no pulse (a real camera?)\n");
            ok = 0;
            break;
        }
        ++fired;
        info = (const KymlorFrameInfo*)wait_frame(window, FRAME_TIMEOUT_MS, &code);
        if (!info) {
            fprintf(stderr, "pulse %d: no frame (code %ld)\n", fired, code);
            ok = 0;
            break;
        }
        ++frames;
        /* Triggered frames carry no frame rate. */
        printf("pulse %d: frame %d x %d, %d bits, rate %d, first pixel %d\n", fired, info->width, info->height,
               info->bits, info->rate, buffer[0]);
    }
    if (ok && (wait_frame(window, QUIET_MS, &code) || code != 0)) {
        fprintf(stderr, "a frame message came without a pulse\n");
        ok = 0;
    }
    printf("%d pulses, %d frames\n", fired, frames);

    /* Leaves trigger mode; the buffer is free to go afterwards. */
    Kymlor_StopPreview(handle);
    free(buffer);
    Kymlor_Release(handle);
    destroy_window(window);
    return ok ? 0 : 1;
}
