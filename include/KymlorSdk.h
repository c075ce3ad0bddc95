/*
 * Kymlor 7700QZ USB 3 camera SDK: the flat C interface of
 * KymlorSdk_7700QZ_USB3 (.dll on Windows, libKymlorSdk_7700QZ_USB3.so on Linux).
 *
 * Every function except Kymlor_Initialize and Kymlor_GetDllVersion takes the
 * handle returned by Kymlor_Initialize first. Functions return 1 (or a value)
 * on success and 0 on failure; Kymlor_GetColorMode, Kymlor_GetSubSample and
 * Kymlor_GetWaitTime return -1 and Kymlor_GetExposureTimeEx and
 * Kymlor_GetTemperatureEx return 0.0 for an unknown handle. A failure on a
 * valid handle also keeps an error code (ERR_*) that Kymlor_GetLastError pops,
 * and posts WM_CAMERA_ERROR with the code to the window given to
 * Kymlor_Initialize.
 *
 * Threads: every function except Kymlor_Release may be called on one handle
 * from several threads at once, including the starts and stops of capture,
 * Kymlor_Close, Kymlor_SetDeviceNumber and every setter; the calls are
 * serialised where they must be and none waits for a frame transfer that a
 * stop can end. Kymlor_Release must not overlap another call on the same
 * handle that it would invalidate: call it once, after the application's own
 * calls on the handle have returned (calls already in progress keep the
 * handle's objects alive until they return). Different handles are
 * independent. Kymlor_Initialize may run on any thread.
 *
 * Usable from C (C11) and C++.
 */
#ifndef KYMLOR_SDK_H
#define KYMLOR_SDK_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
/* A window handle: opaque, compared and passed on, never dereferenced. */
typedef struct HWND__* HWND;
#endif

/* Export and calling convention of every function of the library. */
#ifdef _WIN32
#  define KYMLOR_CALL __cdecl
#  ifdef KYMLOR_BUILDING_DLL
#    define KYMLOR_API __declspec(dllexport)
#  else
#    define KYMLOR_API __declspec(dllimport)
#  endif
#else
#  define KYMLOR_CALL
#  define KYMLOR_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define KYMLOR_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#  define KYMLOR_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* The value returned by Kymlor_GetDllVersion: version 2.15.5.33. */
#define KYMLOR_DLL_VERSION 0x020F0521

/* Error codes, popped newest first by Kymlor_GetLastError. Code 10 is unused. */
#define ERR_NONE 0
#define ERR_NOT_READY 1
#define ERR_NO_DEVICE 2
#define ERR_THREAD 3
#define ERR_WINDOW 4
#define ERR_BUFFER 5
#define ERR_DEVICE_IO 6
#define ERR_GEOMETRY 7
#define ERR_CAPTURE 8
#define ERR_INVALID_PARAM 9
#define ERR_NOT_SUPPORTED 11
#define ERR_OPERATION_FAILED 12
#define ERR_TRANSFER_STOPPED 13
#define ERR_FILE 14

/*
 * Messages posted by the library (WM_APP + 2 and WM_APP + 3).
 * WM_CAMERA_FRAME to the frame window: wParam the address of the instance's
 *   KymlorFrameInfo, lParam 0, after each delivered image; or wParam 0 and
 *   lParam ERR_BUFFER / ERR_TRANSFER_STOPPED when the frame path failed.
 * WM_CAMERA_ERROR to the notification window: wParam 0, lParam the code.
 */
#define WM_CAMERA_FRAME 0x8002
#define WM_CAMERA_ERROR 0x8003

/*
 * Frame-info record. It lives inside the instance and is rewritten by the
 * next frame; its address stays valid until the handle is released.
 */
typedef struct KymlorFrameInfo {
    int32_t reserved;   /* always 0 */
    int32_t width;      /* pixels of the delivered image */
    int32_t height;
    int32_t bits;       /* bits per pixel: 8, 16, 24, 32, 48 or 64 */
    int32_t rate;       /* frames per second x 10 in preview, 0 when triggered */
    int32_t alignment;  /* not written */
    uint8_t* buffer;    /* the caller's buffer (may be null) */
} KymlorFrameInfo;

/*
 * Camera-info record, filled by Kymlor_GetCameraInfo. The caller sets size:
 * at least 36; 56 or more also fills the two exposure limits in seconds.
 */
typedef struct KymlorCameraInfo {
    uint32_t size;
    int32_t maxWidth;          /* 2048 */
    int32_t maxHeight;         /* 2048 */
    int32_t gainMin;
    int32_t gainMax;
    int32_t colorGainMin;
    int32_t colorGainMax;
    int32_t exposureMin;       /* units of 100 microseconds */
    int32_t exposureMax;
    int32_t reserved;          /* not written */
    double exposureMinSeconds;
    double exposureMaxSeconds;
} KymlorCameraInfo;

KYMLOR_STATIC_ASSERT(sizeof(int) == 4, "int must be 32 bits wide");
KYMLOR_STATIC_ASSERT(sizeof(void*) == 8, "the SDK is built for 64-bit systems only");
KYMLOR_STATIC_ASSERT(sizeof(KymlorFrameInfo) == 32, "frame-info record size");
KYMLOR_STATIC_ASSERT(offsetof(KymlorFrameInfo, reserved) == 0, "frame-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorFrameInfo, width) == 4, "frame-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorFrameInfo, height) == 8, "frame-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorFrameInfo, bits) == 12, "frame-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorFrameInfo, rate) == 16, "frame-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorFrameInfo, buffer) == 24, "frame-info layout");
KYMLOR_STATIC_ASSERT(sizeof(KymlorCameraInfo) == 56, "camera-info record size");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, size) == 0, "camera-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, maxWidth) == 4, "camera-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, maxHeight) == 8, "camera-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, gainMin) == 12, "camera-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, gainMax) == 16, "camera-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, colorGainMin) == 20, "camera-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, colorGainMax) == 24, "camera-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, exposureMin) == 28, "camera-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, exposureMax) == 32, "camera-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, reserved) == 36, "camera-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, exposureMinSeconds) == 40, "camera-info layout");
KYMLOR_STATIC_ASSERT(offsetof(KymlorCameraInfo, exposureMaxSeconds) == 48, "camera-info layout");

/* Smallest size a caller may give in KymlorCameraInfo.size. */
#define KYMLOR_CAMERA_INFO_MIN_SIZE 36

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handle and library ---- */
KYMLOR_API int KYMLOR_CALL Kymlor_Initialize(HWND notifyWindow);
KYMLOR_API int KYMLOR_CALL Kymlor_Release(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_GetLastError(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_GetDllVersion(void);
KYMLOR_API int KYMLOR_CALL Kymlor_GetStatus(int handle);

/* ---- Devices and identity ---- */
KYMLOR_API int KYMLOR_CALL Kymlor_EnumDevice(int handle, char table[][256]);
KYMLOR_API int KYMLOR_CALL Kymlor_EnumDeviceW(int handle, wchar_t table[10][256]);
KYMLOR_API int KYMLOR_CALL Kymlor_GetDeviceName(int handle, int index, char* buffer, int length);
KYMLOR_API int KYMLOR_CALL Kymlor_GetDeviceNameW(int handle, int index, wchar_t* buffer, int length);
KYMLOR_API int KYMLOR_CALL Kymlor_SetDeviceNumber(int handle, int index);
KYMLOR_API int KYMLOR_CALL Kymlor_Close(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_GetCameraInfo(int handle, KymlorCameraInfo* info);
KYMLOR_API int KYMLOR_CALL Kymlor_ReadSerialNumberA(int handle, char* buffer, int length);
KYMLOR_API int KYMLOR_CALL Kymlor_ReadSerialNumberW(int handle, wchar_t* buffer, int length);
KYMLOR_API int KYMLOR_CALL Kymlor_ReadSromID(int handle, int address, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_WriteSromID(int handle, int address, int value);

/* ---- Capture and delivery ---- */
KYMLOR_API int KYMLOR_CALL Kymlor_Preview(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_CallBackPreview(int handle, HWND frameWindow, unsigned char* buffer, int size, int rowOrder);
KYMLOR_API int KYMLOR_CALL Kymlor_StartPreview(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_StopPreview(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_Capture(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_SnapShot(int handle, unsigned char* buffer, int size, int rowOrder);
KYMLOR_API int KYMLOR_CALL Kymlor_GetImage(int handle, unsigned char* buffer, int size, int rowOrder);
KYMLOR_API int KYMLOR_CALL Kymlor_Trigger(int handle, HWND frameWindow, unsigned char* buffer, int size, int rowOrder);
KYMLOR_API int KYMLOR_CALL Kymlor_Record(int handle, const char* file, int durationMs, int showWindow);
KYMLOR_API int KYMLOR_CALL Kymlor_RecordW(int handle, const wchar_t* file, int durationMs, int showWindow);
KYMLOR_API int KYMLOR_CALL Kymlor_SaveImage(int handle, const char* file, int format);
KYMLOR_API int KYMLOR_CALL Kymlor_SaveImageW(int handle, const wchar_t* file, int format);
KYMLOR_API int KYMLOR_CALL Kymlor_SetWaitTime(int handle, int ms);
KYMLOR_API int KYMLOR_CALL Kymlor_GetWaitTime(int handle);

/* ---- Preview window and capture geometry ----
 * The capture window cannot change while preview, trigger or capture state
 * (Kymlor_Capture) runs (ERR_NOT_READY): the sizes an application reads are
 * those it gets. Kymlor_Width and Kymlor_Height answer 0 while the stored
 * window lies outside the 2048 x 2048 frame. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetPreviewWindow(int handle, HWND parent, int x, int y, int width, int height);
KYMLOR_API int KYMLOR_CALL Kymlor_SetCaptureWindow(int handle, int width, int height);
KYMLOR_API int KYMLOR_CALL Kymlor_SetCaptureWindowEx(int handle, int TH, int EHS, int EH, int TV, int EVS, int EV);
KYMLOR_API int KYMLOR_CALL Kymlor_GetCaptureWindowEx(int handle, int* TH, int* EHS, int* EH, int* TV, int* EVS, int* EV);
KYMLOR_API int KYMLOR_CALL Kymlor_Width(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_Height(int handle);

/* ---- Filter values: the generic pair, channels and the named forms ---- */
KYMLOR_API int KYMLOR_CALL Kymlor_GetFilterValue(int handle, int id, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_SetFilterValue(int handle, int id, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_GetChannelGain(int handle, int channel, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetChannelOffset(int handle, int channel, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_SetChannelGain(int handle, int channel, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetChannelOffset(int handle, int channel, int value);

KYMLOR_API int KYMLOR_CALL Kymlor_GetBrightness(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetContrast(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetHue(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetSaturation(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetSharpness(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerGainRGB(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerGainRed(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerGainGreen(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerGainBlue(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerGainAuto(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetGamma(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerMode(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetGlobalGain(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetColorGainRed(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetColorGainGreen1(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetColorGainGreen2(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetColorGainBlue(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetExposureTime(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayMode(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayGainR(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayGainG1(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayGainG2(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayGainB(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayOffsetR(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayOffsetG1(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayOffsetG2(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayOffsetB(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetPeltier(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetTemperature(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetDotFilter(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_GetMaskFilter(int handle, int* success);

KYMLOR_API int KYMLOR_CALL Kymlor_SetBrightness(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetContrast(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetHue(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetSaturation(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetSharpness(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerGainRGB(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerGainRed(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerGainGreen(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerGainBlue(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerGainAuto(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetGamma(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerMode(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetGlobalGain(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetColorGainRed(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetColorGainGreen1(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetColorGainGreen2(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetColorGainBlue(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetExposureTime(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayMode(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayGainR(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayGainG1(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayGainG2(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayGainB(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayOffsetR(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayOffsetG1(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayOffsetG2(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayOffsetB(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetPeltier(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetDotFilter(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetMaskFilter(int handle, int value);

/* ---- Other settings ---- */
KYMLOR_API int KYMLOR_CALL Kymlor_SetExposureTimeEx(int handle, double seconds);
KYMLOR_API double KYMLOR_CALL Kymlor_GetExposureTimeEx(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_SetRealExposureTime(int handle, int microseconds);
KYMLOR_API int KYMLOR_CALL Kymlor_GetRealExposureTime(int handle, int* success);
KYMLOR_API double KYMLOR_CALL Kymlor_GetTemperatureEx(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_SetMirrorH(int handle, int on);
KYMLOR_API int KYMLOR_CALL Kymlor_SetMirrorV(int handle, int on);
KYMLOR_API int KYMLOR_CALL Kymlor_GetMirrorH(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_GetMirrorV(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_SetColorMode(int handle, int bits);
KYMLOR_API int KYMLOR_CALL Kymlor_GetColorMode(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_SetSubSample(int handle, int mode);
KYMLOR_API int KYMLOR_CALL Kymlor_GetSubSample(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_SetConfigFilter(int handle, int on);
KYMLOR_API int KYMLOR_CALL Kymlor_GetConfigFilter(int handle);
KYMLOR_API int KYMLOR_CALL Kymlor_SetAutoIris(int handle, int mode);
KYMLOR_API int KYMLOR_CALL Kymlor_GetAutoIris(int handle, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_SetIOPort(int handle, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_GetIOPort(int handle, unsigned char* value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetSamplingRate(int handle, int rate);
KYMLOR_API int KYMLOR_CALL Kymlor_GetSamplingRate(int handle, int* value);
KYMLOR_API int KYMLOR_CALL Kymlor_GetVideoFormat(int handle, int* value);
KYMLOR_API int KYMLOR_CALL Kymlor_SetInternalCorrection(int handle, int value);
/* Not supported by this camera: record (text) or post ERR_NOT_SUPPORTED and
 * return 0; arguments after the handle are ignored. */
KYMLOR_API int KYMLOR_CALL Kymlor_SendText(int handle, ...);
KYMLOR_API int KYMLOR_CALL Kymlor_ReceiveText(int handle, ...);
KYMLOR_API int KYMLOR_CALL Kymlor_Fps(int handle, ...);
KYMLOR_API int KYMLOR_CALL Kymlor_GetHalfClock(int handle, ...);
KYMLOR_API int KYMLOR_CALL Kymlor_GetInternalCorrection(int handle, ...);
KYMLOR_API int KYMLOR_CALL Kymlor_SetCrossbar(int handle, ...);
KYMLOR_API int KYMLOR_CALL Kymlor_SetHalfClock(int handle, ...);

/* ---- Register access ---- */
KYMLOR_API int KYMLOR_CALL Kymlor_Fpga_ReadRegister(int handle, int address, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_Fpga_WriteRegister(int handle, int address, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_ReadRegister(int handle, int address, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_ReadRegisterEx(int handle, int address, int* success);
KYMLOR_API int KYMLOR_CALL Kymlor_WriteRegister(int handle, int address, int value);
KYMLOR_API int KYMLOR_CALL Kymlor_WriteRegisterEx(int handle, int address, int value);

/* ---- Dialogs, mask and config data ---- */
KYMLOR_API int KYMLOR_CALL Kymlor_SetCameraDlg(int handle, HWND parent);
KYMLOR_API int KYMLOR_CALL Kymlor_SetAnalogDlg(int handle, HWND parent);
KYMLOR_API int KYMLOR_CALL Kymlor_SetImageDlg(int handle, HWND parent);
KYMLOR_API int KYMLOR_CALL Kymlor_LoadConfigFileA(int handle, const char* file);
KYMLOR_API int KYMLOR_CALL Kymlor_LoadConfigFileW(int handle, const wchar_t* file);
KYMLOR_API int KYMLOR_CALL Kymlor_LoadMaskFile(int handle, const char* file);
KYMLOR_API int KYMLOR_CALL Kymlor_LoadMaskFileW(int handle, const wchar_t* file);
KYMLOR_API int KYMLOR_CALL Kymlor_SaveMaskFile(int handle, const char* file);
KYMLOR_API int KYMLOR_CALL Kymlor_SaveMaskFileW(int handle, const wchar_t* file);
KYMLOR_API int KYMLOR_CALL Kymlor_UpdateMaskData(int handle, int which);

#ifdef __cplusplus
}
#endif

#endif /* KYMLOR_SDK_H */
