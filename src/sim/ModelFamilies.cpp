/*
 * Implements several simulated camera families on top of DefaultModel. Each one intercepts only
 * the bus traffic or registers its hardware owns and hands everything else to the base class.
 * ModelImx and ModelMt9 keep a sensor chip's register map behind an I2C pointer and, for some
 * products, take the frame window and mirroring from it. ModelCcd stores timing-generator words
 * and, for KAI products, derives window, exposure, gain and readout direction from them and from
 * FPGA registers. ModelSerial parses text lines into commands and queues replies. ModelRelay
 * records the staged bytes each time a handshake bit rises.
 */
#include "sim/ModelFamilies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

constexpr uint8_t kVideoLinkReg = 0x81;
// Bit 1 of register 0x81 reports the deserializer lock.
constexpr uint8_t kVideoLinkLocked = 0x02;

// Chip id that tells the two 0x3020 sensors apart, as the probe reads it
// (two bytes, taken little-endian).
constexpr uint16_t kNewerChipId = 0x012E;

// Window registers of the wide-address MT9 chips.
constexpr uint16_t kMt9RowStart = 0x3002;
constexpr uint16_t kMt9ColumnStart = 0x3004;
constexpr uint16_t kMt9RowEnd = 0x3006;
constexpr uint16_t kMt9ColumnEnd = 0x3008;
// The wide-address chips behind an FPGA frame their own window too.
struct WideMt9 {
    uint16_t productId;
    uint32_t width, height;
};
// Product, then full sensor width and height.
constexpr WideMt9 kWideMt9[] = {{0x3020, 4608, 3288}, {0x3040, 3856, 2764}};

// Timing words holding the KAI window.
constexpr uint16_t kKaiWindowX = 0x0110;
constexpr uint16_t kKaiWindowWidth = 0x0111;
constexpr uint16_t kKaiWindowY = 0x0112;
constexpr uint16_t kKaiWindowHeight = 0x0113;
// One row per KAI product: the full size, the timing needed for exposure, whether gain lives in
// FPGA registers, and whether the direction bits are inverted.
struct KaiSize {
    uint16_t productId;
    uint32_t width, height;
    // Line time numerator: a line lasts lineClocks / pixel clock (kHz) in
    // units of 0.1 ms; lineCount = L of the count-down exposure.
    double lineClocks;
    uint32_t pixelClockKHz;
    uint32_t lineCount;
    bool gainInFpga;
    bool reverseWhileClear;
};
// Example: for 0x3090 a line lasts 15470 / 60000 = 0.2578 units of 0.1 ms, which is 25.78 µs.
constexpr KaiSize kKaiSizes[] = {{0x3090, 2336, 1752, 15470, 60000, 902, false, false},
                                 {0x30B0, 4896, 3264, 27260, 40000, 1712, false, true},
                                 {0x30C0, 6576, 4384, 40110, 40000, 2228, true, true}};
constexpr uint8_t kKaiDirection = 0x3F;
constexpr uint8_t kKaiExposure = 0xE2;
constexpr uint8_t kKaiGainLow = 0xA0;
constexpr uint8_t kKaiGainHigh = 0xA1;
constexpr uint16_t kKaiGainWord = 0x0005;
// The same gain word with the bank bit 0x8000 set, matching how writeTimingRegister keys bank 1.
constexpr uint16_t kKaiGainWordBank1 = 0x8005;
// A gain word of 256 means gain 1.
constexpr double kKaiUnitGain = 256.0;

constexpr uint8_t kFpgaTrigger = 0x24;
// The 0x3030 chip's window: row and column start, row and column count
// minus one.
constexpr uint16_t kP001RowStart = 0x01;
constexpr uint16_t kP001ColumnStart = 0x02;
constexpr uint16_t kP001RowSize = 0x03;
constexpr uint16_t kP001ColumnSize = 0x04;
constexpr uint32_t kP001Width = 2592;
constexpr uint32_t kP001Height = 1944;
constexpr uint16_t kP001ReadMode1 = 0x1E;
constexpr uint16_t kP001Snapshot = 0x310;
constexpr uint16_t kP001ReadMode2 = 0x20;

constexpr uint8_t kRelayStage = 0x20;
constexpr uint8_t kRelayHandshake = 0x30;
constexpr uint8_t kRelayLength = 0x31;

// The reply to "n" and the code that "d -y" must carry to enter debug mode.
constexpr const char* kIdentityLine = "KYMLOR-ModelD-CL\r\n";
constexpr const char* kAccessCode = "3860517";

} // namespace

// --- IMX -------------------------------------------------------------------------

ModelImx::ModelImx(ModelHost& host) : DefaultModel(host) {}

bool ModelImx::writeFpga(uint8_t reg, uint8_t value)
{
    if (reg == kVideoLinkReg) {
        // The deserializer locks again after a high-low pulse.
        if ((value & 1) != 0) {
            // The write is still passed on below, so register 0x81 keeps the raw value. Only the
            // lock flag and the pulse count come from this edge logic.
            linkHigh_ = true;
        } else if (linkHigh_) {
            linkHigh_ = false;
            linkLocked_ = true;
            ++linkPulses_;
        }
    }
    return DefaultModel::writeFpga(reg, value);
}

bool ModelImx::readFpga(uint8_t reg, uint8_t& value)
{
    if (!DefaultModel::readFpga(reg, value))
        return false;
    if (reg == kVideoLinkReg)
        value = static_cast<uint8_t>((value & ~kVideoLinkLocked) | (linkLocked_ ? kVideoLinkLocked : 0));
    return true;
}

bool ModelImx::i2cWrite(uint8_t address, const uint8_t* data, uint32_t length)
{
    // Masking bit 0 makes both the read and write forms of the bus address match.
    if ((address & 0xFE) != kBusAddress)
        return DefaultModel::i2cWrite(address, data, length);
    if (length < 2)
        return false;
    // The pointer is big-endian. A write carrying only the two pointer bytes just sets where the
    // next read starts.
    pointer_ = static_cast<uint16_t>(data[0] << 8 | data[1]);
    uint16_t reg = pointer_;
    // Data bytes fill consecutive addresses, and the 16-bit address wraps past 0xFFFF. chipWrites_
    // counts data bytes, not transfers.
    for (uint32_t i = 2; i < length; ++i, ++chipWrites_)
        chip_[reg++] = data[i];
    return true;
}

uint32_t ModelImx::i2cRead(uint8_t address, uint8_t* data, uint32_t length)
{
    if ((address & 0xFE) != kBusAddress)
        return DefaultModel::i2cRead(address, data, length);
    // Reads start at the pointer but do not advance it. Registers never written read 0.
    for (uint32_t i = 0; i < length; ++i)
        data[i] = chipRegister(static_cast<uint16_t>(pointer_ + i));
    return length;
}

uint8_t ModelImx::chipRegister(uint16_t address) const
{
    auto it = chip_.find(address);
    return it == chip_.end() ? 0 : it->second;
}

// Little-endian across addresses. Example: with bytes 2, 0x10 holding 0x34 and 0x11 holding 0x12
// give 0x1234.
uint32_t ModelImx::chipValue(uint16_t address, int bytes) const
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | chipRegister(static_cast<uint16_t>(address + i));
    return value;
}

// --- MT9 -------------------------------------------------------------------------

ModelMt9::ModelMt9(ModelHost& host)
    : DefaultModel(host),
      busAddress_(host.productId() == 0x3030 ? 0x90 : host.productId() == 0x3140 ? 0x6C : 0x20),
      narrowAddress_(host.productId() == 0x3030)
{
    // The id is stored byte-swapped. i2cRead sends the high byte first, so 0x2E then 0x01 goes
    // out, and a little-endian probe sees 0x012E.
    if (host.productId() == 0x3020)
        setChipId(static_cast<uint16_t>((kNewerChipId & 0xFF) << 8 | kNewerChipId >> 8));
    // Example: for 0x3020 the window starts at 0,0 and ends at row 3287 and column 4607.
    for (const WideMt9& w : kWideMt9) {
        if (w.productId == host.productId()) {
            // Power-up window: the whole sensor (ends inclusive).
            registers_[kMt9RowStart] = 0;
            registers_[kMt9ColumnStart] = 0;
            registers_[kMt9RowEnd] = static_cast<uint16_t>(w.height - 1);
            registers_[kMt9ColumnEnd] = static_cast<uint16_t>(w.width - 1);
        }
    }
    // Example: the row size 1943 and column size 2591 mean 1944 x 2592.
    if (host.productId() == 0x3030) {
        // Power-up window: the whole sensor (sizes are counts minus one).
        registers_[kP001RowStart] = 0;
        registers_[kP001ColumnStart] = 0;
        registers_[kP001RowSize] = kP001Height - 1;
        registers_[kP001ColumnSize] = kP001Width - 1;
    }
}

bool ModelMt9::i2cWrite(uint8_t address, const uint8_t* data, uint32_t length)
{
    if ((address & 0xFE) != busAddress_)
        return DefaultModel::i2cWrite(address, data, length);
    const uint32_t addressBytes = narrowAddress_ ? 1 : 2;
    // After the address, the payload must be whole 16-bit words. A write with no words only moves
    // the pointer.
    if (length < addressBytes || (length - addressBytes) % 2 != 0)
        return false;
    pointer_ = narrowAddress_ ? data[0] : static_cast<uint16_t>(data[0] << 8 | data[1]);
    // Registers of the wide-address chips sit at even addresses.
    const uint16_t step = narrowAddress_ ? 1 : 2;
    uint16_t reg = pointer_;
    // Example: a wide write to 0x3002 with two words fills 0x3002 and 0x3004.
    for (uint32_t i = addressBytes; i + 1 < length; i += 2, reg = static_cast<uint16_t>(reg + step))
        registers_[reg] = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
    return true;
}

uint32_t ModelMt9::i2cRead(uint8_t address, uint8_t* data, uint32_t length)
{
    if ((address & 0xFE) != busAddress_)
        return DefaultModel::i2cRead(address, data, length);
    const uint16_t step = narrowAddress_ ? 1 : 2;
    for (uint32_t i = 0; i < length; ++i) {
        // Byte i comes from register pointer + (i / 2) x step, with even bytes high and odd bytes
        // low. Four bytes from 0x3006 therefore give 0x3006 high, low, then 0x3008 high, low.
        const uint16_t value = chipRegister(static_cast<uint16_t>(pointer_ + (i / 2) * step));
        data[i] = (i % 2 == 0) ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
    }
    return length;
}

uint16_t ModelMt9::chipRegister(uint16_t address) const
{
    auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

FrameFormat ModelMt9::frameFormat() const
{
    if (host().productId() == 0x3030) {
        // The chip reads its window; the FPGA passes it on.
        FrameFormat format = DefaultModel::frameFormat();
        const uint32_t y = std::min<uint32_t>(chipRegister(kP001RowStart), kP001Height);
        const uint32_t x = std::min<uint32_t>(chipRegister(kP001ColumnStart), kP001Width);
        format.y = y;
        format.x = x;
        // Starts are clamped to the sensor, and each size is clamped to what remains. Example: row
        // start 100 with row size 1943 gives a height of min(1944, 1844) = 1844.
        format.height = std::min<uint32_t>(chipRegister(kP001RowSize) + 1u, kP001Height - y);
        format.width = std::min<uint32_t>(chipRegister(kP001ColumnSize) + 1u, kP001Width - x);
        return format;
    }
    for (const WideMt9& w : kWideMt9) {
        if (w.productId != host().productId())
            continue;
        FrameFormat format = DefaultModel::frameFormat();
        const uint32_t xs = std::min<uint32_t>(chipRegister(kMt9ColumnStart), w.width);
        const uint32_t ys = std::min<uint32_t>(chipRegister(kMt9RowStart), w.height);
        const uint32_t xe = std::min<uint32_t>(chipRegister(kMt9ColumnEnd), w.width - 1);
        const uint32_t ye = std::min<uint32_t>(chipRegister(kMt9RowEnd), w.height - 1);
        format.x = xs;
        format.y = ys;
        // Ends are inclusive and clamped to the last row or column. An end below its start gives a
        // size of 0.
        format.width = xe >= xs ? xe - xs + 1 : 0;
        format.height = ye >= ys ? ye - ys + 1 : 0;
        return format;
    }
    if (hasFpga())
        return DefaultModel::frameFormat();
    // Without FPGA the chip's own window is the frame.
    FrameFormat format;
    // Transfer mode 1 means 2 bytes per sample, any other mode 1.
    format.bytesPerSample = host().transferMode() == 1 ? 2 : 1;
    const uint16_t xs = chipRegister(kMt9ColumnStart);
    const uint16_t xe = chipRegister(kMt9ColumnEnd);
    const uint16_t ys = chipRegister(kMt9RowStart);
    const uint16_t ye = chipRegister(kMt9RowEnd);
    // The chip window is used only when each end is strictly greater than its start. Unwritten
    // registers, all 0, fall back to the full sensor from traits.
    if (xe > xs && ye > ys) {
        format.x = xs;
        format.y = ys;
        format.width = xe - xs + 1u;
        format.height = ye - ys + 1u;
    } else {
        format.width = traits().fullWidth;
        format.height = traits().fullHeight;
    }
    return format;
}

bool ModelMt9::triggerMode() const
{
    if (host().productId() != 0x3030)
        return DefaultModel::triggerMode();
    // The FPGA passes the trigger input on; the chip waits for it only in
    // snapshot mode.
    return (fpga(kFpgaTrigger) & 1) != 0 && (chipRegister(kP001ReadMode1) & kP001Snapshot) == kP001Snapshot;
}

void ModelMt9::renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length)
{
    // The chip-driven render, with mirroring from read mode 2 bits 15 (rows) and 14 (columns),
    // applies only to 0x3030 showing the ramp.
    if (host().productId() != 0x3030 || host().scene() != Scene::Ramp) {
        DefaultModel::renderFrame(frameNumber, format, data, length);
        return;
    }
    ChipReadout r;
    r.mirrorRows = (chipRegister(kP001ReadMode2) & 0x8000) != 0;
    r.mirrorColumns = (chipRegister(kP001ReadMode2) & 0x4000) != 0;
    renderChipFrame(host().scene(), format, frameNumber, r, data, length);
}

// --- CCD -------------------------------------------------------------------------

ModelCcd::ModelCcd(ModelHost& host) : DefaultModel(host), kai_(false)
{
    // kai_ is set when the product appears in kKaiSizes.
    for (const KaiSize& k : kKaiSizes)
        kai_ = kai_ || k.productId == host.productId();
}

bool ModelCcd::writeTimingRegister(uint16_t address, bool bank, uint32_t value)
{
    // The bank flag becomes bit 15 of the key and the address keeps 15 bits. Bank 1 of word 0x0005
    // is therefore stored at 0x8005.
    timing_[static_cast<uint16_t>((bank ? 0x8000u : 0u) | (address & 0x7FFFu))] = value;
    ++writes_;
    return true;
}

bool ModelCcd::readTimingRegister(uint16_t address, uint16_t& value)
{
    auto it = timing_.find(address);
    // Values are truncated to 16 bits on read, unwritten words read 0, and the call returns true
    // either way.
    value = it == timing_.end() ? 0 : static_cast<uint16_t>(it->second);
    return true;
}

// Returns false and leaves value untouched when the word was never written. frameFormat relies on
// this to keep x and y at 0.
bool ModelCcd::timingWord(uint16_t address, uint32_t& value) const
{
    auto it = timing_.find(address);
    if (it == timing_.end())
        return false;
    value = it->second;
    return true;
}

FrameFormat ModelCcd::frameFormat() const
{
    if (!kai_)
        return DefaultModel::frameFormat();
    // The KAI cameras frame the picture from the timing generator's window.
    FrameFormat format;
    // A value of 2 in 0x3C selects 16-bit samples.
    format.bytesPerSample = fpga(0x3C) == 2 ? 2 : 1;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    // The window is used only when width and height were both written and are nonzero. Otherwise
    // the frame is the full sensor size from the table.
    if (timingWord(kKaiWindowWidth, width) && timingWord(kKaiWindowHeight, height) && width && height) {
        timingWord(kKaiWindowX, x);
        timingWord(kKaiWindowY, y);
        format.width = width;
        format.height = height;
        format.x = x;
        format.y = y;
        return format;
    }
    for (const KaiSize& k : kKaiSizes) {
        if (k.productId == host().productId()) {
            format.width = k.width;
            format.height = k.height;
        }
    }
    return format;
}

bool ModelCcd::triggerMode() const { return kai_ ? false : DefaultModel::triggerMode(); }

namespace {
const KaiSize* KaiRow(uint16_t productId)
{
    for (const KaiSize& k : kKaiSizes) {
        if (k.productId == productId)
            return &k;
    }
    return nullptr;
}
} // namespace

double ModelCcd::exposureUs() const
{
    const KaiSize* k = KaiRow(host().productId());
    if (!k)
        return 0.0;
    const uint32_t value = fpga(kKaiExposure) | fpga(kKaiExposure + 1) << 8;
    // The exposure counts down: lines = lineCount - value, taken little-endian from 0xE2/0xE3, and
    // 0 once value reaches lineCount. Example for 0x3090: value 0 gives 902 lines x 25.78 µs,
    // about 23257 µs.
    const uint32_t lines = value < k->lineCount ? k->lineCount - value : 0;
    // lineClocks / kHz is in 0.1 ms: x 100 for microseconds.
    return lines * (k->lineClocks / k->pixelClockKHz) * 100.0;
}

uint32_t ModelCcd::gainValue() const
{
    const KaiSize* k = KaiRow(host().productId());
    if (!k)
        return 0;
    if (k->gainInFpga)
        return (fpga(kKaiGainHigh) << 2 | fpga(kKaiGainLow) >> 6) & 0x3FF;
    // The two halves of the sensor have a gain word each; the picture shows
    // both only when they agree, else the weaker one.
    uint32_t a = 0;
    uint32_t b = 0;
    timingWord(kKaiGainWord, a);
    timingWord(kKaiGainWordBank1, b);
    // An unwritten word counts as 0, so the gain stays 0 until both banks are written.
    return std::min(a, b) & 0x3FF;
}

ChipReadout ModelCcd::readout() const
{
    ChipReadout r;
    const KaiSize* k = KaiRow(host().productId());
    if (!k)
        return r;
    const uint8_t direction = fpga(kKaiDirection);
    // On products with reverseWhileClear the sense is inverted: a clear bit mirrors the image.
    r.mirrorColumns = ((direction & 1) != 0) != k->reverseWhileClear;
    r.mirrorRows = ((direction & 2) != 0) != k->reverseWhileClear;
    r.level = lightLevel(exposureUs(), gainValue() / kKaiUnitGain, kCountsPerUs);
    return r;
}

void ModelCcd::renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length)
{
    if (!kai_) {
        DefaultModel::renderFrame(frameNumber, format, data, length);
        return;
    }
    renderChipFrame(host().scene(), format, frameNumber, readout(), data, length);
}

// --- serial command controller -------------------------------------------------------

ModelSerial::ModelSerial(ModelHost& host) : DefaultModel(host) {}

void ModelSerial::queueReply(const std::string& text)
{
    for (char c : text)
        replies_.push_back(static_cast<uint8_t>(c));
}

bool ModelSerial::i2cWrite(uint8_t address, const uint8_t* data, uint32_t length)
{
    if ((address & 0xFE) != kBusAddress)
        return DefaultModel::i2cWrite(address, data, length);
    // A write must begin with two zero bytes, and the rest is command text. Anything else is
    // refused.
    if (length < 2 || data[0] != 0 || data[1] != 0)
        return false;
    for (uint32_t i = 2; i < length; ++i) {
        const char c = static_cast<char>(data[i]);
        // Lines end at '\n' and a trailing '\r' is dropped. Text without a newline stays in
        // pending_ and joins the next write.
        if (c == '\n') {
            std::string line = pending_;
            pending_.clear();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            runCommand(line);
        } else {
            pending_ += c;
        }
    }
    return true;
}

uint32_t ModelSerial::i2cRead(uint8_t address, uint8_t* data, uint32_t length)
{
    if ((address & 0xFE) != kBusAddress)
        return DefaultModel::i2cRead(address, data, length);
    // Nothing to send: the controller does not acknowledge.
    if (replies_.size() < length)
        return 0;
    for (uint32_t i = 0; i < length; ++i) {
        data[i] = replies_.front();
        replies_.pop_front();
    }
    return length;
}

void ModelSerial::runCommand(const std::string& line)
{
    // Every line is logged, even when the controller stays silent or refuses it.
    commands_.push_back(line);
    if (silent_)
        return;
    // Answers NG to the next refuse_ lines whatever they contain.
    if (refuse_ > 0) {
        --refuse_;
        queueReply("NG\r\n");
        return;
    }
    unsigned a = 0;
    unsigned b = 0;
    if (line == "n") {
        queueReply(kIdentityLine);
    } else if (line == "x -c") {
        queueReply("OK\r\n");
    } else if (std::sscanf(line.c_str(), "i -v %u", &a) == 1) {
        exposure_ = a;
        queueReply("OK\r\n");
    } else if (std::sscanf(line.c_str(), "g -v %u", &a) == 1) {
        gain_ = a;
        queueReply("OK\r\n");
    } else if (line == std::string("d -y ") + kAccessCode) {
        debug_ = true;
        queueReply("Welcome Debug Mode!\r\n");
    } else if (line == "d -n") {
        debug_ = false;
        queueReply("Good Bye!\r\n");
    } else if (debug_ && std::sscanf(line.c_str(), "q -w x%x x%x", &a, &b) == 2 && a < 256 && b < 256) {
        DefaultModel::writeFpga(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
        char reply[48];
        std::snprintf(reply, sizeof reply, "Fpga Write   : 0x%02X : 0x%02X\r\n", a, b);
        queueReply(reply);
    } else {
        queueReply("NG\r\n");
    }
}

void ModelSerial::renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length)
{
    if (host().scene() == Scene::Ramp) {
        DefaultModel::renderFrame(frameNumber, format, data, length);
        return;
    }
    ChipReadout r;
    // The exposure is in lines of kLineUs, and the gain is taken relative to kUnitGain.
    r.level = lightLevel(exposure_ * kLineUs, gain_ / kUnitGain, kCountsPerUs);
    renderChipFrame(host().scene(), format, frameNumber, r, data, length);
}

// --- relay -------------------------------------------------------------------------

ModelRelay::ModelRelay(ModelHost& host) : DefaultModel(host) {}

bool ModelRelay::writeFpga(uint8_t reg, uint8_t value)
{
    // Compared with the stored value before the write is passed on, so holding bit 0 high does not
    // resend. It must be cleared before the next word can go out.
    if (reg == kRelayHandshake && (value & 1) != 0 && (fpga(kRelayHandshake) & 1) == 0) {
        // Rising edge: the staged word goes out to the sensor.
        Word word;
        word.lengthCode = fpga(kRelayLength);
        // The word is the eight bytes staged at 0x20..0x27 plus the length code from 0x31, as they
        // are at the edge.
        for (int i = 0; i < 8; ++i)
            word.bytes.push_back(fpga(static_cast<uint8_t>(kRelayStage + i)));
        words_.push_back(word);
    }
    return DefaultModel::writeFpga(reg, value);
}

std::unique_ptr<CameraModel> createModelImx(ModelHost& host) { return std::make_unique<ModelImx>(host); }
std::unique_ptr<CameraModel> createModelMt9(ModelHost& host) { return std::make_unique<ModelMt9>(host); }
std::unique_ptr<CameraModel> createModelCcd(ModelHost& host) { return std::make_unique<ModelCcd>(host); }
std::unique_ptr<CameraModel> createModelSerial(ModelHost& host) { return std::make_unique<ModelSerial>(host); }
std::unique_ptr<CameraModel> createModelRelay(ModelHost& host) { return std::make_unique<ModelRelay>(host); }

} // namespace sim
