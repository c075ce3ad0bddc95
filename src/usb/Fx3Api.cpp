/*
 * Implements the FX3 driver access: opening a camera by its device-table index, control, buffered
 * and direct transfers through driver I/O controls, and pipe resets and aborts. Per-call
 * operations open a transient non-overlapped handle for deviceIndex_ and close it on scope exit;
 * transfers run on a handle the caller passes in. A direct transfer runs as BeginDirectTransfer,
 * then WaitTransfer, then FinishTransfer on success or CancelDirectTransfer otherwise, with the
 * same header, Overlapped and buffer kept alive throughout. startStatus_ links each Begin to the
 * two-argument WaitTransfer, so a second Begin in between replaces the status that wait reads.
 */
#include "usb/Fx3Api.h"

#include <cstring>

#include "platform/sync.h"
#include "sim/Simulator.h"

namespace {

// Closes a transient device handle when it goes out of scope.
class TransientHandle {
public:
    explicit TransientHandle(platform::DeviceHandle handle) : handle_(handle) {}
    ~TransientHandle() { platform::closeDevice(handle_); }
    TransientHandle(const TransientHandle&) = delete;
    TransientHandle& operator=(const TransientHandle&) = delete;
    platform::DeviceHandle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    platform::DeviceHandle handle_;
};

} // namespace

CFx3Api::CFx3Api()
{
    // Where no camera driver exists (or KYMLOR_SIM asks for it) the
    // simulated camera answers the device calls.
    sim::ensureSimulator();
}

CFx3Api::~CFx3Api() = default;

int32_t CFx3Api::EnumerateDevices() { return table_.enumerate(interfaceGuid_); }

platform::DeviceHandle CFx3Api::OpenDevice(int32_t index, bool overlapped)
{
    // The index must be below both the fixed table size and the current entry count; entryCount
    // re-reads the shared mapping, so another process's enumeration can widen the valid range.
    if (index < 0 || index >= int32_t(kMaxDevices) || index >= table_.entryCount())
        return nullptr;
    const DeviceTableEntry entry = table_.entry(static_cast<uint32_t>(index));
    // An empty path marks a free entry, which has nothing to open.
    if (entry.path[0] == '\0')
        return nullptr;
    return platform::openDevice(entry.path, overlapped);
}

bool CFx3Api::IsDeviceAvailable(int32_t index)
{
    if (index < 0 || index >= table_.entryCount())
        return false;
    // Available means the entry's path opens right now; the probe handle is closed at once.
    platform::DeviceHandle handle = OpenDevice(index, false);
    if (!handle)
        return false;
    platform::closeDevice(handle);
    return true;
}

bool CFx3Api::ControlTransfer(platform::DeviceHandle handle, uint8_t* request, uint32_t* returned)
{
    if (!handle || !request)
        return false;
    uint32_t count = 0;
    // The request block is both the input and the output buffer, so the device's reply overwrites
    // the request in place. *returned is written even when the call fails.
    const bool ok = platform::ioControl(handle, fx3::kIoctlControlTransfer, request, fx3::kControlRequestSize,
                                        request, fx3::kControlRequestSize, &count, nullptr);
    if (returned)
        *returned = count;
    return ok;
}

bool CFx3Api::GetDeviceSpeed(int32_t* speed)
{
    if (!speed)
        return false;
    TransientHandle handle(OpenDevice(deviceIndex_, false));
    if (!handle)
        return false;
    uint8_t in[4] = {};
    uint8_t out[4] = {};
    uint32_t count = 0;
    if (!platform::ioControl(handle.get(), fx3::kIoctlGetDeviceSpeed, in, sizeof in, out, sizeof out, &count,
                             nullptr))
        return false;
    // The first 4 reply bytes are taken without checking how many the driver returned.
    std::memcpy(speed, out, 4);
    return true;
}

bool CFx3Api::ResetPipe(uint8_t endpoint)
{
    TransientHandle handle(OpenDevice(deviceIndex_, false));
    if (!handle)
        return false;
    uint32_t count = 0;
    return platform::ioControl(handle.get(), fx3::kIoctlResetPipe, &endpoint, 1, nullptr, 0, &count, nullptr);
}

bool CFx3Api::ResetParentPort()
{
    TransientHandle handle(OpenDevice(deviceIndex_, false));
    if (!handle)
        return false;
    uint32_t count = 0;
    return platform::ioControl(handle.get(), fx3::kIoctlResetParentPort, nullptr, 0, nullptr, 0, &count, nullptr);
}

bool CFx3Api::AbortEndpoint(platform::DeviceHandle handle, uint8_t endpoint)
{
    // A null handle has nothing to abort and counts as success; the result is true even when the
    // abort call fails.
    if (!handle)
        return true;
    platform::Overlapped overlapped;
    uint32_t count = 0;
    // A pending abort is waited for without a limit, so this returns only after the driver has
    // finished it.
    if (!platform::ioControl(handle, fx3::kIoctlAbortPipe, &endpoint, 1, nullptr, 0, &count, &overlapped) &&
        platform::lastError() == platform::kErrorIoPending)
        overlapped.waitEvent(platform::kInfinite);
    return true;
}

bool CFx3Api::BufferedTransfer(platform::DeviceHandle handle, uint8_t* bounce, uint8_t* data, uint32_t length,
                               uint8_t endpoint, uint32_t* outLength)
{
    if (!handle || !bounce || length > fx3::kMaxTransferLength || (length > 0 && !data))
        return false;
    // The bounce buffer must hold the header followed by the data area; the request sends and
    // receives that whole span.
    const uint32_t total = length + fx3::kHeaderSize;
    std::memset(bounce, 0, total);
    TransferHeader header{};
    header.endpoint = endpoint;
    header.bufferOffset = fx3::kHeaderSize;
    header.bufferLength = length;
    std::memcpy(bounce, &header, sizeof header);
    // Bit 7 of the endpoint marks device-to-host: 0x81 is a read, so the data is not copied out to
    // the bounce buffer, only back in from it afterwards.
    const bool outgoing = (endpoint & 0x80) == 0;
    if (outgoing && length > 0)
        std::memcpy(bounce + fx3::kHeaderSize, data, length);

    platform::Overlapped overlapped;
    uint32_t count = 0;
    bool ok = platform::ioControl(handle, fx3::kIoctlBufferedTransfer, bounce, total, bounce, total, &count,
                                  &overlapped);
    if (!ok) {
        const uint32_t error = platform::lastError();
        // A failed call whose last error is success is taken as a completed transfer.
        if (error == platform::kErrorSuccess) {
            ok = true;
        } else if (error == platform::kErrorIoPending) {
            if (overlapped.waitEvent(fx3::kBufferedWaitMs)) {
                ok = platform::getOverlappedResult(handle, overlapped, &count, false);
            } else {
                // On time-out the endpoint is aborted and briefly waited on so the driver lets go
                // of the bounce buffer before failure is reported.
                AbortEndpoint(handle, endpoint);
                overlapped.waitEvent(fx3::kAbortGraceMs);
                return false;
            }
        }
    }
    if (!ok)
        return false;
    // The returned count includes the header, so a count of kHeaderSize + 512 gives 512 data
    // bytes, and anything shorter than the header gives 0.
    const uint32_t dataLength = count >= fx3::kHeaderSize ? count - fx3::kHeaderSize : 0;
    // More than was asked for cannot be genuine; never copy past the caller's
    // buffer.
    if (dataLength > length)
        return false;
    if (!outgoing && dataLength > 0)
        std::memcpy(data, bounce + fx3::kHeaderSize, dataLength);
    if (outLength)
        *outLength = dataLength;
    return true;
}

std::unique_ptr<TransferHeader> CFx3Api::BeginDirectTransfer(platform::DeviceHandle handle, uint8_t* data,
                                                             uint32_t length, uint8_t endpoint,
                                                             platform::Overlapped& overlapped)
{
    auto header = std::make_unique<TransferHeader>();
    header->endpoint = endpoint;
    uint32_t count = 0;
    const bool ok = platform::ioControl(handle, fx3::kIoctlDirectTransfer, header.get(), fx3::kHeaderSize, data,
                                        length, &count, &overlapped);
    // The start status is kept for WaitTransfer and the last error cleared, so later error checks
    // never see this call's code.
    startStatus_ = ok ? platform::kErrorSuccess : platform::lastError();
    platform::setLastError(platform::kErrorSuccess);
    return header;
}

bool CFx3Api::WaitTransfer(platform::Overlapped& overlapped, uint32_t ms)
{
    return WaitTransfer(overlapped, ms, startStatus_);
}

bool CFx3Api::WaitTransfer(platform::Overlapped& overlapped, uint32_t ms, uint32_t startStatus)
{
    // Success means the transfer completed at once; any error other than pending means it never
    // started, and there is nothing to wait for.
    if (startStatus == platform::kErrorSuccess)
        return true;
    if (startStatus != platform::kErrorIoPending)
        return false;
    // Waited in slices so that a stop on another thread ends the wait; the
    // caller then cancels the transfer as on a time-out.
    for (;;) {
        if (AbortRequested())
            return false;
        // Example: a wait of two and a half slices waits a slice, a slice, then the half slice,
        // and fails when ms reaches 0; kInfinite is never counted down, so only completion or a
        // stop ends it.
        const uint32_t slice = ms < fx3::kAbortPollMs ? ms : fx3::kAbortPollMs;
        if (overlapped.waitEvent(slice))
            return true;
        if (ms != platform::kInfinite) {
            ms -= slice;
            if (ms == 0)
                return false;
        }
    }
}

bool CFx3Api::FinishTransfer(platform::DeviceHandle handle, std::unique_ptr<TransferHeader> header,
                             platform::Overlapped& overlapped, uint32_t* count)
{
    uint32_t transferred = 0;
    // *count is written only once the overlapped result is in, and stays written even when the
    // header then reports a USB or driver status.
    if (!platform::getOverlappedResult(handle, overlapped, &transferred, false))
        return false;
    if (count)
        *count = transferred;
    if (header && (header->usbStatus != 0 || header->driverStatus != 0)) {
        platform::sleepMs(1);
        return false;
    }
    return true;
}

void CFx3Api::CancelDirectTransfer(platform::DeviceHandle handle, std::unique_ptr<TransferHeader> header,
                                   platform::Overlapped& overlapped, uint8_t endpoint)
{
    AbortEndpoint(handle, endpoint);
    // If the first abort does not complete the transfer within the grace time, a second abort is
    // sent and the wait becomes unlimited.
    if (!overlapped.waitEvent(fx3::kAbortGraceMs)) {
        AbortEndpoint(handle, endpoint);
        // The driver completes an aborted transfer; until it has, the header
        // and the caller's buffer are still in use.
        overlapped.waitEvent(platform::kInfinite);
    }
    header.reset();
}

DeviceTableEntry CFx3Api::GetDeviceEntry(int32_t index) const
{
    // A negative index is mapped to kMaxDevices, which yields a free entry rather than wrapping to
    // a large unsigned index.
    return table_.entry(index < 0 ? kMaxDevices : static_cast<uint32_t>(index));
}

int32_t CFx3Api::GetDeviceCount() const { return table_.entryCount(); }
