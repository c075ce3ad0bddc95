/* An application's source for the Microsoft compiler, in C: the header's
 * declarations and layout checks. Written in C89 so that it compiles in that
 * compiler's default C mode. */
#include "KymlorSdk.h"

/* Opens camera number 0 and takes one 8-bit frame into buffer. */
int snapFirstCamera(HWND window, unsigned char* buffer, int size)
{
    KymlorCameraInfo info;
    int camera = Kymlor_Initialize(window);
    int ok = camera != 0 && Kymlor_SetDeviceNumber(camera, 0) && Kymlor_SetColorMode(camera, 8);
    info.size = sizeof info;
    ok = ok && Kymlor_GetCameraInfo(camera, &info) && info.maxWidth == 2048;
    ok = ok && Kymlor_SnapShot(camera, buffer, size, 1);
    Kymlor_SendText(camera, "ignored");
    Kymlor_Release(camera);
    return ok;
}

#ifdef KYMLOR_CHECK_FALSE_LAYOUT
KYMLOR_STATIC_ASSERT(sizeof(KymlorFrameInfo) == 31, "a wrong layout must stop the build");
#endif
