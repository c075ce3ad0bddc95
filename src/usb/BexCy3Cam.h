// CBexCy3Cam: the camera controller. Turns the FX3 driver access into the
// camera's own operations: vendor requests to the FX3 firmware, FPGA,
// auxiliary-device and sensor registers, the EEPROM, camera-memory commands
// and the frame reads of the capture engine. The camera core owns one per
// opened camera; sensor drivers see only its CControllerBase side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "usb/ControllerBase.h"
#include "usb/Fx3Api.h"

// What the capture engine hands to the frame reads (88 bytes).
struct FrameDescriptor {
    uint8_t header[64];      // frame header as sent by the camera
    uint32_t frameNumber;    // copied from header offset 32, or set by the engine for command reads
    uint32_t reserved;
    uint8_t* buffer;         // frame buffer
    uint32_t capacity;       // its size in bytes
    uint32_t expectedLength; // frame length for direct frame reads
};
static_assert(sizeof(FrameDescriptor) == 88);
static_assert(offsetof(FrameDescriptor, buffer) == 72);

namespace fx3 {

// Offsets in the 64-byte frame header.
constexpr size_t kFrameHeaderSize = 64;
constexpr size_t kFrameHeaderLengthOffset = 16;
constexpr size_t kFrameHeaderNumberOffset = 32;

// Bus addresses (8-bit write form).
constexpr uint8_t kI2cFpga = 0x40;
constexpr uint8_t kI2cAux = 0x5A;
constexpr uint8_t kI2cEeprom = 0xA2;

// Vendor request codes.
constexpr uint8_t kRequestI2cWrite = 0x30;
constexpr uint8_t kRequestI2cRead = 0x31;
constexpr uint8_t kRequestSetTransferMode = 0x3C;
constexpr uint8_t kRequestGetTransferMode = 0x3D;
constexpr uint8_t kRequestWriteSensor = 0x3E;
constexpr uint8_t kRequestReadSensor = 0x3F;
constexpr uint8_t kRequestDeviceInfo = 0xB0;
constexpr uint8_t kRequestDeviceInfo2 = 0xB1;
constexpr uint8_t kRequestRestartStream = 0xC0;
constexpr uint8_t kRequestArmFrameRead = 0xC2;
constexpr uint8_t kRequestReadyStatus = 0xC3;
constexpr uint8_t kRequestEndpointCommand = 0xCC;
constexpr uint8_t kRequestWriteTiming = 0xD0;
constexpr uint8_t kRequestReadTiming = 0xD1;

// Request types: vendor, to/from the device or an endpoint.
constexpr uint8_t kTypeVendorOut = 0x40;
constexpr uint8_t kTypeVendorIn = 0xC0;
constexpr uint8_t kTypeVendorOutEndpoint = 0x42;

// EEPROM write cycle and read settle time.
constexpr uint32_t kEepromWritePauseMs = 14;
constexpr uint32_t kEepromReadPauseMs = 10;

constexpr uint32_t kFramePiece = 0x80000;       // frame data read size
// Frame-data pieces queued at once: a whole 8 MiB frame.
constexpr size_t kPiecesInFlight = 16;
constexpr uint32_t kCommandReadPiece = 0x400000; // camera-memory read size during capture
constexpr uint32_t kMemoryPiece = 0x1000000;    // ReadMemory/WriteMemory piece size
constexpr uint32_t kHeaderAttempts = 30;
constexpr uint32_t kHeaderWaitMs = 200;

} // namespace fx3

class CBexCy3Cam : public CFx3Api, public CControllerBase {
public:
    // interfaceGuid null: the FX3 driver's default interface class.
    explicit CBexCy3Cam(const platform::Guid* interfaceGuid = nullptr);

    // The virtual operations below are declared in their fixed slot order.

    // slot 0
    ~CBexCy3Cam() override;
    // slot 1: open the stream handle (overlapped) for the current device
    // index unless it is open.
    virtual bool OpenStreamHandle();
    // slot 2: arm, then read the 64-byte header from 0x81 (30 attempts of
    // 200 ms, re-arming through FPGA register 0x6C in between).
    virtual bool ReadFrameHeader(FrameDescriptor* descriptor);
    // slot 3: read header word 16 bytes of frame data in 0x80000-byte pieces.
    virtual bool ReadFrameData(FrameDescriptor* descriptor, uint32_t timeoutMs);
    // slot 4: the whole frame (expected length) from 0x83 in one read.
    virtual bool ReadFrameDirect(FrameDescriptor* descriptor);
    // slot 5: frame descriptor->frameNumber from camera memory; *length in:
    // frame size, out: bytes read (one extra 16 KiB block).
    virtual bool ReadFrameByCommand(FrameDescriptor* descriptor, uint32_t* length, uint32_t timeoutMs);
    // slot 6
    virtual void CloseStreamHandle();
    // slot 7: writes the length rounded up to whole 4 KiB blocks plus one;
    // `data` must hold that many bytes.
    virtual bool WriteMemory(uint64_t address, const uint8_t* data, uint32_t length);
    // slot 8: reads the rounded length as WriteMemory does.
    virtual bool ReadMemory(uint64_t address, uint8_t* data, uint32_t length);
    // slot 9: one EEPROM byte, then the 14 ms write cycle.
    virtual bool WriteEeprom(uint16_t address, uint8_t value);
    // slot 10
    virtual bool ReadEeprom(uint16_t address, uint8_t* value);
    // slot 11
    virtual bool SendEndpointCommand();
    // slot 12
    virtual bool SetTransferMode(uint8_t mode);
    // slot 13
    virtual bool GetTransferMode(uint8_t* mode);
    // slot 14
    virtual bool BufferedRead(platform::DeviceHandle handle, uint8_t* data, uint32_t length, uint8_t endpoint,
                              uint32_t* outLength);
    // slot 15: arm, then one direct read with a 5000 ms wait. *count is
    // always written (0 on failure).
    virtual bool DirectRead(platform::DeviceHandle handle, uint8_t* buffer, uint32_t length, uint8_t endpoint,
                            uint32_t* count);
    // slot 16: one direct read with the caller's wait.
    virtual bool DirectReadWithTimeout(platform::DeviceHandle handle, uint8_t* buffer, uint32_t length,
                                       uint8_t endpoint, uint32_t* count, uint32_t timeoutMs);
    // slot 17: one direct write with a 3000 ms wait.
    virtual bool DirectWrite(platform::DeviceHandle handle, const uint8_t* buffer, uint32_t length,
                             uint8_t endpoint, uint32_t* count);

    // CControllerBase
    void ReleaseTransferResources() override;
    bool SelectDevice(int32_t index) override;
    bool ReadFpgaVersion(uint16_t* version) override;
    bool I2cWrite(uint8_t address, const uint8_t* data, uint32_t length, uint32_t timeoutMs = 3000) override;
    bool I2cRead(uint8_t address, uint8_t* data, uint32_t length, uint32_t timeoutMs = 3000) override;
    bool WriteTimingRegister(uint16_t address, uint32_t value, uint32_t timeoutMs = 3000) override;
    bool ReadTimingRegister(uint16_t address, uint32_t* value, uint32_t timeoutMs = 3000) override;
    bool WriteSensorRegister(uint16_t address, uint16_t value) override;
    bool ReadSensorRegister(uint16_t address, uint32_t* value) override;
    bool WriteFpgaRegister(uint8_t reg, uint8_t value) override;
    bool ReadFpgaRegister(uint8_t reg, uint8_t* value) override;
    bool WriteAuxRegister(uint8_t reg, uint8_t value) override;
    bool ReadAuxRegister(uint8_t reg, uint8_t* value) override;
    bool AbortPipe() override;

    // Further requests (not virtual).
    bool RestartStream();
    // Sent on `handle` (the stream handle).
    bool ArmFrameRead(platform::DeviceHandle handle);
    // 64-byte blocks, copied only when a whole block came back.
    bool ReadDeviceInfo(uint8_t* info);
    bool ReadDeviceInfo2(uint8_t* info);
    bool ReadReadyStatus(uint8_t* status);
    // Display name of table entry `index`, such as "Kymlor-7700QZ-USB3-T2_01";
    // fails when the device is not present or its product has no name.
    bool GetDeviceName(int32_t index, std::string& name);
    // Allocates the bounce buffer if absent, then resets the parent port.
    bool AllocateBounceBuffer();

    platform::DeviceHandle GetStreamHandle() const { return streamHandle_; }
    bool HasBounceBuffer() const { return bounceBuffer_ != nullptr; }

private:
    // One frame-data piece of ReadFrameData in flight.
    struct InFlightPiece {
        platform::Overlapped overlapped;
        std::unique_ptr<TransferHeader> header;
        uint32_t status = 0; // GetStartStatus right after its Begin
        uint32_t length = 0;
    };
    // Collects `count` queued pieces, the last one first; false when one
    // failed, was short or timed out, after every piece still queued was
    // cancelled and completed.
    bool CollectPieces(InFlightPiece* pieces, size_t count, uint32_t timeoutMs);
    // One direct transfer on `overlapped`, waited at most timeoutMs (in
    // slices that end on a stop) and cancelled and completed when the wait
    // ends without it. *count is always written (0 on failure).
    bool DirectTransfer(platform::DeviceHandle handle, uint8_t* buffer, uint32_t length, uint8_t endpoint,
                        uint32_t* count, uint32_t timeoutMs, platform::Overlapped& overlapped);
    bool DirectArgumentsValid(platform::DeviceHandle handle, const uint8_t* buffer, uint32_t length) const;

    // One vendor control request on a transient handle for the current device
    // index. `data`/`dataLength` go to the data area (host to device) or
    // receive the reply (device to host; *replyLength = data bytes back).
    bool VendorRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                       const uint8_t* data, uint32_t dataLength, uint8_t* reply = nullptr,
                       uint32_t* replyLength = nullptr, platform::DeviceHandle handle = nullptr);
    // A device-to-host request with value and index 0; fails unless at least
    // `needed` reply bytes came back.
    bool VendorRead(uint8_t request, uint8_t (&reply)[fx3::kControlDataSize], uint32_t needed);
    // A whole 64-byte reply into info (left untouched on failure).
    bool ReadInfoBlock(uint8_t request, uint8_t* info);
    bool MemoryTransfer(bool write, uint64_t address, uint8_t* data, uint32_t length);
    bool SendMemoryCommand(bool write, uint64_t address, uint32_t length);

    // The frame reads' operations, kept from frame to frame so that no event
    // or driver state is made and destroyed for each piece. Only the frame
    // reads use them, and those run on one thread at a time: the capture
    // thread, or a single capture while no capture thread runs.
    platform::Overlapped headerRead_;
    std::array<InFlightPiece, fx3::kPiecesInFlight> pieces_;
};
