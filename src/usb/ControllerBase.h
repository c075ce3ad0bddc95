// CControllerBase: the camera controller as the sensor drivers see it. Every
// register exchange of a sensor driver goes through these operations; the
// concrete controller is CBexCy3Cam (usb/BexCy3Cam.h). The default bodies let
// a test double override only what it needs: ReleaseTransferResources does
// nothing and every other operation fails (returns 0 / false).
//
// Return values: false (0) on failure, true on success; out values are left
// unchanged on failure unless an operation says otherwise.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/device.h"
#include "platform/sync.h"

class CControllerBase {
public:
    CControllerBase() = default;
    CControllerBase(const CControllerBase&) = delete;
    CControllerBase& operator=(const CControllerBase&) = delete;

    // The virtual operations below are declared in their fixed slot order.

    // slot 0
    virtual ~CControllerBase() = default;
    // slot 1: reserved
    virtual int32_t Reserved1() { return 0; }
    // slot 2: close the stream handle and free the bounce buffer.
    virtual void ReleaseTransferResources() {}
    // slot 3: close the stream handle; when the device table entry `index` is
    // present, talk to that camera from now on.
    virtual bool SelectDevice(int32_t /*index*/) { return false; }
    // slot 4: FPGA version word, register 0x11 high byte and 0x10 low byte.
    virtual bool ReadFpgaVersion(uint16_t* /*version*/) { return false; }
    // slot 5: write up to 64 bytes to the I2C device at the 8-bit write
    // address. The timeout is accepted for the callers' sake and not used: the
    // request carries the bus's own fixed timeout.
    virtual bool I2cWrite(uint8_t /*address*/, const uint8_t* /*data*/, uint32_t /*length*/,
                          uint32_t /*timeoutMs*/ = 3000)
    {
        return false;
    }
    // slot 6: read up to 64 bytes from the I2C device (8-bit address; the read
    // address is address | 1). Succeeds only when the whole length came back.
    virtual bool I2cRead(uint8_t /*address*/, uint8_t* /*data*/, uint32_t /*length*/,
                         uint32_t /*timeoutMs*/ = 3000)
    {
        return false;
    }
    // slot 7: CCD timing-generator register; bit 15 of the address selects the
    // bank.
    virtual bool WriteTimingRegister(uint16_t /*address*/, uint32_t /*value*/,
                                     uint32_t /*timeoutMs*/ = 3000)
    {
        return false;
    }
    // slot 8: *value = 0, then the 16-bit register value when the reply is a
    // full data block.
    virtual bool ReadTimingRegister(uint16_t /*address*/, uint32_t* /*value*/,
                                    uint32_t /*timeoutMs*/ = 3000)
    {
        return false;
    }
    // slot 9: 16-bit sensor register through the camera firmware.
    virtual bool WriteSensorRegister(uint16_t /*address*/, uint16_t /*value*/) { return false; }
    // slot 10: the first 4 reply bytes as a little-endian word; a shorter
    // reply gives its bytes with the rest zero; no reply fails.
    virtual bool ReadSensorRegister(uint16_t /*address*/, uint32_t* /*value*/) { return false; }
    // slot 11: 8-bit FPGA register, under the controller lock.
    virtual bool WriteFpgaRegister(uint8_t /*reg*/, uint8_t /*value*/) { return false; }
    // slot 12: 8-bit FPGA register; the register-select write and the read
    // form one exchange under the controller lock.
    virtual bool ReadFpgaRegister(uint8_t /*reg*/, uint8_t* /*value*/) { return false; }
    // slot 13: register of the auxiliary I2C device (no lock).
    virtual bool WriteAuxRegister(uint8_t /*reg*/, uint8_t /*value*/) { return false; }
    // slot 14
    virtual bool ReadAuxRegister(uint8_t /*reg*/, uint8_t* /*value*/) { return false; }
    // slot 15: abort bulk endpoint 0x81 on the stream handle; any transfer
    // pending there completes with failure.
    virtual bool AbortPipe() { return false; }

protected:
    // Serialises each FPGA register exchange (select, then read) against
    // exchanges from other threads.
    platform::CriticalSection controllerLock_;
    // Overlapped handle for bulk traffic; null while closed. Owned by the
    // controller and used by one thread at a time (the capture thread while
    // capturing).
    platform::DeviceHandle streamHandle_ = nullptr;
    // Bounce buffer of buffered transfers (header + up to 64 MiB); null until
    // the camera is initialised. Its presence marks a prepared controller.
    std::unique_ptr<uint8_t[]> bounceBuffer_;
};
