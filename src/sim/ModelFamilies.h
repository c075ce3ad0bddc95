// Simulated cameras of the sensor families. Each family keeps the register
// layout of its camera on its own (never the drivers' numbers), so that a
// driver writing a wrong register fails against it:
// - ModelImx: the IMX chips at bus address 0x48, byte registers on pages
//   (address high byte = page), the video-link re-synchronisation on FPGA
//   register 0x81;
// - ModelMt9: the MT9 chips, 16-bit registers with 16-bit (or, on the 0x90
//   chip, 8-bit) addresses, the chip id the 0x3020 camera is told apart by,
//   and the camera without FPGA (0x3042) whose frames take the window from
//   the chip and go to endpoint 0x83;
// - ModelCcd: timing-generator registers behind requests 0xD0/0xD1, the KAI
//   cameras taking their window from timing words, their exposure from the
//   FPGA's count-down 0xE2/0xE3 (the charge is read (L - value) lines after
//   the sensor was cleared), their gain from timing words 0x8005/0x0005 (or,
//   on the 0x30C0 camera, FPGA 0xA0 bits 6-7 and 0xA1 as bits 0-1 and 2-9),
//   and their read direction from FPGA 0x3F (bit 0 columns, bit 1 rows; the
//   0x30B0 and 0x30C0 cameras reverse while the bit is clear);
// - ModelMt9 on the 0x3030 camera: a frame is taken on a trigger only while
//   the FPGA's trigger (0x24 bit 0) and the chip's snapshot bits (0x310 of
//   register 0x1E) are both set; read mode 0x20 bit 15 reverses the rows,
//   bit 14 the columns; the chip's window (registers 0x01-0x04: row and
//   column start, counts minus one) is the frame;
// - ModelMt9 on the 0x3020 and 0x3040 cameras: the chip's window (row and
//   column start 0x3002/0x3004, inclusive ends 0x3006/0x3008) is the frame;
// - ModelSerial: the command controller of the text-command camera (0x3180)
//   behind register 0 of bus device 0x48; its exposure ("i -v", lines of
//   1.75 us) and gain ("g -v", 128 = 1 x) set the picture's level;
// - ModelRelay: sensor words shifted out through FPGA 0x20-0x31 on the
//   command-read cameras.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "sim/CameraModel.h"
#include "sim/FamilyPicture.h"

namespace sim {

class ModelImx : public DefaultModel {
public:
    static constexpr uint8_t kBusAddress = 0x48;
    explicit ModelImx(ModelHost& host);

    bool writeFpga(uint8_t reg, uint8_t value) override;
    bool readFpga(uint8_t reg, uint8_t& value) override;
    bool i2cWrite(uint8_t address, const uint8_t* data, uint32_t length) override;
    uint32_t i2cRead(uint8_t address, uint8_t* data, uint32_t length) override;

    uint8_t chipRegister(uint16_t address) const;
    // Sets a register as the chip itself would (no bus traffic).
    void setChipRegister(uint16_t address, uint8_t value) { chip_[address] = value; }
    // Little-endian value of `bytes` consecutive registers.
    uint32_t chipValue(uint16_t address, int bytes) const;
    uint32_t chipWrites() const { return chipWrites_; }
    // Video-link pulses seen on FPGA register 0x81.
    int linkPulses() const { return linkPulses_; }

private:
    std::map<uint16_t, uint8_t> chip_;
    uint16_t pointer_ = 0;
    uint32_t chipWrites_ = 0;
    bool linkHigh_ = false;
    bool linkLocked_ = false;
    int linkPulses_ = 0;
};

class ModelMt9 : public DefaultModel {
public:
    explicit ModelMt9(ModelHost& host);

    bool i2cWrite(uint8_t address, const uint8_t* data, uint32_t length) override;
    uint32_t i2cRead(uint8_t address, uint8_t* data, uint32_t length) override;
    FrameFormat frameFormat() const override;
    bool triggerMode() const override;
    void renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length) override;

    uint16_t chipRegister(uint16_t address) const;
    // The chip-id register as the 0x3020 camera reports it.
    void setChipId(uint16_t id) { registers_[0] = id; }
    uint8_t busAddress() const { return busAddress_; }

private:
    uint8_t busAddress_;
    bool narrowAddress_;
    std::map<uint16_t, uint16_t> registers_;
    uint16_t pointer_ = 0;
};

class ModelCcd : public DefaultModel {
public:
    explicit ModelCcd(ModelHost& host);

    bool writeTimingRegister(uint16_t address, bool bank, uint32_t value) override;
    bool readTimingRegister(uint16_t address, uint16_t& value) override;
    FrameFormat frameFormat() const override;
    bool triggerMode() const override;
    void renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length) override;

    // 12-bit counts per microsecond of exposure at gain 256 (1 x).
    static constexpr double kCountsPerUs = 0.05;
    // Exposure and picture as the KAI camera's registers say.
    double exposureUs() const;
    uint32_t gainValue() const;
    ChipReadout readout() const;

    // The word at a 16-bit address (bit 15 = bank); false when never written.
    bool timingWord(uint16_t address, uint32_t& value) const;
    size_t timingWrites() const { return writes_; }

private:
    bool kai_;
    std::map<uint16_t, uint32_t> timing_;
    size_t writes_ = 0;
};

class ModelSerial : public DefaultModel {
public:
    static constexpr uint8_t kBusAddress = 0x48;
    static constexpr double kLineUs = 1.75;
    static constexpr double kUnitGain = 128.0;
    // 12-bit counts per microsecond of exposure at unit gain.
    static constexpr double kCountsPerUs = 0.5;

    explicit ModelSerial(ModelHost& host);

    bool i2cWrite(uint8_t address, const uint8_t* data, uint32_t length) override;
    uint32_t i2cRead(uint8_t address, uint8_t* data, uint32_t length) override;
    void renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length) override;

    // Command lines received, without their line ends.
    const std::vector<std::string>& commands() const { return commands_; }
    uint32_t exposure() const { return exposure_; }
    uint32_t gain() const { return gain_; }
    bool debugMode() const { return debug_; }
    // The next `count` commands are answered "NG".
    void refuseNext(int count) { refuse_ = count; }
    // While set, commands get no answer at all.
    void setSilent(bool silent) { silent_ = silent; }
    // Queues text as if the controller had sent it.
    void queueReply(const std::string& text);

private:
    void runCommand(const std::string& line);

    std::string pending_;
    std::deque<uint8_t> replies_;
    std::vector<std::string> commands_;
    // The controller's settings at power-up.
    uint32_t exposure_ = 1000;
    uint32_t gain_ = 128;
    bool debug_ = false;
    int refuse_ = 0;
    bool silent_ = false;
};

class ModelRelay : public DefaultModel {
public:
    // A word the FPGA shifted out to the sensor.
    struct Word {
        uint8_t lengthCode;
        std::vector<uint8_t> bytes; // 0x20.. as staged
    };
    explicit ModelRelay(ModelHost& host);

    bool writeFpga(uint8_t reg, uint8_t value) override;

    const std::vector<Word>& words() const { return words_; }

private:
    std::vector<Word> words_;
};

std::unique_ptr<CameraModel> createModelImx(ModelHost& host);
std::unique_ptr<CameraModel> createModelMt9(ModelHost& host);
std::unique_ptr<CameraModel> createModelCcd(ModelHost& host);
std::unique_ptr<CameraModel> createModelSerial(ModelHost& host);
std::unique_ptr<CameraModel> createModelRelay(ModelHost& host);

} // namespace sim
