// CSensorModelD: the camera whose own controller takes ASCII command lines.
// The library reaches that controller through a byte channel, register 0 of
// the bus device at the model's address: one byte per register write or
// read, 10 ms apart. Exposure, gain and the FPGA writes of the trigger go
// through commands; readiness is FPGA register 0xFF.
#pragma once

#include <atomic>

#include "sensors/SensorModel.h"

class CSensorModelD : public CSensorModel {
public:
    static constexpr int32_t kLineCapacity = 256;
    static constexpr uint32_t kTransactionLimitMs = 60000;
    static constexpr uint32_t kBytePauseMs = 10;

    CSensorModelD(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorModel(controller, deviceAddress, sensors::SensorClass::ModelD) {}

    int32_t IsCameraReady() override;                                        // 4
    int32_t Initialize() override;                                           // 5
    int32_t PrepareSerialLink() override;                                    // 6
    int32_t SetTriggerMode(uint32_t on) override;                            // 10
    int32_t SetExposure(uint32_t lines) override;                            // 16
    int32_t SetGain(int32_t value) override;                                 // 18
    int32_t SetExposureTime(int32_t tenthsMs) override;                      // 61
    int32_t SerialReadLine(char* buffer, int32_t size) override;             // 103
    int32_t SerialWrite(const char* text, int32_t length) override;          // 104

    // Sends a command and waits for its reply: 1 when the expected reply (or
    // "OK\r\n" when none is given) arrived. Each "NG\r\n" resends, up to
    // `retries` sends in all.
    int32_t SendCommand(int32_t retries, const char* command, int32_t length, const char* expected,
                        int32_t expectedLength);
    int32_t SetDebugMode(int32_t on);
    int32_t WriteFpgaBySerial(uint8_t reg, uint8_t value);

    // The camera's debug mode is one state for the whole process.
    static int32_t DebugMode() { return debugMode_.load(); }
    static void ForgetDebugMode() { debugMode_.store(0); }

private:
    int32_t SendNumber(const char* format, int64_t value);

    static std::atomic<int32_t> debugMode_;
};
