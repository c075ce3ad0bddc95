// The simulated camera's firmware and its plain model: configuration,
// I2C devices, frames, trigger, faults, camera memory.
#include "sim/CameraModel.h"
#include "sim_fixture.h"

using namespace simtest;

namespace {

// Expected sample of the ramp scene at a sensor row, column and frame number, wrapped to 12 bits.
// For example, row 3, column 5, frame 2 gives 6 + 5 + 32 = 43, and row 2047, column 0, frame 1
// gives 4110 % 4096 = 14.
uint16_t ramp(uint32_t row, uint32_t col, uint32_t frame) { return (2 * row + col + 16 * frame) % 4096; }

TEST(SimConfigurationTest, CameraListsAreParsed)
{
    struct Case {
        const char* text;
        std::vector<uint16_t> ids;
    };
    // The parser takes hex case-insensitively, with or without 0x, and allows a space after a
    // comma. It keeps duplicates in order. "none" in any case and the empty string give no
    // cameras. Entries that are not hex or do not fit in 16 bits ("zz", "12345") are dropped while
    // valid ones around them survive.
    const Case cases[] = {
        {"31E0", {0x31E0}},
        {"31E0,31E0", {0x31E0, 0x31E0}},
        {"3260, 31e0", {0x3260, 0x31E0}},
        {"0x3042", {0x3042}},
        {"none", {}},
        {"NONE", {}},
        {"", {}},
        {"zz,31E0,12345", {0x31E0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim::parseSimulatedCameras(c.text), c.ids) << c.text;
}

TEST(SimConfigurationTest, SerialNumbersNameProductAndCount)
{
    // The serial is "SIM", four upper-case hex digits of the product, a dash and a four-digit
    // decimal count, so 12 becomes "0012".
    EXPECT_EQ(sim::simulatedSerialNumber(0x31E0, 1), "SIM31E0-0001");
    EXPECT_EQ(sim::simulatedSerialNumber(0x3042, 12), "SIM3042-0012");
    // Counting restarts per product, so the second 31E0 gets 0002 while 3260 still starts at 0001;
    // the list keeps the order of the input.
    EXPECT_EQ(sim::SimControl::reset("31E0,3260,31E0"),
              (std::vector<std::string>{"SIM31E0-0001", "SIM3260-0001", "SIM31E0-0002"}));
}

// Adds a frame reader and a window programmer on top of the shared fixture; both act on handle_,
// so a test must call start() first.
class FirmwareTest : public SimTest {
protected:
    // Arms and reads one frame from `endpoint`: header (when the product has
    // one) and data.
    std::vector<uint8_t> readFrame(uint8_t endpoint, uint32_t length, uint32_t* frameNumber = nullptr)
    {
        // The arm request comes before the reads, so each call gets a fresh frame rather than one
        // left over from an earlier arm.
        EXPECT_TRUE(control(handle_, 0x42, 0xC2, 0, 0).ok);
        // Only endpoint 0x81 sends a 64-byte header ahead of the data; 0x83 carries the samples
        // alone.
        if (endpoint == 0x81) {
            uint8_t header[64] = {};
            Transfer h(handle_, endpoint, header, sizeof header);
            EXPECT_TRUE(h.overlapped.waitEvent(platform::kInfinite));
            // Offset 16 of the header holds the frame length in bytes and offset 32 the frame
            // number, both little-endian.
            EXPECT_EQ(le32(header + 16), length);
            if (frameNumber)
                *frameNumber = le32(header + 32);
        }
        // The data read asks for exactly the expected length, and the byte count is checked
        // against it, so a short frame fails here.
        std::vector<uint8_t> data(length);
        Transfer d(handle_, endpoint, data.data(), length);
        EXPECT_TRUE(d.overlapped.waitEvent(platform::kInfinite));
        uint32_t count = 0;
        EXPECT_TRUE(platform::getOverlappedResult(handle_, d.overlapped, &count, false));
        EXPECT_EQ(count, length);
        return data;
    }
    // Width goes to 0x44/0x45 and height to 0x40/0x41, low byte first, and sample width in bytes
    // to 0x3C; width 40 writes 40 then 0. A failed ASSERT ends only this helper, so the caller
    // keeps running.
    void window(uint16_t width, uint16_t height, uint8_t sampleWidth)
    {
        ASSERT_TRUE(writeFpga(handle_, 0x44, static_cast<uint8_t>(width)));
        ASSERT_TRUE(writeFpga(handle_, 0x45, static_cast<uint8_t>(width >> 8)));
        ASSERT_TRUE(writeFpga(handle_, 0x40, static_cast<uint8_t>(height)));
        ASSERT_TRUE(writeFpga(handle_, 0x41, static_cast<uint8_t>(height >> 8)));
        ASSERT_TRUE(writeFpga(handle_, 0x3C, sampleWidth));
    }
};

TEST_F(FirmwareTest, I2cDevicesAnswerAtTheirAddresses)
{
    // 3150 is a product with an FPGA behind I2C.
    start("3150");
    // FPGA: select, then two bytes of which the second is the value.
    ASSERT_TRUE(writeFpga(handle_, 0x21, 0x9C));
    // Each device is written at an even address and read at the next odd one; writing just the
    // register number selects it for the following read.
    ASSERT_TRUE(control(handle_, 0x40, 0x30, 1, 0x40, {0x21}).ok);
    EXPECT_EQ(control(handle_, 0xC0, 0x31, 2, 0x41).data, (std::vector<uint8_t>{0x00, 0x9C}));
    // Auxiliary device.
    ASSERT_TRUE(control(handle_, 0x40, 0x30, 2, 0x5A, {0x03, 0x44}).ok);
    ASSERT_TRUE(control(handle_, 0x40, 0x30, 1, 0x5A, {0x03}).ok);
    EXPECT_EQ(control(handle_, 0xC0, 0x31, 1, 0x5B).data, std::vector<uint8_t>{0x44});
    // EEPROM: big-endian address, serial number ended by 0xFF.
    ASSERT_TRUE(control(handle_, 0x40, 0x30, 2, 0xA2, {0x10, 0x40}).ok);
    const auto serial = control(handle_, 0xC0, 0x31, 13, 0xA3).data;
    EXPECT_EQ(std::string(serial.begin(), serial.begin() + 12), "SIM3150-0001");
    EXPECT_EQ(serial[12], 0xFF);
    // Ready-status device: low four bits 0.
    const auto ready = control(handle_, 0xC0, 0x31, 1, 0x5F).data;
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0] & 0x0F, 0);
    // A sensor chip: 16-bit register address, then data.
    ASSERT_TRUE(control(handle_, 0x40, 0x30, 4, 0x34, {0x30, 0x00, 0xAB, 0xCD}).ok);
    ASSERT_TRUE(control(handle_, 0x40, 0x30, 2, 0x34, {0x30, 0x00}).ok);
    EXPECT_EQ(control(handle_, 0xC0, 0x31, 2, 0x35).data, (std::vector<uint8_t>{0xAB, 0xCD}));
    // More than the data area holds: refused.
    EXPECT_FALSE(control(handle_, 0xC0, 0x31, 65, 0x41).ok);
}

TEST_F(FirmwareTest, VendorBlocksAndTransferMode)
{
    start("3150");
    // The 0xB0 block is always 64 bytes; bytes 24 and 25, read little-endian, must be at least
    // 0x1100.
    const auto info = control(handle_, 0xC0, 0xB0, 0, 0).data;
    ASSERT_EQ(info.size(), 64u);
    EXPECT_GE(info[24] | info[25] << 8, 0x1100);
    EXPECT_EQ(control(handle_, 0xC0, 0xC3, 0, 0).data.at(0), 1);
    // The transfer mode written with 0x3C reads back through 0x3D.
    ASSERT_TRUE(control(handle_, 0x40, 0x3C, 0, 0, {0x01}).ok);
    EXPECT_EQ(control(handle_, 0xC0, 0x3D, 0, 0).data.at(0), 1);
    // After a 4-byte 0xD0 write at index 0x0010, a 0xD1 read at index 0x8010 returns a full
    // 64-byte block.
    ASSERT_TRUE(control(handle_, 0x40, 0xD0, 1, 0x0010, {0x34, 0x12, 0, 0}).ok);
    EXPECT_EQ(control(handle_, 0xC0, 0xD1, 0, 0x8010).data.size(), 64u);
}

TEST_F(FirmwareTest, FramesFollowTheProgrammedWindowBottomRowFirst)
{
    start("3150");
    struct Case {
        uint16_t width;
        uint16_t height;
        bool sixteenBit;
    };
    // The odd width 33 checks that rows are packed with no padding, since the offsets below assume
    // width times bytes per row.
    for (const Case c : {Case{40, 6, true}, Case{33, 5, false}}) {
        window(c.width, c.height, c.sixteenBit ? 2 : 1);
        const uint32_t bytes = c.sixteenBit ? 2 : 1;
        uint32_t n = 0;
        // The frames are 40 x 6 x 2 = 480 and 33 x 5 = 165 bytes; the header's frame number feeds
        // the expected ramp.
        const auto frame = readFrame(0x81, c.width * c.height * bytes, &n);
        for (uint32_t sent = 0; sent < c.height; ++sent) {
            // The first row sent is the bottom one: with height 6, sent row 0 is sensor row 5.
            const uint32_t row = c.height - 1 - sent;
            for (uint32_t col = 0; col < c.width; ++col) {
                const size_t at = (size_t(sent) * c.width + col) * bytes;
                const uint16_t value = ramp(row, col, n);
                if (c.sixteenBit)
                    ASSERT_EQ(frame[at] | frame[at + 1] << 8, value) << row << "," << col;
                else
                    ASSERT_EQ(frame[at], value >> 4) << row << "," << col;
            }
        }
    }
}

TEST_F(FirmwareTest, FrameNumbersCountUpAndShowInRegister8)
{
    start("3150");
    // An 8 x 2 window at one byte per sample is the 16-byte frame read below.
    window(8, 2, 1);
    uint32_t first = 0;
    uint32_t second = 0;
    readFrame(0x81, 16, &first);
    readFrame(0x81, 16, &second);
    EXPECT_EQ(second, first + 1);
    // Selecting FPGA register 0x08 shows the frame counter; the cast keeps the low byte, so the
    // check still holds past 255.
    ASSERT_TRUE(control(handle_, 0x40, 0x30, 1, 0x40, {0x08}).ok);
    EXPECT_EQ(control(handle_, 0xC0, 0x31, 2, 0x41).data.at(1), static_cast<uint8_t>(second));
}

TEST_F(FirmwareTest, TriggerModeDeliversOneFramePerTrigger)
{
    start("3150");
    window(8, 2, 1);
    // Firing before trigger mode is on is refused.
    EXPECT_FALSE(sim::SimControl::fireTrigger(serials_[0]));
    // Writing 1 to FPGA register 0x24 turns trigger mode on; after that, an arm alone yields no
    // frame.
    ASSERT_TRUE(writeFpga(handle_, 0x24, 1));
    ASSERT_TRUE(control(handle_, 0x42, 0xC2, 0, 0).ok);
    uint8_t header[64] = {};
    Transfer h(handle_, 0x81, header, sizeof header);
    EXPECT_FALSE(h.overlapped.waitEvent(20)); // no trigger, no frame

    ASSERT_TRUE(sim::SimControl::fireTrigger(serials_[0]));
    ASSERT_TRUE(h.overlapped.waitEvent(platform::kInfinite));
    EXPECT_EQ(le32(header + 16), 16u);
    // The counter moved when the trigger fired.
    ASSERT_TRUE(control(handle_, 0x40, 0x30, 1, 0x40, {0x08}).ok);
    // Register 0x08 matches the low byte of the triggered frame's number, so the counter advanced
    // when the frame was made.
    EXPECT_EQ(control(handle_, 0xC0, 0x31, 2, 0x41).data.at(1), static_cast<uint8_t>(le32(header + 32)));
}

TEST_F(FirmwareTest, ProductWithoutFpgaStreamsOn0x83WithoutHeader)
{
    start("3042");
    // Without an FPGA every FPGA write fails, so the window and sample width cannot be set this
    // way.
    EXPECT_FALSE(writeFpga(handle_, 0x3C, 2));
    const auto& traits = sim::defaultModelTraits(0x3042);
    ASSERT_TRUE(control(handle_, 0x40, 0x3C, 0, 0, {0x01}).ok); // 16-bit
    // No window can be set, so the frame is the full sensor at two bytes per sample.
    const auto frame = readFrame(0x83, uint32_t(traits.fullWidth) * traits.fullHeight * 2);
    // The first sample is the bottom row, column 0, of frame 1, the first frame after start.
    EXPECT_EQ(frame[0] | frame[1] << 8, ramp(traits.fullHeight - 1, 0, 1));
}

TEST_F(FirmwareTest, ControlFaultHitsOnlyTheNamedRequest)
{
    start("3150");
    // The fault arms two failures for request 0xB0 only. The 0xC3 request passes and does not use
    // them up, and the third 0xB0 request succeeds again.
    sim::SimControl::injectFault(serials_[0], sim::Fault::ControlFailure, 2, 0xB0);
    EXPECT_TRUE(control(handle_, 0xC0, 0xC3, 0, 0).ok);
    EXPECT_FALSE(control(handle_, 0xC0, 0xB0, 0, 0).ok);
    EXPECT_EQ(platform::lastError(), platform::kErrorGenFailure);
    EXPECT_FALSE(control(handle_, 0xC0, 0xB0, 0, 0).ok);
    EXPECT_TRUE(control(handle_, 0xC0, 0xB0, 0, 0).ok);
}

TEST_F(FirmwareTest, FrameFaults)
{
    start("3150");
    window(8, 2, 1);
    // A failed header completes with failure and non-zero status words.
    sim::SimControl::injectFault(serials_[0], sim::Fault::FailedHeader);
    ASSERT_TRUE(control(handle_, 0x42, 0xC2, 0, 0).ok);
    uint8_t header[64];
    Transfer failed(handle_, 0x81, header, sizeof header);
    ASSERT_TRUE(failed.overlapped.waitEvent(platform::kInfinite));
    uint32_t count = 0;
    EXPECT_FALSE(platform::getOverlappedResult(handle_, failed.overlapped, &count, false));
    // The Transfer's own header block has a non-zero word at offset 14; on success it stays zero.
    EXPECT_NE(le32(failed.header + 14), 0u);

    // A missing header: armed, but nothing comes.
    sim::SimControl::injectFault(serials_[0], sim::Fault::MissingHeader);
    ASSERT_TRUE(control(handle_, 0x42, 0xC2, 0, 0).ok);
    Transfer missing(handle_, 0x81, header, sizeof header);
    EXPECT_FALSE(missing.overlapped.waitEvent(20));

    // Data that never comes after a good header.
    uint8_t endpoint = 0x81;
    uint32_t returned = 0;
    ASSERT_TRUE(platform::ioControl(handle_, kAbort, &endpoint, 1, nullptr, 0, &returned, nullptr));
    // DataTimeout lets the header through and then holds back the 16 bytes of data.
    sim::SimControl::injectFault(serials_[0], sim::Fault::DataTimeout);
    ASSERT_TRUE(control(handle_, 0x42, 0xC2, 0, 0).ok);
    Transfer good(handle_, 0x81, header, sizeof header);
    ASSERT_TRUE(good.overlapped.waitEvent(platform::kInfinite));
    uint8_t data[16];
    Transfer stuck(handle_, 0x81, data, sizeof data);
    EXPECT_FALSE(stuck.overlapped.waitEvent(20));
}

TEST_F(FirmwareTest, MemoryCommandsReachCameraMemory)
{
    start("3310");
    // Command block: a 4-byte magic, byte 4 set to 2, the address split into low and high 32-bit
    // words at offsets 8 and 12, and the length at 16. memcpy stores them in host byte order. The
    // block goes to OUT endpoint 0x01.
    auto command = [&](const char* magic, uint64_t address, uint32_t length) {
        uint8_t block[32] = {};
        std::memcpy(block, magic, 4);
        block[4] = 2;
        const uint32_t low = static_cast<uint32_t>(address);
        const uint32_t high = static_cast<uint32_t>(address >> 32);
        std::memcpy(block + 8, &low, 4);
        std::memcpy(block + 12, &high, 4);
        std::memcpy(block + 16, &length, 4);
        Transfer t(handle_, 0x01, block, sizeof block);
        EXPECT_TRUE(t.startedOk); // the camera takes commands at once
    };
    const uint64_t address = 0x1'0000'FF00ull; // crosses a page boundary above 4 GiB
    std::vector<uint8_t> out(0x300);
    // XOR with 0x5A gives each byte in a run of 256 its own value, so data landing in the wrong
    // place shows up.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(i ^ 0x5A);
    command("BU3W", address, 0x300);
    // The data follows its write command on the same endpoint.
    Transfer write(handle_, 0x01, out.data(), 0x300);
    EXPECT_TRUE(write.startedOk);

    // The read starts 16 bytes before the written range, for 0x310 bytes in all.
    command("BU3R", address - 0x10, 0x310);
    // The buffer is prefilled with 0xEE, so the zeros checked next come from camera memory and not
    // from the buffer.
    std::vector<uint8_t> in(0x310, 0xEE);
    Transfer read(handle_, 0x81, in.data(), 0x310);
    ASSERT_TRUE(read.overlapped.waitEvent(platform::kInfinite));
    EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 0x10), std::vector<uint8_t>(0x10, 0));
    EXPECT_EQ(std::vector<uint8_t>(in.begin() + 0x10, in.end()), out);
}

TEST_F(FirmwareTest, EepromSurvivesUnplugButFpgaDoesNot)
{
    start("3150");
    // Writes 0x66 at EEPROM address 0x0005.
    ASSERT_TRUE(control(handle_, 0x40, 0x30, 3, 0xA2, {0x00, 0x05, 0x66}).ok);
    ASSERT_TRUE(writeFpga(handle_, 0x07, 0x12));
    ASSERT_TRUE(sim::SimControl::unplug(serials_[0]));
    ASSERT_TRUE(sim::SimControl::replug(serials_[0]));
    // The old handle does not work after a replug, so it is closed and the device opened again by
    // path.
    platform::closeDevice(handle_);
    handle_ = platform::openDevice(sim::SimControl::devicePath(serials_[0]), true);
    ASSERT_TRUE(control(handle_, 0x40, 0x30, 2, 0xA2, {0x00, 0x05}).ok);
    EXPECT_EQ(control(handle_, 0xC0, 0x31, 1, 0xA3).data.at(0), 0x66);
    ASSERT_TRUE(control(handle_, 0x40, 0x30, 1, 0x40, {0x07}).ok);
    // The FPGA register is back to 0 after the replug, while the EEPROM byte survived.
    EXPECT_EQ(control(handle_, 0xC0, 0x31, 2, 0x41).data.at(1), 0);
}

TEST_F(FirmwareTest, RequestLogKeepsTheRawBytes)
{
    start("3150");
    // Clearing first leaves the one FPGA write as the only logged request.
    sim::SimControl::clearRequests(serials_[0]);
    ASSERT_TRUE(writeFpga(handle_, 0x6C, 1));
    const auto log = sim::SimControl::requests(serials_[0]);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].ioctl, kControl);
    // Each control request is logged as 102 raw bytes, a 38-byte request block followed by the
    // 64-byte data area. Offset 1 holds the request code, and offsets 38 and 40 hold the register
    // and the value.
    ASSERT_EQ(log[0].input.size(), 102u);
    EXPECT_EQ(log[0].input[1], 0x30);
    EXPECT_EQ(log[0].input[38], 0x6C);
    EXPECT_EQ(log[0].input[40], 0x01);
}

} // namespace
