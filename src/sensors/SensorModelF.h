// CSensorModelF: the cooled 640 x 512 camera. Exposure and frame length are
// FPGA registers; a monitor thread samples the sensor temperature while the
// cooler runs and keeps the last 20 samples for GetTemperature.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/sync.h"
#include "sensors/SensorModel.h"

class CSensorModelF : public CSensorModel {
public:
    static constexpr size_t kQueueLength = 20;

    CSensorModelF(CControllerBase* controller, uint8_t deviceAddress);
    ~CSensorModelF() override;

    int32_t SetFrameRate(int32_t mode, int32_t* rate) override;              // 74
    int32_t IsCoolerSupported() override;                                    // 93
    int32_t GetCooler(int32_t* on) override;                                 // 94
    int32_t SetCooler(int32_t on) override;                                  // 95
    int32_t IsTemperatureSupported() override;                               // 96
    int32_t GetTemperature(double* celsius) override;                        // 97
    void StartMonitor() override;                                            // 98
    void StopMonitor() override;                                             // 99
    int32_t IsAuxSwitchSupported() override;                                 // 100
    int32_t GetAuxSwitch(int32_t* on) override;                              // 101
    int32_t SetAuxSwitch(int32_t on) override;                               // 102

    // One pass of the monitor: a sample while the cooler runs, an empty
    // queue while it is off.
    void MonitorStep();
    size_t SampleCount();
    // Temperature of a 12-bit reading.
    static double CelsiusForReading(double reading);

protected:
    bool ProgramExposure(uint32_t lines) override;
    bool ProgramTrigger(uint32_t on) override;
    bool ProgramFlip(bool vertical, int32_t on) override;

private:
    bool CoolerOn();

    std::mutex samplesLock_;
    std::deque<uint32_t> samples_;
    std::atomic<bool> running_{false};
    platform::Thread monitor_;
};
