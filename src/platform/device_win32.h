// Windows only: the system calls of the FX3 driver backend (device_win32.cpp)
// as one table of function pointers. The backend reaches SetupAPI, the device
// handles and the notifications only through the installed table, so that a
// test can stand a simulated driver behind it while the backend's own logic
// (enumeration, overlapped I/O with real events and OVERLAPPED records,
// cancellation) runs unchanged.
#pragma once

#include <windows.h>

#include <setupapi.h>

namespace platform::win32 {

struct DeviceSystemCalls {
    HDEVINFO(WINAPI* setupDiGetClassDevsA)(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
    BOOL(WINAPI* setupDiEnumDeviceInterfaces)(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* classGuid,
                                              DWORD member, PSP_DEVICE_INTERFACE_DATA data);
    BOOL(WINAPI* setupDiGetDeviceInterfaceDetailA)(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                                   PDWORD requiredSize, PSP_DEVINFO_DATA device);
    BOOL(WINAPI* setupDiDestroyDeviceInfoList)(HDEVINFO set);
    HANDLE(WINAPI* createFileA)(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile);
    BOOL(WINAPI* closeHandle)(HANDLE file);
    BOOL(WINAPI* deviceIoControl)(HANDLE file, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                                  LPDWORD returned, LPOVERLAPPED overlapped);
    BOOL(WINAPI* getOverlappedResult)(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
    BOOL(WINAPI* cancelIoEx)(HANDLE file, LPOVERLAPPED overlapped);
    HDEVNOTIFY(WINAPI* registerDeviceNotificationA)(HANDLE recipient, LPVOID filter, DWORD flags);
    BOOL(WINAPI* unregisterDeviceNotification)(HDEVNOTIFY notification);
};

// The system's own functions.
const DeviceSystemCalls& systemDeviceCalls();

// Makes the backend call through `calls` from now on (null: the system's
// own). The table must outlive its use; handles opened through one table
// must be closed before another is installed.
void installDeviceSystemCalls(const DeviceSystemCalls* calls);

}  // namespace platform::win32
