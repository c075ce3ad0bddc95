// CFx3Api: access to the FX3 kernel driver. Finds the cameras, keeps the
// shared device table, opens device handles and issues the driver's I/O
// control requests: control transfers on endpoint 0, buffered and direct bulk
// transfers, pipe abort and reset, port reset, the speed query. The camera
// controller CBexCy3Cam derives from it and is its only user.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/device.h"
#include "usb/DeviceTable.h"

// Prefix of every request buffer the driver accepts (38 bytes, packed,
// little-endian).
#pragma pack(push, 1)
struct TransferHeader {
    uint8_t requestType;     // bit 7 device-to-host, bits 6..5 type (2 vendor), bits 1..0 recipient
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;         // 102 for control requests: the whole request buffer
    uint32_t timeout;        // 3 for control requests
    uint8_t reserved;
    uint8_t endpoint;        // 0 for control requests
    uint32_t driverStatus;   // written by the driver
    uint32_t usbStatus;      // written by the driver
    uint32_t isoPacketOffset;
    uint32_t isoPacketLength;
    uint32_t bufferOffset;   // 38: data follows the header
    uint32_t bufferLength;
};
#pragma pack(pop)
static_assert(sizeof(TransferHeader) == 38);
static_assert(offsetof(TransferHeader, endpoint) == 13);
static_assert(offsetof(TransferHeader, bufferLength) == 34);

namespace fx3 {

// I/O control codes of the driver (device type 0x22).
constexpr uint32_t kIoctlControlTransfer = 0x00220020;
constexpr uint32_t kIoctlBufferedTransfer = 0x00220024;
constexpr uint32_t kIoctlResetPipe = 0x0022002C;
constexpr uint32_t kIoctlResetParentPort = 0x00220030;
constexpr uint32_t kIoctlAbortPipe = 0x00220044;
constexpr uint32_t kIoctlDirectTransfer = 0x0022004B;
constexpr uint32_t kIoctlGetDeviceSpeed = 0x0022004C;

constexpr uint32_t kHeaderSize = sizeof(TransferHeader);
constexpr uint32_t kControlDataSize = 64;
constexpr uint32_t kControlRequestSize = kHeaderSize + kControlDataSize; // 102
constexpr uint32_t kMaxTransferLength = 0x4000000;
constexpr uint32_t kBounceBufferSize = kMaxTransferLength + kHeaderSize; // 0x4000026

constexpr uint8_t kEndpointFrameIn = 0x81;
constexpr uint8_t kEndpointDirectIn = 0x83;
constexpr uint8_t kEndpointCommandOut = 0x01;

constexpr uint32_t kBufferedWaitMs = 3000;
constexpr uint32_t kDirectReadWaitMs = 5000;
constexpr uint32_t kDirectWriteWaitMs = 3000;
constexpr uint32_t kAbortGraceMs = 50;
// How often a transfer wait looks for an abort request.
constexpr uint32_t kAbortPollMs = 25;

// Speed code of a SuperSpeed connection.
constexpr int32_t kSpeedSuperSpeed = 4;

// {328184C5-93E6-49B7-94B8-2ADA13AABB39}
constexpr platform::Guid kDefaultInterfaceGuid = {
    0x328184C5, 0x93E6, 0x49B7, {0x94, 0xB8, 0x2A, 0xDA, 0x13, 0xAA, 0xBB, 0x39}};

} // namespace fx3

class CFx3Api {
public:
    // Joins the shared device table.
    CFx3Api();
    // Leaves the shared device table.
    virtual ~CFx3Api();
    CFx3Api(const CFx3Api&) = delete;
    CFx3Api& operator=(const CFx3Api&) = delete;

    // Rescans the devices of the interface class; returns the number of
    // table entries in use.
    int32_t EnumerateDevices();
    // Opens the device of table entry `index`; null when the index is >= 32
    // or not in use, or the device is not present.
    platform::DeviceHandle OpenDevice(int32_t index, bool overlapped);
    // The entry is in use and its device can be opened now.
    bool IsDeviceAvailable(int32_t index);

    // Sends a 102-byte control request buffer (header + 64-byte data area) on
    // `handle`; the reply comes back in the same buffer. *returned (may be
    // null) gets the byte count, header included.
    bool ControlTransfer(platform::DeviceHandle handle, uint8_t* request, uint32_t* returned);

    // Each on a transient handle for the current device index.
    bool GetDeviceSpeed(int32_t* speed);
    bool ResetPipe(uint8_t endpoint);
    bool ResetParentPort();

    // Bulk transfer through the bounce buffer `bounce` (kBounceBufferSize
    // bytes; length <= 64 MiB): waits up to 3000 ms, aborts the endpoint once
    // on expiry. IN endpoints: the data that came back is copied to `data`
    // and *outLength gets its length. OUT endpoints: `data` is sent.
    bool BufferedTransfer(platform::DeviceHandle handle, uint8_t* bounce, uint8_t* data, uint32_t length,
                          uint8_t endpoint, uint32_t* outLength);

    // Direct bulk transfer straight into/out of the caller's buffer, in three
    // steps. Begin returns the request header (null when it could not be
    // made); the transfer may still be pending. Wait is true when the transfer
    // completed (at once, or within `ms`). Finish collects the result without
    // waiting and frees the header.
    std::unique_ptr<TransferHeader> BeginDirectTransfer(platform::DeviceHandle handle, uint8_t* data,
                                                        uint32_t length, uint8_t endpoint,
                                                        platform::Overlapped& overlapped);
    // Returns false early, without waiting out `ms`, once an abort is
    // requested (RequestAbort).
    bool WaitTransfer(platform::Overlapped& overlapped, uint32_t ms);
    // The same for one of several transfers in flight, each with the start
    // status GetStartStatus gave right after its Begin.
    bool WaitTransfer(platform::Overlapped& overlapped, uint32_t ms, uint32_t startStatus);
    bool FinishTransfer(platform::DeviceHandle handle, std::unique_ptr<TransferHeader> header,
                        platform::Overlapped& overlapped, uint32_t* count);

    // Asks the transfers running on another thread to give up: a wait in
    // progress ends within a few milliseconds and the reads that follow fail
    // at once, until ClearAbort. Safe to call from any thread.
    void RequestAbort() { abortRequested_.store(true, std::memory_order_release); }
    void ClearAbort() { abortRequested_.store(false, std::memory_order_release); }
    bool AbortRequested() const { return abortRequested_.load(std::memory_order_acquire); }

    // Aborts bulk endpoint `endpoint` on `handle`; waits without limit when
    // the abort itself is pending. Always true.
    bool AbortEndpoint(platform::DeviceHandle handle, uint8_t endpoint);

    // The device table as this process sees it.
    DeviceTableEntry GetDeviceEntry(int32_t index) const;
    int32_t GetDeviceCount() const;
    // Live users of the table in all processes.
    int32_t GetUserCount() const { return table_.userCount(); }

    int32_t GetDeviceIndex() const { return deviceIndex_; }
    const platform::Guid& GetInterfaceGuid() const { return interfaceGuid_; }
    // Result of starting the last direct transfer: 0 when it completed at
    // once, else the system error code (997 while pending).
    uint32_t GetStartStatus() const { return startStatus_; }

protected:
    // A direct transfer that has not completed in time: abort its endpoint,
    // give it 50 ms, abort again and wait without limit when needed, so that
    // the caller's buffer is no longer in use when this returns.
    void CancelDirectTransfer(platform::DeviceHandle handle, std::unique_ptr<TransferHeader> header,
                              platform::Overlapped& overlapped, uint8_t endpoint);

    DeviceTableUser table_;
    int32_t deviceIndex_ = 0;
    platform::Guid interfaceGuid_ = fx3::kDefaultInterfaceGuid;
    uint32_t startStatus_ = 0;
    std::atomic<bool> abortRequested_{false};
};
