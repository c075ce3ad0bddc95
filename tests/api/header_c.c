/* The public headers compiled as C: the records' layout as C sees it, and
 * calls through the C declarations, variadic stubs included. */
#include "KymlorPosix.h"
#include "KymlorSdk.h"

#include <stddef.h>

size_t kymlorC_frameInfoSize(void)
{
    return sizeof(KymlorFrameInfo);
}

size_t kymlorC_cameraInfoExposureMaxOffset(void)
{
    return offsetof(KymlorCameraInfo, exposureMaxSeconds);
}

int kymlorC_version(void)
{
    return Kymlor_GetDllVersion();
}

/* A handle's life from C: 1 when every step gave the expected result. */
int kymlorC_handleLife(void)
{
    int value = 5;
    int ok;
    const int h = Kymlor_Initialize((HWND)0);
    ok = h != 0;
    ok = ok && Kymlor_GetLastError(h) == ERR_NONE;
    ok = ok && Kymlor_SetHalfClock(h, 1) == 0;
    ok = ok && Kymlor_GetSamplingRate(h, &value) == 0 && value == 0;
    ok = ok && Kymlor_SendText(h, "abc") == 0;
    ok = ok && Kymlor_GetLastError(h) == ERR_NOT_SUPPORTED;
    ok = ok && Kymlor_GetColorMode(0) == -1;
    ok = ok && Kymlor_GetTemperatureEx(0, &value) == 0.0;
    ok = ok && Kymlor_Release(h) == 1;
    return ok;
}
