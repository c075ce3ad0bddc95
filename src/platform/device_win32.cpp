// The FX3 kernel driver through SetupAPI, CreateFileA and DeviceIoControl.
// Overlapped operations are the system's own: each Overlapped gets an
// OVERLAPPED with an auto-reset event, which the driver's completion sets.
// Every call into the system goes through the table of device_win32.h.
#include "platform/device_win32.h"

#include "platform/device_backend.h"

#include <dbt.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace platform {

namespace win32 {

namespace {

const DeviceSystemCalls kSystemCalls = {
    ::SetupDiGetClassDevsA,
    ::SetupDiEnumDeviceInterfaces,
    ::SetupDiGetDeviceInterfaceDetailA,
    ::SetupDiDestroyDeviceInfoList,
    ::CreateFileA,
    ::CloseHandle,
    ::DeviceIoControl,
    ::GetOverlappedResult,
    ::CancelIoEx,
    ::RegisterDeviceNotificationA,
    ::UnregisterDeviceNotification,
};

std::atomic<const DeviceSystemCalls*> installedCalls{&kSystemCalls};

} // namespace

const DeviceSystemCalls& systemDeviceCalls() { return kSystemCalls; }

void installDeviceSystemCalls(const DeviceSystemCalls* calls)
{
    installedCalls.store(calls ? calls : &kSystemCalls, std::memory_order_release);
}

} // namespace win32

namespace {

const win32::DeviceSystemCalls& sys()
{
    return *win32::installedCalls.load(std::memory_order_acquire);
}

struct NativeOperation;

struct NativeDevice final : DeviceObject {
    NativeDevice(DeviceBackend* owner, HANDLE h, const win32::DeviceSystemCalls& c)
        : DeviceObject(owner), file(h), calls(c)
    {
    }
    HANDLE file;
    const win32::DeviceSystemCalls& calls; // the table the handle was opened through
    std::set<NativeOperation*> inFlight;   // started and maybe still pending; guarded by the backend
};

// Per-Overlapped system state, kept in Overlapped::State::native.
struct NativeOperation {
    OVERLAPPED overlapped{};
    HANDLE event = nullptr;
    NativeDevice* device = nullptr; // device of an operation that may still be pending
};

GUID toGuid(const Guid& guid)
{
    GUID out;
    static_assert(sizeof out == sizeof guid);
    std::memcpy(&out, &guid, sizeof out);
    return out;
}

// Waits for the driver to finish an operation without touching its event:
// another thread may be waiting on that event for the same completion.
void awaitCompletion(const OVERLAPPED& overlapped)
{
    while (!HasOverlappedIoCompleted(&overlapped))
        ::Sleep(1);
}

class NotificationRegistration final : public DeviceChangeSubscription {
public:
    NotificationRegistration(HDEVNOTIFY handle, const win32::DeviceSystemCalls& calls)
        : handle_(handle), calls_(calls)
    {
    }
    ~NotificationRegistration() override { calls_.unregisterDeviceNotification(handle_); }

private:
    HDEVNOTIFY handle_;
    const win32::DeviceSystemCalls& calls_;
};

class Win32Backend final : public DeviceBackend {
public:
    std::vector<std::string> findDeviceInterfaces(const Guid& interfaceClass, uint32_t maxMembers,
                                                  uint32_t maxDetailBytes) override
    {
        const win32::DeviceSystemCalls& calls = sys();
        std::vector<std::string> paths;
        const GUID guid = toGuid(interfaceClass);
        HDEVINFO set = calls.setupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
            return paths;
        for (DWORD member = 0; member < maxMembers; ++member) {
            SP_DEVICE_INTERFACE_DATA data{};
            data.cbSize = sizeof data;
            if (!calls.setupDiEnumDeviceInterfaces(set, nullptr, &guid, member, &data)) {
                if (::GetLastError() == ERROR_NO_MORE_ITEMS)
                    break;
                continue;
            }
            DWORD needed = 0;
            calls.setupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr);
            if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || needed > maxDetailBytes)
                continue;
            std::vector<uint64_t> storage((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t));
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (!calls.setupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr))
                continue;
            // The path ends inside the buffer even if the system forgot the
            // terminator.
            const size_t room = needed - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
            paths.emplace_back(detail->DevicePath, strnlen(detail->DevicePath, room));
        }
        calls.setupDiDestroyDeviceInfoList(set);
        return paths;
    }

    DeviceHandle openDevice(const std::string& path, bool overlapped, uint32_t& error) override
    {
        const win32::DeviceSystemCalls& calls = sys();
        HANDLE file = calls.createFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
        if (file == nullptr || file == INVALID_HANDLE_VALUE) {
            error = ::GetLastError();
            return nullptr;
        }
        return new NativeDevice(this, file, calls);
    }

    void closeDevice(DeviceHandle handle) override
    {
        auto* device = static_cast<NativeDevice*>(handle);
        {
            // Operations still in flight are cancelled and awaited, so that
            // the driver is done with their buffers and their owners find
            // them complete (aborted) instead of tied to a closed handle.
            std::lock_guard lock(flight_);
            for (NativeOperation* operation : device->inFlight) {
                device->calls.cancelIoEx(device->file, &operation->overlapped);
                awaitCompletion(operation->overlapped);
                operation->device = nullptr;
            }
            device->inFlight.clear();
        }
        device->calls.closeHandle(device->file);
        delete device;
    }

    bool ioControl(DeviceHandle handle, uint32_t code, void* in, uint32_t inLength, void* out, uint32_t outLength,
                   uint32_t* returned, Overlapped::State* operation, uint32_t& error) override
    {
        auto* device = static_cast<NativeDevice*>(handle);
        DWORD count = 0;
        if (!operation)
            return synchronousIoControl(*device, code, in, inLength, out, outLength, returned, error);
        NativeOperation* native = nativeOf(*operation);
        if (!native) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        {
            std::lock_guard lock(flight_);
            detachLocked(*native);
            std::memset(&native->overlapped, 0, sizeof native->overlapped);
            // The system clears the event when the request starts; cleared
            // here as well, since an operation is reused after completions
            // whose event nobody waited for.
            ::ResetEvent(native->event);
            native->overlapped.hEvent = native->event;
            native->device = device;
            device->inFlight.insert(native);
        }
        if (device->calls.deviceIoControl(device->file, code, in, inLength, out, outLength, &count,
                                          &native->overlapped)) {
            forget(*native);
            *returned = count;
            return true;
        }
        error = ::GetLastError();
        if (error != ERROR_IO_PENDING)
            forget(*native);
        return false;
    }

    std::unique_ptr<DeviceChangeSubscription> subscribeDeviceChanges(const Guid&, DeviceChangeCallback) override
    {
        // The system tells windows, not callbacks (notifyWindow below).
        return std::make_unique<DeviceChangeSubscription>();
    }

    std::unique_ptr<DeviceChangeSubscription> notifyWindow(const Guid& interfaceClass, HWND window) override
    {
        const win32::DeviceSystemCalls& calls = sys();
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = toGuid(interfaceClass);
        HDEVNOTIFY handle = calls.registerDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (!handle)
            return nullptr;
        return std::make_unique<NotificationRegistration>(handle, calls);
    }

    bool waitOverlapped(Overlapped::State& operation, uint32_t timeoutMs) override
    {
        auto* native = static_cast<NativeOperation*>(operation.native);
        if (!native)
            return DeviceBackend::waitOverlapped(operation, timeoutMs);
        return ::WaitForSingleObject(native->event, timeoutMs == kInfinite ? INFINITE : timeoutMs) == WAIT_OBJECT_0;
    }

    bool overlappedResult(DeviceHandle handle, Overlapped::State& operation, uint32_t* transferred, bool wait,
                          uint32_t& error) override
    {
        auto* native = static_cast<NativeOperation*>(operation.native);
        if (!native) {
            error = ERROR_INVALID_PARAMETER;
            return false;
        }
        auto* device = static_cast<NativeDevice*>(handle);
        DWORD count = 0;
        if (device->calls.getOverlappedResult(device->file, &native->overlapped, &count, wait ? TRUE : FALSE)) {
            forget(*native);
            *transferred = count;
            return true;
        }
        error = ::GetLastError();
        if (error != ERROR_IO_INCOMPLETE)
            forget(*native);
        return false;
    }

    void releaseOverlapped(Overlapped::State& operation) override
    {
        auto* native = static_cast<NativeOperation*>(operation.native);
        if (!native)
            return;
        {
            // The buffers go away with the caller: the driver must be done
            // with them first.
            std::lock_guard lock(flight_);
            if (NativeDevice* device = native->device) {
                if (!HasOverlappedIoCompleted(&native->overlapped)) {
                    device->calls.cancelIoEx(device->file, &native->overlapped);
                    awaitCompletion(native->overlapped);
                }
                detachLocked(*native);
            }
        }
        ::CloseHandle(native->event);
        delete native;
        operation.native = nullptr;
    }

private:
    // A control request without an Overlapped of the caller's: the handle may
    // have been opened for overlapped I/O, so the request gets an OVERLAPPED
    // of its own and is awaited here (a handle without the flag completes it
    // before the call returns).
    static bool synchronousIoControl(NativeDevice& device, uint32_t code, void* in, uint32_t inLength, void* out,
                                     uint32_t outLength, uint32_t* returned, uint32_t& error)
    {
        OVERLAPPED overlapped{};
        overlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!overlapped.hEvent) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        DWORD count = 0;
        BOOL ok = device.calls.deviceIoControl(device.file, code, in, inLength, out, outLength, &count, &overlapped);
        if (!ok && ::GetLastError() == ERROR_IO_PENDING)
            ok = device.calls.getOverlappedResult(device.file, &overlapped, &count, TRUE);
        if (!ok)
            error = ::GetLastError();
        ::CloseHandle(overlapped.hEvent);
        if (ok)
            *returned = count;
        return ok != FALSE;
    }

    void forget(NativeOperation& native)
    {
        std::lock_guard lock(flight_);
        detachLocked(native);
    }

    static void detachLocked(NativeOperation& native)
    {
        if (native.device)
            native.device->inFlight.erase(&native);
        native.device = nullptr;
    }

    static NativeOperation* nativeOf(Overlapped::State& operation)
    {
        if (!operation.native) {
            auto* native = new NativeOperation;
            native->event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
            if (!native->event) {
                delete native;
                return nullptr;
            }
            operation.native = native;
        }
        return static_cast<NativeOperation*>(operation.native);
    }

    // Guards every device's in-flight set and every operation's device.
    std::mutex flight_;
};

} // namespace

DeviceBackend& nativeDeviceBackend()
{
    static Win32Backend backend;
    return backend;
}

bool hasNativeDeviceDriver() { return true; }

void deliverDeviceChange(HWND window, bool arrived, const Guid& interfaceClass, const std::string& path)
{
    // The record the system hands a registered window: the class and the
    // interface path, the path's terminator inside the record.
    std::vector<uint64_t> storage(
        (offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() + 1 + sizeof(uint64_t) - 1) /
        sizeof(uint64_t));
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(storage.data());
    record->dbcc_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() + 1);
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_classguid = toGuid(interfaceClass);
    std::memcpy(record->dbcc_name, path.c_str(), path.size() + 1);
    const WPARAM event = arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    // Sent, never posted: the system refuses to post a message whose
    // parameters carry a pointer. The record lives until the send returns.
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutA(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record),
                          SMTO_NORMAL | SMTO_ABORTIFHUNG, 1000, &answer);
}

} // namespace platform
