/**
 * @file KymlorSdk.h
 * Kymlor 7700QZ USB 3 camera SDK: the flat C interface of the library
 * KymlorSdk_7700QZ_USB3 (.dll on 64-bit Windows, libKymlorSdk_7700QZ_USB3.so
 * on Linux).
 *
 * The library drives the 7700QZ, a monochrome 2048 x 2048 camera with 12-bit
 * samples (USB product id 0x31E0); a library built for another model (the
 * CMake option KYMLOR_PRODUCT) carries that model's name, product id and
 * frame limits in their place. An application makes a handle with
 * Kymlor_Initialize(), chooses a camera, takes images (snapshots, continuous
 * preview, hardware trigger, AVI recording), changes settings and releases
 * the handle with Kymlor_Release().
 *
 * Read first: @ref kymlor_conventions (results, errors, strings, threads).
 * Usable from C (C89, the Microsoft compiler's default C mode, and later)
 * and C++. On Windows it includes <windows.h> as the application configures
 * it (WIN32_LEAN_AND_MEAN or not); on Linux window handles come from
 * KymlorPosix.h.
 */
#ifndef KYMLOR_SDK_H
#define KYMLOR_SDK_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef _WIN32
#  include <windows.h>
#else
/**
 * A window handle: opaque, compared and passed on, never dereferenced. On
 * Linux the message windows of KymlorPosix.h and X11 windows wrapped there.
 * @ingroup kymlor_build
 */
typedef struct HWND__* HWND;
#endif

/**
 * @defgroup kymlor_build Build macros
 * How the header declares the library's functions and checks its records.
 * @{
 */

/** Calling convention of every function of the library: __cdecl on Windows. */
#ifdef _WIN32
#  define KYMLOR_CALL __cdecl
#else
#  define KYMLOR_CALL
#endif

/**
 * Import (application) or export (library build, KYMLOR_BUILDING_DLL) of
 * every function of the library.
 */
#ifdef _WIN32
#  ifdef KYMLOR_BUILDING_DLL
#    define KYMLOR_API __declspec(dllexport)
#  else
#    define KYMLOR_API __declspec(dllimport)
#  endif
#else
#  define KYMLOR_API __attribute__((visibility("default")))
#endif

/** Helpers of KYMLOR_STATIC_ASSERT: a name made unique by the line number. */
#define KYMLOR_ASSERT_JOIN2(a, b) a##b
/** @copydoc KYMLOR_ASSERT_JOIN2 */
#define KYMLOR_ASSERT_JOIN(a, b) KYMLOR_ASSERT_JOIN2(a, b)

/**
 * Compile-time check of the records' layout: static_assert in C++,
 * _Static_assert in C11 and later, and otherwise (the Microsoft compiler's
 * default C mode has no _Static_assert) a typedef of an array whose size is
 * negative when the condition fails.
 */
#if defined(__cplusplus) && (__cplusplus >= 201103L || defined(_MSC_VER))
#  define KYMLOR_STATIC_ASSERT(cond, text) static_assert(cond, text)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define KYMLOR_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#else
#  define KYMLOR_STATIC_ASSERT(cond, text) \
    typedef char KYMLOR_ASSERT_JOIN(kymlor_static_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

/** @} */

/**
 * @defgroup kymlor_conventions Calls, results and threads
 * The rules every function follows; the functions state only what differs.
 *
 * @par Handles
 * Kymlor_Initialize() makes a handle (a non-zero int) for one instance of
 * the SDK; every other function except Kymlor_GetDllVersion() takes it
 * first. Kymlor_Release() retires it. Each handle opens at most one camera
 * at a time and keeps its own settings, error history and threads.
 *
 * @par Results
 * Functions return 1 (or the value asked for) on success and 0 on failure.
 * For a handle that is not (or no longer) known they return their failure
 * value at once and record and post nothing: 0, except -1 from
 * Kymlor_GetColorMode(), Kymlor_GetSubSample() and Kymlor_GetWaitTime(), and
 * 0.0 from Kymlor_GetExposureTimeEx() and Kymlor_GetTemperatureEx().
 * An `int* success` argument may be null; when given it receives 1 when the
 * value was read and 0 when not.
 *
 * @par Errors
 * A failure on a known handle records one error code (@ref kymlor_errors)
 * in the handle's history, which keeps the 20 newest codes;
 * Kymlor_GetLastError() takes them off newest first and returns 0 when none
 * is left. Recording a code also posts #WM_CAMERA_ERROR with the code to the
 * notification window given to Kymlor_Initialize(), when there is one
 * (@ref kymlor_messages). A few functions post a code without recording it
 * ("post-only"); they post even when the notification window is null, and
 * the message then goes to the calling thread's queue. A few successful
 * reads and sets record #ERR_NONE (which is posted too); the functions say
 * so.
 *
 * @par Strings
 * Narrow strings (`char`) are in the system's ANSI code page on Windows and
 * UTF-8 on Linux. The wide forms (names ending in W) convert a wide argument
 * to narrow text of at most 1023 bytes and then do what the narrow form
 * does; text that does not convert, or is longer, records
 * #ERR_OPERATION_FAILED. Wide
 * results are converted back and must fit the caller's length, counted in
 * wide characters with the terminating zero, else #ERR_OPERATION_FAILED.
 *
 * @par Memory
 * The library never frees or keeps caller memory, with one exception: the
 * buffer given to Kymlor_CallBackPreview() or Kymlor_Trigger() is written
 * with every frame until the mode ends (Kymlor_StopPreview(), Kymlor_Close(),
 * Kymlor_Release()) or another call gives a new destination; keep it valid
 * until then. Records that messages point at belong to the library
 * (@ref KymlorFrameInfo).
 *
 * @par Threads
 * Every function may be called from any thread, and several calls on one
 * handle may run at once, including the starts and stops of capture,
 * Kymlor_Close(), Kymlor_SetDeviceNumber() and every setter: the library
 * serialises what must be serialised, and no call waits for a frame transfer
 * that a stop can end. Kymlor_Release() must not overlap other calls on its
 * handle: call it once, after the application's calls on the handle have
 * returned (calls already in progress keep the handle's objects alive until
 * they return). Different handles are independent. Messages are posted,
 * never sent, so a window procedure may call any function, including
 * Kymlor_StopPreview(). Exceptions are stated at the functions (preview
 * windows and dialogs belong to the calling thread).
 *
 * @par Capture states
 * Whether a call is allowed depends on the handle's capture state
 * (@ref kymlor_states); functions that do not mention it work in every state.
 */

/**
 * @defgroup kymlor_stored Stored settings
 * Which settings outlive a handle, and where they are kept.
 *
 * The library keeps settings per camera number under the current user:
 * on Windows in the registry key
 * `HKEY_CURRENT_USER\Software\Bexlan\Kymlor7700QZU3T2Sdk`, on Linux in one
 * text file in the same .reg layout, `$KYMLOR_REGISTRY` or else
 * `$XDG_CONFIG_HOME/Bexlan/Kymlor7700QZU3T2Sdk.reg` (`~/.config/...`).
 * Below the root, `Camera_NN` (NN the camera number, two digits) holds:
 *
 * | key | values | read | written |
 * |---|---|---|---|
 * | `Camera_NN` | colour mode (`Color`, code 0..5), `SubSample`, `WaitTime`, `Clock`, `Size` | Kymlor_Initialize() (camera 0), after OK in the camera dialog | the camera dialog only |
 * | `Camera_NN\Size_MM` | capture window `TH`, `TV`, `EH`, `EV`, `EHS`, `EVS`, `Buf` (`Size` names the one in use) | as `Camera_NN` | the camera dialog only |
 * | `Camera_NN\Gain` | global and colour gains, exposure (0.1 ms units, and in seconds), mirrors, automatic iris, gain mode, black level | initialisation, Kymlor_SetDeviceNumber() | Kymlor_Release(), Kymlor_SetDeviceNumber() to another camera |
 * | `Camera_NN\Filter` | brightness, contrast, hue, saturation, sharpness, Bayer gains, gamma, Bayer mode | as Gain | as Gain |
 * | `Camera_NN\Gray` | gray mode, gray gains and offsets | as Gain | as Gain |
 *
 * So Kymlor_SetColorMode(), Kymlor_SetWaitTime(), Kymlor_SetSubSample() and
 * the capture-window setters last until the handle is released; only the
 * camera dialog (Kymlor_SetCameraDlg()) stores these. The filter switches
 * (dot, mask, config), automatic white balance and Peltier cooling are not
 * stored. The Gain group is written back only when a camera was opened.
 * On first use the root is created with `Camera_00`, its `Size_00` the full
 * 2048 x 2048 frame and `WaitTime` 1. Kymlor_SetCaptureWindow() looks its
 * sizes up in `Size_MM` keys directly under the root, which the library
 * itself never writes. A settings store that cannot be read or written is
 * not an error: loads fall back to the camera's values and defaults.
 */

/**
 * @defgroup kymlor_errors Error codes
 * The codes a failure records (@ref kymlor_conventions), popped newest first
 * by Kymlor_GetLastError(). Code 10 is never used. The functions name the
 * codes they record and when.
 * @{
 */

/** No error: an empty history, or a success that records it. */
#define ERR_NONE 0
/**
 * Not ready for this: the handle has no camera core, another capture mode
 * (or a recording) runs, or no image has been taken yet.
 */
#define ERR_NOT_READY 1
/** The camera is not present or could not be opened. */
#define ERR_NO_DEVICE 2
/** A capture or recording thread, or its event, could not be created. */
#define ERR_THREAD 3
/** The preview window could not be made, or no stored capture window has the size asked for. */
#define ERR_WINDOW 4
/** An image buffer could not be allocated, or the caller's buffer is missing or too small (@ref kymlor_buffers). */
#define ERR_BUFFER 5
/** The camera did not complete a register read or write, or refused to start sending. */
#define ERR_DEVICE_IO 6
/** The capture window does not lie inside the 2048 x 2048 frame, or the camera refused it. */
#define ERR_GEOMETRY 7
/** No frame came: a capture did not start, or ended without a new frame. */
#define ERR_CAPTURE 8
/** A value outside its range, an unknown id, or a missing or too small argument. */
#define ERR_INVALID_PARAM 9
/** The camera (or this system) does not have the feature. */
#define ERR_NOT_SUPPORTED 11
/**
 * Text that does not convert or fit, a frame of the wrong size, a recording
 * that could not start, or a dialog already open.
 */
#define ERR_OPERATION_FAILED 12
/** The camera stopped sending frames during preview; preview ends. */
#define ERR_TRANSFER_STOPPED 13
/** A mask file could not be read or written, or a recording's disk filled up. */
#define ERR_FILE 14

/** @} */

/**
 * @defgroup kymlor_messages Window messages
 * What the library posts to the application's windows.
 *
 * | message | posted to | wParam | lParam | when |
 * |---|---|---|---|---|
 * | #WM_CAMERA_ERROR | notification window (Kymlor_Initialize()) | 0 | error code | a code was recorded, or posted only (@ref kymlor_conventions) |
 * | #WM_CAMERA_FRAME | frame window (Kymlor_CallBackPreview(), Kymlor_Trigger()) | address of a KymlorFrameInfo | 0 | a processed image was delivered (copied into the caller's buffer when one was given) |
 * | #WM_CAMERA_FRAME | frame window | 0 | #ERR_BUFFER | the caller's buffer is too small for the frame; posted for every such frame, which is dropped |
 * | #WM_CAMERA_FRAME | frame window | 0 | #ERR_TRANSFER_STOPPED | the camera stopped sending; preview ends |
 *
 * Kymlor_Preview() and Kymlor_Record() have no frame window, so they post
 * no #WM_CAMERA_FRAME; Kymlor_SnapShot() posts none either (except the
 * #ERR_BUFFER form to a frame window set earlier). Messages are posted
 * (PostMessageA on Windows), never sent; frame messages come from the
 * library's worker thread. With a null frame window nothing is posted. On
 * Windows the notification window also receives WM_DEVICECHANGE when a
 * camera arrives or goes; the library itself does not act on it. On Linux
 * the messages are read with KymlorPosix_PeekMessage() or
 * KymlorPosix_WaitMessage().
 * @{
 */

/** A frame was delivered, or the frame path failed (WM_APP + 2). */
#define WM_CAMERA_FRAME 0x8002
/** An error code, in lParam (WM_APP + 3). */
#define WM_CAMERA_ERROR 0x8003

/**
 * The frame-info record that #WM_CAMERA_FRAME points at (wParam).
 *
 * The records belong to the library: a ring of 16 inside the handle, each
 * frame taking the next one, so a message's record is rewritten 16 frames
 * later. Read it soon after the message arrives; its address stays valid
 * until the handle is released. Layout fixed: 32 bytes.
 */
typedef struct KymlorFrameInfo {
    int32_t reserved;   /**< Always 0. */
    int32_t width;      /**< Width of the delivered image in pixels. */
    int32_t height;     /**< Height of the delivered image in pixels. */
    int32_t bits;       /**< Bits per pixel of the delivered image: 8, 16, 24, 32, 48 or 64 (@ref kymlor_color_modes). */
    int32_t rate;       /**< Frames per second x 10 in preview, measured over spans of more than a second (0 until the first); 0 for triggered frames. */
    int32_t alignment;  /**< Not written. */
    uint8_t* buffer;    /**< The caller's buffer the image was copied into (as given to Kymlor_CallBackPreview() or Kymlor_Trigger()), or null. */
} KymlorFrameInfo;

/** @} */

/**
 * @defgroup kymlor_handle Handle and library
 * Making and retiring handles, the error history and the library version.
 * @{
 */

/** The value returned by Kymlor_GetDllVersion(): version 2.15.5.33 (0x020F0521). */
#define KYMLOR_DLL_VERSION 0x020F0521

/** @} */

/**
 * @defgroup kymlor_devices Devices and identity
 * Finding cameras, opening one, and reading its limits and serial number.
 *
 * Cameras are numbered 0..31 by camera number, their rank among the present
 * cameras of this model in the order they were found; the list is shared by
 * every process that uses the library. Device names have the form
 * "Kymlor7700QZ-USB3-T2_01" (the number plus 1, two digits).
 * @{
 */

/**
 * Camera-info record, filled by Kymlor_GetCameraInfo(). Layout fixed:
 * 56 bytes. The caller sets `size`; the library fills the fields that size
 * covers (at least #KYMLOR_CAMERA_INFO_MIN_SIZE bytes; 56 or more also gets
 * the exposure limits in seconds). Without an open camera the limits are 0.
 */
typedef struct KymlorCameraInfo {
    uint32_t size;             /**< Set by the caller: bytes of the record it provides (36 or 56). */
    int32_t maxWidth;          /**< Largest frame width: the sensor's, 2048 on the 7700QZ. */
    int32_t maxHeight;         /**< Largest frame height: the sensor's, 2048 on the 7700QZ. */
    int32_t gainMin;           /**< Smallest global gain (filter id 13). */
    int32_t gainMax;           /**< Largest global gain. */
    int32_t colorGainMin;      /**< Smallest colour gain (filter ids 14 to 17). */
    int32_t colorGainMax;      /**< Largest colour gain (min and max 0 on a camera without colour gains). */
    int32_t exposureMin;       /**< Shortest exposure in units of 100 microseconds (@ref kymlor_exposure). */
    int32_t exposureMax;       /**< Longest exposure in units of 100 microseconds. */
    int32_t reserved;          /**< Not written. */
    double exposureMinSeconds; /**< Shortest exposure in seconds; written when size >= 56 and the camera knows it. */
    double exposureMaxSeconds; /**< Longest exposure in seconds; written when size >= 56 and the camera knows it. */
} KymlorCameraInfo;

/** Smallest size a caller may give in KymlorCameraInfo::size: the record up to exposureMax. */
#define KYMLOR_CAMERA_INFO_MIN_SIZE 36

/** @} */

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

#ifdef __cplusplus
extern "C" {
#endif

/** @addtogroup kymlor_handle
 * @{
 */

/**
 * Makes a handle and prepares the SDK for one camera.
 *
 * Creates the instance, loads the capture window and the other stored
 * settings of camera number 0 (@ref kymlor_stored; the keys are created on
 * first use) and, when exactly one camera of this model is present, opens it
 * as camera number 0 (Kymlor_SetDeviceNumber()). With several cameras, or
 * none, call Kymlor_SetDeviceNumber() before capturing. A handle is returned
 * even when this preparation fails; a code it recorded is in the handle's
 * history (Kymlor_GetLastError()) and was posted to notifyWindow.
 *
 * @param notifyWindow Window that receives #WM_CAMERA_ERROR (and, on
 *        Windows, WM_DEVICECHANGE for camera arrival and removal); may be
 *        null. Borrowed: the library never destroys it.
 * @return The new handle, never 0; 0 when no instance could be created.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Initialize(HWND notifyWindow);

/**
 * Retires a handle: stops capture, preview and recording, closes the preview
 * window and the camera, saves the camera's Gain, Filter and Gray settings
 * (@ref kymlor_stored) and frees everything the handle owns.
 *
 * Threads: must not overlap other calls on this handle (@ref kymlor_conventions).
 * A caller buffer given for delivery is no longer written once this returns.
 * @param handle Handle from Kymlor_Initialize().
 * @return 1 when the handle was known and is now retired; 0 for an unknown
 *         handle (also when released before).
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Release(int handle);

/**
 * Takes the newest error code off the handle's history.
 * @param handle Handle from Kymlor_Initialize().
 * @return The newest recorded code (@ref kymlor_errors), or 0 when none is
 *         left or the handle is unknown.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetLastError(int handle);

/**
 * The library's version; needs no handle.
 * @return #KYMLOR_DLL_VERSION (0x020F0521, version 2.15.5.33).
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetDllVersion(void);

/**
 * A status query without content, kept for older applications.
 * @param handle Handle from Kymlor_Initialize().
 * @return Always 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetStatus(int handle);

/** @} */

/** @addtogroup kymlor_devices
 * @{
 */

/**
 * Lists the present cameras of this model by name.
 *
 * Writes "Kymlor7700QZ-USB3-T2_NN" (NN = 01, 02, ... by rank among the
 * present cameras) into one entry per camera and an empty string into the
 * remaining entries of the first 10.
 * Errors: #ERR_INVALID_PARAM for a null table, #ERR_NOT_READY without a
 * camera core.
 * @param handle Handle from Kymlor_Initialize().
 * @param table Caller's table of 256-byte entries: at least 10, and one per
 *        present camera when more than 10 are present (at most 32).
 * @return The number of present cameras; 0 also on failure.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_EnumDevice(int handle, char table[][256]);

/**
 * Kymlor_EnumDevice() in wide characters, for at most 10 cameras.
 * A name that does not convert records #ERR_OPERATION_FAILED.
 * @param handle Handle from Kymlor_Initialize().
 * @param table Caller's table of exactly 10 entries of 256 wide characters.
 * @return The number of names written, at most 10.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_EnumDeviceW(int handle, wchar_t table[10][256]);

/**
 * The name of one camera number, as Kymlor_EnumDevice() lists it.
 * Errors: #ERR_INVALID_PARAM for a null buffer or a length below 24 (buffer
 * untouched), #ERR_NOT_READY without a camera core, #ERR_NO_DEVICE for an
 * index outside 0..31 or a camera that is not present.
 * @param handle Handle from Kymlor_Initialize().
 * @param index Camera number, 0..31.
 * @param buffer Caller's buffer for the zero-terminated name.
 * @param length Bytes of buffer, at least 24.
 * @return 1 when the name was written, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetDeviceName(int handle, int index, char* buffer, int length);

/**
 * Kymlor_GetDeviceName() in wide characters.
 * Errors as the narrow form for the index; then #ERR_OPERATION_FAILED when the name with
 * its terminating zero does not fit length, #ERR_INVALID_PARAM for a null
 * buffer.
 * @param handle Handle from Kymlor_Initialize().
 * @param index Camera number, 0..31.
 * @param buffer Caller's buffer for the zero-terminated wide name.
 * @param length Wide characters of buffer, at least 24.
 * @return 1 when the name was written, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetDeviceNameW(int handle, int index, wchar_t* buffer, int length);

/**
 * Opens a camera by camera number.
 *
 * Saves the Gain, Filter and Gray settings of the camera open before (not on
 * the first selection), opens the camera, loads its own stored settings
 * (@ref kymlor_stored) and gives them to it: gains, exposure, mirrors, black
 * level, and where the camera has them Peltier cooling on, short exposure
 * mode off and the stored gain mode.
 * States: Idle and Capture; in Preview and Trigger #ERR_NOT_READY (stop
 * first). Errors: #ERR_NOT_READY without a camera core, #ERR_NO_DEVICE when
 * the camera is not present or cannot be opened.
 * @param handle Handle from Kymlor_Initialize().
 * @param index Camera number, 0..31 (see Kymlor_EnumDevice()).
 * @return 1 when the camera is open, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetDeviceNumber(int handle, int index);

/**
 * Stops whatever runs and closes the preview window.
 *
 * Ends preview, trigger mode, capture state and recording (as
 * Kymlor_StopPreview(), waiting for the threads), stops the camera's
 * transfer and destroys the preview window. The camera stays open and the
 * handle usable; Kymlor_SaveImage() needs a new image afterwards.
 * States: any; the state becomes Idle.
 * @param handle Handle from Kymlor_Initialize().
 * @return 1.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Close(int handle);

/**
 * Fills a camera-info record with the frame size and the camera's limits.
 * Errors: #ERR_NOT_READY without a camera core, #ERR_INVALID_PARAM for a
 * null record, #ERR_BUFFER for a size below #KYMLOR_CAMERA_INFO_MIN_SIZE.
 * @param handle Handle from Kymlor_Initialize().
 * @param info Caller's record with its size field set (KymlorCameraInfo).
 * @return 1 when filled, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetCameraInfo(int handle, KymlorCameraInfo* info);

/**
 * Reads the camera's serial number from its serial ROM.
 *
 * Reads up to 32 bytes, stopping at 0xFF; takes about 10 ms per byte. A
 * blank ROM leaves the buffer unchanged and still returns 1.
 * Errors: #ERR_INVALID_PARAM for a null buffer or a length below 32,
 * #ERR_NOT_READY without a camera core, #ERR_DEVICE_IO when the first byte
 * cannot be read.
 * @param handle Handle from Kymlor_Initialize().
 * @param buffer Caller's buffer; receives a zero-terminated string of at
 *        most 31 characters.
 * @param length Bytes of buffer, at least 32.
 * @return 1 when read (or blank), else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_ReadSerialNumberA(int handle, char* buffer, int length);

/**
 * Kymlor_ReadSerialNumberA() in wide characters. A blank ROM gives an empty
 * string. Errors as the narrow form (but for its length); then
 * #ERR_OPERATION_FAILED when the number with its terminating zero does not
 * fit length, #ERR_INVALID_PARAM for a null buffer.
 * @param handle Handle from Kymlor_Initialize().
 * @param buffer Caller's buffer for the zero-terminated wide string.
 * @param length Wide characters of buffer.
 * @return 1 when written, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_ReadSerialNumberW(int handle, wchar_t* buffer, int length);

/**
 * Reads one byte of the camera's serial ROM.
 * Failure (no camera core, read failed) sets *success to 0 and posts
 * #ERR_NOT_READY (post-only, not recorded).
 * @param handle Handle from Kymlor_Initialize().
 * @param address Byte address; only the low 12 bits count (0..0xFFF).
 * @param success Null, or receives 1 or 0.
 * @return The byte, 0..255; 0 on failure.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_ReadSromID(int handle, int address, int* success);

/**
 * Writes one byte of the camera's serial ROM and verifies it.
 *
 * After the write, reads the byte back up to 10 times, writing it again
 * while it differs. The result tells only whether the first write was
 * accepted: read the byte back (Kymlor_ReadSromID()) to be sure.
 * Failure of the first write, or no camera core, posts #ERR_NOT_READY
 * (post-only); so does every failed read-back.
 * @param handle Handle from Kymlor_Initialize().
 * @param address Byte address; only the low 12 bits count (0..0xFFF).
 * @param value Byte to write; only the low 8 bits count.
 * @return 1 when the first write was accepted, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_WriteSromID(int handle, int address, int value);

/** @} */

/**
 * @defgroup kymlor_capture Capture and delivery
 * Taking images: single frames, continuous preview, hardware trigger,
 * recording, and saving the latest image.
 *
 * Every start first prepares the camera: it checks that a camera is open
 * and present (#ERR_NO_DEVICE; see Kymlor_SetDeviceNumber()) and that the
 * capture window lies in the frame (#ERR_GEOMETRY), sizes the image buffers
 * for the colour mode (#ERR_BUFFER) and gives the camera every stored
 * setting. Changes of colour mode take
 * effect at the next preparation; filter values and camera settings with the
 * next frame.
 *
 * How the images reach the application (@ref kymlor_buffers):
 *
 * | function | caller's buffer | #WM_CAMERA_FRAME | preview window |
 * |---|---|---|---|
 * | Kymlor_SnapShot() | one frame, on return | no | no |
 * | Kymlor_Preview() | no | no | yes, when set up |
 * | Kymlor_CallBackPreview() | every frame | every frame | yes, when set up |
 * | Kymlor_Trigger() | every triggered frame | every triggered frame | yes, when set up |
 * | Kymlor_Record() | no (AVI file) | no | when asked |
 * | Kymlor_GetImage() | the latest image, again | no | no |
 * @{
 */

/**
 * @defgroup kymlor_states Capture states
 * @ingroup kymlor_capture
 * Each handle is in one capture state; no function reports it.
 *
 * | state | value | entered by | frames |
 * |---|---|---|---|
 * | Idle | 0 | Kymlor_Initialize(), Kymlor_StopPreview(), Kymlor_Close() | Kymlor_SnapShot() prepares the camera for each frame |
 * | Preview | 1 | Kymlor_Preview(), Kymlor_CallBackPreview(), Kymlor_StartPreview(), Kymlor_Record() | continuous, on the library's worker thread |
 * | Capture | 2 | Kymlor_Capture() | one per Kymlor_SnapShot(), without preparing each time |
 * | Trigger | 3 | Kymlor_Trigger() | one per hardware trigger, on the worker thread |
 *
 * Starts of another mode are refused with #ERR_NOT_READY until
 * Kymlor_StopPreview() (or Kymlor_Close()) returns the handle to Idle; a
 * start of the mode already running returns 1. The capture window and the
 * camera number cannot change while preview or trigger mode runs (capture
 * window: in any state but Idle). When the camera stops sending during
 * preview, the handle stays in Preview without frames until
 * Kymlor_StopPreview(). The camera dialog (Kymlor_SetCameraDlg()) stops
 * Preview and Capture while it is open and restarts them afterwards, and
 * pauses Trigger.
 */

/**
 * @defgroup kymlor_buffers Image buffers and row order
 * @ingroup kymlor_capture
 * The rules of every copy into a caller's buffer.
 *
 * The image has the capture window's size (Kymlor_Width() x Kymlor_Height(),
 * both 2048 by default) and the colour mode's pixel format
 * (@ref kymlor_color_modes). Each row is padded to a multiple of 4 bytes:
 *
 *     stride = (width * bits / 8 + 3) / 4 * 4      size >= stride * height
 *
 * A buffer whose size is below stride x height is refused (#ERR_BUFFER; in
 * preview and trigger mode also #WM_CAMERA_FRAME with lParam #ERR_BUFFER, and
 * the frame is dropped). Rows are copied whole, padding included.
 *
 * `rowOrder` non-zero: the top row of the picture first (top-down, as the
 * preview window shows it). `rowOrder` 0: the bottom row first, as a
 * Windows bottom-up DIB stores it, so the buffer can be shown with a
 * BITMAPINFOHEADER of positive height.
 *
 * The buffer is the caller's: the library writes it during the call
 * (Kymlor_SnapShot(), Kymlor_GetImage()) or, for Kymlor_CallBackPreview()
 * and Kymlor_Trigger(), on its worker thread for every frame until the mode
 * ends or a new destination is given (@ref kymlor_conventions). Read it
 * after the frame's #WM_CAMERA_FRAME; the next frame overwrites it.
 */

/**
 * @defgroup kymlor_formats Image file formats
 * @ingroup kymlor_capture
 * The format codes of Kymlor_SaveImage() and Kymlor_SaveImageW().
 *
 * | code | format | 8-bit gray | 16-bit gray | 24/32-bit colour | 48/64-bit colour |
 * |---|---|---|---|---|---|
 * | 0 | BMP | 8-bit, gray palette | bit count 16, samples as they are | 24 / 32 | bit count 48 / 64, samples as they are |
 * | 1 | raw: the image buffer, top row first, rows padded to 4 bytes, no header | | | | |
 * | 2 | JPEG, quality 100, progressive | gray | gray, high byte of each sample | RGB | RGB, high bytes |
 * | 3 | JPEG, quality 70, progressive | as 2 | | | |
 * | 4 | JPEG, quality 20, progressive | as 2 | | | |
 * | 5 | PNG | 8-bit gray | 16-bit gray, samples as they are | RGB / RGBA (alpha 255 - fourth byte) | 16-bit RGB / RGBA |
 * | 6 | TIFF, uncompressed | 8-bit gray | 16-bit gray, samples as they are | RGB / RGB + fourth sample | 16-bit RGB / RGBA |
 *
 * Any other code returns 0 and creates no file. The format comes from the
 * code, never from the file name. Samples are written as they are: a 16-bit
 * image of this 12-bit camera holds values up to 4095, so 16-bit PNG and
 * TIFF files look dark in viewers that expect the full 16-bit range, and a
 * JPEG of a 16-bit image keeps only the high byte (values up to 15).
 */

/**
 * Starts continuous preview into the preview window only.
 *
 * Does what Kymlor_CallBackPreview() does with no frame window and no
 * buffer: frames are painted into the preview window (when one is set up
 * with Kymlor_SetPreviewWindow()), and no #WM_CAMERA_FRAME is posted.
 * Use Kymlor_GetImage() or Kymlor_SaveImage() to read frames.
 * States and errors as Kymlor_CallBackPreview().
 * @param handle Handle from Kymlor_Initialize().
 * @return 1 when preview runs, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Preview(int handle);

/**
 * Starts continuous preview with every frame copied to the caller and
 * announced by #WM_CAMERA_FRAME.
 *
 * For each frame: the image is processed, painted into the preview window
 * (when set up), copied into buffer (when buffer and size are given;
 * @ref kymlor_buffers) and then #WM_CAMERA_FRAME with a KymlorFrameInfo is
 * posted to frameWindow. The pace is the camera's, with a pause of the wait
 * time (Kymlor_SetWaitTime()) between frames.
 * States: Idle starts preview; in Preview the new destination takes over
 * from the next frame (a preview window, when set up, is made anew) and the
 * result is 1; in Capture or Trigger
 * #ERR_NOT_READY and then #ERR_CAPTURE are recorded and nothing changes.
 * Errors: #ERR_WINDOW when the preview window cannot be made; a failed start
 * records its cause (#ERR_NOT_READY, #ERR_NO_DEVICE, #ERR_GEOMETRY,
 * #ERR_BUFFER, #ERR_DEVICE_IO, #ERR_THREAD), closes (Kymlor_Close()) and
 * records #ERR_CAPTURE. While running: #ERR_BUFFER per frame for a short
 * buffer, #ERR_TRANSFER_STOPPED when the camera stops sending
 * (@ref kymlor_messages).
 * Threads: a preview window is created on the calling thread, which must
 * keep handling window messages on Windows.
 * @param handle Handle from Kymlor_Initialize().
 * @param frameWindow Window that receives #WM_CAMERA_FRAME; null for none.
 * @param buffer Caller's buffer for every frame, or null; written on the
 *        worker thread until preview stops (@ref kymlor_conventions).
 * @param size Bytes of buffer; 0 for no copy.
 * @param rowOrder Non-zero: top row first; 0: bottom row first.
 * @return 1 when preview runs, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_CallBackPreview(int handle, HWND frameWindow, unsigned char* buffer, int size, int rowOrder);

/**
 * Starts preview with the destination set before (by an earlier
 * Kymlor_CallBackPreview(), Kymlor_Preview() or Kymlor_Record()), without
 * making a preview window.
 * States: Idle starts; Preview returns 1 (also when its transfer stopped:
 * call Kymlor_StopPreview() first to start afresh); Capture or Trigger
 * #ERR_NOT_READY. Errors: #ERR_NOT_READY without a camera core; the
 * preparation's codes; #ERR_DEVICE_IO when the camera refuses to start;
 * #ERR_THREAD.
 * @param handle Handle from Kymlor_Initialize().
 * @return 1 when preview runs, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_StartPreview(int handle);

/**
 * Stops preview, trigger mode, capture state and recording, and waits for the
 * library's threads to end; a Kymlor_SnapShot() waiting on another thread
 * returns at once. The preview window stays (Kymlor_Close() removes it). A
 * running recording is finished as a playable file.
 * States: any; the state becomes Idle. Errors: #ERR_NOT_READY without a
 * camera core. Threads: any, including a window procedure handling
 * #WM_CAMERA_FRAME.
 * @param handle Handle from Kymlor_Initialize().
 * @return 1, or 0 without a camera core.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_StopPreview(int handle);

/**
 * Enters capture state: the camera is prepared once, and each
 * Kymlor_SnapShot() then takes a frame without preparing it again. Starts no
 * transfer and no thread.
 * States: Idle enters Capture; Capture returns 1; Preview or Trigger
 * #ERR_NOT_READY. Errors: #ERR_NOT_READY without a camera core; the
 * preparation's codes.
 * @param handle Handle from Kymlor_Initialize().
 * @return 1 in capture state, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Capture(int handle);

/**
 * Takes one frame, processes it and copies it into the caller's buffer.
 *
 * Waits for the frame up to 3 s (6 s once trigger mode has been used). In
 * Idle the camera is prepared first and stopped afterwards; in Capture state
 * it stays prepared. Paints no window and posts no #WM_CAMERA_FRAME; the
 * frame becomes the latest image (Kymlor_GetImage(), Kymlor_SaveImage()).
 * States: Idle and Capture; Preview or Trigger #ERR_NOT_READY (read those
 * frames with Kymlor_GetImage()). Errors: #ERR_NOT_READY without a camera
 * core; the preparation's codes (Idle); #ERR_CAPTURE when the camera does
 * not start or no frame comes in time (or Kymlor_StopPreview() ends the
 * wait); #ERR_BUFFER twice for a short buffer (@ref kymlor_buffers), which
 * also posts #WM_CAMERA_FRAME (0, #ERR_BUFFER) to a frame window set earlier.
 * @param handle Handle from Kymlor_Initialize().
 * @param buffer Caller's buffer for the image, or null to take the frame
 *        without a copy.
 * @param size Bytes of buffer; 0 for no copy.
 * @param rowOrder Non-zero: top row first; 0: bottom row first.
 * @return 1 when a frame was taken (and copied), else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SnapShot(int handle, unsigned char* buffer, int size, int rowOrder);

/**
 * Copies the latest processed image again, without taking a new frame. In
 * preview and trigger mode this is the newest frame; after a preparation
 * without any frame yet the buffers hold zeros.
 * States: any. Errors: #ERR_NOT_READY without a camera core; #ERR_BUFFER
 * before any preparation (no image memory yet), for a null buffer, or for a
 * short buffer (then recorded twice, and #WM_CAMERA_FRAME (0, #ERR_BUFFER)
 * goes to a frame window set earlier; @ref kymlor_buffers).
 * @param handle Handle from Kymlor_Initialize().
 * @param buffer Caller's buffer for the image.
 * @param size Bytes of buffer.
 * @param rowOrder Non-zero: top row first; 0: bottom row first.
 * @return 1 when copied, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetImage(int handle, unsigned char* buffer, int size, int rowOrder);

/**
 * Starts hardware-trigger capture: the camera waits for its trigger input
 * and each triggered frame is processed, copied into buffer, announced by
 * #WM_CAMERA_FRAME (rate 0 in the KymlorFrameInfo) and painted into the
 * preview window.
 *
 * The first frame can be taken about exposure + 100 ms after the start.
 * Snapshot and transfer time-outs become 6 s.
 * States: Idle starts trigger mode; in Trigger the new destination takes
 * over from the next frame and the result is 1; Preview or Capture
 * #ERR_NOT_READY. Errors: #ERR_NOT_READY without a camera core;
 * #ERR_WINDOW; the preparation's codes (the handle is then closed, as
 * Kymlor_Close()); #ERR_THREAD. #ERR_BUFFER per frame for a short buffer.
 * Threads: a preview window is created on the calling thread.
 * @param handle Handle from Kymlor_Initialize().
 * @param frameWindow Window that receives #WM_CAMERA_FRAME; null for none.
 * @param buffer Caller's buffer for every frame, or null; written on the
 *        worker thread until trigger mode stops.
 * @param size Bytes of buffer; 0 for no copy.
 * @param rowOrder Non-zero: top row first; 0: bottom row first.
 * @return 1 when trigger mode runs, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Trigger(int handle, HWND frameWindow, unsigned char* buffer, int size, int rowOrder);

/**
 * Starts preview and records it into an AVI file (24-bit, uncompressed) on
 * a thread of its own.
 *
 * Clears the preview's destination (no frame window, no buffer), starts
 * preview and appends each new processed frame (at most one per 10 ms;
 * 16-bit gray keeps bits 2..9 of each sample, 48/64-bit colour the high
 * bytes). The recording ends with the first frame taken more than durationMs
 * after the first recorded one, by Kymlor_StopPreview() or Kymlor_Close(),
 * or when the camera stops sending; the file is then finished with the
 * measured frame rate. Preview keeps running after the recording ends.
 * States: Idle, and Preview (the recording takes the running preview,
 * whose destination it clears); in Capture or Trigger #ERR_NOT_READY and
 * then #ERR_OPERATION_FAILED are recorded and nothing changes.
 * Errors: #ERR_INVALID_PARAM for a null or empty file name; #ERR_NOT_READY
 * while a recording runs; #ERR_WINDOW;
 * #ERR_OPERATION_FAILED when preview or the file cannot be started (the
 * handle is then closed, as Kymlor_Close()); #ERR_THREAD. A disk that fills
 * up later records #ERR_FILE and keeps what was written as a playable file.
 * @param handle Handle from Kymlor_Initialize().
 * @param file Path of the AVI file (narrow); an existing file is replaced.
 * @param durationMs Length of the recording in milliseconds.
 * @param showWindow Non-zero: show the preview window set up with
 *        Kymlor_SetPreviewWindow(), created on the calling thread.
 * @return 1 when recording runs, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Record(int handle, const char* file, int durationMs, int showWindow);

/**
 * Kymlor_Record() with a wide file name (@ref kymlor_conventions).
 * @param handle Handle from Kymlor_Initialize().
 * @param file Path of the AVI file (wide).
 * @param durationMs Length of the recording in milliseconds.
 * @param showWindow Non-zero: show the preview window.
 * @return 1 when recording runs, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_RecordW(int handle, const wchar_t* file, int durationMs, int showWindow);

/**
 * Saves the latest processed image to a file in the format given by a code
 * (@ref kymlor_formats).
 *
 * The image is the newest one of preview, trigger mode or the last
 * Kymlor_SnapShot(), in the colour mode it was taken in. The image is
 * written to a new file beside the target, which then replaces an existing
 * file of that name in one step: a write that fails part-way (full disk)
 * leaves the old file whole. A read-only file is not replaced; a device, a
 * link or a file with several names is written in place.
 * Errors: #ERR_NOT_READY without a camera core or when no image was taken
 * since the last Kymlor_Close(); #ERR_BUFFER when memory runs out. A file
 * that cannot be written and an unknown code return 0 with nothing
 * recorded. Threads: any; the frame is copied at once and written without
 * holding up preview.
 * @param handle Handle from Kymlor_Initialize().
 * @param file Path of the file (narrow).
 * @param format Format code, 0..6 (@ref kymlor_formats).
 * @return 1 when the whole file was written, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SaveImage(int handle, const char* file, int format);

/**
 * Kymlor_SaveImage() with a wide file name (@ref kymlor_conventions).
 * @param handle Handle from Kymlor_Initialize().
 * @param file Path of the file (wide).
 * @param format Format code, 0..6 (@ref kymlor_formats).
 * @return 1 when the whole file was written, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SaveImageW(int handle, const wchar_t* file, int format);

/**
 * Sets the pause of the preview loop before it waits for each frame; it
 * bounds the preview's frame rate. Takes effect at once; not stored
 * (@ref kymlor_stored, where the initial value comes from).
 * A negative value returns 0 with nothing recorded.
 * @param handle Handle from Kymlor_Initialize().
 * @param ms Pause in milliseconds, 0 or more.
 * @return 1 when set, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetWaitTime(int handle, int ms);

/**
 * The preview loop's pause (Kymlor_SetWaitTime()).
 * @param handle Handle from Kymlor_Initialize().
 * @return The pause in milliseconds; -1 for an unknown handle.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetWaitTime(int handle);

/** @} */

/**
 * @defgroup kymlor_window Preview window and capture geometry
 * Where the library shows frames, and which part of the sensor is read.
 *
 * The capture window is given by six values named as in the settings store:
 * `TH` x `TV` the total frame (2048 x 2048), `EH` x `EV` the captured width
 * and height, `EHS`, `EVS` the first column and row. It must lie inside the
 * frame: each value 0..2048, `EHS + EH` and `EVS + EV` at most 2048.
 * The 7700QZ always reads whole lines (no horizontal window: `EH` must be
 * 2048). The capture window cannot change while the handle is in Preview,
 * Capture or Trigger state (#ERR_NOT_READY), so the sizes an application
 * reads are those it gets. New sizes take effect at the next start.
 * @{
 */

/**
 * Sets where the next start shows the preview window; creates nothing.
 *
 * With a parent: a child window ("ActiveMovie Window") at x, y of that size
 * inside the parent, frames scaled to it. Without a parent but with any
 * non-zero value: a top-level window ("Active Window") centred on the
 * screen with a client area of the capture window's size. All zero (the
 * initial setting): no preview window. A window that exists keeps its place
 * until the next start.
 * Errors: #ERR_NOT_READY without a camera core.
 * Threads: the window is created by the start on its calling thread, which
 * must handle the window's messages (Windows); on Linux an X11 window with an
 * X server, otherwise off-screen.
 * @param handle Handle from Kymlor_Initialize().
 * @param parent Window to hold the preview, or null. Borrowed.
 * @param x Left edge in the parent's client area, pixels.
 * @param y Top edge in the parent's client area, pixels.
 * @param width Width of the child window, pixels.
 * @param height Height of the child window, pixels.
 * @return 1 when stored, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetPreviewWindow(int handle, HWND parent, int x, int y, int width, int height);

/**
 * Chooses a capture window by its size from the list stored in the
 * settings store (`Size_MM` keys under the root, @ref kymlor_stored) and
 * gives it to the camera.
 * States: Idle only, else #ERR_NOT_READY. Errors: #ERR_NOT_READY without a
 * camera core; #ERR_WINDOW when the list cannot be read or holds no entry of
 * that width and height; #ERR_GEOMETRY when the stored entry does not fit
 * the frame (the full 2048 x 2048 frame is then used and the result is 1).
 * @param handle Handle from Kymlor_Initialize().
 * @param width Capture width `EH` to look for, pixels.
 * @param height Capture height `EV` to look for, pixels.
 * @return 1 when a window was applied, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetCaptureWindow(int handle, int width, int height);

/**
 * Sets the capture window and gives it to the camera.
 * States: Idle only, else #ERR_NOT_READY. Errors: #ERR_NOT_READY without a
 * camera core; #ERR_INVALID_PARAM when the camera cannot window in a
 * direction and EH or EV is not 2048 (nothing stored); #ERR_GEOMETRY when
 * the window does not lie in the frame (the values stay stored and the next
 * start fails with #ERR_GEOMETRY).
 * @param handle Handle from Kymlor_Initialize().
 * @param TH Total width, normally 2048.
 * @param EHS First column, 0..2048.
 * @param EH Captured width, 0..2048 (2048 on the 7700QZ).
 * @param TV Total height, normally 2048.
 * @param EVS First row, 0..2048.
 * @param EV Captured height, 0..2048.
 * @return 1 when applied, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetCaptureWindowEx(int handle, int TH, int EHS, int EH, int TV, int EVS, int EV);

/**
 * Reads the stored capture window.
 * @param handle Handle from Kymlor_Initialize().
 * @param TH Null, or receives the total width.
 * @param EHS Null, or receives the first column.
 * @param EH Null, or receives the captured width.
 * @param TV Null, or receives the total height.
 * @param EVS Null, or receives the first row.
 * @param EV Null, or receives the captured height.
 * @return 1 (0 for an unknown handle).
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetCaptureWindowEx(int handle, int* TH, int* EHS, int* EH, int* TV, int* EVS, int* EV);

/**
 * Width of the images the next start delivers (`EH`).
 * @param handle Handle from Kymlor_Initialize().
 * @return Pixels; 0 when the stored window does not lie in the frame or the
 *         handle is unknown.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Width(int handle);

/**
 * Height of the images the next start delivers (`EV`).
 * @param handle Handle from Kymlor_Initialize().
 * @return Pixels; 0 when the stored window does not lie in the frame or the
 *         handle is unknown.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Height(int handle);

/** @} */

/**
 * @defgroup kymlor_filters Filter values
 * Image adjustments and camera values selected by a filter id.
 *
 * Kymlor_GetFilterValue() and Kymlor_SetFilterValue() reach every value by
 * its id (@ref kymlor_filter_ids). Each named getter (handle, success) is
 * Kymlor_GetFilterValue() with its id, and each named setter (handle, value)
 * is Kymlor_SetFilterValue() with its id: same ranges, codes and results.
 * States: any; image adjustments apply from the next frame, camera values
 * at once.
 * @{
 */

/**
 * @defgroup kymlor_filter_ids Filter ids
 * @ingroup kymlor_filters
 * The ids of Kymlor_GetFilterValue() and Kymlor_SetFilterValue(), with the
 * named functions that use them.
 *
 * Image adjustments (kept by the handle, applied to every processed frame;
 * a value outside the range records #ERR_INVALID_PARAM and keeps the old
 * one; the getters return the stored value):
 *
 * | id | named functions | range | neutral | meaning |
 * |---|---|---|---|---|
 * | 1 | Kymlor_SetBrightness(), Kymlor_GetBrightness() | -255..255 | 0 | gain: x (1 + v/25.5) above 0, x (1 + v/255) below 0 |
 * | 2 | Kymlor_SetContrast(), Kymlor_GetContrast() | -127..127 | 0 | stretch about mid-gray (negative: compress) |
 * | 3 | Kymlor_SetHue(), Kymlor_GetHue() | -360..360 | 0 | hue rotation in degrees (colour modes) |
 * | 4 | Kymlor_SetSaturation(), Kymlor_GetSaturation() | -255..255 | 0 | saturation change in 1/256 (colour modes) |
 * | 5 | Kymlor_SetSharpness(), Kymlor_GetSharpness() | 0..30 | 0 | unsharp mask in tenths |
 * | 6 | Kymlor_SetBayerGainRGB(), Kymlor_GetBayerGainRGB() | any | | ids 7, 8, 9 packed: red bits 0-7, green 8-15, blue 16-23 (so 0..255 each) |
 * | 7, 8, 9 | Kymlor_SetBayerGainRed(), ...Green(), ...Blue() and getters | 0..400 | 100 | white balance of colour modes, percent |
 * | 10 | Kymlor_SetBayerGainAuto(), Kymlor_GetBayerGainAuto() | any, stored as 0/1 | 0 | automatic white balance |
 * | 11 | Kymlor_SetGamma(), Kymlor_GetGamma() | 0..200 | 100 | gamma x 100 |
 * | 12 | Kymlor_SetBayerMode(), Kymlor_GetBayerMode() | 0..3 | | colour mosaic phase |
 * | 19 | Kymlor_SetGrayMode(), Kymlor_GetGrayMode() | 0..2 | 0 | 8- and 16-bit modes: 0 as read, 1 gain and offset per mosaic phase (ids 20-27), 2 demosaic then gray (8-bit only) |
 * | 20-23 | Kymlor_SetGrayGainR(), ...G1(), ...G2(), ...B() and getters | 0..255 | 128 | gray mode 1 gain, gain/128 |
 * | 24-27 | Kymlor_SetGrayOffsetR(), ...G1(), ...G2(), ...B() and getters | -255..255 | | gray mode 1 offset, added after the gain |
 * | 28 | generic only; not readable (#ERR_INVALID_PARAM) | 0..1 | 0 | 1: gray mode 1 measures its gains (ids 20-23) on the next frame |
 * | 102 | Kymlor_SetDotFilter(), Kymlor_GetDotFilter() | 0..1 | 0 | defect pixel filter: pixels marked by the mask references or differing from their neighbours by 30 (8-bit) or 480 (16-bit) become the mean of good neighbours |
 * | 103 | Kymlor_SetMaskFilter(), Kymlor_GetMaskFilter() | 0..1 | 0 | flat-field correction with the mask references; 16-bit samples come out scaled to 16 bits (x 16) |
 *
 * Camera values (the getters read the camera, 0 without an open camera; a
 * value the camera refuses records #ERR_DEVICE_IO; limits in
 * KymlorCameraInfo):
 *
 * | id | named functions | range | meaning |
 * |---|---|---|---|
 * | 13 | Kymlor_SetGlobalGain(), Kymlor_GetGlobalGain() | gainMin..gainMax | sensor gain; also sets the four stored colour gains to the value |
 * | 14-17 | Kymlor_SetColorGainRed(), ...Green1(), ...Green2(), ...Blue() and getters | colorGainMin..colorGainMax | colour channel gains (none on the 7700QZ: 0..0) |
 * | 18 | Kymlor_SetExposureTime(), Kymlor_GetExposureTime() | exposureMin..exposureMax | exposure in units of 100 microseconds (@ref kymlor_exposure) |
 * | 29-32, 33-36 | Kymlor_SetChannelGain(), Kymlor_SetChannelOffset() and getters, channels 1-4 | | not on this camera: #ERR_INVALID_PARAM |
 * | 100 | Kymlor_SetPeltier(), Kymlor_GetPeltier() | 0, 1 | Peltier cooling; without a cooler #ERR_NOT_SUPPORTED (getter -1); the 7700QZ has none |
 * | 101 | Kymlor_GetTemperature() | | always #ERR_NOT_SUPPORTED and -1: use Kymlor_GetTemperatureEx() |
 * | 104 | generic only | 0 high gain, 1 low gain | gain mode: the set returns the camera's answer and records nothing; the next start sets the stored mode again |
 * | 105 | generic only | 0, >0 on | short exposure mode, where the camera has it (else #ERR_NOT_SUPPORTED); a successful read records #ERR_NONE |
 * | 106 | generic only | the camera's | black level, where the camera has it (else #ERR_NOT_SUPPORTED); success records #ERR_NONE |
 *
 * Any other id records #ERR_INVALID_PARAM. Ids 1 to 12 and 19 to 27 are
 * stored per camera (@ref kymlor_stored), as are gains and exposure.
 */

/**
 * Reads the value of a filter id.
 * Errors: #ERR_NOT_READY without a camera core; #ERR_INVALID_PARAM for an
 * id that cannot be read; the id's own codes (@ref kymlor_filter_ids).
 * @param handle Handle from Kymlor_Initialize().
 * @param id Filter id.
 * @param success Null, or receives 1 when read and 0 when not.
 * @return The value; 0 (-1 for ids 100 and 101) when not read.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetFilterValue(int handle, int id, int* success);

/**
 * Sets the value of a filter id.
 * Errors: #ERR_NOT_READY without a camera core; #ERR_INVALID_PARAM for a
 * value outside the range or an unknown id; the id's own codes
 * (@ref kymlor_filter_ids).
 * @param handle Handle from Kymlor_Initialize().
 * @param id Filter id.
 * @param value New value.
 * @return 1 when set, else 0 (ids 100 and 104: the camera's answer).
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetFilterValue(int handle, int id, int value);

/**
 * Channel gain by channel number: filter ids 29 to 32, which this camera
 * does not accept (#ERR_INVALID_PARAM). A channel outside 1..4 returns 0,
 * records nothing and leaves *success unchanged.
 * @param handle Handle from Kymlor_Initialize().
 * @param channel Channel, 1..4.
 * @param success Null, or receives 1 or 0.
 * @return The value, 0 on failure.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetChannelGain(int handle, int channel, int* success);

/**
 * Channel offset by channel number: filter ids 33 to 36, as
 * Kymlor_GetChannelGain().
 * @param handle Handle from Kymlor_Initialize().
 * @param channel Channel, 1..4.
 * @param success Null, or receives 1 or 0.
 * @return The value, 0 on failure.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetChannelOffset(int handle, int channel, int* success);

/**
 * Sets a channel gain: filter ids 29 to 32, not accepted by this camera
 * (#ERR_INVALID_PARAM). A channel outside 1..4 returns 0 and records nothing.
 * @param handle Handle from Kymlor_Initialize().
 * @param channel Channel, 1..4.
 * @param value New value.
 * @return 1 when set, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetChannelGain(int handle, int channel, int value);

/**
 * Sets a channel offset: filter ids 33 to 36, as Kymlor_SetChannelGain().
 * @param handle Handle from Kymlor_Initialize().
 * @param channel Channel, 1..4.
 * @param value New value.
 * @return 1 when set, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetChannelOffset(int handle, int channel, int value);

/** Brightness, filter id 1. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetBrightness(int handle, int* success);
/** Contrast, filter id 2. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetContrast(int handle, int* success);
/** Hue, filter id 3. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetHue(int handle, int* success);
/** Saturation, filter id 4. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetSaturation(int handle, int* success);
/** Sharpness, filter id 5. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetSharpness(int handle, int* success);
/** The three Bayer gains packed, filter id 6. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return red | green << 8 | blue << 16 (low 8 bits of each), 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerGainRGB(int handle, int* success);
/** Bayer gain red, filter id 7. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerGainRed(int handle, int* success);
/** Bayer gain green, filter id 8. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerGainGreen(int handle, int* success);
/** Bayer gain blue, filter id 9. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerGainBlue(int handle, int* success);
/** Automatic white balance flag, filter id 10. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return 1 on, 0 off or on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerGainAuto(int handle, int* success);
/** Gamma x 100, filter id 11. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetGamma(int handle, int* success);
/** Bayer mode, filter id 12. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetBayerMode(int handle, int* success);
/** Global gain as the camera holds it, filter id 13. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetGlobalGain(int handle, int* success);
/** Colour gain red, filter id 14. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetColorGainRed(int handle, int* success);
/** Colour gain green 1, filter id 15. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetColorGainGreen1(int handle, int* success);
/** Colour gain green 2, filter id 16. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetColorGainGreen2(int handle, int* success);
/** Colour gain blue, filter id 17. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetColorGainBlue(int handle, int* success);
/** Exposure as the camera holds it, in units of 100 microseconds, filter id 18 (@ref kymlor_exposure). @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetExposureTime(int handle, int* success);
/** Gray mode, filter id 19. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayMode(int handle, int* success);
/** Gray gain R, filter id 20. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayGainR(int handle, int* success);
/** Gray gain G1, filter id 21. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayGainG1(int handle, int* success);
/** Gray gain G2, filter id 22. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayGainG2(int handle, int* success);
/** Gray gain B, filter id 23. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayGainB(int handle, int* success);
/** Gray offset R, filter id 24. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayOffsetR(int handle, int* success);
/** Gray offset G1, filter id 25. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayOffsetG1(int handle, int* success);
/** Gray offset G2, filter id 26. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayOffsetG2(int handle, int* success);
/** Gray offset B, filter id 27. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return The value, 0 on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetGrayOffsetB(int handle, int* success);
/** Peltier cooling, filter id 100. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return 1 on, 0 off; -1 without a cooler or when not read. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetPeltier(int handle, int* success);
/** Not supported: filter id 101 always records #ERR_NOT_SUPPORTED; use Kymlor_GetTemperatureEx(). @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 0. @return -1 (0 without a camera core). */
KYMLOR_API int KYMLOR_CALL Kymlor_GetTemperature(int handle, int* success);
/** Dot (defect pixel) filter switch, filter id 102. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return 1 on, 0 off or on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetDotFilter(int handle, int* success);
/** Mask (flat-field) filter switch, filter id 103. @param handle Handle from Kymlor_Initialize(). @param success Null, or receives 1 or 0. @return 1 on, 0 off or on failure. */
KYMLOR_API int KYMLOR_CALL Kymlor_GetMaskFilter(int handle, int* success);

/** Sets the brightness, filter id 1. @param handle Handle from Kymlor_Initialize(). @param value -255..255. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetBrightness(int handle, int value);
/** Sets the contrast, filter id 2. @param handle Handle from Kymlor_Initialize(). @param value -127..127. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetContrast(int handle, int value);
/** Sets the hue, filter id 3. @param handle Handle from Kymlor_Initialize(). @param value -360..360 degrees. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetHue(int handle, int value);
/** Sets the saturation, filter id 4. @param handle Handle from Kymlor_Initialize(). @param value -255..255. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetSaturation(int handle, int value);
/** Sets the sharpness, filter id 5. @param handle Handle from Kymlor_Initialize(). @param value 0..30. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetSharpness(int handle, int value);
/** Sets the three Bayer gains at once, filter id 6. @param handle Handle from Kymlor_Initialize(). @param value red | green << 8 | blue << 16. @return 1. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerGainRGB(int handle, int value);
/** Sets the Bayer gain red, filter id 7. @param handle Handle from Kymlor_Initialize(). @param value 0..400, 100 unity. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerGainRed(int handle, int value);
/** Sets the Bayer gain green, filter id 8. @param handle Handle from Kymlor_Initialize(). @param value 0..400, 100 unity. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerGainGreen(int handle, int value);
/** Sets the Bayer gain blue, filter id 9. @param handle Handle from Kymlor_Initialize(). @param value 0..400, 100 unity. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerGainBlue(int handle, int value);
/** Switches automatic white balance, filter id 10. @param handle Handle from Kymlor_Initialize(). @param value Non-zero on. @return 1. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerGainAuto(int handle, int value);
/** Sets the gamma, filter id 11. @param handle Handle from Kymlor_Initialize(). @param value 0..200, gamma x 100. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetGamma(int handle, int value);
/** Sets the Bayer mode, filter id 12. @param handle Handle from Kymlor_Initialize(). @param value 0..3. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetBayerMode(int handle, int value);
/** Sets the camera's global gain, filter id 13; the four stored colour gains take the value too. @param handle Handle from Kymlor_Initialize(). @param value gainMin..gainMax (KymlorCameraInfo). @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetGlobalGain(int handle, int value);
/** Sets the colour gain red, filter id 14. @param handle Handle from Kymlor_Initialize(). @param value colorGainMin..colorGainMax. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetColorGainRed(int handle, int value);
/** Sets the colour gain green 1, filter id 15. @param handle Handle from Kymlor_Initialize(). @param value colorGainMin..colorGainMax. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetColorGainGreen1(int handle, int value);
/** Sets the colour gain green 2, filter id 16. @param handle Handle from Kymlor_Initialize(). @param value colorGainMin..colorGainMax. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetColorGainGreen2(int handle, int value);
/** Sets the colour gain blue, filter id 17. @param handle Handle from Kymlor_Initialize(). @param value colorGainMin..colorGainMax. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetColorGainBlue(int handle, int value);
/** Sets the exposure, filter id 18 (@ref kymlor_exposure). @param handle Handle from Kymlor_Initialize(). @param value Units of 100 microseconds, exposureMin..exposureMax. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetExposureTime(int handle, int value);
/** Sets the gray mode, filter id 19. @param handle Handle from Kymlor_Initialize(). @param value 0..2. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayMode(int handle, int value);
/** Sets the gray gain R, filter id 20. @param handle Handle from Kymlor_Initialize(). @param value 0..255, 128 unity. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayGainR(int handle, int value);
/** Sets the gray gain G1, filter id 21. @param handle Handle from Kymlor_Initialize(). @param value 0..255, 128 unity. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayGainG1(int handle, int value);
/** Sets the gray gain G2, filter id 22. @param handle Handle from Kymlor_Initialize(). @param value 0..255, 128 unity. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayGainG2(int handle, int value);
/** Sets the gray gain B, filter id 23. @param handle Handle from Kymlor_Initialize(). @param value 0..255, 128 unity. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayGainB(int handle, int value);
/** Sets the gray offset R, filter id 24. @param handle Handle from Kymlor_Initialize(). @param value -255..255. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayOffsetR(int handle, int value);
/** Sets the gray offset G1, filter id 25. @param handle Handle from Kymlor_Initialize(). @param value -255..255. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayOffsetG1(int handle, int value);
/** Sets the gray offset G2, filter id 26. @param handle Handle from Kymlor_Initialize(). @param value -255..255. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayOffsetG2(int handle, int value);
/** Sets the gray offset B, filter id 27. @param handle Handle from Kymlor_Initialize(). @param value -255..255. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetGrayOffsetB(int handle, int value);
/** Switches Peltier cooling, filter id 100, where the camera has a cooler. @param handle Handle from Kymlor_Initialize(). @param value 0 off, non-zero on. @return The camera's answer: 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetPeltier(int handle, int value);
/** Switches the dot (defect pixel) filter, filter id 102. @param handle Handle from Kymlor_Initialize(). @param value 0 or 1. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetDotFilter(int handle, int value);
/** Switches the mask (flat-field) filter, filter id 103. @param handle Handle from Kymlor_Initialize(). @param value 0 or 1. @return 1 when set, else 0. */
KYMLOR_API int KYMLOR_CALL Kymlor_SetMaskFilter(int handle, int value);

/** @} */

/**
 * @defgroup kymlor_settings Other settings
 * Exposure in its other units, temperature, mirrors, colour mode and the
 * remaining camera settings.
 * @{
 */

/**
 * @defgroup kymlor_exposure Exposure units
 * @ingroup kymlor_settings
 * One exposure, three ways to give it.
 *
 * | functions | unit | notes |
 * |---|---|---|
 * | Kymlor_SetExposureTime(), Kymlor_GetExposureTime() (filter id 18) | 100 microseconds (0.1 ms) | range KymlorCameraInfo::exposureMin..exposureMax (7700QZ: 1..10000, 0.1 ms to 1 s) |
 * | Kymlor_SetExposureTimeEx(), Kymlor_GetExposureTimeEx() | seconds (double) | only where the camera takes seconds (else #ERR_NOT_SUPPORTED); the camera rounds and limits (exposureMinSeconds..exposureMaxSeconds) |
 * | Kymlor_SetRealExposureTime(), Kymlor_GetRealExposureTime() | microseconds | truncated to 100 microsecond units; the getter answers from the stored value, not from the camera |
 *
 * All three change the same stored exposure, kept per camera
 * (@ref kymlor_stored). Automatic iris mode 1 (Kymlor_SetAutoIris()) changes
 * it from frame to frame.
 */

/**
 * @defgroup kymlor_color_modes Colour modes
 * @ingroup kymlor_settings
 * The pixel formats of delivered images, chosen with Kymlor_SetColorMode().
 *
 * | bits | code | pixel | on the 7700QZ |
 * |---|---|---|---|
 * | 8 | 0 | one gray byte | yes |
 * | 16 | 1 | one gray sample, 16-bit little-endian | yes |
 * | 24 | 2 | B, G, R bytes | no (colour cameras) |
 * | 32 | 3 | B, G, R bytes and a fourth byte without picture | no |
 * | 48 | 4 | B, G, R samples, 16-bit | no |
 * | 64 | 5 | B, G, R samples and a fourth without picture, 16-bit | no |
 *
 * The API speaks in bits; the settings store keeps the code. Rows are
 * padded to 4 bytes (@ref kymlor_buffers). In 16-bit modes the samples keep
 * the camera's 12 bits, right-aligned: values 0..4095 (the mask filter
 * scales them by 16). 8-bit modes carry the 8 high bits of each sample.
 * The preview window shows 16-bit gray by the high byte of each sample, and
 * 48/64-bit colour by bits 4..11.
 */

/**
 * Sets the exposure in seconds, where the camera takes it so
 * (@ref kymlor_exposure). Stores what the camera then holds, and the
 * matching exposure in 100 microsecond units (truncated).
 * Errors: #ERR_NOT_READY without a camera core, #ERR_NOT_SUPPORTED when the
 * camera does not take seconds, #ERR_INVALID_PARAM for a negative or
 * non-finite value. A value the camera refuses returns 0 with nothing
 * recorded.
 * @param handle Handle from Kymlor_Initialize().
 * @param seconds Exposure in seconds.
 * @return 1 when set, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetExposureTimeEx(int handle, double seconds);

/**
 * Reads the exposure in seconds from the camera (@ref kymlor_exposure).
 * Errors: #ERR_NOT_READY without a camera core, #ERR_NOT_SUPPORTED when the
 * camera does not give seconds.
 * @param handle Handle from Kymlor_Initialize().
 * @param success Null, or receives 1 when read and 0 when not.
 * @return Seconds; -1.0 when not read; 0.0 for an unknown handle.
 */
KYMLOR_API double KYMLOR_CALL Kymlor_GetExposureTimeEx(int handle, int* success);

/**
 * Sets the exposure in microseconds, truncated to 100 microsecond units
 * (@ref kymlor_exposure).
 * Errors: #ERR_NOT_READY without a camera core, #ERR_INVALID_PARAM when the
 * units lie outside exposureMin..exposureMax, #ERR_DEVICE_IO when the camera
 * refuses.
 * @param handle Handle from Kymlor_Initialize().
 * @param microseconds Exposure in microseconds.
 * @return 1 when set, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetRealExposureTime(int handle, int microseconds);

/**
 * The stored exposure in microseconds (its 100 microsecond units x 100).
 * Errors: #ERR_NOT_READY without a camera core.
 * @param handle Handle from Kymlor_Initialize().
 * @param success Null, or receives 1 or 0.
 * @return Microseconds, 0 on failure.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetRealExposureTime(int handle, int* success);

/**
 * Reads the camera's sensor temperature. Success records #ERR_NONE (and
 * posts it; @ref kymlor_conventions).
 * Errors: #ERR_NOT_READY without a camera core, #ERR_NOT_SUPPORTED when the
 * camera has no thermometer, #ERR_OPERATION_FAILED when the read fails.
 * @param handle Handle from Kymlor_Initialize().
 * @param success Null, or receives 1 when read and 0 when not.
 * @return Degrees Celsius; 0.0 when not read.
 */
KYMLOR_API double KYMLOR_CALL Kymlor_GetTemperatureEx(int handle, int* success);

/**
 * Mirrors the image left to right, in the camera (or in the library where
 * the camera cannot). Takes effect at once; stored per camera.
 * Errors: #ERR_NOT_READY without a camera core.
 * @param handle Handle from Kymlor_Initialize().
 * @param on Non-zero mirrored, 0 as read.
 * @return 1 when set, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetMirrorH(int handle, int on);

/**
 * Mirrors the image top to bottom, as Kymlor_SetMirrorH(). Without a camera
 * core it posts #ERR_NOT_READY (post-only).
 * @param handle Handle from Kymlor_Initialize().
 * @param on Non-zero mirrored, 0 as read.
 * @return 1 when set, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetMirrorV(int handle, int on);

/**
 * The stored left-right mirror flag. Errors: #ERR_NOT_READY without a
 * camera core.
 * @param handle Handle from Kymlor_Initialize().
 * @return 1 mirrored, 0 not (or on failure).
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetMirrorH(int handle);

/**
 * The stored top-bottom mirror flag. Without a camera core it posts
 * #ERR_NOT_READY (post-only).
 * @param handle Handle from Kymlor_Initialize().
 * @return 1 mirrored, 0 not (or on failure).
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetMirrorV(int handle);

/**
 * Chooses the pixel format of delivered images (@ref kymlor_color_modes).
 * Takes effect when the camera is next prepared (a start, or a snapshot in
 * Idle): a running preview keeps its format
 * (KymlorFrameInfo::bits tells the delivered one). Not stored.
 * Errors: #ERR_NOT_READY without a camera core; #ERR_INVALID_PARAM for a
 * value not in the table or a mode the camera cannot deliver (the 7700QZ:
 * anything but 8 and 16).
 * @param handle Handle from Kymlor_Initialize().
 * @param bits 8, 16, 24, 32, 48 or 64.
 * @return 1 when set, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetColorMode(int handle, int bits);

/**
 * The chosen colour mode (Kymlor_SetColorMode()).
 * @param handle Handle from Kymlor_Initialize().
 * @return Bits per pixel: 8, 16, 24, 32, 48 or 64; -1 for an unknown handle.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetColorMode(int handle);

/**
 * Sets the subsampling mode; this camera reads every pixel, so only 0 is
 * accepted. Another value returns 0 with nothing recorded.
 * @param handle Handle from Kymlor_Initialize().
 * @param mode 0.
 * @return 1 when set, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetSubSample(int handle, int mode);

/**
 * The subsampling mode (Kymlor_SetSubSample()).
 * @param handle Handle from Kymlor_Initialize().
 * @return The mode (0); -1 for an unknown handle.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetSubSample(int handle);

/**
 * Switches the defect-list correction: pixels listed in the file loaded by
 * Kymlor_LoadConfigFileA() are replaced by the mean of their nearest good
 * neighbours. From the next frame; not stored.
 * Errors: #ERR_INVALID_PARAM for a value other than 0 and 1.
 * @param handle Handle from Kymlor_Initialize().
 * @param on 1 on, 0 off.
 * @return 1 when set, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetConfigFilter(int handle, int on);

/**
 * The defect-list correction switch (Kymlor_SetConfigFilter()).
 * @param handle Handle from Kymlor_Initialize().
 * @return 1 on, 0 off.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetConfigFilter(int handle);

/**
 * Sets the automatic iris: with each processed frame the library measures
 * five areas of the image and, when they are too dark or too bright, scales
 * the exposure (mode 1) or the global gain (mode 2) within the camera's
 * limits. Stored per camera.
 * A mode outside 0..2 posts #ERR_INVALID_PARAM (post-only).
 * @param handle Handle from Kymlor_Initialize().
 * @param mode 0 off, 1 automatic exposure, 2 automatic gain.
 * @return 1 when set, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetAutoIris(int handle, int mode);

/**
 * The automatic iris mode (Kymlor_SetAutoIris()).
 * @param handle Handle from Kymlor_Initialize().
 * @param success Null, or receives 1.
 * @return 0 off, 1 automatic exposure, 2 automatic gain.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetAutoIris(int handle, int* success);

/**
 * Writes the camera's 8-bit output port (FPGA register 7).
 * Without a camera core it posts #ERR_NOT_READY (post-only); a failed write
 * records nothing.
 * @param handle Handle from Kymlor_Initialize().
 * @param value Port bits; only the low 8 bits count.
 * @return 1 when written, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetIOPort(int handle, int value);

/**
 * Reads the camera's 8-bit I/O port (FPGA register 7).
 * Posts (without recording) #ERR_NOT_READY without a camera core and
 * #ERR_INVALID_PARAM for a null pointer or a failed read.
 * @param handle Handle from Kymlor_Initialize().
 * @param value Receives the port bits.
 * @return 1 when read, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetIOPort(int handle, unsigned char* value);

/**
 * Passes a sampling (frame) rate to the camera's sensor driver; nothing is
 * recorded.
 * @param handle Handle from Kymlor_Initialize().
 * @param rate Rate value in the camera's own terms.
 * @return The camera's answer: non-zero accepted, 0 not (also without a
 *         camera core).
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetSamplingRate(int handle, int rate);

/**
 * Not available on this camera: writes 0 and returns 0.
 * @param handle Handle from Kymlor_Initialize().
 * @param value Null, or receives 0.
 * @return 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetSamplingRate(int handle, int* value);

/**
 * Not available on this camera: writes 0 and returns 0.
 * @param handle Handle from Kymlor_Initialize().
 * @param value Null, or receives 0.
 * @return 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetVideoFormat(int handle, int* value);

/**
 * Passes an internal-correction setting to the camera's sensor driver.
 * Errors: #ERR_NOT_READY without a camera core.
 * @param handle Handle from Kymlor_Initialize().
 * @param value Setting in the camera's own terms.
 * @return The camera's answer: non-zero accepted, 0 not.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetInternalCorrection(int handle, int value);

/**
 * Not supported: records #ERR_NOT_SUPPORTED.
 * @param handle Handle from Kymlor_Initialize().
 * @param ... Ignored.
 * @return 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SendText(int handle, ...);

/**
 * Not supported: records #ERR_NOT_SUPPORTED.
 * @param handle Handle from Kymlor_Initialize().
 * @param ... Ignored.
 * @return 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_ReceiveText(int handle, ...);

/**
 * Not supported: posts #ERR_NOT_SUPPORTED (post-only). The preview's frame
 * rate is in KymlorFrameInfo::rate.
 * @param handle Handle from Kymlor_Initialize().
 * @param ... Ignored.
 * @return 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Fps(int handle, ...);

/**
 * Not supported: posts #ERR_NOT_SUPPORTED (post-only).
 * @param handle Handle from Kymlor_Initialize().
 * @param ... Ignored.
 * @return 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetHalfClock(int handle, ...);

/**
 * Not supported: posts #ERR_NOT_SUPPORTED (post-only).
 * @param handle Handle from Kymlor_Initialize().
 * @param ... Ignored.
 * @return 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_GetInternalCorrection(int handle, ...);

/**
 * Not supported: posts #ERR_NOT_SUPPORTED (post-only).
 * @param handle Handle from Kymlor_Initialize().
 * @param ... Ignored.
 * @return 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetCrossbar(int handle, ...);

/**
 * Not supported: posts #ERR_NOT_SUPPORTED (post-only).
 * @param handle Handle from Kymlor_Initialize().
 * @param ... Ignored.
 * @return 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetHalfClock(int handle, ...);

/** @} */

/**
 * @defgroup kymlor_registers Register access
 * Direct access to the camera's registers, for diagnosis. Writes bypass the
 * library's settings: a later start gives the camera the stored settings
 * again. Every function records #ERR_NOT_READY without a camera core and
 * #ERR_DEVICE_IO when the camera does not complete the transfer (*success
 * then 0).
 * @{
 */

/**
 * Reads an FPGA register.
 * @param handle Handle from Kymlor_Initialize().
 * @param address Register; only the low 8 bits count.
 * @param success Null, or receives 1 or 0.
 * @return The register's 16-bit value, 0 on failure.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Fpga_ReadRegister(int handle, int address, int* success);

/**
 * Writes an FPGA register.
 * @param handle Handle from Kymlor_Initialize().
 * @param address Register; only the low 8 bits count.
 * @param value Value; only the low 16 bits count.
 * @return 1 when written, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_Fpga_WriteRegister(int handle, int address, int value);

/**
 * Reads a register of the image sensor, where the camera gives access to
 * them (the 7700QZ does not: #ERR_DEVICE_IO).
 * @param handle Handle from Kymlor_Initialize().
 * @param address Register; only the low 8 bits count.
 * @param success Null, or receives 1 or 0.
 * @return The value, 0 on failure.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_ReadRegister(int handle, int address, int* success);

/**
 * Kymlor_ReadRegister() with the full address.
 * @param handle Handle from Kymlor_Initialize().
 * @param address Register address.
 * @param success Null, or receives 1 or 0.
 * @return The value, 0 on failure.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_ReadRegisterEx(int handle, int address, int* success);

/**
 * Writes a register of the image sensor, where the camera gives access.
 * @param handle Handle from Kymlor_Initialize().
 * @param address Register; only the low 8 bits count.
 * @param value Value; only the low 16 bits count.
 * @return 1 when written, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_WriteRegister(int handle, int address, int value);

/**
 * Kymlor_WriteRegister() with the full address and value.
 * @param handle Handle from Kymlor_Initialize().
 * @param address Register address.
 * @param value Value.
 * @return 1 when written, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_WriteRegisterEx(int handle, int address, int value);

/** @} */

/**
 * @defgroup kymlor_files Dialogs, mask and config data
 * The settings dialogs (Windows), the flat-field and defect references, and
 * the defect list.
 *
 * Dialogs are modal: they run on the calling thread until the user closes
 * them, and one of each kind may be open in the process at a time (a second
 * records #ERR_OPERATION_FAILED). On Linux there are none: #ERR_NOT_SUPPORTED.
 *
 * Mask references: a dark and a white 2048 x 2048 frame, in 8 and in 16 bits,
 * feed the mask (flat-field) filter and the defect maps of the dot filter
 * (@ref kymlor_filter_ids). They start as dark 0 and white full scale, are
 * taken from the camera with Kymlor_UpdateMaskData() or loaded from a mask
 * file, and are not kept when the handle is released unless saved. A mask
 * file is 25 165 864 bytes, little-endian: the 16-byte text
 * "BEXLAN MASK1000", width and height (2048), the byte counts of the four
 * frames, then dark8, white8, dark16 and white16, top row first.
 *
 * A config file is the defect list of the config filter
 * (Kymlor_SetConfigFilter()): 8-byte records of two little-endian int32,
 * x and y in sensor coordinates 0..2047, no header.
 * @{
 */

/**
 * Shows the camera (stream format) dialog: capture window, colour mode and
 * the camera's clock, stored when the user presses OK (@ref kymlor_stored).
 *
 * While it is open, Preview and Capture state are stopped and Trigger is
 * paused; afterwards they run again, with the new settings after OK.
 * Errors: #ERR_NOT_SUPPORTED without dialogs (Linux); #ERR_NOT_READY without
 * a camera core; #ERR_OPERATION_FAILED while this dialog is open elsewhere.
 * Threads: runs modally on the calling thread.
 * @param handle Handle from Kymlor_Initialize().
 * @param parent Owner window of the dialog, or null.
 * @return 1 when the dialog was shown (OK or Cancel), else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetCameraDlg(int handle, HWND parent);

/**
 * Shows the analog dialog: gains, exposure, mirrors, automatic iris and the
 * camera's switches, applied while the user moves them; Cancel gives the
 * camera its former values back.
 * Errors as Kymlor_SetCameraDlg(). Threads: runs modally on the calling
 * thread.
 * @param handle Handle from Kymlor_Initialize().
 * @param parent Owner window of the dialog, or null.
 * @return 1 when the dialog was shown, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetAnalogDlg(int handle, HWND parent);

/**
 * Shows the image dialog: the image adjustments and gray mode of
 * @ref kymlor_filter_ids, applied from the next frame; Cancel restores them.
 * Errors as Kymlor_SetCameraDlg(). Threads: runs modally on the calling
 * thread.
 * @param handle Handle from Kymlor_Initialize().
 * @param parent Owner window of the dialog, or null.
 * @return 1 when the dialog was shown, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SetImageDlg(int handle, HWND parent);

/**
 * Loads a config file (defect list) for the config filter, replacing the
 * list. Needs no camera. A file shorter than 8 bytes empties the list;
 * trailing bytes are ignored. A file that cannot be read returns 0 with
 * nothing recorded and the list unchanged.
 * @param handle Handle from Kymlor_Initialize().
 * @param file Path of the file (narrow).
 * @return 1 when loaded, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_LoadConfigFileA(int handle, const char* file);

/**
 * Kymlor_LoadConfigFileA() with a wide file name (@ref kymlor_conventions).
 * @param handle Handle from Kymlor_Initialize().
 * @param file Path of the file (wide).
 * @return 1 when loaded, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_LoadConfigFileW(int handle, const wchar_t* file);

/**
 * Loads the four mask references from a mask file and derives the defect
 * maps; used from the next frame. The file is read whole before anything
 * changes: on failure the references stay as they were.
 * Errors: #ERR_NOT_READY without a camera core; #ERR_FILE when the file is
 * missing, short or not a mask file; #ERR_BUFFER when memory runs out.
 * @param handle Handle from Kymlor_Initialize().
 * @param file Path of the mask file (narrow).
 * @return 1 when loaded, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_LoadMaskFile(int handle, const char* file);

/**
 * Kymlor_LoadMaskFile() with a wide file name (@ref kymlor_conventions).
 * @param handle Handle from Kymlor_Initialize().
 * @param file Path of the mask file (wide).
 * @return 1 when loaded, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_LoadMaskFileW(int handle, const wchar_t* file);

/**
 * Saves the four mask references as a mask file; an existing file is
 * overwritten.
 * Errors: #ERR_NOT_READY without a camera core; #ERR_FILE when the file
 * cannot be written completely; #ERR_BUFFER when memory runs out.
 * @param handle Handle from Kymlor_Initialize().
 * @param file Path of the mask file (narrow).
 * @return 1 when every byte was written, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SaveMaskFile(int handle, const char* file);

/**
 * Kymlor_SaveMaskFile() with a wide file name (@ref kymlor_conventions).
 * @param handle Handle from Kymlor_Initialize().
 * @param file Path of the mask file (wide).
 * @return 1 when every byte was written, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_SaveMaskFileW(int handle, const wchar_t* file);

/**
 * Takes the newest frame as the dark or white mask reference of its depth
 * (8-bit in 8-bit mode, 16-bit in 16-bit mode) and derives that defect map
 * again. Take a dark frame with the lens covered, a white one of an evenly
 * lit surface, with the full 2048 x 2048 capture window.
 * Errors: #ERR_NOT_READY without a camera core; #ERR_OPERATION_FAILED when
 * the frame is not 2048 x 2048 or which is neither 0 nor 1.
 * @param handle Handle from Kymlor_Initialize().
 * @param which 0 dark reference, 1 white reference.
 * @return 1 when the reference was taken, else 0.
 */
KYMLOR_API int KYMLOR_CALL Kymlor_UpdateMaskData(int handle, int which);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* KYMLOR_SDK_H */
