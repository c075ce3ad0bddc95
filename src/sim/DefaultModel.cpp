/*
 * Implements the plain camera model that every product falls back on. A per-product traits row
 * decides whether an FPGA exists, where its height and width registers sit, the full frame size
 * and the firmware version. Writes over the FPGA, aux, I2C, sensor and timing paths land in
 * register maps and read back unchanged. The one exception is the memory counter of command-read
 * products: reading it advances frame production through frameFormat, renderFrame and
 * onFrameProduced. Model31E0 builds on these methods and calls the base versions from its own.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/CameraModel.h"

namespace sim {

namespace {

// Default frame period of about 30 frames per second. In Real timing, readFpga divides the host
// clock by it to count frames.
constexpr uint32_t kPeriod30FpsUs = 33333;

// Plain-model constants per product. Unknown products get the last row with
// their own product id.
// clang-format off
const DefaultModelTraits kTraits[] = {
    //  id     FPGA   cmd    height width  full W  full H  firmware
    {0x3042, false, false, 0x00, 0x00, 3856, 2764, 0x1100},
    {0x3130, true,  false, 0x40, 0x44, 1280, 1024, 0x1100},
    {0x31E0, true,  false, 0x9A, 0x9C, 2048, 2048, 0x1101},
    {0x32D0, true,  false, 0x9A, 0x9C, 2048, 2048, 0x1101},
    {0x3310, true,  true,  0x40, 0x44, 2048, 2048, 0x1101},
    {0x3320, true,  true,  0x40, 0x44, 2048, 2048, 0x1101},
    {0x3340, true,  true,  0x40, 0x44, 2048, 2048, 0x1101},
    {0x0000, true,  false, 0x40, 0x44, 1280, 1024, 0x1100},
};
// clang-format on

// Chip identification that a sensor driver probes at opening: bus device,
// 16-bit value stored little-endian at its registers 0 and 1.
struct ChipId {
    uint16_t productId;
    uint8_t busAddress;
    uint16_t value;
};
// The constructor copies each entry into registers 0 and 1 of its bus device, low byte first. For
// example, 0x012E becomes 0x2E in register 0 and 0x01 in register 1.
const ChipId kChipIds[] = {
    {0x3020, 0x20, 0x012E},
};

// The stride spans four consecutive registers from kRegStride, lowest byte first. The memory
// counter spans two, low then high.
constexpr uint8_t kRegFrameCounter = 0x08;
constexpr uint8_t kRegSampleWidth = 0x3C;
constexpr uint8_t kRegTrigger = 0x24;
constexpr uint8_t kRegTriggerAlt = 0x30;
constexpr uint8_t kRegMemoryCounterLow = 0x72;
constexpr uint8_t kRegMemoryCounterHigh = 0x73;
constexpr uint8_t kRegStride = 0x78;
constexpr uint8_t kReadyStatusDevice = 0x5F;

} // namespace

const DefaultModelTraits& defaultModelTraits(uint16_t productId)
{
    for (const DefaultModelTraits& row : kTraits) {
        if (row.productId == productId)
            return row;
    }
    // A product missing from the table gets the last row.
    return kTraits[std::size(kTraits) - 1];
}

// Writes only the frame length at byte 16 and the frame number at byte 32, each as four bytes in
// host byte order. The rest of the header stays as the caller left it, and a length beyond 32 bits
// is truncated.
void fillStandardFrameHeader(uint32_t frameNumber, const FrameFormat& format, uint8_t* header)
{
    const uint32_t length = static_cast<uint32_t>(format.length());
    std::memcpy(header + 16, &length, 4);
    std::memcpy(header + 32, &frameNumber, 4);
}

void renderRamp(const FrameFormat& format, uint32_t frameNumber, uint8_t* data, size_t length)
{
    const size_t bytesPerSample = format.bytesPerSample;
    const size_t rowBytes = size_t(format.width) * bytesPerSample;
    if (rowBytes == 0)
        return;
    // Along a row the value climbs by one per column and wraps at 4096, so
    // every row is a slice of one line holding a full period plus a row's
    // width, starting at that row's first value.
    constexpr uint32_t kRampPeriod = 4096;
    const size_t lineSamples = size_t(kRampPeriod) + format.width;
    std::vector<uint8_t> line(lineSamples * bytesPerSample);
    uint8_t* sample = line.data();
    for (size_t k = 0; k < lineSamples; ++k, sample += bytesPerSample) {
        const uint16_t value = static_cast<uint16_t>(k & (kRampPeriod - 1));
        // Two-byte samples hold the 12-bit value little-endian. Any other width repeats its top
        // eight bits in every byte.
        if (bytesPerSample == 2) {
            sample[0] = static_cast<uint8_t>(value);
            sample[1] = static_cast<uint8_t>(value >> 8);
        } else {
            std::memset(sample, value >> 4, bytesPerSample);
        }
    }
    const uint32_t base = format.x + 16u * frameNumber;
    for (uint32_t i = 0; i < format.height; ++i) {
        // Bottom row first.
        const uint32_t row = format.y + (format.height - 1 - i);
        const size_t offset = size_t(i) * rowBytes;
        // Stops at the first row that would overrun the buffer and leaves the bytes after it
        // untouched.
        if (offset + rowBytes > length)
            break;
        // Each row starts at twice its sensor row plus x plus 16 per frame, modulo 4096. For
        // example, frame 1, x 0, row 3 gives (6 + 16) & 4095 = 22, and column c holds 22 + c. The
        // start is below 4096, so start plus width always fits inside line.
        const uint32_t start = (2u * row + base) & (kRampPeriod - 1);
        std::memcpy(data + offset, line.data() + size_t(start) * bytesPerSample, rowBytes);
    }
}

DefaultModel::DefaultModel(ModelHost& host) : host_(host), traits_(defaultModelTraits(host.productId()))
{
    for (const ChipId& id : kChipIds) {
        if (id.productId == host.productId()) {
            BusDevice& device = busDevices_[id.busAddress];
            device.registers[0] = static_cast<uint8_t>(id.value);
            device.registers[1] = static_cast<uint8_t>(id.value >> 8);
        }
    }
}

bool DefaultModel::writeFpga(uint8_t reg, uint8_t value)
{
    // Products without an FPGA refuse FPGA access by returning false.
    if (!traits_.hasFpga)
        return false;
    fpga_[reg] = value;
    return true;
}

bool DefaultModel::readFpga(uint8_t reg, uint8_t& value)
{
    if (!traits_.hasFpga)
        return false;
    if (traits_.commandRead && reg == kRegMemoryCounterLow) {
        // The camera stores frames into its memory on its own; the counter
        // shows the newest one.
        uint32_t produced = memoryFrames_ + 1;
        // In Real timing the count follows the host clock and never goes back, so a read may
        // produce no frames or many. Otherwise, each read of this register produces exactly one
        // frame.
        if (host_.timing() == Timing::Real)
            produced = std::max<uint32_t>(memoryFrames_, static_cast<uint32_t>(host_.nowUs() / framePeriodUs()));
        while (memoryFrames_ < produced) {
            ++memoryFrames_;
            const FrameFormat format = frameFormat();
            uint32_t stride = 0;
            // The stride is little-endian in units of 256 bytes. Zero falls back to the frame
            // length rounded up to 64 KiB, so 100000 bytes become 131072.
            for (int i = 3; i >= 0; --i)
                stride = (stride << 8) | fpga_[kRegStride + i];
            uint64_t strideBytes = uint64_t(stride) * 256;
            if (strideBytes == 0)
                strideBytes = (format.length() + 0xFFFF) & ~uint64_t(0xFFFF);
            // Only the newest frame is rendered, into slot (frame number modulo 65536) times the
            // stride. Earlier frames of a catch-up only advance the counters.
            if (memoryFrames_ == produced) {
                std::vector<uint8_t> frame(format.length());
                renderFrame(memoryFrames_, format, frame.data(), frame.size());
                host_.writeCameraMemory((memoryFrames_ & 0xFFFF) * strideBytes, frame.data(), frame.size());
            }
            onFrameProduced(memoryFrames_);
        }
    }
    value = fpga_[reg];
    return true;
}

bool DefaultModel::hasFpga() const { return traits_.hasFpga; }

bool DefaultModel::writeAux(uint8_t reg, uint8_t value)
{
    aux_[reg] = value;
    return true;
}

bool DefaultModel::readAux(uint8_t reg, uint8_t& value)
{
    value = aux_[reg];
    return true;
}

bool DefaultModel::i2cWrite(uint8_t address, const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return false;
    // Sensor chips take a 16-bit register address, then data bytes for
    // consecutive registers; a single byte selects an 8-bit register.
    BusDevice& device = busDevices_[address & 0xFE];
    if (length == 1) {
        device.pointer = data[0];
        return true;
    }
    // The first two bytes form a big-endian register address, and further bytes fill consecutive
    // registers, wrapping at 16 bits. The pointer keeps the start address, so a following read
    // begins there.
    device.pointer = static_cast<uint16_t>((data[0] << 8) | data[1]);
    uint16_t reg = device.pointer;
    for (uint32_t i = 2; i < length; ++i)
        device.registers[reg++] = data[i];
    return true;
}

uint32_t DefaultModel::i2cRead(uint8_t address, uint8_t* data, uint32_t length)
{
    // Both 0x5E and 0x5F answer with all zero bytes.
    if ((address | 1) == kReadyStatusDevice) {
        std::memset(data, 0, length); // low four bits 0: ready
        return length;
    }
    BusDevice& device = busDevices_[address & 0xFE];
    uint16_t reg = device.pointer;
    for (uint32_t i = 0; i < length; ++i) {
        // Registers never written read as 0. The stored pointer does not advance between calls.
        auto it = device.registers.find(reg++);
        data[i] = it == device.registers.end() ? 0 : it->second;
    }
    return length;
}

uint8_t DefaultModel::readyStatus() { return 1; }

bool DefaultModel::writeSensorRegister(uint16_t address, uint16_t value)
{
    sensorRegisters_[address] = value;
    return true;
}

uint32_t DefaultModel::readSensorRegister(uint16_t address, uint8_t* reply)
{
    auto it = sensorRegisters_.find(address);
    const uint32_t value = it == sensorRegisters_.end() ? 0 : it->second;
    // Always four bytes: the stored 16-bit value widened and copied in host byte order, or 0 for
    // unknown addresses.
    std::memcpy(reply, &value, 4);
    return 4;
}

bool DefaultModel::writeTimingRegister(uint16_t address, bool bank, uint32_t value)
{
    // The bank flag becomes bit 15 of the key, so each 15-bit address exists twice.
    // readTimingRegister looks keys up as given and returns the low 16 bits.
    timingRegisters_[(bank ? 0x8000u : 0u) | (address & 0x7FFFu)] = value;
    return true;
}

bool DefaultModel::readTimingRegister(uint16_t address, uint16_t& value)
{
    auto it = timingRegisters_.find(address);
    value = it == timingRegisters_.end() ? 0 : static_cast<uint16_t>(it->second);
    return true;
}

void DefaultModel::fillDeviceInfo(int block, uint8_t* info)
{
    // The caller must supply 64 bytes. Block 0 carries the product id at byte 0 and the firmware
    // version at byte 24. Other blocks carry the serial number cut to 63 bytes, so the last byte
    // stays 0.
    std::memset(info, 0, 64);
    if (block == 0) {
        const uint16_t productId = host_.productId();
        std::memcpy(info, &productId, 2);
        std::memcpy(info + 24, &traits_.firmwareVersion, 2);
    } else {
        const std::string& serial = host_.serialNumber();
        std::memcpy(info, serial.data(), std::min<size_t>(serial.size(), 63));
    }
}

// Reports every vendor request as not handled.
bool DefaultModel::vendorRequest(const VendorRequest&, uint8_t*, uint32_t&) { return false; }

void DefaultModel::initializeEeprom(uint8_t*, size_t) {}

FrameFormat DefaultModel::frameFormat() const
{
    FrameFormat format;
    if (traits_.hasFpga) {
        // Both values are little-endian at the traits' offsets. Without an FPGA, width and height
        // stay 0, and transfer mode 1 selects two-byte samples.
        format.width = fpga_[traits_.widthReg] | (fpga_[traits_.widthReg + 1] << 8);
        format.height = fpga_[traits_.heightReg] | (fpga_[traits_.heightReg + 1] << 8);
        format.bytesPerSample = fpga_[kRegSampleWidth] == 2 ? 2 : 1;
    } else {
        format.bytesPerSample = host_.transferMode() == 1 ? 2 : 1;
    }
    // A zero width or height falls back to the full size from the traits.
    if (format.width == 0 || format.height == 0) {
        format.width = traits_.fullWidth;
        format.height = traits_.fullHeight;
    }
    // Triples the sample width, so 16-bit mode gives 6 bytes.
    if (traits_.productId == 0x3130)
        format.bytesPerSample *= 3;
    return format;
}

bool DefaultModel::triggerMode() const
{
    // On when bit 0 of either trigger register is set, and never without an FPGA.
    return traits_.hasFpga && ((fpga_[kRegTrigger] & 1) != 0 || (fpga_[kRegTriggerAlt] & 1) != 0);
}

uint32_t DefaultModel::framePeriodUs() const { return kPeriod30FpsUs; }

void DefaultModel::fillFrameHeader(uint32_t frameNumber, const FrameFormat& format, uint8_t* header)
{
    fillStandardFrameHeader(frameNumber, format, header);
}

void DefaultModel::renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length)
{
    renderRamp(format, frameNumber, data, length);
}

void DefaultModel::onFrameProduced(uint32_t frameNumber)
{
    // The frame counter keeps only the low eight bits. Command-read products also get a 16-bit
    // copy in the memory counter pair that readFpga reads.
    fpga_[kRegFrameCounter] = static_cast<uint8_t>(frameNumber);
    if (traits_.commandRead) {
        fpga_[kRegMemoryCounterLow] = static_cast<uint8_t>(frameNumber);
        fpga_[kRegMemoryCounterHigh] = static_cast<uint8_t>(frameNumber >> 8);
    }
}

void DefaultModel::onStreamReset() {}

} // namespace sim
