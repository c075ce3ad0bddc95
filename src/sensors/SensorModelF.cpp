/*
 * Programs a cooled camera whose exposure, frame length, trigger, cooler and auxiliary switch are
 * FPGA registers, while the flips stay sensor registers. A monitor thread runs MonitorStep every
 * 100 ms. It adds temperature readings to a bounded queue under samplesLock_ while the cooler is
 * on and empties the queue otherwise, and GetTemperature averages that queue. StartMonitor stops
 * any earlier thread before starting a new one, and the destructor stops it.
 */
#include "sensors/SensorModelF.h"

#include <algorithm>

namespace {

constexpr uint8_t kRegTemperatureLow = 0x04;
constexpr uint8_t kRegTemperatureHigh = 0x05;
constexpr uint8_t kRegCooler = 0x97;
constexpr uint8_t kRegAuxSwitch = 0x82;
constexpr uint8_t kRegExposure = 0x50;     // 0x50-0x52
constexpr uint8_t kRegFrameLength = 0x54;  // 0x54/0x55
constexpr uint8_t kRegTrigger = 0x30;
constexpr uint16_t kRegReadout = 0x0101;   // sensor: bit 0 vertical, bit 1 horizontal
constexpr uint16_t kCoolerFpgaVersion = 255;
constexpr uint32_t kMonitorPeriodMs = 100;
constexpr uint32_t kMonitorStopMs = 3000;
constexpr uint32_t kFrameMarginLines = 46;

} // namespace

CSensorModelF::CSensorModelF(CControllerBase* controller, uint8_t deviceAddress)
    : CSensorModel(controller, deviceAddress, sensors::SensorClass::ModelF)
{
}

CSensorModelF::~CSensorModelF() { StopMonitor(); }

bool CSensorModelF::ProgramExposure(uint32_t lines)
{
    // The 24-bit line count goes low byte first into 0x50-0x52: 0x012345 writes 0x45, 0x23, 0x01.
    // A failed write stops the rest.
    for (int i = 0; i < 3; ++i) {
        if (!WriteFpga(static_cast<uint8_t>(kRegExposure + i), static_cast<uint8_t>(lines >> (8 * i))))
            return false;
    }
    return true;
}

bool CSensorModelF::ProgramTrigger(uint32_t on) { return WriteFpga(kRegTrigger, on != 0 ? 1 : 0) != 0; }

bool CSensorModelF::ProgramFlip(bool vertical, int32_t on)
{
    uint32_t readout = 0;
    if (!ReadRegister(kRegReadout, &readout))
        return false;
    const uint32_t bit = vertical ? 1u : 2u;
    return WriteRegister(kRegReadout, on ? (readout | bit) : (readout & ~bit)) != 0;
}

int32_t CSensorModelF::SetFrameRate(int32_t mode, int32_t* rate)
{
    if (mode != 0 || rate == nullptr || *rate <= 0)
        return 0;
    // The line time is lineLength * 3 / 2.2 / pixelClockKHz, and the frame length is 100000 / rate
    // divided by that. For example, 800 at 24000 kHz gives 0.04545, so rate 100 gives about 22000
    // lines. The result is held between height + 46 and 65535.
    const double lineUnits = info_.lineLength * 3.0 / 2.2 / info_.pixelClockKHz;
    double length = 100000.0 / *rate / lineUnits;
    length = std::max(length, static_cast<double>(info_.height + kFrameMarginLines));
    const uint32_t lines = static_cast<uint32_t>(std::min(length, 65535.0));
    if (!WriteFpga(kRegFrameLength, static_cast<uint8_t>(lines)) ||
        !WriteFpga(kRegFrameLength + 1, static_cast<uint8_t>(lines >> 8)))
        return 0;
    info_.frameLength = static_cast<int32_t>(lines);
    // The stored exposure is programmed again after the new frame length.
    return SetExposure(info_.exposure);
}

// --- cooler and temperature -----------------------------------------------------

int32_t CSensorModelF::IsCoolerSupported() { return FpgaVersion() > kCoolerFpgaVersion ? 1 : 0; }

bool CSensorModelF::CoolerOn()
{
    uint8_t value = 0;
    return ReadFpga(kRegCooler, &value) && (value & 1) != 0;
}

int32_t CSensorModelF::GetCooler(int32_t* on)
{
    if (!IsCoolerSupported())
        return 0;
    const int32_t state = CoolerOn() ? 1 : 0;
    if (on != nullptr)
        *on = state;
    return state;
}

int32_t CSensorModelF::SetCooler(int32_t on)
{
    // Only 0 and 1 are accepted; bit 0 of 0x97 is changed and the other bits are kept.
    if (!IsCoolerSupported() || (on != 0 && on != 1))
        return 0;
    uint8_t value = 0;
    if (!ReadFpga(kRegCooler, &value))
        return 0;
    return WriteFpga(kRegCooler, static_cast<uint8_t>(on ? (value | 1) : (value & ~1)));
}

int32_t CSensorModelF::IsTemperatureSupported() { return 1; }

double CSensorModelF::CelsiusForReading(double reading)
{
    const double v = reading * 3.3 / 4096.0;
    // The reading is scaled to volts against 3.3 V over 4096 steps, then mapped linearly: 2048
    // gives 1.65 V and about -13.7 °C.
    return (0.75 - ((v - 0.07 - 2.5) / 20.1 + 0.865 + 0.015)) / 0.00133 + 49.607;
}

int32_t CSensorModelF::GetTemperature(double* celsius)
{
    std::lock_guard<std::mutex> guard(samplesLock_);
    if (celsius == nullptr || samples_.empty())
        return 0;
    // The average of the queued readings is converted, not each reading. An empty queue returns 0,
    // which happens when the cooler is off or before the first sample.
    double sum = 0;
    for (uint32_t s : samples_)
        sum += s;
    *celsius = CelsiusForReading(sum / static_cast<double>(samples_.size()));
    return 1;
}

size_t CSensorModelF::SampleCount()
{
    std::lock_guard<std::mutex> guard(samplesLock_);
    return samples_.size();
}

void CSensorModelF::MonitorStep()
{
    if (!IsCoolerSupported() || !CoolerOn()) {
        std::lock_guard<std::mutex> guard(samplesLock_);
        samples_.clear();
        return;
    }
    uint8_t low = 0;
    uint8_t high = 0;
    if (!ReadFpga(kRegTemperatureLow, &low) || !ReadFpga(kRegTemperatureHigh, &high))
        return;
    const uint32_t reading = uint32_t(high) * 256u + low;
    // Readings above 12 bits or below 512 are skipped without touching the queue. At 20 samples
    // the oldest is dropped first.
    if (high >= 16 || reading < 512)
        return;
    std::lock_guard<std::mutex> guard(samplesLock_);
    if (samples_.size() >= kQueueLength)
        samples_.pop_front();
    samples_.push_back(reading);
}

void CSensorModelF::StartMonitor()
{
    StopMonitor();
    {
        std::lock_guard<std::mutex> guard(samplesLock_);
        samples_.clear();
    }
    running_.store(true);
    monitor_.start([this] {
        while (running_.load()) {
            // The flag is checked again after the sleep, so a stop during the pause skips the
            // final step.
            Clock().sleepMs(kMonitorPeriodMs);
            if (!running_.load())
                break;
            MonitorStep();
        }
    });
}

void CSensorModelF::StopMonitor()
{
    running_.store(false);
    monitor_.wait(kMonitorStopMs);
}

// --- auxiliary switch ---------------------------------------------------------------

int32_t CSensorModelF::IsAuxSwitchSupported() { return 1; }

int32_t CSensorModelF::GetAuxSwitch(int32_t* on)
{
    uint8_t value = 0;
    // A register value other than 0 or 1 counts as a failure, like a failed read.
    if (on == nullptr || !ReadFpga(kRegAuxSwitch, &value) || value > 1)
        return 0;
    *on = value;
    return 1;
}

int32_t CSensorModelF::SetAuxSwitch(int32_t on)
{
    if (on != 0 && on != 1)
        return 0;
    return WriteFpga(kRegAuxSwitch, static_cast<uint8_t>(on));
}
