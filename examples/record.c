/* Records one second of preview into an uncompressed AVI file. The library
 * ends the file by itself at the first frame after the time is up: it writes
 * the index and the frame count into the headers then. The program watches
 * the header for that count, then stops preview.
 *
 *   kymlor_example_record [FOLDER]     (writes FOLDER/clip.avi, default ".")
 */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#endif
#include "KymlorSdk.h"

#include <stdint.h>
#include <stdio.h>
#ifndef _WIN32
#include <time.h>
#endif

#define DURATION_MS 1000
/* How long past its duration the recording may take to end. */
#define GRACE_MS 10000
#define POLL_MS 100

static void sleep_ms(int ms)
{
#ifdef _WIN32
    Sleep((DWORD)ms);
#else
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&ts, NULL);
#endif
}

static uint32_t le32(const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Reads the AVI main header: 0 until the file exists; 1 with the frame count
 * (0 until the recording has ended), the size and microseconds per frame. */
static int read_header(const char* path, uint32_t* frames, uint32_t* width, uint32_t* height, uint32_t* usPerFrame)
{
    unsigned char header[72];
    FILE* file = fopen(path, "rb");
    size_t got;
    if (!file)
        return 0;
    got = fread(header, 1, sizeof header, file);
    fclose(file);
    if (got != sizeof header)
        return 0;
    *usPerFrame = le32(header + 32);
    *frames = le32(header + 48);
    *width = le32(header + 64);
    *height = le32(header + 68);
    return 1;
}

int main(int argc, char** argv)
{
    const char* folder = argc > 1 ? argv[1] : ".";
    char path[1024];
    int handle, waited = 0, ok;
    uint32_t frames = 0, width = 0, height = 0, usPerFrame = 0;

    snprintf(path, sizeof path, "%s/clip.avi", folder);
    handle = Kymlor_Initialize(NULL);
    if (!handle) {
        fprintf(stderr, "Kymlor_Initialize failed\n");
        return 1;
    }
    /* Every frame is stored uncompressed at 24 bits (3 x 2048 x 64 bytes
     * here); a pause of 40 ms between preview frames keeps the file small. */
    ok = Kymlor_SetColorMode(handle, 8) && Kymlor_SetCaptureWindowEx(handle, 2048, 0, 2048, 2048, 992, 64) &&
         Kymlor_SetWaitTime(handle, 40);
    /* Starts preview and the recording; the last argument would show the
     * preview window placed with Kymlor_SetPreviewWindow. */
    if (!ok || !Kymlor_Record(handle, path, DURATION_MS, 0)) {
        fprintf(stderr, "starting the recording failed: error code %d\n", Kymlor_GetLastError(handle));
        Kymlor_Release(handle);
        return 1;
    }
    printf("recording %s for %d ms\n", path, DURATION_MS);

    while (waited < DURATION_MS + GRACE_MS &&
           !(read_header(path, &frames, &width, &height, &usPerFrame) && frames > 0)) {
        sleep_ms(POLL_MS);
        waited += POLL_MS;
    }
    /* Preview keeps running after the recording; stopping it also ends a
     * recording still in progress, with a complete file. */
    Kymlor_StopPreview(handle);
    Kymlor_Release(handle);

    if (frames == 0) {
        fprintf(stderr, "the recording did not end within %d ms\n", DURATION_MS + GRACE_MS);
        return 1;
    }
    printf("recorded %u frames of %u x %u at %.1f frames per second\n", (unsigned)frames, (unsigned)width,
           (unsigned)height, usPerFrame ? 1e6 / usPerFrame : 0.0);
    return 0;
}
