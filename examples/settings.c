/* Reads the camera's limits, sets exposure, gain, capture window and colour
 * mode, reads each back, takes a snapshot with them, and shows how a refused
 * call is reported: it returns 0 and leaves an error code that
 * Kymlor_GetLastError pops.
 */
#include "KymlorSdk.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static const char* error_name(int code)
{
    /* Codes 0 to 14, five a line; 10 is never used. */
    static const char* const names[] = {
        "ERR_NONE",   "ERR_NOT_READY",     "ERR_NO_DEVICE", "ERR_THREAD",   "ERR_WINDOW",
        "ERR_BUFFER", "ERR_DEVICE_IO",     "ERR_GEOMETRY",  "ERR_CAPTURE",  "ERR_INVALID_PARAM",
        "(unused)",   "ERR_NOT_SUPPORTED", "ERR_OPERATION_FAILED", "ERR_TRANSFER_STOPPED", "ERR_FILE",
    };
    return code >= 0 && code < (int)(sizeof names / sizeof names[0]) ? names[code] : "unknown";
}

/* The history keeps the 20 newest codes; emptying it first makes the code
 * after a call that call's own. */
static void clear_errors(int handle)
{
    int i;
    for (i = 0; i < 20 && Kymlor_GetLastError(handle) != ERR_NONE; ++i) {
    }
}

static int fail(int handle, const char* what)
{
    const int code = Kymlor_GetLastError(handle);
    fprintf(stderr, "%s failed: %s (%d)\n", what, error_name(code), code);
    Kymlor_Release(handle);
    return 1;
}

int main(void)
{
    KymlorCameraInfo info;
    int handle, ok, gain, code, th, ehs, eh, tv, evs, ev, x, y;
    double seconds;
    unsigned char* image;
    size_t stride, size;
    unsigned top = 0;

    handle = Kymlor_Initialize(NULL);
    if (!handle) {
        fprintf(stderr, "Kymlor_Initialize failed\n");
        return 1;
    }

    /* Limits: gains in the camera's steps, exposure in units of 0.1 ms, and
     * with a record of 56 bytes also in seconds. */
    info.size = sizeof info;
    if (!Kymlor_GetCameraInfo(handle, &info))
        return fail(handle, "Kymlor_GetCameraInfo");
    printf("sensor %d x %d, gain %d..%d, exposure %d..%d x 0.1 ms (%.6f..%.3f s)\n", info.maxWidth,
           info.maxHeight, info.gainMin, info.gainMax, info.exposureMin, info.exposureMax,
           info.exposureMinSeconds, info.exposureMaxSeconds);

    /* Exposure: 5 ms in units of 0.1 ms; the camera's exact time in seconds. */
    if (!Kymlor_SetExposureTime(handle, 50))
        return fail(handle, "Kymlor_SetExposureTime(50)");
    seconds = Kymlor_GetExposureTimeEx(handle, &ok);
    printf("exposure %d x 0.1 ms, %d us", Kymlor_GetExposureTime(handle, NULL),
           Kymlor_GetRealExposureTime(handle, NULL));
    if (ok)
        printf(", the camera runs %.6f s\n", seconds);
    else
        printf(" (%s for the time in seconds)\n", error_name(Kymlor_GetLastError(handle)));

    gain = (info.gainMin + info.gainMax) / 2;
    if (!Kymlor_SetGlobalGain(handle, gain))
        return fail(handle, "Kymlor_SetGlobalGain");
    printf("global gain %d\n", Kymlor_GetGlobalGain(handle, NULL));

    /* The 7700QZ reads whole lines: the window is a band of full-width rows
     * (total width, start column, width, total height, start row, height). */
    if (!Kymlor_SetCaptureWindowEx(handle, 2048, 0, 2048, 2048, 896, 256))
        return fail(handle, "Kymlor_SetCaptureWindowEx");
    Kymlor_GetCaptureWindowEx(handle, &th, &ehs, &eh, &tv, &evs, &ev);
    printf("capture window %d x %d at (%d, %d) of %d x %d\n", eh, ev, ehs, evs, th, tv);

    /* A monochrome camera delivers 8 or 16 bits; 16 bits hold the sensor's
     * 12-bit samples (0..4095). */
    if (!Kymlor_SetColorMode(handle, 16))
        return fail(handle, "Kymlor_SetColorMode(16)");

    stride = ((size_t)Kymlor_Width(handle) * (size_t)Kymlor_GetColorMode(handle) / 8 + 3) & ~(size_t)3;
    size = stride * (size_t)Kymlor_Height(handle);
    image = malloc(size);
    if (!image || !Kymlor_SnapShot(handle, image, (int)size, 1)) {
        free(image);
        return fail(handle, "Kymlor_SnapShot");
    }
    for (y = 0; y < Kymlor_Height(handle); ++y)
        for (x = 0; x < Kymlor_Width(handle); ++x) {
            const uint16_t sample = ((const uint16_t*)(image + (size_t)y * stride))[x];
            if (sample > top)
                top = sample;
        }
    free(image);
    printf("snapshot %d x %d, %d bits, brightest sample %u\n", Kymlor_Width(handle), Kymlor_Height(handle),
           Kymlor_GetColorMode(handle), top);

    /* A refusal on purpose: a gain above the camera's maximum. The call
     * returns 0, keeps the old value and leaves ERR_INVALID_PARAM. */
    clear_errors(handle);
    if (Kymlor_SetGlobalGain(handle, info.gainMax + 1)) {
        fprintf(stderr, "a gain above the maximum was taken\n");
        Kymlor_Release(handle);
        return 1;
    }
    code = Kymlor_GetLastError(handle);
    printf("gain %d refused: %s (%d); the gain stays %d\n", info.gainMax + 1, error_name(code), code,
           Kymlor_GetGlobalGain(handle, NULL));
    if (code != ERR_INVALID_PARAM) {
        Kymlor_Release(handle);
        return 1;
    }

    /* Release stores exposure and gain for this camera number; colour mode
     * and capture window keep their stored values. */
    Kymlor_Release(handle);
    return 0;
}
