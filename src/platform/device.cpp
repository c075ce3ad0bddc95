// Routing of the device calls to the installed backend, the thread's last
// error and the overlapped bookkeeping shared by every backend.
#include "platform/device.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/device_backend.h"

namespace platform {

namespace {

thread_local uint32_t threadLastError = 0;
std::atomic<DeviceBackend*> installedBackend{nullptr};

DeviceBackend& backend()
{
    DeviceBackend* installed = installedBackend.load(std::memory_order_acquire);
    return installed ? *installed : nativeDeviceBackend();
}

} // namespace

std::string guidToString(const Guid& guid)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.data1,
                  guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3],
                  guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

uint32_t lastError() { return threadLastError; }
void setLastError(uint32_t error) { threadLastError = error; }

void installDeviceBackend(DeviceBackend* newBackend)
{
    installedBackend.store(newBackend, std::memory_order_release);
}

std::vector<std::string> findDeviceInterfaces(const Guid& interfaceClass, uint32_t maxMembers,
                                              uint32_t maxDetailBytes)
{
    return backend().findDeviceInterfaces(interfaceClass, maxMembers, maxDetailBytes);
}

DeviceHandle openDevice(const std::string& path, bool overlapped)
{
    uint32_t error = kErrorSuccess;
    DeviceHandle handle = backend().openDevice(path, overlapped, error);
    if (!handle)
        setLastError(error ? error : kErrorFileNotFound);
    return handle;
}

void closeDevice(DeviceHandle handle)
{
    if (handle)
        handle->backend->closeDevice(handle);
}

Overlapped::Overlapped() : state_(std::make_unique<State>()) {}

Overlapped::~Overlapped()
{
    if (state_->backend)
        state_->backend->releaseOverlapped(*state_);
    // A completion running on another thread records its result under the
    // state's lock; taking the lock once makes sure that is over before the
    // state goes. (Its notification after the lock uses the shared signal.)
    std::lock_guard lock(state_->mutex);
}

bool Overlapped::waitEvent(uint32_t timeoutMs)
{
    DeviceBackend& owner = state_->backend ? *state_->backend : backend();
    return owner.waitOverlapped(*state_, timeoutMs);
}

bool DeviceBackend::waitOverlapped(Overlapped::State& operation, uint32_t timeoutMs)
{
    std::unique_lock lock(operation.mutex);
    auto signaled = [&] { return operation.signaled; };
    if (timeoutMs == kInfinite)
        operation.done.wait(lock, signaled);
    else if (!operation.done.wait_for(lock, std::chrono::milliseconds(waitTime(timeoutMs)), signaled))
        return false;
    operation.signaled = false;
    return true;
}

bool DeviceBackend::overlappedResult(DeviceHandle, Overlapped::State& operation, uint32_t* transferred, bool wait,
                                     uint32_t& error)
{
    std::unique_lock lock(operation.mutex);
    if (operation.pending) {
        if (!wait) {
            error = kErrorIoIncomplete;
            return false;
        }
        operation.done.wait(lock, [&] { return !operation.pending; });
    }
    if (transferred)
        *transferred = operation.bytes;
    error = operation.error;
    return operation.ok;
}

void DeviceBackend::releaseOverlapped(Overlapped::State& operation)
{
    std::shared_ptr<PendingCanceller> canceller;
    {
        std::lock_guard lock(operation.mutex);
        if (operation.pending)
            canceller = operation.canceller;
    }
    // Outside the state's lock: a backend completes operations while holding
    // its own lock and then takes this one.
    if (canceller)
        canceller->cancel(&operation);
}

void beginOverlapped(Overlapped::State& operation, std::shared_ptr<PendingCanceller> canceller)
{
    std::lock_guard lock(operation.mutex);
    operation.signaled = false;
    operation.pending = true;
    operation.ok = false;
    operation.bytes = 0;
    operation.error = kErrorIoIncomplete;
    operation.canceller = std::move(canceller);
}

void completeOverlapped(Overlapped::State& operation, bool ok, uint32_t bytes, uint32_t error)
{
    // The result is recorded under the lock and the waiters are notified
    // after it, so that a waiter woken on this processor does not run only to
    // find the lock still held. A waiter may destroy the operation as soon as
    // it sees it completed: the notification holds its own reference to the
    // signal, and touches nothing else.
    const std::shared_ptr<Overlapped::State::Signal> signal = operation.signal;
    {
        std::lock_guard lock(operation.mutex);
        operation.pending = false;
        operation.ok = ok;
        operation.bytes = ok ? bytes : 0;
        operation.error = ok ? kErrorSuccess : error;
        operation.canceller.reset();
        operation.signaled = true;
    }
    signal->done.notify_all();
}

bool ioControl(DeviceHandle handle, uint32_t code, void* in, uint32_t inLength, void* out, uint32_t outLength,
               uint32_t* returned, Overlapped* overlapped)
{
    if (!handle) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    uint32_t error = kErrorSuccess;
    uint32_t count = 0;
    if (overlapped) {
        // An Overlapped may be reused for many operations; its system state
        // belongs to the backend of the last one.
        Overlapped::State& state = overlapped->state();
        if (state.backend && state.backend != handle->backend)
            state.backend->releaseOverlapped(state);
        state.backend = handle->backend;
    }
    const bool ok = handle->backend->ioControl(handle, code, in, inLength, out, outLength, &count,
                                               overlapped ? &overlapped->state() : nullptr, error);
    if (returned)
        *returned = ok ? count : 0;
    setLastError(ok ? kErrorSuccess : error);
    return ok;
}

bool getOverlappedResult(DeviceHandle handle, Overlapped& overlapped, uint32_t* transferred, bool wait)
{
    if (!handle) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    uint32_t error = kErrorSuccess;
    uint32_t count = 0;
    const bool ok = handle->backend->overlappedResult(handle, overlapped.state(), &count, wait, error);
    if (transferred && (ok || error != kErrorIoIncomplete))
        *transferred = ok ? count : 0;
    setLastError(ok ? kErrorSuccess : error);
    return ok;
}

std::unique_ptr<DeviceChangeSubscription> subscribeDeviceChanges(const Guid& interfaceClass,
                                                                 DeviceChangeCallback callback)
{
    return backend().subscribeDeviceChanges(interfaceClass, std::move(callback));
}

std::unique_ptr<DeviceChangeSubscription> DeviceBackend::notifyWindow(const Guid& interfaceClass, HWND window)
{
    // The callback only delivers to a window handle: a window destroyed
    // meanwhile makes the delivery fail, nothing more.
    return subscribeDeviceChanges(interfaceClass, [window, interfaceClass](bool arrived, const std::string& path) {
        deliverDeviceChange(window, arrived, interfaceClass, path);
    });
}

std::unique_ptr<DeviceChangeSubscription> notifyWindowOfDeviceChanges(const Guid& interfaceClass, HWND window)
{
    if (!window)
        return nullptr;
    return backend().notifyWindow(interfaceClass, window);
}

} // namespace platform
