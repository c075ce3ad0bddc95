// The simulated 7700QZ camera (product 0x31E0): a 2048 x 2048 monochrome
// sensor run entirely by the FPGA.
//
// FPGA behaviour:
// - 0xA0 is a command register (bits may be combined): 4 applies the staged
//   timing registers (0xE0 sensor mode code, 0xE2-0xE5 exposure lines,
//   0xE6/0xE7 line length, 0xE9/0xEA start line, 0xEB/0xEC frame lines);
//   8 latches the status bank (0x60 mode echo, 0x62-0x65 exposure in effect,
//   0x66/0x67 line length, 0x74-0x7B hardware information); 1 sends the
//   parameter bank 0xC0-0xDF to the sensor chip; 2 fetches the chip's
//   parameters into 0x40-0x5F and refreshes the temperature (0xA9/0xAA).
//   Register 0x20 bit 0 reads busy once after each command.
// - A change of sensor mode restarts the sensor chip: the next fetches show
//   parameter 1 with a zero high nibble until it runs again.
// - Gain: 0x8A/0x8B are taken while the gain control 0x88 holds 7.
// - 0x80 gain-mode switch (1 = low gain), 0x90 readout mode (0: no internal
//   correction, the scene shows a column pattern), 0x98 trigger
//   mode, 0xA3 (or 0x3C) sample width (2 = 16-bit), 0x9A/0x9B window height,
//   0x9C/0x9D window width, register 8 frame counter.
// - The ready-status device at bus address 0x5F answers 0 (ready).
//
// Frames: the window's rows bottom row first; the ramp pattern, or a scene
// whose level follows exposure time x gain. Frame period from the line time
// (line length at the 50 MHz pixel clock), the frame lines and the exposure.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/CameraModel.h"

namespace sim {

class Model31E0 : public DefaultModel {
public:
    static constexpr uint32_t kSensorSize = 2048;
    static constexpr uint32_t kPixelClockKHz = 50000;
    static constexpr uint32_t kInitialLineLength = 560;
    static constexpr uint32_t kInitialExposureLines = 1240;
    static constexpr uint8_t kModeCode0 = 0x4F;
    static constexpr uint8_t kModeCode1 = 0x5F;
    // FPGA version word (0x11:0x10) and second version word (0x13:0x12).
    static constexpr uint16_t kFpgaVersion = 27;
    static constexpr uint16_t kSecondVersion = 0x0005;
    // Fetches after a sensor-mode change before the chip reports it runs.
    static constexpr int kRestartFetches = 2;

    explicit Model31E0(ModelHost& host);

    bool writeFpga(uint8_t reg, uint8_t value) override;
    bool readFpga(uint8_t reg, uint8_t& value) override;
    uint32_t i2cRead(uint8_t address, uint8_t* data, uint32_t length) override;
    uint8_t readyStatus() override;
    void initializeEeprom(uint8_t* eeprom, size_t size) override;
    FrameFormat frameFormat() const override;
    bool triggerMode() const override;
    uint32_t framePeriodUs() const override;
    void renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length) override;
    void onFrameProduced(uint32_t frameNumber) override;

    // State in effect, for tests (no bus traffic).
    uint32_t exposureLines() const { return exposureLines_; }
    uint32_t lineLength() const { return lineLength_; }
    uint32_t startLine() const { return startLine_; }
    uint32_t frameLines() const { return frameLines_; }
    uint8_t sensorModeCode() const { return modeCode_; }
    uint32_t gain() const { return gain_; }
    uint8_t sensorParameter(int index) const { return sensorParams_[index & 31]; }
    uint32_t hardwareSerial() const { return hardwareSerial_; }

    // Variants of the camera for tests.
    // The ready status reads "not ready" for the next `polls` requests.
    void setNotReadyPolls(int polls) { notReadyPolls_ = polls; }
    // A camera made before hardware information was stored: the status bank
    // reports serial number 0.
    void setWithoutHardwareInfo() { hardwareSerial_ = 0; }
    // The command busy bit (0x20 bit 0) never clears.
    void setBusyStuck(bool stuck) { busyStuck_ = stuck; }
    // Sensor temperature now, in degrees Celsius.
    double temperatureCelsius() const;
    // Line time in nanoseconds.
    uint64_t lineTimeNs() const;
    // Scene level (12-bit) of a pixel whose reflectance is 1.
    virtual double sceneScale() const;
    // The same for the chart, lit twice as brightly, so that the camera's
    // first settings show it well exposed.
    double chartScale() const { return 2.0 * sceneScale(); }

protected:
    // A sensor parameter as the chip holds it at power-up (and in the send
    // bank, so that a send without staging changes nothing).
    void setPowerUpParameter(int index, uint8_t value)
    {
        sensorParams_[index & 31] = value;
        fpga_[0xC0 + (index & 31)] = value;
    }
    // Sensor-mode codes the FPGA takes from 0xE0.
    virtual bool isModeCode(uint8_t code) const { return code == kModeCode0 || code == kModeCode1; }
    // Fetches after a mode change before parameter 1 shows the sensor runs.
    virtual int restartFetches() const { return kRestartFetches; }

private:
    void runCommand(uint8_t command);
    void apply();
    void latchStatus();
    void fetchSensor();
    void sendSensor();
    // The scene and the chart: reflectance scaled by exposure x gain.
    void renderScene(const FrameFormat& format, uint32_t frameNumber, uint8_t* data, size_t length);
    const std::vector<uint16_t>& sceneReflectance();

    uint32_t exposureLines_ = kInitialExposureLines;
    uint32_t lineLength_ = kInitialLineLength;
    uint32_t startLine_ = 0;
    uint32_t frameLines_ = kSensorSize + 2;
    uint8_t modeCode_ = kModeCode0;
    uint32_t gain_ = 64;
    bool sixteenBit_ = false;
    int busyReads_ = 0;
    bool busyStuck_ = false;
    int notReadyPolls_ = 0;
    int restartFetches_ = 0;
    uint8_t sensorParams_[32] = {};
    uint32_t hardwareSerial_ = 0;
    // Reflectance of the scene, 0..65535 per sensor pixel, made on first use.
    std::vector<uint16_t> reflectance_;
    // The chart's fixed parts, made on first use.
    std::vector<uint16_t> chart_;
};

std::unique_ptr<CameraModel> createModel31E0(ModelHost& host);

} // namespace sim
