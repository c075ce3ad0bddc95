/* Prints the library version, creates a handle, prints its error history and
 * releases it again. */
#include "KymlorSdk.h"
#ifndef _WIN32
#include "KymlorPosix.h"
#endif

#include <stdio.h>

/* On POSIX a KymlorPosix.h message window is given to Kymlor_Initialize, its queued
   WM_CAMERA_ERROR messages are printed before release, and it is destroyed after the handle; on
   Windows the handle gets a null window. */
int main(void)
{
    const int version = Kymlor_GetDllVersion();
    HWND window = NULL;
    int handle;
    int code;
    int count = 0;

    /* Each of the four bytes is one part, highest byte first: 0x01020304 prints as 1.2.3.4. */
    printf("Kymlor SDK %d.%d.%d.%d (0x%08X)\n", (version >> 24) & 0xFF, (version >> 16) & 0xFF,
           (version >> 8) & 0xFF, version & 0xFF, (unsigned)version);

#ifndef _WIN32
    window = KymlorPosix_CreateMessageWindow();
#endif
    handle = Kymlor_Initialize(window);
    if (handle == 0) {
        fprintf(stderr, "Kymlor_Initialize failed\n");
        return 1;
    }
    printf("handle %d\n", handle);

    printf("error history:");
    /* Repeated calls walk the error history until ERR_NONE; the count stops the loop after 20
       codes. */
    while ((code = Kymlor_GetLastError(handle)) != ERR_NONE && count < 20) {
        printf(" %d", code);
        ++count;
    }
    printf(count ? "\n" : " empty\n");

#ifndef _WIN32
    {
        KymlorMessage message;
        while (KymlorPosix_PeekMessage(&message, window, WM_CAMERA_ERROR, WM_CAMERA_ERROR, 1))
            printf("WM_CAMERA_ERROR code %ld\n", (long)message.lParam);
    }
#endif

    if (!Kymlor_Release(handle)) {
        fprintf(stderr, "Kymlor_Release failed\n");
        return 1;
    }
    printf("released\n");
#ifndef _WIN32
    /* The window goes after Kymlor_Release, since the library may post to it until then. */
    KymlorPosix_DestroyWindow(window);
#endif
    return 0;
}
