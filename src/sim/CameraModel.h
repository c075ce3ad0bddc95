// The per-product part of a simulated camera. The simulated FX3 firmware
// (SimCamera) owns the USB side: device paths, the I2C bus routing, the
// EEPROM, device information, arming, bulk endpoints, camera memory, faults.
// Everything that differs between camera products is asked of a CameraModel:
// the FPGA register file, the auxiliary device, sensor chips, the ready
// status, sensor and timing registers, and the frames.
//
// Threading: the camera calls its model with the camera's lock held, so a
// model is never entered by two threads at once and needs no lock of its own.
// A model must not block or sleep; time comes from ModelHost::nowUs().
//
// Adding a product: derive from DefaultModel (or CameraModel), give it a
// factory `std::unique_ptr<CameraModel> createModelXXXX(ModelHost&)` and add a
// row to the table in sim/ModelTable.cpp. Every product id without a row gets
// DefaultModel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace sim {

// KYMLOR_SIM_TIMING: Real paces frames as the camera would; Fast delivers
// each frame as soon as it is asked for.
enum class Timing { Real, Fast };
// KYMLOR_SIM_SCENE: Ramp is the deterministic test pattern (renderRamp);
// Scene a picture whose level follows exposure and gain; Chart a test chart
// (gray steps, resolution bars, a moving square, the frame number) whose
// level follows them too.
enum class Scene { Ramp, Scene, Chart };

// What the camera offers its model.
class ModelHost {
public:
    virtual ~ModelHost() = default;
    virtual uint16_t productId() const = 0;
    // Serial number text as stored in the EEPROM, e.g. "SIM31E0-0001".
    virtual const std::string& serialNumber() const = 0;
    virtual Timing timing() const = 0;
    virtual Scene scene() const = 0;
    // Microseconds since the camera was plugged in (monotonic).
    virtual uint64_t nowUs() const = 0;
    // Last byte set with vendor request 0x3C (the FX3's own transfer-mode
    // setting; 1 = 16-bit samples on the no-FPGA product). 0 at plug-in.
    virtual uint8_t transferMode() const = 0;
    // Writes into the camera memory that the "BU3R"/"BU3W" commands reach
    // (command-read products keep their frames there).
    virtual void writeCameraMemory(uint64_t address, const uint8_t* data, size_t length) = 0;
};

// Geometry of one frame, decided when the frame is produced.
struct FrameFormat {
    uint32_t width = 0;          // samples per row
    uint32_t height = 0;         // rows
    uint32_t bytesPerSample = 1; // 1 (8-bit), 2 (16-bit little-endian), 3 (RGB products)
    uint32_t x = 0;              // sensor column of the window's first column
    uint32_t y = 0;              // sensor row of the window's first row
    size_t length() const { return size_t(width) * height * bytesPerSample; }
};

// A vendor request that the firmware does not answer itself.
struct VendorRequest {
    uint8_t requestType; // bit 7 set: device to host
    uint8_t request;
    uint16_t value;
    uint16_t index;
    bool deviceToHost() const { return (requestType & 0x80) != 0; }
};

class CameraModel {
public:
    virtual ~CameraModel() = default;

    // ---- FPGA register file: I2C write to 0x40 and read from 0x41 --------
    // False makes the I2C request fail (the FPGA did not acknowledge).
    virtual bool writeFpga(uint8_t reg, uint8_t value) = 0;
    virtual bool readFpga(uint8_t reg, uint8_t& value) = 0;
    // False for a product without FPGA (0x3042): bus address 0x40/0x41 does
    // not answer and frames go to endpoint 0x83 without a header.
    virtual bool hasFpga() const = 0;

    // ---- auxiliary device: I2C 0x5A write / 0x5B read ---------------------
    virtual bool writeAux(uint8_t reg, uint8_t value) = 0;
    virtual bool readAux(uint8_t reg, uint8_t& value) = 0;

    // ---- every other I2C device: sensor chips, and the ready-status device
    // that answers reads at 0x5F (low four bits 0 = camera ready) ----------
    // `address` is the 8-bit bus address of the request (even for writes,
    // usually odd for reads). Write: false = no acknowledge. Read: the number
    // of bytes delivered into data (0 = no acknowledge, request fails).
    virtual bool i2cWrite(uint8_t address, const uint8_t* data, uint32_t length) = 0;
    virtual uint32_t i2cRead(uint8_t address, uint8_t* data, uint32_t length) = 0;

    // ---- model-specific vendor requests -----------------------------------
    // 0xC3: ready status byte (1 = ready).
    virtual uint8_t readyStatus() = 0;
    // 0x3E: sensor register through the firmware. False stalls the request.
    virtual bool writeSensorRegister(uint16_t address, uint16_t value) = 0;
    // 0x3F: reply bytes written to reply[0..63]; returns their count
    // (0 stalls the request).
    virtual uint32_t readSensorRegister(uint16_t address, uint8_t* reply) = 0;
    // 0xD0: CCD timing-generator register; `bank` is bit 15 of the address.
    virtual bool writeTimingRegister(uint16_t address, bool bank, uint32_t value) = 0;
    // 0xD1: the 16-bit register value.
    virtual bool readTimingRegister(uint16_t address, uint16_t& value) = 0;
    // 0xB0 (block 0) and 0xB1 (block 1): the 64-byte device information;
    // the 16-bit word at offset 24 of block 0 is the firmware version.
    virtual void fillDeviceInfo(int block, uint8_t* info) = 0;
    // Any request code the firmware does not know. Host to device: data holds
    // the 64-byte data area. Device to host: fill data[0..63] and return the
    // reply length. Return false to stall (the request fails).
    virtual bool vendorRequest(const VendorRequest& request, uint8_t* data, uint32_t& replyLength) = 0;

    // ---- EEPROM -----------------------------------------------------------
    // Called once when the camera is first plugged in, after the firmware has
    // filled the 64 KiB with 0xFF and written the serial number at 0x1040.
    virtual void initializeEeprom(uint8_t* eeprom, size_t size) = 0;

    // ---- frames -----------------------------------------------------------
    // The geometry of the next frame, from the programmed window and sample
    // width. A zero length produces no frame.
    virtual FrameFormat frameFormat() const = 0;
    // True while the camera waits for a hardware trigger for each frame.
    virtual bool triggerMode() const = 0;
    // Time between frames in free-running mode (Timing::Real only).
    virtual uint32_t framePeriodUs() const = 0;
    // Header as sent before the frame data on 0x81 (64 bytes, zeroed
    // beforehand); must hold the data length at offset 16 and the frame
    // number at offset 32.
    virtual void fillFrameHeader(uint32_t frameNumber, const FrameFormat& format, uint8_t* header) = 0;
    // The frame data as sent: rows bottom row first, `length` =
    // format.length().
    virtual void renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length) = 0;
    // A frame was exposed (free-running or triggered): update frame
    // counters (FPGA register 8 and the like). Frame numbers start at 1.
    virtual void onFrameProduced(uint32_t frameNumber) = 0;
    // Stream restart (0xC0), pipe reset of 0x81 or port reset: the frame in
    // flight was dropped.
    virtual void onStreamReset() = 0;
};

// The ramp pattern: the 12-bit value (2*row + col + 16*frameNumber) mod 4096 at
// sensor row and column (window origin format.x, format.y), sent as is in
// 16-bit samples and shifted right by 4 in 8-bit samples; three-byte samples
// repeat the 8-bit value. Rows bottom row first.
void renderRamp(const FrameFormat& format, uint32_t frameNumber, uint8_t* data, size_t length);

// Writes the standard frame header fields (length at 16, number at 32).
void fillStandardFrameHeader(uint32_t frameNumber, const FrameFormat& format, uint8_t* header);

// Per-product constants of the plain model.
struct DefaultModelTraits {
    uint16_t productId;
    bool hasFpga;
    bool commandRead;     // frames in camera memory, counter in FPGA 0x72/0x73
    uint8_t heightReg;    // low byte; high byte at heightReg + 1
    uint8_t widthReg;     // low byte; high byte at widthReg + 1
    uint16_t fullWidth;   // geometry while the window registers are 0
    uint16_t fullHeight;
    uint16_t firmwareVersion;
};
// Row for a product id (a generic row for unknown ids).
const DefaultModelTraits& defaultModelTraits(uint16_t productId);

// The plain model every product without a model of its own gets: 256 FPGA
// registers, 256 auxiliary registers, a register map per sensor bus address,
// sensor and timing register maps; reads of registers never written give 0.
// Frames: ramp pattern of the window in the product's window registers
// (0x40/0x41 height and 0x44/0x45 width; 0x9A/0x9B and 0x9C/0x9D on 0x31E0 and
// 0x32D0), sample width from register 0x3C (2 = 16-bit) or, without FPGA,
// from the transfer mode (1 = 16-bit). Trigger mode while register 0x24 or
// 0x30 has bit 0 set. Frame counter in register 8 (and 0x72/0x73).
// Derived models override single operations and keep the rest.
class DefaultModel : public CameraModel {
public:
    explicit DefaultModel(ModelHost& host);

    bool writeFpga(uint8_t reg, uint8_t value) override;
    bool readFpga(uint8_t reg, uint8_t& value) override;
    bool hasFpga() const override;
    bool writeAux(uint8_t reg, uint8_t value) override;
    bool readAux(uint8_t reg, uint8_t& value) override;
    bool i2cWrite(uint8_t address, const uint8_t* data, uint32_t length) override;
    uint32_t i2cRead(uint8_t address, uint8_t* data, uint32_t length) override;
    uint8_t readyStatus() override;
    bool writeSensorRegister(uint16_t address, uint16_t value) override;
    uint32_t readSensorRegister(uint16_t address, uint8_t* reply) override;
    bool writeTimingRegister(uint16_t address, bool bank, uint32_t value) override;
    bool readTimingRegister(uint16_t address, uint16_t& value) override;
    void fillDeviceInfo(int block, uint8_t* info) override;
    bool vendorRequest(const VendorRequest& request, uint8_t* data, uint32_t& replyLength) override;
    void initializeEeprom(uint8_t* eeprom, size_t size) override;
    FrameFormat frameFormat() const override;
    bool triggerMode() const override;
    uint32_t framePeriodUs() const override;
    void fillFrameHeader(uint32_t frameNumber, const FrameFormat& format, uint8_t* header) override;
    void renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length) override;
    void onFrameProduced(uint32_t frameNumber) override;
    void onStreamReset() override;

    // Direct access for tests and derived models (no bus traffic).
    uint8_t fpga(uint8_t reg) const { return fpga_[reg]; }
    void setFpga(uint8_t reg, uint8_t value) { fpga_[reg] = value; }
    uint8_t aux(uint8_t reg) const { return aux_[reg]; }

protected:
    ModelHost& host() const { return host_; }
    const DefaultModelTraits& traits() const { return traits_; }

    std::array<uint8_t, 256> fpga_{};
    std::array<uint8_t, 256> aux_{};

private:
    // A sensor chip on the bus: a register pointer set by the last write
    // (1 or 2 address bytes) and byte registers.
    struct BusDevice {
        uint16_t pointer = 0;
        std::map<uint16_t, uint8_t> registers;
    };

    ModelHost& host_;
    const DefaultModelTraits& traits_;
    std::map<uint8_t, BusDevice> busDevices_;
    std::map<uint16_t, uint16_t> sensorRegisters_;
    std::map<uint32_t, uint32_t> timingRegisters_;
    uint32_t memoryFrames_ = 0;
};

// The model table: product id → factory. Products without a row get
// DefaultModel.
using ModelFactory = std::unique_ptr<CameraModel> (*)(ModelHost& host);
struct ModelRegistration {
    uint16_t productId;
    ModelFactory create;
};
// Creates the model of a product (from the table in sim/ModelTable.cpp).
std::unique_ptr<CameraModel> createModel(uint16_t productId, ModelHost& host);

} // namespace sim
