// CSensorModel: the behaviour every table-driven driver shares. The
// constructor fills SensorInfo from the class's row of the model table; the
// setters clamp or refuse against those limits, program the camera through
// one hook each and keep the three exposure units consistent; register access
// follows the row's path. A family overrides the hooks (and the odd slot) for
// what its camera does differently.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sync.h"
#include "sensors/ModelTable.h"
#include "sensors/SensorBase.h"

class CSensorModel : public CSensorCommon {
public:
    CSensorModel(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass);
    ~CSensorModel() override;

    int32_t IsCameraReady() override;                                        // 4
    int32_t Initialize() override;                                           // 5
    int32_t SetWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override; // 8
    int32_t SetTriggerMode(uint32_t on) override;                            // 10
    int32_t GetTriggerMode(uint32_t* on) override;                           // 11
    int32_t SetBitDepth(int32_t wide) override;                              // 15
    int32_t SetExposure(uint32_t lines) override;                            // 16
    int32_t SetGain(int32_t value) override;                                 // 18
    int32_t SetBlackLevel(int32_t value) override;                           // 48
    int32_t SetExposureTime(int32_t tenthsMs) override;                      // 61
    int32_t SetVerticalFlip(int32_t on) override;                            // 66
    int32_t SetHorizontalFlip(int32_t on) override;                          // 68
    int32_t SetFrameRate(int32_t mode, int32_t* rate) override;              // 74
    int32_t WriteRegister(uint32_t address, uint32_t value) override;        // 75
    int32_t ReadRegister(uint32_t address, uint32_t* value) override;        // 76
    int32_t WriteRegisterChecked(uint32_t address, uint32_t value) override; // 77
    int32_t ReadRegisterChecked(uint32_t address, uint32_t* value) override; // 78
    int32_t SetRealExposure(double seconds) override;                        // 118
    int32_t Supports8BitModes() override;                                    // 130
    int32_t SupportsWideModes(int32_t argument) override;                    // 131
    int32_t IsColorSensor(int32_t argument) override;                        // 132

    const sensors::ModelRow& Row() const { return row_; }
    sensors::SensorClass Class() const { return row_.sensorClass; }

protected:
    bool Has(uint32_t cap) const { return (row_.caps & cap) != 0; }

    // --- hooks: program one setting; the caller stores it on success -----
    virtual bool ProgramExposure(uint32_t lines);
    virtual bool ProgramGain(int32_t value);
    virtual bool ProgramBlackLevel(int32_t value);
    virtual bool ProgramFlip(bool vertical, int32_t on);
    virtual bool ProgramTrigger(uint32_t on);
    // The window after it passed the checks of AcceptWindow.
    virtual bool ProgramWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode);
    // Mode 0 windows that fit the sensor; other modes are refused.
    virtual bool AcceptWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) const;
    // Sensor lines and columns per stored window line and column in the
    // current window mode: a binning mode stores its width and height halved,
    // and re-applying the window (after a change of the transfer width) asks
    // for it at sensor scale again.
    virtual int32_t StoredWindowScale() const { return 1; }
    // Pixel clocks per line used by the time conversions.
    virtual uint32_t LineLengthForTime() const { return static_cast<uint32_t>(row_.lineLength); }
    // Exposure lines for a time in microseconds (clamped to the line limits).
    virtual bool LinesFor(uint64_t microseconds, uint32_t* lines) const;

    // --- two-wire bus exchanges in the row's byte layout, under the lock --
    bool BusWrite(uint32_t address, uint32_t value);
    bool BusRead(uint32_t address, uint32_t* value);
    // The checked exchange: up to `attempts` tries, each made only while the
    // sensor bus is idle (FPGA register 0x02 reads 0), pauseMs apart.
    int32_t RunChecked(int attempts, uint32_t pauseMs, const std::function<bool()>& exchange);
    // Several byte registers written low byte first (Addr16Value8 chips).
    bool WriteBytesLowFirst(uint32_t address, uint32_t value, int bytes);

    const sensors::ModelRow& row_;
    uint32_t trigger_ = 0;
    std::unique_ptr<platform::CriticalSection> lock_;
};
