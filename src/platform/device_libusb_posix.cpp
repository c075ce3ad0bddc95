// Linux: the cameras through libusb-1.0 (libusb_table.h), answering the FX3
// driver's I/O control requests so that the layers above run unchanged.
//
// Paths have the USB interface form the enumeration parses,
// \\?\usb#vid_04b4&pid_31e0#<bus>-<port>.<port>#{guid}: the bus and port
// chain keep a camera's path (and so its device index) while it stays on its
// port. Every handle opened on one camera shares one libusb handle, because
// the interface can be claimed once per device; it is released with the last
// handle.
//
// Bulk requests are asynchronous: each is split into transfers of at most
// TransferShape::bytes, up to TransferShape::count of them in flight, straight
// into the caller's buffer, and completed through completeOverlapped from the
// thread that handles libusb's events. Aborting a pipe cancels every transfer
// on the endpoint and waits for their callbacks.
#include "platform/libusb_table.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_backend.h"
#include "platform/messages.h"

namespace platform {

namespace libusb {

namespace {

// The vendor ID the camera check requires, and the one the hot-plug registration and the formed
// paths use.
constexpr uint16_t kVendorId = 0x04B4;

// The products the library drives.
constexpr uint16_t kCameraProducts[] = {
    0x3020, 0x3030, 0x3040, 0x3042, 0x3050, 0x3090, 0x30B0, 0x30C0, 0x30F0, 0x3100, 0x3110, 0x3120,
    0x3130, 0x3140, 0x3150, 0x3170, 0x3180, 0x3190, 0x31A0, 0x31B0, 0x31B4, 0x31C0, 0x31C4, 0x31D0,
    0x31E0, 0x31F0, 0x3200, 0x3210, 0x3220, 0x3260, 0x3270, 0x3280, 0x3290, 0x32A0, 0x32B0, 0x32C0,
    0x32D0, 0x32E0, 0x32F0, 0x3300, 0x3310, 0x3320, 0x3340, 0x3360, 0x3370, 0x3380,
};

// Guards installedTable and tableChosen; session() and useTable take it only while already holding
// the backend's mutex_, so the lock order is always mutex_ then tableMutex.
std::mutex tableMutex;
const LibusbCalls* installedTable = nullptr;
bool tableChosen = false; // false: the system's library, loaded on first use

} // namespace

// True only for the one vendor ID with a product ID listed in kCameraProducts; cameraPath uses it
// to drop every other USB device from enumeration, opening and hot-plug.
bool isCameraProduct(uint16_t vendorId, uint16_t productId)
{
    return vendorId == kVendorId &&
           std::find(std::begin(kCameraProducts), std::end(kCameraProducts), productId) != std::end(kCameraProducts);
}

// Parses "count[,bytes]" into shape and writes shape only when the whole text is valid, so a
// failed parse leaves the caller's defaults in place.
bool parseTransferShape(const char* text, TransferShape& shape)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // Count is decimal. For "8,65536" count is 8 and bytes 65536; for "4" only the count changes
    // and shape.bytes is kept.
    const unsigned long count = std::strtoul(text, &end, 10);
    if (end == text || count < 1 || count > 64)
        return false;
    TransferShape parsed{static_cast<uint32_t>(count), shape.bytes};
    if (*end == ',') {
        const char* start = end + 1;
        // Base 0, so bytes may also be written in hex or octal, such as "4,0x10000".
        const unsigned long bytes = std::strtoul(start, &end, 0);
        // Bytes must be a multiple of 1024 from 1024 to 524288: "4,1000" and "4,1048576" are both
        // rejected.
        if (end == start || bytes < 1024 || bytes > 0x80000 || bytes % 1024 != 0)
            return false;
        parsed.bytes = static_cast<uint32_t>(bytes);
    }
    // Trailing text after either number, as in "4x" or "4,2048k", rejects the whole value.
    if (*end != '\0')
        return false;
    shape = parsed;
    return true;
}

// Opens the shared library and binds each entry point into a new table that lives for the rest of
// the process; null when the library does not load or a required entry is missing.
const LibusbCalls* loadLibusb(const char* fileName)
{
    void* module = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return nullptr;
    auto* calls = new LibusbCalls{};
    bool complete = true;
    // Casts the dlsym result to the exact pointer type of the table entry it fills; a missing
    // optional entry stays null without failing the load.
    auto bind = [&](auto& entry, const char* name, bool required) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(module, name));
        if (!entry && required)
            complete = false;
    };
    bind(calls->init, "libusb_init", true);
    bind(calls->exit, "libusb_exit", true);
    bind(calls->getDeviceList, "libusb_get_device_list", true);
    bind(calls->freeDeviceList, "libusb_free_device_list", true);
    bind(calls->refDevice, "libusb_ref_device", true);
    bind(calls->unrefDevice, "libusb_unref_device", true);
    bind(calls->getDeviceDescriptor, "libusb_get_device_descriptor", true);
    bind(calls->getBusNumber, "libusb_get_bus_number", true);
    bind(calls->getPortNumbers, "libusb_get_port_numbers", true);
    bind(calls->getDeviceSpeed, "libusb_get_device_speed", true);
    bind(calls->open, "libusb_open", true);
    bind(calls->close, "libusb_close", true);
    bind(calls->getDevice, "libusb_get_device", true);
    bind(calls->kernelDriverActive, "libusb_kernel_driver_active", true);
    bind(calls->detachKernelDriver, "libusb_detach_kernel_driver", true);
    bind(calls->claimInterface, "libusb_claim_interface", true);
    bind(calls->releaseInterface, "libusb_release_interface", true);
    bind(calls->controlTransfer, "libusb_control_transfer", true);
    bind(calls->clearHalt, "libusb_clear_halt", true);
    bind(calls->resetDevice, "libusb_reset_device", true);
    bind(calls->allocTransfer, "libusb_alloc_transfer", true);
    bind(calls->freeTransfer, "libusb_free_transfer", true);
    bind(calls->submitTransfer, "libusb_submit_transfer", true);
    bind(calls->cancelTransfer, "libusb_cancel_transfer", true);
    bind(calls->handleEventsTimeoutCompleted, "libusb_handle_events_timeout_completed", true);
    // Optional: when it is absent, runEvents still ends within one event slice of the stopping
    // flag being set.
    bind(calls->interruptEventHandler, "libusb_interrupt_event_handler", false);
    bind(calls->hasCapability, "libusb_has_capability", true);
    bind(calls->hotplugRegisterCallback, "libusb_hotplug_register_callback", false);
    bind(calls->hotplugDeregisterCallback, "libusb_hotplug_deregister_callback", false);
    // The hot-plug entries are used as a pair: if either is missing both are cleared, and
    // subscribers fall back to polling.
    if (!calls->hotplugRegisterCallback || !calls->hotplugDeregisterCallback)
        calls->hotplugRegisterCallback = nullptr, calls->hotplugDeregisterCallback = nullptr;
    if (!complete) {
        delete calls;
        return nullptr; // the module stays loaded: unloading a library that may have started threads is not safe
    }
    return calls;
}

} // namespace libusb

namespace {

using namespace libusb;

// System error codes this backend reports in addition to those declared in device.h.
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorNotEnoughMemory = 8;

// The I/O control codes ioControl answers; any other code fails with kErrorInvalidFunction.
constexpr uint32_t kIoctlControlTransfer = 0x00220020;
constexpr uint32_t kIoctlBufferedTransfer = 0x00220024;
constexpr uint32_t kIoctlResetPipe = 0x0022002C;
constexpr uint32_t kIoctlResetParentPort = 0x00220030;
constexpr uint32_t kIoctlAbortPipe = 0x00220044;
constexpr uint32_t kIoctlDirectTransfer = 0x0022004B;
constexpr uint32_t kIoctlGetDeviceSpeed = 0x0022004C;

// The request header the driver's requests start with.
constexpr uint32_t kHeaderSize = 38;
// Byte offsets of the fields read from and written to the request header; multi-byte fields are
// little-endian (le16, le32, putLe32).
constexpr size_t kHeaderRequestType = 0;
constexpr size_t kHeaderRequest = 1;
constexpr size_t kHeaderValue = 2;
constexpr size_t kHeaderIndex = 4;
constexpr size_t kHeaderTimeout = 8;
constexpr size_t kHeaderEndpoint = 13;
constexpr size_t kHeaderDriverStatus = 14;
constexpr size_t kHeaderUsbStatus = 18;
constexpr size_t kHeaderBufferLength = 34;

// Status words of a failed request, as the FX3 driver writes them.
constexpr uint32_t kDriverStatusFailed = 0xC0000001;
// USB status words written next to kDriverStatusFailed; systemError and transferError choose among
// them.
constexpr uint32_t kUsbStatusStall = 0xC0000004;
constexpr uint32_t kUsbStatusTimeout = 0xC0006000;
constexpr uint32_t kUsbStatusDeviceGone = 0xC0007000;
constexpr uint32_t kUsbStatusCanceled = 0xC0010000;
constexpr uint32_t kUsbStatusError = 0xC0000011;

// Speed codes of the driver's speed query.
constexpr int32_t kDriverSpeedUnknown = 0;
// Values written by the speed query; a speed above super speed also reports kDriverSpeedSuper,
// because the test is speed >= kSpeedSuper.
constexpr int32_t kDriverSpeedLowFull = 1;
constexpr int32_t kDriverSpeedHigh = 2;
constexpr int32_t kDriverSpeedSuper = 4;

// The only interface claimed, detached from a kernel driver and released.
constexpr int kInterface = 0;
// Transfer records kept per device for reuse; records beyond this are freed when a request
// settles.
constexpr size_t kPoolLimit = 128;
// Used when the header's timeout field is 0.
constexpr unsigned kDefaultControlTimeoutMs = 5000;
// How often the poller re-lists cameras when libusb gives no hot-plug callbacks.
constexpr uint32_t kPollIntervalMs = 1000;
// 200 ms: the longest an event-handling call runs, and so roughly how late the event thread
// notices the stopping flag when it cannot be interrupted.
constexpr long kEventSliceUs = 200000;

// The interface class the FX3 driver's devices are listed under; the only
// one this backend answers.
constexpr Guid kCameraInterfaceClass = {
    0x328184C5, 0x93E6, 0x49B7, {0x94, 0xB8, 0x2A, 0xDA, 0x13, 0xAA, 0xBB, 0x39}};

// Reads two or four bytes as little-endian, whatever the host's byte order.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Writes v as four little-endian bytes.
void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes the two status words into a request header; a null header is ignored.
void setStatus(uint8_t* header, uint32_t driverStatus, uint32_t usbStatus)
{
    if (!header)
        return;
    putLe32(header + kHeaderDriverStatus, driverStatus);
    putLe32(header + kHeaderUsbStatus, usbStatus);
}

// A libusb error as the system error the core sees, with the USB status
// word that goes with it.
uint32_t systemError(int error, uint32_t* usbStatus = nullptr)
{
    // Defaults for any libusb error not listed: the generic USB status and kErrorGenFailure.
    uint32_t status = kUsbStatusError;
    uint32_t code = kErrorGenFailure;
    switch (error) {
    // A stall keeps kErrorGenFailure as the system error and reports the stall only through the
    // USB status word.
    case kErrorPipe:
        status = kUsbStatusStall;
        break;
    case kErrorTimeout:
        status = kUsbStatusTimeout;
        code = kErrorSemTimeout;
        break;
    case kErrorNoDevice:
        status = kUsbStatusDeviceGone;
        code = kErrorDeviceNotConnected;
        break;
    case kErrorInterrupted:
        status = kUsbStatusCanceled;
        code = kErrorOperationAborted;
        break;
    case kErrorNoMem:
        code = kErrorNotEnoughMemory;
        break;
    case kErrorInvalidParam:
        code = kErrorInvalidParameter;
        break;
    default:
        break;
    }
    if (usbStatus)
        *usbStatus = status;
    return code;
}

// Same mapping as systemError but for a transfer's completion status; every status it is given is
// a failure, so there is no success case.
uint32_t transferError(int status, uint32_t& usbStatus)
{
    switch (status) {
    case kTransferCancelled:
        usbStatus = kUsbStatusCanceled;
        return kErrorOperationAborted;
    case kTransferNoDevice:
        usbStatus = kUsbStatusDeviceGone;
        return kErrorDeviceNotConnected;
    case kTransferTimedOut:
        usbStatus = kUsbStatusTimeout;
        return kErrorSemTimeout;
    case kTransferStall:
        usbStatus = kUsbStatusStall;
        return kErrorGenFailure;
    default:
        usbStatus = kUsbStatusError;
        return kErrorGenFailure;
    }
}

// The transfer shape, read once when the backend is built: 4 transfers of 524288 bytes unless
// KYMLOR_USB_TRANSFERS holds a valid override.
TransferShape transferShapeFromEnvironment()
{
    TransferShape shape{4, 0x80000};
    const char* text = std::getenv("KYMLOR_USB_TRANSFERS");
    // An empty variable is ignored silently; an invalid one is reported to both the debug sink and
    // stderr, and the defaults stay.
    if (text && *text && !parseTransferShape(text, shape)) {
        const std::string message = std::string("kymlor: KYMLOR_USB_TRANSFERS: ignored \"") + text +
                                    "\" (count[,bytes]: count 1 to 64, bytes a multiple of 1024 up to 524288)\n";
        debugOutput(message.c_str());
        std::fputs(message.c_str(), stderr);
    }
    return shape;
}

class LibusbBackend;

// One libusb context over one table, with the thread that handles its events.
struct Session {
    const LibusbCalls* calls = nullptr;
    libusb_context* context = nullptr;
    // Runs runEvents until stopping is set; it is the thread on which transfer callbacks and
    // hot-plug callbacks run.
    std::thread events;
    std::atomic<bool> stopping{false};
    // Set once the libusb hot-plug callback is registered; endSession deregisters only then.
    bool hotplugRegistered = false;
    libusb_hotplug_callback_handle hotplug = 0;
    // Started only when hot-plug registration is unavailable or fails; runs pollLoop.
    std::thread poller;
    // pollWake on this lock lets endSession cut a poll interval short.
    std::mutex pollMutex;
    std::condition_variable pollWake;
};

struct UsbDevice;

// One bulk request of the core, moved by up to shape.count transfers.
struct Request {
    // A sequence number from lastRequestId_; abortEndpoint compares requests by it instead of by
    // pointer, since a settled request is deleted and a new one may get its address.
    uint64_t id = 0;
    UsbDevice* device = nullptr;
    uint8_t endpoint = 0;
    // Points into the caller's input buffer, so the caller sees the status words there after
    // completion.
    uint8_t* header = nullptr; // its status words are written at the end
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t extra = 0;        // added to the byte count (the buffered request's header)
    uint32_t submitted = 0;    // bytes handed to transfers
    uint32_t done = 0;         // bytes moved by completed transfers
    uint32_t shortAt = UINT32_MAX; // end of the data where a transfer came back short
    // Number of submitted transfers whose callbacks have not yet arrived; the request cannot
    // settle while it is above zero.
    int inFlight = 0;
    bool stopped = false;      // no more transfers: short, failed or cancelled
    // The libusb status that ends the request with a failure; kTransferCompleted while none has.
    int failure = kTransferCompleted;
    // The libusb error of a failed submission, reported when no transfer failed.
    int submitError = kSuccess;
    Overlapped::State* operation = nullptr;
    std::vector<libusb_transfer*> transfers; // in flight
    // Transfer records that are not in flight, reused by submitLocked before the device pool and
    // given to the pool when the request settles.
    std::vector<libusb_transfer*> spare;
};

// A camera opened by one or more handles.
struct UsbDevice {
    std::string path;
    const LibusbCalls* calls = nullptr;
    libusb_device_handle* handle = nullptr;
    // Number of open handles; the interface is released and the libusb handle closed when it drops
    // to zero.
    int users = 0;
    // Set when the device was unplugged or libusb reported it absent; a later openDevice of the
    // same path opens a new UsbDevice.
    bool gone = false;
    // Bulk requests not yet settled, owned by this list and deleted by settleLocked.
    std::list<Request*> requests;
    std::vector<libusb_transfer*> pool; // transfer records kept for the next requests
};

// One per openDevice; several may point at the same UsbDevice.
struct UsbHandle final : DeviceObject {
    UsbHandle(DeviceBackend* owner, UsbDevice* d) : DeviceObject(owner), device(d) {}
    UsbDevice* device;
};

// A single instance, shared by every request, that turns releaseOverlapped's cancellation into
// LibusbBackend::cancel.
class RequestCanceller final : public PendingCanceller {
public:
    explicit RequestCanceller(LibusbBackend& backend) : backend_(backend) {}
    void cancel(Overlapped::State* operation) override;

private:
    LibusbBackend& backend_;
};

class LibusbBackend final : public DeviceBackend {
public:
    LibusbBackend() : shape_(transferShapeFromEnvironment()), canceller_(std::make_shared<RequestCanceller>(*this)) {}

    // ---- table and session ----------------------------------------------

    void useTable(const LibusbCalls* calls, bool chosen)
    {
        // The old session is taken out under the lock and ended after it is released, because
        // endSession joins threads that may take mutex_.
        std::shared_ptr<Session> old;
        {
            std::lock_guard lock(mutex_);
            old = std::move(session_);
            // Lets the next session() build a session over the new table, even if an earlier
            // attempt failed.
            sessionTried_ = false;
            std::lock_guard tableLock(tableMutex);
            installedTable = calls;
            tableChosen = chosen;
        }
        if (old)
            endSession(*old);
    }

    // ---- DeviceBackend ----------------------------------------------------

    std::vector<std::string> findDeviceInterfaces(const Guid& interfaceClass, uint32_t maxMembers,
                                                  uint32_t maxDetailBytes) override
    {
        // Paths come from a sorted set, so the order is by path and stays the same while the same
        // cameras are attached to the same ports.
        std::vector<std::string> paths;
        // Any other interface class lists nothing.
        if (!(interfaceClass == kCameraInterfaceClass))
            return paths;
        std::shared_ptr<Session> s = session();
        if (!s)
            return paths;
        for (const std::string& path : cameraPaths(*s)) {
            // Example: a path of 60 characters needs maxDetailBytes of at least 65.
            if (paths.size() >= maxMembers)
                break;
            // The detail record holds a 4-byte size and the terminated path.
            if (path.size() + 1 + 4 <= maxDetailBytes)
                paths.push_back(path);
        }
        return paths;
    }

    // The overlapped flag is ignored: every handle accepts both synchronous and overlapped
    // requests.
    DeviceHandle openDevice(const std::string& path, bool, uint32_t& error) override
    {
        std::shared_ptr<Session> s = session();
        if (!s) {
            error = kErrorFileNotFound;
            return nullptr;
        }
        // Serialises an open with other opens and with a last close, so one camera is never opened
        // or released by two threads at once.
        std::lock_guard open(openMutex_);
        {
            std::lock_guard lock(mutex_);
            auto it = devices_.find(path);
            // A second handle to a device that is still present shares its libusb handle and
            // claimed interface, and only bumps users.
            if (it != devices_.end() && !it->second->gone) {
                ++it->second->users;
                return new UsbHandle(this, it->second.get());
            }
        }
        libusb_device_handle* handle = nullptr;
        const int result = openCamera(*s, path, handle);
        if (result != kSuccess) {
            // Maps the libusb failure to the system error the core sees: access and busy keep
            // their own codes, a missing device is kErrorFileNotFound, anything else
            // kErrorGenFailure.
            error = result == kErrorAccess ? kErrorAccessDenied
                    : result == kErrorBusy ? kErrorBusy
                    : result == kErrorNotFound || result == kErrorNoDevice ? kErrorFileNotFound
                                                                          : kErrorGenFailure;
            if (result == kErrorAccess) {
                const std::string text = "kymlor: no permission to open the camera " + path +
                                         "; install udev/70-kymlor.rules in /etc/udev/rules.d and join its group";
                debugOutput(text.c_str());
            } else if (result == kErrorBusy) {
                const std::string text = "kymlor: the camera " + path + " is in use by another program";
                debugOutput(text.c_str());
            }
            return nullptr;
        }
        // mutex_ is not held during openCamera, so the lookup is repeated: another thread may have
        // replaced the slot, though openMutex_ keeps it from opening the same camera meanwhile.
        std::lock_guard lock(mutex_);
        auto device = std::make_unique<UsbDevice>();
        device->path = path;
        device->calls = s->calls;
        device->handle = handle;
        device->users = 1;
        UsbDevice* raw = device.get();
        auto& slot = devices_[path];
        // Keeps a gone device alive in retired_ until its last handle closes, while the path's
        // slot gets the new one.
        if (slot)
            retired_.push_back(std::move(slot)); // a gone device whose handles are still open
        slot = std::move(device);
        return new UsbHandle(this, raw);
    }

    void closeDevice(DeviceHandle handle) override
    {
        auto* usb = static_cast<UsbHandle*>(handle);
        UsbDevice* device = usb->device;
        // The handle object goes at once; the UsbDevice it pointed to lives on while other handles
        // use it.
        delete usb;
        std::lock_guard open(openMutex_);
        std::unique_lock lock(mutex_);
        // Handles that remain keep the device open and its requests running.
        if (--device->users > 0)
            return;
        // The last handle: what is still in flight is cancelled and awaited,
        // so that libusb is done with the callers' buffers and their owners
        // find the operations ended.
        for (Request* request : device->requests)
            stopLocked(*request);
        // Waits on settled_ for every request to settle; transferDone runs on the event thread and
        // notifies as each completes.
        settled_.wait(lock, [&] { return device->requests.empty(); });
        const LibusbCalls* calls = device->calls;
        libusb_device_handle* h = device->handle;
        // Takes ownership of the device whether it is still in devices_ or was moved to retired_,
        // so it is destroyed when this function returns.
        std::unique_ptr<UsbDevice> owned;
        auto it = devices_.find(device->path);
        if (it != devices_.end() && it->second.get() == device) {
            owned = std::move(it->second);
            devices_.erase(it);
        } else {
            auto r = std::find_if(retired_.begin(), retired_.end(), [&](auto& p) { return p.get() == device; });
            if (r != retired_.end()) {
                owned = std::move(*r);
                retired_.erase(r);
            }
        }
        // Freeing transfers and closing the handle run without mutex_, which the event thread
        // needs to finish its callbacks.
        lock.unlock();
        for (libusb_transfer* transfer : owned ? owned->pool : device->pool)
            calls->freeTransfer(transfer);
        calls->releaseInterface(h, kInterface);
        calls->close(h);
    }

    bool ioControl(DeviceHandle handle, uint32_t code, void* in, uint32_t inLength, void* out, uint32_t outLength,
                   uint32_t* returned, Overlapped::State* operation, uint32_t& error) override
    {
        // Every handle this backend hands out is a UsbHandle.
        UsbDevice& device = *static_cast<UsbHandle*>(handle)->device;
        auto* input = static_cast<uint8_t*>(in);
        auto* output = static_cast<uint8_t*>(out);
        // Reports a result that is known at once: writes the count and error and, for an
        // overlapped call, completes the operation too, as the backend contract requires for
        // immediate completions.
        auto finish = [&](bool ok, uint32_t count, uint32_t failure) {
            *returned = ok ? count : 0;
            error = ok ? kErrorSuccess : failure;
            if (operation)
                completeOverlapped(*operation, ok, count, failure);
            return ok;
        };
        // A gone device fails every request before touching libusb.
        if (isGone(device))
            return finish(false, 0, kErrorDeviceNotConnected);
        switch (code) {
        // Control requests run synchronously even with an Overlapped; the operation is completed
        // before returning.
        case kIoctlControlTransfer: {
            uint32_t count = 0;
            uint32_t failure = kErrorGenFailure;
            const bool ok = controlTransfer(device, input, inLength, output, outLength, count, failure);
            return finish(ok, count, failure);
        }
        // Bulk requests go through bulk, which sets returned and error itself and may leave the
        // operation pending.
        case kIoctlBufferedTransfer:
        case kIoctlDirectTransfer:
            return bulk(device, code == kIoctlBufferedTransfer, input, inLength, output, outLength, returned,
                        operation, error);
        case kIoctlResetPipe:
        case kIoctlAbortPipe: {
            // The first input byte names the endpoint.
            if (!input || inLength < 1)
                return finish(false, 0, kErrorInvalidParameter);
            const uint8_t endpoint = input[0];
            // Both codes first cancel and await every request on the endpoint; reset then also
            // clears a halt.
            abortEndpoint(device, endpoint);
            if (code == kIoctlAbortPipe)
                return finish(true, 0, 0);
            const int result = device.calls->clearHalt(device.handle, endpoint);
            // Once the device is marked gone, every later request fails without reaching libusb.
            if (result == kErrorNoDevice)
                markGone(device);
            return finish(result == kSuccess, 0, systemError(result));
        }
        case kIoctlResetParentPort: {
            // Resetting the device aborts requests on all endpoints first, so no transfer is in
            // flight across the reset.
            abortEndpoint(device, std::nullopt);
            const int result = device.calls->resetDevice(device.handle);
            // Not-found counts as gone here too: after the reset libusb no longer finds the device
            // behind the handle.
            if (result == kErrorNotFound || result == kErrorNoDevice)
                markGone(device);
            return finish(result == kSuccess, 0, systemError(result));
        }
        case kIoctlGetDeviceSpeed: {
            if (!output || outLength < 4)
                return finish(false, 0, kErrorInvalidParameter);
            const int speed = device.calls->getDeviceSpeed(device.calls->getDevice(device.handle));
            // Example: a high-speed device writes kDriverSpeedHigh; a speed libusb does not know
            // writes kDriverSpeedUnknown.
            const int32_t code32 = speed >= kSpeedSuper   ? kDriverSpeedSuper
                                   : speed == kSpeedHigh  ? kDriverSpeedHigh
                                   : speed == kSpeedFull || speed == kSpeedLow ? kDriverSpeedLowFull
                                                                                : kDriverSpeedUnknown;
            putLe32(output, static_cast<uint32_t>(code32));
            return finish(true, 4, 0);
        }
        default:
            return finish(false, 0, kErrorInvalidFunction);
        }
    }

    std::unique_ptr<DeviceChangeSubscription> subscribeDeviceChanges(const Guid& interfaceClass,
                                                                     DeviceChangeCallback callback) override;

    // ---- called by the canceller and the event thread ----------------------

    void cancel(Overlapped::State* operation)
    {
        // Searches every device, present or retired, because the operation does not say which
        // device its request belongs to.
        std::unique_lock lock(mutex_);
        Request* found = nullptr;
        for (auto& [path, device] : devices_)
            for (Request* r : device->requests)
                if (r->operation == operation)
                    found = r;
        for (auto& device : retired_)
            for (Request* r : device->requests)
                if (r->operation == operation)
                    found = r;
        if (!found)
            return;
        stopLocked(*found);
        // Blocks until the request's last callback has settled it, so when cancel returns libusb
        // is done with the caller's buffers.
        settled_.wait(lock, [&] { return !hasRequestLocked(operation); });
    }

    static void onTransfer(libusb_transfer* transfer)
    {
        // Runs on the event thread; user_data is the Request that submitLocked put there.
        auto* request = static_cast<Request*>(transfer->user_data);
        instance()->transferDone(*request, transfer);
    }

    static LibusbBackend* instance();

    // Builds the session lazily on first use and at most once per table: after a failed attempt it
    // returns null until useTable resets sessionTried_.
    std::shared_ptr<Session> session()
    {
        std::lock_guard lock(mutex_);
        if (session_ || sessionTried_)
            return session_;
        sessionTried_ = true;
        const LibusbCalls* calls;
        {
            std::lock_guard tableLock(tableMutex);
            // Nothing chosen yet: the system library is used, and a failed load leaves the table
            // null, so no session is made.
            if (!tableChosen) {
                // Loaded once per process, however often tests swap tables.
                static const LibusbCalls* const system = loadLibusb("libusb-1.0.so.0");
                installedTable = system;
                tableChosen = true;
            }
            calls = installedTable;
        }
        if (!calls)
            return nullptr;
        auto s = std::make_shared<Session>();
        s->calls = calls;
        // On init failure session_ stays null and sessionTried_ stays set, so later calls do not
        // retry.
        if (calls->init(&s->context) != kSuccess)
            return nullptr;
        Session* raw = s.get();
        // The thread gets a raw pointer; the session is kept alive by session_ or by useTable's
        // copy until endSession has joined it.
        s->events = std::thread([raw] { runEvents(*raw); });
        session_ = s;
        return session_;
    }

    // Hot-plug: arrivals and removals of cameras, for the subscribers.
    void deliver(bool arrived, const std::string& path);
    void removeSubscriber(struct Subscriber* subscriber);
    std::set<std::string> cameraPaths(Session& s);
    void poll(Session& s);
    void pollLoop(Session& s);

    // The camera's path, or empty for any other device.
    static std::string cameraPath(const LibusbCalls& calls, libusb_device* device)
    {
        // Devices whose descriptor cannot be read count as non-cameras.
        libusb_device_descriptor descriptor{};
        if (calls.getDeviceDescriptor(device, &descriptor) != kSuccess ||
            !isCameraProduct(descriptor.idVendor, descriptor.idProduct))
            return {};
        return formPath(calls, device, descriptor.idProduct);
    }

private:
    static void runEvents(Session& s)
    {
        // Each pass handles events for at most one slice, so the flag is seen without needing
        // interruptEventHandler.
        while (!s.stopping.load(std::memory_order_acquire)) {
            timeval slice{0, kEventSliceUs};
            s.calls->handleEventsTimeoutCompleted(s.context, &slice, nullptr);
        }
    }

    void endSession(Session& s);

    static std::string formPath(const LibusbCalls& calls, libusb_device* device, uint16_t productId)
    {
        uint8_t ports[8] = {};
        // A negative count from libusb adds no port part to the path.
        const int count = calls.getPortNumbers(device, ports, static_cast<int>(sizeof ports));
        char text[96];
        // The printed text starts with the vendor and product IDs in lower-case hex and the bus
        // number.
        int n = std::snprintf(text, sizeof text, "\\\\?\\usb#vid_%04x&pid_%04x#%u", kVendorId, productId,
                              unsigned(calls.getBusNumber(device)));
        // Example: bus 2 with ports 1 and 3 adds "-1.3", giving "#2-1.3" before the interface
        // class.
        for (int i = 0; i < count && n > 0 && size_t(n) < sizeof text; ++i)
            n += std::snprintf(text + n, sizeof text - size_t(n), "%c%u", i == 0 ? '-' : '.', unsigned(ports[i]));
        return std::string(text) + "#" + guidToString(kCameraInterfaceClass);
    }

    std::vector<std::string> listPaths(Session& s)
    {
        std::vector<std::string> paths;
        libusb_device** list = nullptr;
        // The list holds a reference to each device, dropped by freeDeviceList with its second
        // argument set.
        const ptrdiff_t count = s.calls->getDeviceList(s.context, &list);
        if (count < 0 || !list)
            return paths;
        for (ptrdiff_t i = 0; i < count; ++i) {
            std::string path = cameraPath(*s.calls, list[i]);
            if (!path.empty())
                paths.push_back(std::move(path));
        }
        s.calls->freeDeviceList(list, 1);
        return paths;
    }

    int openCamera(Session& s, const std::string& path, libusb_device_handle*& handle)
    {
        libusb_device** list = nullptr;
        const ptrdiff_t count = s.calls->getDeviceList(s.context, &list);
        if (count < 0 || !list)
            return kErrorNotFound;
        // Stays kErrorNotFound when no listed device has the path.
        int result = kErrorNotFound;
        for (ptrdiff_t i = 0; i < count; ++i) {
            if (cameraPath(*s.calls, list[i]) != path)
                continue;
            // The open happens before the list is freed, while the device is still referenced.
            result = s.calls->open(list[i], &handle);
            break;
        }
        s.calls->freeDeviceList(list, 1);
        if (result != kSuccess)
            return result;
        // A kernel driver bound to the interface (none should be, but a
        // generic one may take an unknown device) is detached first.
        if (s.calls->kernelDriverActive(handle, kInterface) == 1)
            s.calls->detachKernelDriver(handle, kInterface);
        // A claim failure closes the handle, so the caller never holds an unclaimed handle.
        result = s.calls->claimInterface(handle, kInterface);
        if (result != kSuccess) {
            s.calls->close(handle);
            handle = nullptr;
        }
        return result;
    }

    // The event thread writes gone under mutex_, so it is read under the same lock.
    bool isGone(UsbDevice& device)
    {
        std::lock_guard lock(mutex_);
        return device.gone;
    }

    void markGone(UsbDevice& device)
    {
        std::lock_guard lock(mutex_);
        device.gone = true;
    }

    bool controlTransfer(UsbDevice& device, uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength,
                         uint32_t& count, uint32_t& failure)
    {
        // Both buffers must hold at least the header, which goes out to the caller with the status
        // words.
        if (!in || !out || inLength < kHeaderSize || outLength < kHeaderSize) {
            failure = kErrorInvalidParameter;
            return false;
        }
        // The header is copied to out so the status words written below land in the output; in and
        // out may be the same buffer.
        if (out != in)
            std::memcpy(out, in, std::min(inLength, outLength));
        const uint8_t requestType = in[kHeaderRequestType];
        // Bit 7 of the request type gives the direction: set means the data comes back into out
        // after the header, clear means it goes from in after the header.
        const bool deviceToHost = (requestType & 0x80) != 0;
        const uint32_t room = deviceToHost ? outLength - kHeaderSize : inLength - kHeaderSize;
        // Capped by the header's length field, the room after the header and the 16-bit limit of a
        // control transfer. Example: reading with outLength 100 leaves room 62, so a header asking
        // for 512 moves 62.
        const uint32_t length = std::min<uint32_t>({le32(in + kHeaderBufferLength), room, 0xFFFF});
        const uint32_t seconds = le32(in + kHeaderTimeout);
        // The header gives seconds. Example: 0 gives 5000 ms, 10 gives 10000 ms, and anything
        // above 3600 is held at 3600000 ms.
        const unsigned timeoutMs = seconds == 0 ? kDefaultControlTimeoutMs : std::min<uint32_t>(seconds, 3600) * 1000;
        uint8_t* data = deviceToHost ? out + kHeaderSize : in + kHeaderSize;
        const int result = device.calls->controlTransfer(device.handle, requestType, in[kHeaderRequest],
                                                         le16(in + kHeaderValue), le16(in + kHeaderIndex), data,
                                                         static_cast<uint16_t>(length), timeoutMs);
        if (result < 0) {
            uint32_t usbStatus = 0;
            failure = systemError(result, &usbStatus);
            setStatus(out, kDriverStatusFailed, usbStatus);
            if (result == kErrorNoDevice)
                markGone(device);
            return false;
        }
        setStatus(out, 0, 0);
        // Example: a read that returns 18 bytes reports 38 + 18 = 56; a write reports the header
        // plus the whole length sent.
        count = kHeaderSize + (deviceToHost ? static_cast<uint32_t>(result) : length);
        return true;
    }

    bool bulk(UsbDevice& device, bool buffered, uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength,
              uint32_t* returned, Overlapped::State* operation, uint32_t& error)
    {
        *returned = 0;
        // Every failure, including this one, completes the caller's operation, as the backend
        // contract requires.
        if (!in || inLength < kHeaderSize) {
            error = kErrorInvalidParameter;
            if (operation)
                completeOverlapped(*operation, false, 0, error);
            return false;
        }
        auto request = std::make_unique<Request>();
        request->device = &device;
        request->endpoint = in[kHeaderEndpoint];
        request->header = in;
        // Endpoint bit 7 clear means host to device.
        const bool outgoing = (request->endpoint & 0x80) == 0;
        if (buffered) {
            // Buffered: the length comes from the header and the data follows the header in the
            // buffer of the transfer's direction, which must hold header plus length.
            request->length = le32(in + kHeaderBufferLength);
            uint8_t* buffer = outgoing ? in : out;
            const uint32_t size = outgoing ? inLength : outLength;
            if (!buffer || size < kHeaderSize || size - kHeaderSize < request->length) {
                error = kErrorInvalidParameter;
                if (operation)
                    completeOverlapped(*operation, false, 0, error);
                return false;
            }
            request->data = buffer + kHeaderSize;
            // The header is counted in the byte count returned.
            request->extra = kHeaderSize;
        } else {
            // Direct: the whole out buffer is the data, and a null out means a zero-length
            // request.
            request->data = out;
            request->length = out ? outLength : 0;
        }
        // A synchronous request waits here for its completion.
        Overlapped::State local;
        // Without an Overlapped, a state local to this call receives the completion and the caller
        // waits on it below.
        request->operation = operation ? operation : &local;
        // Started before any transfer is submitted, so a callback arriving at once on the event
        // thread finds the operation pending.
        beginOverlapped(*request->operation, canceller_);
        // From here the request owns itself: settleLocked deletes it.
        Request* raw = request.release();
        {
            std::lock_guard lock(mutex_);
            raw->id = ++lastRequestId_;
            device.requests.push_back(raw);
            // Example: 1572864 bytes in pieces of 524288 with count 4 starts min(4, 3) = 3
            // transfers; a zero-length request starts a single zero-length transfer.
            const uint32_t count = raw->length == 0 ? 1 : std::min<uint32_t>(shape_.count, (raw->length + shape_.bytes - 1) / shape_.bytes);
            // Stops early when a submission fails for good.
            for (uint32_t i = 0; i < count && !raw->stopped; ++i)
                submitLocked(*raw);
            // Settles at once when no transfer could be submitted, so the operation still
            // completes.
            settleLocked(*raw);
        }
        if (operation) {
            std::lock_guard lock(operation->mutex);
            // The request may already have completed (at once, or through a fast callback): then
            // its result is returned as an immediate completion.
            if (operation->pending) {
                error = kErrorIoPending;
                return false;
            }
            *returned = operation->bytes;
            error = operation->error;
            return operation->ok;
        }
        // A synchronous request blocks here; local must outlive its completion, which the wait
        // guarantees.
        std::unique_lock lock(local.mutex);
        local.done.wait(lock, [&] { return !local.pending; });
        *returned = local.bytes;
        error = local.error;
        return local.ok;
    }

    // Hands the next part of the request to a transfer (mutex_ held).
    void submitLocked(Request& request)
    {
        // Bytes not yet handed to a transfer.
        const uint32_t remaining = request.length - request.submitted;
        // A zero-length request gets past here once so that a single zero-length transfer is
        // submitted.
        if (remaining == 0 && request.length != 0)
            return;
        libusb_transfer* transfer;
        std::vector<libusb_transfer*>& pool = request.device->pool;
        // Records are taken from the request's spares, then from the device pool, and only then
        // allocated.
        if (!request.spare.empty()) {
            transfer = request.spare.back();
            request.spare.pop_back();
        } else if (!pool.empty()) {
            transfer = pool.back();
            pool.pop_back();
        } else {
            transfer = request.device->calls->allocTransfer(0);
            if (!transfer) {
                request.stopped = true;
                request.submitError = kErrorNoMem;
                return;
            }
        }
        // At most shape_.bytes per transfer; the last piece takes what is left.
        const uint32_t piece = std::min(remaining, shape_.bytes);
        transfer->dev_handle = request.device->handle;
        transfer->flags = 0;
        transfer->endpoint = request.endpoint;
        transfer->type = kTransferTypeBulk;
        transfer->timeout = 0; // the core times its waits and aborts the pipe
        transfer->status = kTransferCompleted;
        transfer->length = static_cast<int>(piece);
        transfer->actual_length = 0;
        transfer->callback = &LibusbBackend::onTransfer;
        // The callback finds its request here.
        transfer->user_data = &request;
        // Each transfer writes at the point the request has reached, straight into the caller's
        // buffer.
        transfer->buffer = request.data ? request.data + request.submitted : nullptr;
        transfer->num_iso_packets = 0;
        const int result = request.device->calls->submitTransfer(transfer);
        if (result != kSuccess) {
            // The record is kept as a spare for a later attempt or for the pool.
            request.spare.push_back(transfer);
            // The kernel caps the memory of transfers in flight: the request
            // goes on with the ones it has, and tries again as they complete.
            if (result == kErrorNoMem && request.inFlight > 0)
                return;
            // Any other failure, or running out of memory with nothing in flight, ends the
            // request; what is in flight still settles.
            request.stopped = true;
            request.submitError = result;
            if (result == kErrorNoDevice)
                request.device->gone = true;
            return;
        }
        // Only a submitted piece advances the request.
        request.submitted += piece;
        ++request.inFlight;
        request.transfers.push_back(transfer);
    }

    // Ends the request: no more transfers, those in flight cancelled.
    void stopLocked(Request& request)
    {
        if (!request.stopped) {
            request.stopped = true;
            // A failure already recorded is kept; only a request without one reports the
            // cancellation.
            if (request.failure == kTransferCompleted)
                request.failure = kTransferCancelled;
        }
        // The callbacks of the cancelled transfers still arrive through transferDone, which
        // settles the request.
        for (libusb_transfer* transfer : request.transfers)
            request.device->calls->cancelTransfer(transfer);
    }

    void transferDone(Request& request, libusb_transfer* transfer)
    {
        std::lock_guard lock(mutex_);
        // The transfer is no longer in flight; its record joins the spares.
        std::erase(request.transfers, transfer);
        request.spare.push_back(transfer);
        --request.inFlight;
        // A negative actual length counts as zero.
        const auto actual = static_cast<uint32_t>(std::max(transfer->actual_length, 0));
        if (transfer->status == kTransferCompleted) {
            request.done += actual;
            // A short transfer ends the request: what follows on the
            // endpoint belongs to the next one, so the transfers queued
            // after it are cancelled and what they got is not counted.
            if (transfer->actual_length < transfer->length) {
                // Position of the short transfer's data in the request. Example: with 524288-byte
                // pieces, a second transfer returning 100000 bytes sets shortAt to 624288.
                const auto offset = static_cast<uint32_t>(transfer->buffer - request.data);
                request.shortAt = std::min(request.shortAt, offset + actual);
                // Setting stopped before stopLocked keeps failure at kTransferCompleted, so a
                // short read ends the request as a success.
                if (!request.stopped) {
                    request.stopped = true;
                    stopLocked(request);
                }
            }
        } else if (transfer->status == kTransferCancelled && request.shortAt != UINT32_MAX &&
                   request.failure == kTransferCompleted) {
            // Cancelled after the short transfer: the request is complete.
        } else {
            // A real failure replaces a cancellation already recorded but never an earlier real
            // failure.
            if (request.failure == kTransferCompleted || request.failure == kTransferCancelled)
                request.failure = transfer->status;
            if (transfer->status == kTransferNoDevice)
                request.device->gone = true;
            stopLocked(request);
        }
        // Each completion that leaves the request running submits one new piece, keeping up to
        // shape_.count transfers in flight.
        if (!request.stopped && request.submitted < request.length)
            submitLocked(request);
        settleLocked(request);
    }

    // Completes the request once nothing of it is in flight (mutex_ held).
    void settleLocked(Request& request)
    {
        // The request stays open while any callback is outstanding.
        if (request.inFlight > 0)
            return;
        // And while data remains to be submitted, unless the request was stopped.
        if (!request.stopped && request.submitted < request.length)
            return;
        uint32_t usbStatus = 0;
        uint32_t error = kErrorSuccess;
        bool ok = true;
        // A transfer failure takes precedence over a submission error.
        if (request.failure != kTransferCompleted) {
            ok = false;
            error = transferError(request.failure, usbStatus);
        } else if (request.submitError != kSuccess) {
            ok = false;
            error = systemError(request.submitError, &usbStatus);
        }
        // The status words go into the caller's header before the operation completes and the
        // caller looks at them.
        setStatus(request.header, ok ? 0 : kDriverStatusFailed, ok ? 0 : usbStatus);
        // Spares go to the device pool up to kPoolLimit; the rest are freed.
        for (libusb_transfer* transfer : request.spare) {
            if (request.device->pool.size() < kPoolLimit)
                request.device->pool.push_back(transfer);
            else
                request.device->calls->freeTransfer(transfer);
        }
        request.spare.clear();
        request.device->requests.remove(&request);
        // The operation and byte count are read before the request is deleted.
        Overlapped::State* operation = request.operation;
        // Bytes beyond a short transfer are not counted. Example: done 700000 with shortAt 624288
        // and a 38-byte header gives 624326.
        const uint32_t bytes = std::min(request.done, request.shortAt) + request.extra;
        // Deleted before completion: once the operation completes its owner may free it, and
        // nothing here touches the request afterwards.
        delete &request;
        completeOverlapped(*operation, ok, bytes, error);
        // Wakes closeDevice, cancel and abortEndpoint, which wait for requests to leave the lists.
        settled_.notify_all();
    }

    // True while a request on any device, present or retired, still uses the operation.
    bool hasRequestLocked(Overlapped::State* operation)
    {
        for (auto& [path, device] : devices_)
            for (Request* r : device->requests)
                if (r->operation == operation)
                    return true;
        for (auto& device : retired_)
            for (Request* r : device->requests)
                if (r->operation == operation)
                    return true;
        return false;
    }

    // Cancels every request on the endpoint (all endpoints: nullopt) and
    // waits for their callbacks.
    void abortEndpoint(UsbDevice& device, std::optional<uint8_t> endpoint)
    {
        std::unique_lock lock(mutex_);
        // Ids of the requests stopped here; requests submitted on the endpoint during the wait are
        // not waited for.
        std::vector<uint64_t> aborted;
        for (Request* request : device.requests) {
            if (!endpoint || request->endpoint == *endpoint) {
                stopLocked(*request);
                aborted.push_back(request->id);
            }
        }
        settled_.wait(lock, [&] {
            return std::none_of(device.requests.begin(), device.requests.end(), [&](Request* r) {
                return std::find(aborted.begin(), aborted.end(), r->id) != aborted.end();
            });
        });
    }

    std::mutex openMutex_;   // one open or last close at a time
    std::mutex mutex_;       // the session, devices and requests
    // Notified each time a request settles.
    std::condition_variable settled_;
    std::shared_ptr<Session> session_;
    // Set after the first attempt to build a session; cleared only by useTable.
    bool sessionTried_ = false;
    uint64_t lastRequestId_ = 0;
    // Devices by path; a path maps to the device that was opened most recently.
    std::map<std::string, std::unique_ptr<UsbDevice>> devices_;
    // Gone devices replaced in devices_ by a newer open, kept until their last handle closes.
    std::vector<std::unique_ptr<UsbDevice>> retired_;
    // Fixed for the backend's life: read from the environment in the constructor.
    const TransferShape shape_;
    std::shared_ptr<PendingCanceller> canceller_;

    std::mutex subscriberMutex_; // held while callbacks run
    std::list<struct Subscriber*> subscribers_;
    std::set<std::string> present_; // camera paths last reported
    friend struct Subscriber;
};

// The subscription a caller holds for the camera class; its callback is called from deliver.
struct Subscriber final : DeviceChangeSubscription {
    Subscriber(LibusbBackend& b, DeviceChangeCallback cb) : backend(b), callback(std::move(cb)) {}
    // removeSubscriber takes subscriberMutex_, which deliver holds while callbacks run, so
    // destruction waits for a callback in progress.
    ~Subscriber() override { backend.removeSubscriber(this); }
    LibusbBackend& backend;
    DeviceChangeCallback callback;
};

void RequestCanceller::cancel(Overlapped::State* operation) { backend_.cancel(operation); }

LibusbBackend* LibusbBackend::instance()
{
    // Never destroyed: the event thread and pending operations may outlive
    // every static object of the process.
    static LibusbBackend* const backend = new LibusbBackend;
    return backend;
}

// Registered with the vendor ID only; cameraPath filters by product, and other devices of the
// vendor are ignored.
int onHotplug(libusb_context*, libusb_device* device, int event, void* userData)
{
    // Runs on the event thread: the path comes from what libusb keeps of
    // the device, which it still has when the device has left.
    auto* s = static_cast<Session*>(userData);
    const std::string path = LibusbBackend::cameraPath(*s->calls, device);
    if (!path.empty())
        LibusbBackend::instance()->deliver(event == kHotplugArrived, path);
    // Returning 0 keeps the callback registered with libusb.
    return 0;
}

// A set: duplicates merge and paths come out sorted.
std::set<std::string> LibusbBackend::cameraPaths(Session& s)
{
    std::vector<std::string> list = listPaths(s);
    return {list.begin(), list.end()};
}

// Reports a change only when it alters present_, so the hot-plug callback, the poller and repeated
// polls never report the same arrival or removal twice in a row.
void LibusbBackend::deliver(bool arrived, const std::string& path)
{
    std::lock_guard lock(subscriberMutex_);
    if (arrived ? !present_.insert(path).second : present_.erase(path) == 0)
        return; // told already
    // Lock order here is subscriberMutex_ then mutex_, as in subscribeDeviceChanges.
    if (!arrived) {
        // Its open handles fail from now on.
        std::lock_guard devicesLock(mutex_);
        auto it = devices_.find(path);
        if (it != devices_.end())
            it->second->gone = true;
    }
    // Callbacks run with subscriberMutex_ held, which is why they must not subscribe or
    // unsubscribe.
    for (Subscriber* subscriber : subscribers_)
        subscriber->callback(arrived, path);
}

// Compares a fresh listing with present_: paths that left are reported as removals, then every
// listed path is offered as an arrival, of which deliver reports only the new ones.
void LibusbBackend::poll(Session& s)
{
    // The listing runs without subscriberMutex_ held.
    const std::set<std::string> now = cameraPaths(s);
    std::vector<std::string> left;
    {
        std::lock_guard lock(subscriberMutex_);
        for (const std::string& path : present_)
            if (!now.count(path))
                left.push_back(path);
    }
    for (const std::string& path : left)
        deliver(false, path);
    for (const std::string& path : now)
        deliver(true, path);
}

void LibusbBackend::pollLoop(Session& s)
{
    std::unique_lock lock(s.pollMutex);
    while (!s.stopping.load(std::memory_order_acquire)) {
        // Wakes after each interval or when endSession notifies.
        s.pollWake.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs));
        if (s.stopping.load(std::memory_order_acquire))
            break;
        // Poll runs unlocked so that endSession can take pollMutex to wake the loop while a poll
        // is in progress.
        lock.unlock();
        poll(s);
        lock.lock();
    }
}

std::unique_ptr<DeviceChangeSubscription> LibusbBackend::subscribeDeviceChanges(const Guid& interfaceClass,
                                                                               DeviceChangeCallback callback)
{
    // Another class gets a subscription that never calls back.
    if (!(interfaceClass == kCameraInterfaceClass))
        return std::make_unique<DeviceChangeSubscription>();
    std::shared_ptr<Session> s = session();
    auto subscriber = std::make_unique<Subscriber>(*this, std::move(callback));
    // Without a session the subscriber is returned but nothing will call it.
    if (!s)
        return subscriber;
    // Listed before the locks are taken, so enumeration does not block deliveries.
    const std::set<std::string> now = cameraPaths(*s);
    bool start = false;
    {
        std::lock_guard lock(subscriberMutex_);
        // The first subscriber seeds present_ with the cameras already attached, so they are not
        // reported as arrivals; later subscribers keep the set as it stands.
        if (subscribers_.empty())
            present_ = now;
        subscribers_.push_back(subscriber.get());
        std::lock_guard sessionLock(mutex_);
        // Hot-plug or polling is started once per session, on the first subscription.
        start = !s->hotplugRegistered && !s->poller.joinable();
        if (start) {
            // Falls back to polling when the table lacks hot-plug entries, libusb reports no
            // hot-plug capability, or registration fails.
            if (s->calls->hotplugRegisterCallback && s->calls->hasCapability(kCapHasHotplug) &&
                s->calls->hotplugRegisterCallback(s->context, kHotplugArrived | kHotplugLeft, 0, kVendorId,
                                                  kHotplugMatchAny, kHotplugMatchAny, &onHotplug, s.get(),
                                                  &s->hotplug) == kSuccess) {
                s->hotplugRegistered = true;
            } else {
                Session* raw = s.get();
                s->poller = std::thread([this, raw] { pollLoop(*raw); });
            }
        }
    }
    return subscriber;
}

void LibusbBackend::removeSubscriber(Subscriber* subscriber)
{
    std::lock_guard lock(subscriberMutex_);
    subscribers_.remove(subscriber);
}

// Shuts the session down in an order that leaves nothing using the context when it exits: flag,
// hot-plug callback, poller, event thread, then libusb_exit.
void LibusbBackend::endSession(Session& s)
{
    s.stopping.store(true, std::memory_order_release);
    // Deregistered before the event thread stops, so no hot-plug callback runs after the threads
    // are gone.
    if (s.hotplugRegistered)
        s.calls->hotplugDeregisterCallback(s.context, s.hotplug);
    {
        // Notified under pollMutex so the wake cannot fall between the poller's flag check and its
        // wait.
        std::lock_guard lock(s.pollMutex);
        s.pollWake.notify_all();
    }
    if (s.poller.joinable())
        s.poller.join();
    // Breaks the event thread out of its current slice; without it the join waits for the slice to
    // end.
    if (s.calls->interruptEventHandler)
        s.calls->interruptEventHandler(s.context);
    if (s.events.joinable())
        s.events.join();
    s.calls->exit(s.context);
}

} // namespace

namespace libusb {

// Installs a table chosen by the caller and drops the current session; the next device call builds
// a session over the new table.
void useLibusbCalls(const LibusbCalls* calls) { LibusbBackend::instance()->useTable(calls, true); }
// Returns to the system library, loaded on the next session if it is not loaded yet.
void useSystemLibusb() { LibusbBackend::instance()->useTable(nullptr, false); }

} // namespace libusb

// The single process-wide backend answers the device calls on this system.
DeviceBackend& nativeDeviceBackend() { return *LibusbBackend::instance(); }

bool hasNativeDeviceDriver() { return true; }

// Posts the message with lParam 0; the interface class and path are not used.
void deliverDeviceChange(HWND window, bool arrived, const Guid&, const std::string&)
{
    postMessage(window, kWmDeviceChange, arrived ? kDbtDeviceArrival : kDbtDeviceRemoveComplete, 0);
}

} // namespace platform
