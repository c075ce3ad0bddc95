// Windows only: the simulated camera behind the system-call table of the
// driver backend (platform/device_win32.h). SetupAPI enumeration, CreateFileA,
// DeviceIoControl, GetOverlappedResult, CancelIoEx and the device
// notifications are answered here as the system does, from the simulator's
// devices, while the backend above runs unchanged with real Win32 events and
// OVERLAPPED records: a pending request leaves STATUS_PENDING in the
// OVERLAPPED, and its completion writes the status and byte count there and
// sets the OVERLAPPED's event, from another thread, as the I/O manager does.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <dbt.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_backend.h"
#include "platform/device_win32.h"
#include "sim/Simulator.h"

namespace usbtest {

// The Win32 device calls answered from the simulator, one instance at a time. The constructor
// points the backend's system-call table at the static callbacks below, which reach the instance
// through current(). Each handle they return is the address of an object owned by one of the maps,
// and mutex_ guards every map. An overlapped request the simulator leaves pending gets a watcher
// thread that writes the OVERLAPPED once the simulator or cancel() ends the request;
// getOverlappedResult, forget or the destructor joins that thread.
class SimulatedDriverCalls {
public:
    // Values written to OVERLAPPED::Internal: getOverlappedResult treats kStatusPending as still
    // running, 0 as success and any other value as failure.
    static constexpr ULONG_PTR kStatusPending = 0x103;
    static constexpr ULONG_PTR kStatusCancelled = 0xC0000120;
    static constexpr ULONG_PTR kStatusUnsuccessful = 0xC0000001;

    // What the backend asked of the system, for the tests to check.
    struct Counts {
        // classDevs counts every call, including rejected ones, while destroyedLists counts only
        // successful frees, so a rejected getClassDevs leaves the pair unequal.
        std::atomic<int> classDevs{0};
        std::atomic<int> destroyedLists{0};
        std::atomic<int> detailQueries{0};
        std::atomic<int> opens{0};
        std::atomic<int> closes{0};
        std::atomic<int> pendingStarts{0};
        std::atomic<int> cancels{0};
        std::atomic<int> registrations{0};
        std::atomic<int> unregistrations{0};
    };

    // Installs the table and makes the system's own backend answer the
    // device calls again (the simulator stays behind the table).
    SimulatedDriverCalls() : simulator_(sim::Simulator::instance())
    {
        // Set before the table is installed, so a callback never finds current() null while this
        // instance is alive.
        current() = this;
        platform::installDeviceBackend(nullptr);
        platform::win32::installDeviceSystemCalls(&table_);
    }

    // Restores the simulator backend, then ends every watcher. The threads are moved out under
    // mutex_ but joined outside it, because each watcher locks mutex_ to publish its result and
    // would block forever if the join held that lock.
    ~SimulatedDriverCalls()
    {
        platform::win32::installDeviceSystemCalls(nullptr);
        platform::installDeviceBackend(&simulator_);
        std::vector<std::thread> watchers;
        {
            std::lock_guard lock(mutex_);
            for (auto& [overlapped, pending] : pending_)
                if (pending->watcher.joinable())
                    watchers.push_back(std::move(pending->watcher));
        }
        // Every request still pending is cancelled, so the watchers end.
        for (auto& [file, info] : files_)
            cancel(file, nullptr);
        // Each join returns once cancel() has cleared the request's pending flag and the watcher
        // has published.
        for (std::thread& watcher : watchers)
            watcher.join();
        // Cleared last, after the joins, because the watchers still reach this instance through
        // their captured reference.
        current() = nullptr;
    }

    SimulatedDriverCalls(const SimulatedDriverCalls&) = delete;
    SimulatedDriverCalls& operator=(const SimulatedDriverCalls&) = delete;

    Counts counts;
    // The last filter and flags given to RegisterDeviceNotificationA.
    DEV_BROADCAST_DEVICEINTERFACE_A lastFilter{};
    // Keeps its initial value until registerNotification records the flags of a call.
    DWORD lastFlags = 0xFFFFFFFF;

private:
    // The simulator's device behind one handle. `overlapped` records FILE_FLAG_OVERLAPPED and
    // chooses the synchronous or the pending path in deviceIoControl.
    struct File {
        platform::DeviceHandle device = nullptr;
        bool overlapped = false;
    };

    // One request the simulator left pending, with the OVERLAPPED the caller
    // gave; `operation` is the simulator's side of it.
    struct Pending {
        platform::Overlapped operation;
        LPOVERLAPPED overlapped = nullptr;
        HANDLE file = nullptr;
        std::thread watcher;
        // Set under mutex_ by watch() right after the OVERLAPPED is written. getOverlappedResult
        // takes the stored error only from published entries, and cancel() skips them.
        bool published = false;
        // The Win32 error getOverlappedResult hands back: ERROR_SUCCESS on success, otherwise the
        // simulator's error or ERROR_OPERATION_ABORTED.
        uint32_t error = 0;
    };

    // Holds the simulator subscription; the subscription is released when the record is dropped.
    struct Registration {
        std::unique_ptr<platform::DeviceChangeSubscription> subscription;
    };

    // The WINAPI callbacks are static and get no context, so this function-local static is how
    // they find the live instance.
    static SimulatedDriverCalls*& current()
    {
        static SimulatedDriverCalls* driver = nullptr;
        return driver;
    }

    // Writes the result in the order a reader needs: error and byte count first, then a release
    // fence, then the atomic status store that getOverlappedResult loads, and only then the event.
    // A caller that sees a non-pending status therefore also sees the byte count. Example: a
    // failure with ERROR_OPERATION_ABORTED leaves InternalHigh 0 and Internal kStatusCancelled;
    // any other failure leaves kStatusUnsuccessful.
    static void publish(Pending& pending, bool ok, uint32_t bytes, uint32_t error)
    {
        pending.error = ok ? ERROR_SUCCESS : error;
        pending.overlapped->InternalHigh = ok ? bytes : 0;
        const ULONG_PTR status = ok ? 0 : error == ERROR_OPERATION_ABORTED ? kStatusCancelled : kStatusUnsuccessful;
        std::atomic_thread_fence(std::memory_order_release);
        reinterpret_cast<std::atomic<ULONG_PTR>&>(pending.overlapped->Internal).store(status);
        if (pending.overlapped->hEvent)
            ::SetEvent(pending.overlapped->hEvent);
    }

    // Waits for the simulator to complete (or the cancel below to end) the
    // request, then completes the OVERLAPPED.
    void watch(Pending* pending)
    {
        // The simulator, or cancel(), clears state.pending and signals state.done. If that
        // happened before this thread started, the predicate is already true and the wait returns
        // at once.
        platform::Overlapped::State& state = pending->operation.state();
        bool ok;
        uint32_t bytes, error;
        {
            std::unique_lock lock(state.mutex);
            state.done.wait(lock, [&] { return !state.pending; });
            ok = state.ok;
            bytes = state.bytes;
            error = state.error;
        }
        // state.mutex is released before mutex_ is taken, so this thread never holds both locks.
        // Publishing under mutex_ makes the status and `published` change together for
        // getOverlappedResult, forget and cancel().
        std::lock_guard lock(mutex_);
        publish(*pending, ok, bytes, error);
        pending->published = true;
    }

    // Accepts only present device interfaces. The path list is copied once into a heap vector
    // whose address becomes the HDEVINFO, so later plugging does not change an open set.
    static HDEVINFO WINAPI getClassDevs(const GUID* guid, PCSTR, HWND, DWORD flags)
    {
        SimulatedDriverCalls& d = *current();
        ++d.counts.classDevs;
        if (!guid || flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        platform::Guid wanted;
        std::memcpy(&wanted, guid, sizeof wanted);
        auto list = std::make_unique<std::vector<std::string>>(d.simulator_.findDeviceInterfaces(wanted, 1024, 4096));
        std::lock_guard lock(d.mutex_);
        HDEVINFO set = list.get();
        d.lists_[set] = std::move(list);
        return set;
    }

    // The member index is stored in Reserved so that interfaceDetail can find the path again.
    // Asking for a member past the end gives ERROR_NO_MORE_ITEMS, which ends an enumeration loop.
    static BOOL WINAPI enumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID* guid, DWORD member,
                                      PSP_DEVICE_INTERFACE_DATA data)
    {
        SimulatedDriverCalls& d = *current();
        std::lock_guard lock(d.mutex_);
        const auto it = d.lists_.find(set);
        if (it == d.lists_.end() || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (member >= it->second->size()) {
            ::SetLastError(ERROR_NO_MORE_ITEMS);
            return FALSE;
        }
        data->InterfaceClassGuid = *guid;
        data->Flags = SPINT_ACTIVE;
        data->Reserved = member;
        return TRUE;
    }

    // Supports the two-call pattern: a call with no buffer, or one that is too small, reports the
    // needed size and fails with ERROR_INSUFFICIENT_BUFFER. Every call is counted, so one size
    // query plus one fetch counts 2.
    static BOOL WINAPI interfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                       PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD required,
                                       PSP_DEVINFO_DATA)
    {
        SimulatedDriverCalls& d = *current();
        ++d.counts.detailQueries;
        std::lock_guard lock(d.mutex_);
        const auto it = d.lists_.find(set);
        if (it == d.lists_.end() || !data || data->Reserved >= it->second->size()) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const std::string& path = (*it->second)[data->Reserved];
        // The offset of DevicePath plus the path and its terminator; for example a 50-character
        // path needs the offset plus 51 bytes.
        const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
        if (required)
            *required = needed;
        if (!detail || size < needed) {
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // cbSize is checked only after the size, so an undersized buffer reports the size whatever
        // its cbSize holds.
        if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            ::SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
        return TRUE;
    }

    // Erasing the entry frees the path vector, so a second destroy of the same set fails with
    // ERROR_INVALID_HANDLE.
    static BOOL WINAPI destroyList(HDEVINFO set)
    {
        SimulatedDriverCalls& d = *current();
        std::lock_guard lock(d.mutex_);
        if (!d.lists_.erase(set)) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        ++d.counts.destroyedLists;
        return TRUE;
    }

    static HANDLE WINAPI createFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                                    DWORD flags, HANDLE)
    {
        SimulatedDriverCalls& d = *current();
        // Only this access, share mode and disposition are accepted; any other combination fails
        // before the simulator is asked.
        if (access != GENERIC_WRITE || share != FILE_SHARE_WRITE || disposition != OPEN_EXISTING) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        const bool overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
        uint32_t error = 0;
        // A simulator failure passes its own error code through SetLastError, and nothing is
        // counted.
        platform::DeviceHandle device = d.simulator_.openDevice(path, overlapped, error);
        if (!device) {
            ::SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        ++d.counts.opens;
        auto file = std::make_unique<File>(File{device, overlapped});
        HANDLE handle = file.get();
        std::lock_guard lock(d.mutex_);
        d.files_[handle] = std::move(file);
        return handle;
    }

    static BOOL WINAPI closeHandle(HANDLE handle)
    {
        SimulatedDriverCalls& d = *current();
        std::unique_ptr<File> file;
        {
            std::lock_guard lock(d.mutex_);
            const auto it = d.files_.find(handle);
            if (it == d.files_.end()) {
                ::SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            // The entry leaves the map under the lock, and the simulator's device is closed after
            // the lock is released.
            file = std::move(it->second);
            d.files_.erase(it);
        }
        d.simulator_.closeDevice(file->device);
        ++d.counts.closes;
        return TRUE;
    }

    static BOOL WINAPI deviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inLength, LPVOID out,
                                       DWORD outLength, LPDWORD returned, LPOVERLAPPED overlapped)
    {
        SimulatedDriverCalls& d = *current();
        File* file = d.file(handle);
        if (!file) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        uint32_t count = 0;
        uint32_t error = 0;
        // The synchronous path also serves an overlapped handle called with no OVERLAPPED. The
        // simulator gets no state, so it finishes the request before returning.
        if (!file->overlapped || !overlapped) {
            // A handle without FILE_FLAG_OVERLAPPED completes the request
            // before returning; the OVERLAPPED, if any, is only informed.
            const bool ok = d.simulator_.ioControl(file->device, code, in, inLength, out, outLength, &count, nullptr,
                                                   error);
            if (returned)
                *returned = ok ? count : 0;
            if (overlapped) {
                overlapped->InternalHigh = ok ? count : 0;
                overlapped->Internal = ok ? 0 : kStatusUnsuccessful;
                if (overlapped->hEvent)
                    ::SetEvent(overlapped->hEvent);
            }
            ::SetLastError(ok ? ERROR_SUCCESS : error);
            return ok;
        }
        // Drops any finished entry for a reused OVERLAPPED first. Replacing it in the map would
        // destroy a joinable std::thread, which calls std::terminate.
        d.forget(overlapped);
        auto pending = std::make_unique<Pending>();
        pending->overlapped = overlapped;
        pending->file = handle;
        // Marked pending and the event reset before the simulator starts, so a completion on
        // another thread cannot be overwritten afterwards.
        overlapped->Internal = kStatusPending;
        overlapped->InternalHigh = 0;
        if (overlapped->hEvent)
            ::ResetEvent(overlapped->hEvent);
        const bool ok = d.simulator_.ioControl(file->device, code, in, inLength, out, outLength, &count,
                                               &pending->operation.state(), error);
        // Finished at once, or failed without pending: no watcher and no pending_ entry.
        // getOverlappedResult then decides the result from Internal alone, so an immediate failure
        // reads back as ERROR_GEN_FAILURE, not the original error.
        if (ok || error != ERROR_IO_PENDING) {
            publish(*pending, ok, count, error);
            if (returned)
                *returned = ok ? count : 0;
            ::SetLastError(ok ? ERROR_SUCCESS : error);
            return ok;
        }
        ++d.counts.pendingStarts;
        Pending* raw = pending.get();
        {
            // The thread starts while mutex_ is held, so its publish cannot run before the entry
            // is in pending_. `raw` stays valid because pending_ owns the Pending until its
            // watcher is joined.
            std::lock_guard lock(d.mutex_);
            d.pending_[overlapped] = std::move(pending);
            raw->watcher = std::thread([&d, raw] { d.watch(raw); });
        }
        ::SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }

    // Reports a request's result. A still-pending request fails with ERROR_IO_INCOMPLETE unless
    // `wait` is set; then it waits on the OVERLAPPED's event and re-checks the status after each
    // wake.
    static BOOL WINAPI getOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait)
    {
        SimulatedDriverCalls& d = *current();
        if (!d.file(handle) || !overlapped) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        auto status = [overlapped] {
            return reinterpret_cast<std::atomic<ULONG_PTR>&>(overlapped->Internal).load();
        };
        if (status() == kStatusPending) {
            if (!wait) {
                ::SetLastError(ERROR_IO_INCOMPLETE);
                return FALSE;
            }
            // As the system does: the wait is on the OVERLAPPED's event.
            while (status() == kStatusPending)
                ::WaitForSingleObject(overlapped->hEvent, INFINITE);
        }
        uint32_t error = status() == 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
        std::unique_ptr<Pending> finished;
        {
            std::lock_guard lock(d.mutex_);
            const auto it = d.pending_.find(overlapped);
            // The stored error is taken once: the published entry is removed and its watcher
            // joined, so a later call for the same OVERLAPPED falls back to the status alone.
            if (it != d.pending_.end() && it->second->published) {
                error = it->second->error;
                finished = std::move(it->second);
                d.pending_.erase(it);
            }
        }
        if (finished && finished->watcher.joinable())
            finished->watcher.join();
        if (error != ERROR_SUCCESS) {
            ::SetLastError(error);
            return FALSE;
        }
        if (transferred)
            *transferred = static_cast<DWORD>(overlapped->InternalHigh);
        return TRUE;
    }

    // Every call is counted, including those on an unknown handle. ERROR_NOT_FOUND means no
    // unpublished request matched.
    static BOOL WINAPI cancelIoEx(HANDLE handle, LPOVERLAPPED overlapped)
    {
        SimulatedDriverCalls& d = *current();
        ++d.counts.cancels;
        if (!d.file(handle)) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!d.cancel(handle, overlapped)) {
            ::SetLastError(ERROR_NOT_FOUND);
            return FALSE;
        }
        return TRUE;
    }

    static HDEVNOTIFY WINAPI registerNotification(HANDLE recipient, LPVOID filter, DWORD flags)
    {
        SimulatedDriverCalls& d = *current();
        auto* record = static_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(filter);
        // The flags and filter are recorded before validation, so the tests also see what a
        // rejected call passed.
        d.lastFlags = flags;
        if (record)
            d.lastFilter = *record;
        if (!recipient || !record || record->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
            flags != DEVICE_NOTIFY_WINDOW_HANDLE) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        platform::Guid guid;
        std::memcpy(&guid, &record->dbcc_classguid, sizeof guid);
        const HWND window = static_cast<HWND>(recipient);
        auto registration = std::make_unique<Registration>();
        // The system sends the message with its broadcast record.
        registration->subscription =
            d.simulator_.subscribeDeviceChanges(guid, [window, guid](bool arrived, const std::string& path) {
                platform::deliverDeviceChange(window, arrived, guid, path);
            });
        ++d.counts.registrations;
        HDEVNOTIFY handle = registration.get();
        std::lock_guard lock(d.mutex_);
        d.registrations_[handle] = std::move(registration);
        return handle;
    }

    static BOOL WINAPI unregisterNotification(HDEVNOTIFY handle)
    {
        SimulatedDriverCalls& d = *current();
        // Moved out under the lock, so the record and its subscription are destroyed on return,
        // after mutex_ is released.
        std::unique_ptr<Registration> registration;
        {
            std::lock_guard lock(d.mutex_);
            const auto it = d.registrations_.find(handle);
            if (it == d.registrations_.end()) {
                ::SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            registration = std::move(it->second);
            d.registrations_.erase(it);
        }
        ++d.counts.unregistrations;
        return TRUE;
    }

    // An OVERLAPPED used again: its earlier request has completed, and its
    // result was never asked for.
    void forget(LPOVERLAPPED overlapped)
    {
        std::unique_ptr<Pending> earlier;
        {
            std::lock_guard lock(mutex_);
            const auto it = pending_.find(overlapped);
            if (it == pending_.end())
                return;
            earlier = std::move(it->second);
            pending_.erase(it);
        }
        if (earlier->watcher.joinable())
            earlier->watcher.join();
    }

    // The pointer is used after the lock is dropped; it stays valid only while the handle remains
    // in files_.
    File* file(HANDLE handle)
    {
        std::lock_guard lock(mutex_);
        const auto it = files_.find(handle);
        return it == files_.end() ? nullptr : it->second.get();
    }

    // Cancels the pending requests of the file (all, or the one of
    // `overlapped`): the simulator lets go of them, and whatever it did not
    // complete completes as aborted.
    bool cancel(HANDLE handle, LPOVERLAPPED overlapped)
    {
        // Targets are collected under mutex_ and cancelled outside it, so the watchers woken here
        // can take mutex_ to publish.
        std::vector<Pending*> targets;
        {
            std::lock_guard lock(mutex_);
            for (auto& [key, pending] : pending_)
                if (pending->file == handle && (!overlapped || key == overlapped) && !pending->published)
                    targets.push_back(pending.get());
        }
        for (Pending* pending : targets) {
            platform::Overlapped::State& state = pending->operation.state();
            std::shared_ptr<platform::PendingCanceller> canceller;
            {
                std::lock_guard lock(state.mutex);
                canceller = state.canceller;
            }
            // The simulator's canceller is copied under state.mutex but called with no lock held.
            if (canceller)
                canceller->cancel(&state);
            std::lock_guard lock(state.mutex);
            // If the simulator did not finish the request, it is marked aborted here, and the
            // woken watcher publishes kStatusCancelled with ERROR_OPERATION_ABORTED.
            if (state.pending) {
                state.pending = false;
                state.ok = false;
                state.error = ERROR_OPERATION_ABORTED;
                state.canceller.reset();
                state.done.notify_all();
            }
        }
        return !targets.empty();
    }

    sim::Simulator& simulator_;
    std::mutex mutex_;
    std::map<HDEVINFO, std::unique_ptr<std::vector<std::string>>> lists_;
    std::map<HANDLE, std::unique_ptr<File>> files_;
    std::map<LPOVERLAPPED, std::unique_ptr<Pending>> pending_;
    std::map<HDEVNOTIFY, std::unique_ptr<Registration>> registrations_;
    // Aggregate initialization is positional, so this order must follow the member order of
    // DeviceSystemCalls.
    const platform::win32::DeviceSystemCalls table_{
        getClassDevs, enumInterfaces, interfaceDetail, destroyList, createFile, closeHandle,
        deviceIoControl, getOverlappedResult, cancelIoEx, registerNotification, unregisterNotification,
    };
};

} // namespace usbtest

#endif // _WIN32
