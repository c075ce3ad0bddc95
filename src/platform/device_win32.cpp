// The FX3 kernel driver through SetupAPI, CreateFileA and DeviceIoControl.
// Overlapped operations are the system's own: each Overlapped gets an
// OVERLAPPED with an auto-reset event, which the driver's completion sets.
#include "platform/device_backend.h"

#include <windows.h>

#include <setupapi.h>

#include <cstring>

namespace platform {

namespace {

struct NativeDevice final : DeviceObject {
    NativeDevice(DeviceBackend* owner, HANDLE h) : DeviceObject(owner), file(h) {}
    HANDLE file;
};

// Per-Overlapped system state, kept in Overlapped::State::native.
struct NativeOperation {
    OVERLAPPED overlapped{};
    HANDLE event = nullptr;
    HANDLE file = nullptr; // device of the operation in flight
    bool pending = false;
};

GUID toGuid(const Guid& guid)
{
    GUID out;
    static_assert(sizeof out == sizeof guid);
    std::memcpy(&out, &guid, sizeof out);
    return out;
}

class Win32Backend final : public DeviceBackend {
public:
    std::vector<std::string> findDeviceInterfaces(const Guid& interfaceClass, uint32_t maxMembers,
                                                  uint32_t maxDetailBytes) override
    {
        std::vector<std::string> paths;
        const GUID guid = toGuid(interfaceClass);
        HDEVINFO set = ::SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
            return paths;
        for (DWORD member = 0; member < maxMembers; ++member) {
            SP_DEVICE_INTERFACE_DATA data{};
            data.cbSize = sizeof data;
            if (!::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, member, &data))
                continue;
            DWORD needed = 0;
            ::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr);
            if (needed == 0 || needed > maxDetailBytes)
                continue;
            std::vector<uint64_t> storage((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t));
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr))
                paths.emplace_back(detail->DevicePath);
        }
        ::SetupDiDestroyDeviceInfoList(set);
        return paths;
    }

    DeviceHandle openDevice(const std::string& path, bool overlapped, uint32_t& error) override
    {
        HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
        if (file == nullptr || file == INVALID_HANDLE_VALUE) {
            error = ::GetLastError();
            return nullptr;
        }
        return new NativeDevice(this, file);
    }

    void closeDevice(DeviceHandle handle) override
    {
        auto* device = static_cast<NativeDevice*>(handle);
        ::CancelIoEx(device->file, nullptr);
        ::CloseHandle(device->file);
        delete device;
    }

    bool ioControl(DeviceHandle handle, uint32_t code, void* in, uint32_t inLength, void* out, uint32_t outLength,
                   uint32_t* returned, Overlapped::State* operation, uint32_t& error) override
    {
        HANDLE file = static_cast<NativeDevice*>(handle)->file;
        DWORD count = 0;
        if (!operation) {
            if (::DeviceIoControl(file, code, in, inLength, out, outLength, &count, nullptr)) {
                *returned = count;
                return true;
            }
            error = ::GetLastError();
            return false;
        }
        NativeOperation* native = nativeOf(*operation);
        if (!native) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        HANDLE event = native->event;
        std::memset(&native->overlapped, 0, sizeof native->overlapped);
        native->overlapped.hEvent = event;
        native->file = file;
        if (::DeviceIoControl(file, code, in, inLength, out, outLength, &count, &native->overlapped)) {
            native->pending = false;
            *returned = count;
            return true;
        }
        error = ::GetLastError();
        native->pending = error == ERROR_IO_PENDING;
        return false;
    }

    std::unique_ptr<DeviceChangeSubscription> subscribeDeviceChanges(const Guid&, DeviceChangeCallback) override
    {
        // On Windows the arrival and removal of cameras reach the
        // application's window as WM_DEVICECHANGE through
        // RegisterDeviceNotificationA; there is nothing to forward here.
        return std::make_unique<DeviceChangeSubscription>();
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
        DWORD count = 0;
        HANDLE file = static_cast<NativeDevice*>(handle)->file;
        if (::GetOverlappedResult(file, &native->overlapped, &count, wait ? TRUE : FALSE)) {
            native->pending = false;
            *transferred = count;
            return true;
        }
        error = ::GetLastError();
        if (error != ERROR_IO_INCOMPLETE)
            native->pending = false;
        return false;
    }

    void releaseOverlapped(Overlapped::State& operation) override
    {
        auto* native = static_cast<NativeOperation*>(operation.native);
        if (!native)
            return;
        if (native->pending) {
            // The buffers go away with the caller: the driver must be done
            // with them first.
            DWORD count = 0;
            ::CancelIoEx(native->file, &native->overlapped);
            ::GetOverlappedResult(native->file, &native->overlapped, &count, TRUE);
        }
        ::CloseHandle(native->event);
        delete native;
        operation.native = nullptr;
    }

private:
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
};

} // namespace

DeviceBackend& nativeDeviceBackend()
{
    static Win32Backend backend;
    return backend;
}

bool hasNativeDeviceDriver() { return true; }

} // namespace platform
