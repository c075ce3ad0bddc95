/* An application of the installed SDK: checks that the header and the
 * library it runs with agree on the version, opens the one camera present,
 * takes an 8-bit snapshot of a small window and saves it as PNG (the file
 * named by the first argument). Prints one line per step; exit status 0
 * when every step worked. */
#include <KymlorSdk.h>
#include <KymlorPosix.h>

#include <stdio.h>
#include <stdlib.h>

static int fail(int handle, const char* step)
{
    fprintf(stderr, "consumer: %s failed (error %d)\n", step, handle ? Kymlor_GetLastError(handle) : 0);
    return 1;
}

int main(int argc, char** argv)
{
    enum { kWidth = 2048, kHeight = 64, kFormatPng = 5 };
    char names[10][256];
    unsigned char* pixels;
    HWND window;
    int handle, cameras, i, distinct = 0;
    int th, ehs, eh, tv, evs, ev;

    if (argc != 2) {
        fprintf(stderr, "usage: consumer PICTURE.png\n");
        return 2;
    }
    if (Kymlor_GetDllVersion() != KYMLOR_DLL_VERSION) {
        fprintf(stderr, "consumer: library version 0x%08X, header 0x%08X\n", (unsigned)Kymlor_GetDllVersion(),
                (unsigned)KYMLOR_DLL_VERSION);
        return 1;
    }
    printf("version 0x%08X\n", (unsigned)Kymlor_GetDllVersion());

    window = KymlorPosix_CreateMessageWindow();
    handle = Kymlor_Initialize(window);
    if (handle == 0)
        return fail(0, "Kymlor_Initialize");
    cameras = Kymlor_EnumDevice(handle, names);
    if (cameras != 1)
        return fail(handle, "Kymlor_EnumDevice: one camera");
    printf("camera %s\n", names[0]);

    pixels = malloc((size_t)kWidth * kHeight);
    if (pixels == NULL)
        return 1;
    /* The top band of the full frame. */
    if (!Kymlor_SetColorMode(handle, 8) || !Kymlor_GetCaptureWindowEx(handle, &th, &ehs, &eh, &tv, &evs, &ev) ||
        !Kymlor_SetCaptureWindowEx(handle, th, 0, kWidth, tv, 0, kHeight))
        return fail(handle, "setting 8 bits and the window");
    if (!Kymlor_SnapShot(handle, pixels, kWidth * kHeight, 1))
        return fail(handle, "Kymlor_SnapShot");
    /* A picture, not an untouched buffer. */
    for (i = 1; i < kWidth * kHeight; ++i)
        distinct += pixels[i] != pixels[0];
    if (distinct == 0)
        return fail(handle, "a snapshot with more than one value");
    printf("snapshot %dx%d\n", Kymlor_Width(handle), Kymlor_Height(handle));
    if (!Kymlor_SaveImage(handle, argv[1], kFormatPng))
        return fail(handle, "Kymlor_SaveImage");
    printf("saved %s\n", argv[1]);

    free(pixels);
    if (!Kymlor_Release(handle))
        return fail(0, "Kymlor_Release");
    KymlorPosix_DestroyWindow(window);
    return 0;
}
