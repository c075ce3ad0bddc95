// Bulk transfers of the controller against the simulated camera: frame
// header and data, command reads, camera memory, time-outs and aborts.
#include <cstring>
#include <thread>

#include "platform/sync.h"
#include "sim/CameraModel.h"
#include "usb_fixture.h"

using namespace usbtest;

namespace {

// Request codes as the simulator records them; requestsOf filters by code to show what the
// controller sent.
constexpr uint32_t kIoctlBuffered = 0x00220024;
constexpr uint32_t kIoctlAbort = 0x00220044;
constexpr uint32_t kIoctlDirect = 0x0022004B;

// Ramp value at sensor row/column of frame n (12-bit).
uint16_t ramp(uint32_t row, uint32_t col, uint32_t frame) { return (2 * row + col + 16 * frame) % 4096; }

class TransferTest : public ControllerTest {
protected:
    // A plain-model camera programmed for width x height samples.
    void program(uint16_t width, uint16_t height, bool sixteenBit)
    {
        // Width and height go out low byte first, then high byte: 1024 becomes 0x00, then 0x04.
        ASSERT_TRUE(camera_->WriteFpgaRegister(0x44, static_cast<uint8_t>(width)));
        ASSERT_TRUE(camera_->WriteFpgaRegister(0x45, static_cast<uint8_t>(width >> 8)));
        ASSERT_TRUE(camera_->WriteFpgaRegister(0x40, static_cast<uint8_t>(height)));
        ASSERT_TRUE(camera_->WriteFpgaRegister(0x41, static_cast<uint8_t>(height >> 8)));
        ASSERT_TRUE(camera_->WriteFpgaRegister(0x3C, sixteenBit ? 2 : 1));
    }
    // Output lengths of the direct transfers on one endpoint, in request order, which show how a
    // frame was split into pieces.
    std::vector<uint32_t> directReadLengths(uint8_t endpoint)
    {
        std::vector<uint32_t> lengths;
        for (auto& record : requestsOf(serials_[0], kIoctlDirect)) {
            if (record.endpoint == endpoint)
                lengths.push_back(record.outputLength);
        }
        return lengths;
    }
    // Each matching abort adds a bool, which counts as 1.
    size_t aborts(uint8_t endpoint)
    {
        size_t n = 0;
        for (auto& record : requestsOf(serials_[0], kIoctlAbort))
            n += record.endpoint == endpoint;
        return n;
    }
    FrameDescriptor descriptorFor(std::vector<uint8_t>& buffer)
    {
        // Only buffer and capacity are set; an oversized frame is checked against capacity.
        FrameDescriptor d{};
        d.buffer = buffer.data();
        d.capacity = static_cast<uint32_t>(buffer.size());
        return d;
    }
};

TEST_F(TransferTest, FrameOf0x100000BytesIsReadInTwoPiecesBottomRowFirst)
{
    plugCameras("3150");
    prepare();
    program(1024, 512, true); // 1024 * 512 * 2 = 0x100000
    std::vector<uint8_t> buffer(0x100000 + 4096);
    FrameDescriptor d = descriptorFor(buffer);
    ASSERT_TRUE(camera_->ReadFrameHeader(&d));
    // The header's 32-bit word at offset 16 holds the frame length in bytes, and the word at
    // offset 32 holds the frame number.
    EXPECT_EQ(le32(d.header + 16), 0x100000u);
    EXPECT_EQ(d.frameNumber, le32(d.header + 32));
    // Clearing the log here leaves only the data transfers in it.
    sim::SimControl::clearRequests(serials_[0]);

    ASSERT_TRUE(camera_->ReadFrameData(&d, 3000));
    EXPECT_EQ(directReadLengths(0x81), (std::vector<uint32_t>{0x80000, 0x80000}));

    // Rows arrive bottom first: sent row r carries sensor row 511 - r, so sent row 256 holds
    // sensor row 255. Each sample is two bytes, low byte first.
    auto sample = [&](uint32_t sentRow, uint32_t col) {
        const size_t at = (size_t(sentRow) * 1024 + col) * 2;
        return static_cast<uint16_t>(buffer[at] | buffer[at + 1] << 8);
    };
    const uint32_t n = d.frameNumber;
    EXPECT_EQ(sample(0, 0), ramp(511, 0, n));
    EXPECT_EQ(sample(0, 1000), ramp(511, 1000, n));
    EXPECT_EQ(sample(511, 7), ramp(0, 7, n));
    EXPECT_EQ(sample(256, 513), ramp(255, 513, n));
}

TEST_F(TransferTest, FrameOf0x80001BytesEndsWithAOneBytePiece)
{
    plugCameras("3150");
    prepare();
    program(1024, 1024, false);
    std::vector<uint8_t> buffer(0x100000);
    FrameDescriptor d = descriptorFor(buffer);
    ASSERT_TRUE(camera_->ReadFrameHeader(&d));
    const uint32_t length = 0x80001;
    // Overwriting the length makes the data 0x80000 bytes plus a single byte.
    std::memcpy(d.header + 16, &length, 4);
    sim::SimControl::clearRequests(serials_[0]);

    ASSERT_TRUE(camera_->ReadFrameData(&d, 3000));
    EXPECT_EQ(directReadLengths(0x81), (std::vector<uint32_t>{0x80000, 1}));
    // 8-bit samples are the 12-bit value shifted right by 4.
    EXPECT_EQ(buffer[0], ramp(1023, 0, d.frameNumber) >> 4);
}

TEST_F(TransferTest, FrameLargerThanTheBufferIsRefusedWithoutTraffic)
{
    plugCameras("3150");
    prepare();
    program(1024, 512, true);
    // One byte short of the 1024 × 512 × 2 = 0x100000 frame, so the read is refused before any
    // direct read is sent.
    std::vector<uint8_t> buffer(0x100000 - 1);
    FrameDescriptor d = descriptorFor(buffer);
    ASSERT_TRUE(camera_->ReadFrameHeader(&d));
    sim::SimControl::clearRequests(serials_[0]);
    EXPECT_FALSE(camera_->ReadFrameData(&d, 3000));
    EXPECT_TRUE(directReadLengths(0x81).empty());
}

TEST_F(TransferTest, FailedHeadersArePulsedAndRetried)
{
    plugCameras("3150");
    prepare();
    program(64, 8, false);
    // The first two header attempts fail and the third delivers 64 × 8 = 512 one-byte samples.
    sim::SimControl::injectFault(serials_[0], sim::Fault::FailedHeader, 2);
    std::vector<uint8_t> buffer(4096);
    FrameDescriptor d = descriptorFor(buffer);
    ASSERT_TRUE(camera_->ReadFrameHeader(&d));
    EXPECT_EQ(le32(d.header + 16), 64u * 8u);

    // Each failure: 0x6C = 1, 0x6C = 0, arm again.
    size_t pulses = 0;
    size_t arms = 0;
    for (auto& record : requestsOf(serials_[0], 0x00220020)) {
        if (record.input[1] == 0x30 && record.input[4] == 0x40 && record.input[38] == 0x6C)
            ++pulses;
        arms += record.input[1] == 0xC2;
    }
    // Two failures give two pulses each (4), and three attempts each arm once (3).
    EXPECT_EQ(pulses, 4u);
    EXPECT_EQ(arms, 3u);
    ASSERT_TRUE(camera_->ReadFrameData(&d, 3000));
}

TEST_F(TransferTest, MissingHeadersGiveUpAfterThirtyAttempts)
{
    plugCameras("3150");
    prepare();
    sim::SimControl::setWaitDivisor(100);
    sim::SimControl::injectFault(serials_[0], sim::Fault::MissingHeader, 30);
    std::vector<uint8_t> buffer(4096);
    FrameDescriptor d = descriptorFor(buffer);
    EXPECT_FALSE(camera_->ReadFrameHeader(&d));
    // Each of the thirty attempts issues one header read on 0x81 before the call gives up.
    EXPECT_EQ(directReadLengths(0x81).size(), 30u);
    // The stream handle opened for the header is closed again on failure.
    EXPECT_EQ(camera_->GetStreamHandle(), nullptr);
}

TEST_F(TransferTest, DataTimeOutAbortsAndFails)
{
    plugCameras("3150");
    prepare();
    // 1024 × 1024 × 2 = 0x200000 bytes, which is four 0x80000 pieces, read below with a 100 ms
    // time-out.
    program(1024, 1024, true);
    std::vector<uint8_t> buffer(2 * 1024 * 1024);
    FrameDescriptor d = descriptorFor(buffer);
    ASSERT_TRUE(camera_->OpenStreamHandle());
    ASSERT_TRUE(camera_->ReadFrameHeader(&d));
    sim::SimControl::setWaitDivisor(100);
    sim::SimControl::injectFault(serials_[0], sim::Fault::DataTimeout);
    sim::SimControl::clearRequests(serials_[0]);
    EXPECT_FALSE(camera_->ReadFrameData(&d, 100));
    // All four pieces were queued at once; the abort ends every one of them.
    EXPECT_EQ(directReadLengths(0x81), (std::vector<uint32_t>{0x80000, 0x80000, 0x80000, 0x80000}));
    EXPECT_GE(aborts(0x81), 1u);
    // The stream goes on: the next frame is read whole.
    ASSERT_TRUE(camera_->ReadFrameHeader(&d));
    EXPECT_TRUE(camera_->ReadFrameData(&d, 3000));
}

TEST_F(TransferTest, ShortPieceFailsTheFrameAndTheNextOneIsWhole)
{
    plugCameras("3150");
    prepare();
    program(1024, 1024, true); // four pieces
    std::vector<uint8_t> buffer(2 * 1024 * 1024);
    FrameDescriptor d = descriptorFor(buffer);
    ASSERT_TRUE(camera_->OpenStreamHandle());
    ASSERT_TRUE(camera_->ReadFrameHeader(&d));
    // One piece comes back short. The frame fails, but the stream stays usable for the next
    // header.
    sim::SimControl::injectFault(serials_[0], sim::Fault::ShortData);
    EXPECT_FALSE(camera_->ReadFrameData(&d, 3000));
    ASSERT_TRUE(camera_->ReadFrameHeader(&d));
    ASSERT_TRUE(camera_->ReadFrameData(&d, 3000));
    // 2 × 1024 × 1024 bytes is the whole 16-bit frame.
    EXPECT_EQ(le32(d.header + 16), 2u * 1024u * 1024u);
}

TEST_F(TransferTest, BufferedTransferTimeOutIssuesExactlyOneAbort)
{
    plugCameras("3150");
    prepare();
    sim::SimControl::setWaitDivisor(100);
    ASSERT_TRUE(camera_->OpenStreamHandle());
    uint8_t data[64] = {};
    uint32_t length = 0;
    // Nothing armed: no data comes.
    EXPECT_FALSE(camera_->BufferedRead(camera_->GetStreamHandle(), data, sizeof data, 0x81, &length));
    // One abort on 0x81, and the second check shows that no abort went to any other endpoint.
    EXPECT_EQ(aborts(0x81), 1u);
    EXPECT_EQ(requestsOf(serials_[0], kIoctlAbort).size(), 1u);
}

TEST_F(TransferTest, BufferedReadDeliversTheHeader)
{
    plugCameras("3150");
    prepare();
    program(32, 4, false);
    ASSERT_TRUE(camera_->OpenStreamHandle());
    // Arming first makes the camera send a header for the buffered read to collect.
    ASSERT_TRUE(camera_->ArmFrameRead(camera_->GetStreamHandle()));
    uint8_t header[64] = {};
    uint32_t length = 0;
    ASSERT_TRUE(camera_->BufferedRead(camera_->GetStreamHandle(), header, sizeof header, 0x81, &length));
    EXPECT_EQ(length, 64u);
    // 32 × 4 one-byte samples = 128 bytes.
    EXPECT_EQ(le32(header + 16), 128u);

    auto records = requestsOf(serials_[0], kIoctlBuffered);
    ASSERT_EQ(records.size(), 1u);
    const auto& in = records[0].input;
    // The logged request is 38 bytes. Byte 13 names the endpoint, and the little-endian words at
    // 30 and 34 hold 38 and the 64 bytes asked for.
    ASSERT_EQ(in.size(), 38u);
    EXPECT_EQ(in[0], 0);
    EXPECT_EQ(in[13], 0x81);
    EXPECT_EQ(le32(&in[30]), 38u);
    EXPECT_EQ(le32(&in[34]), 64u);
}

TEST_F(TransferTest, BulkTransfersNeedAPreparedController)
{
    plugCameras("3150");
    // Selected but without prepare(): the stream handle opens, yet both kinds of bulk read fail,
    // and the direct read zeroes its count preset to 99.
    ASSERT_TRUE(camera_->SelectDevice(0));
    ASSERT_TRUE(camera_->OpenStreamHandle());
    uint8_t data[64];
    uint32_t count = 99;
    EXPECT_FALSE(camera_->DirectReadWithTimeout(camera_->GetStreamHandle(), data, 64, 0x81, &count, 10));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(camera_->BufferedRead(camera_->GetStreamHandle(), data, 64, 0x81, &count));
}

TEST_F(TransferTest, CommandReadOf0x4000BytesReads0x8000)
{
    plugCameras("3310");
    prepare();
    // Stride 0x100 units of 256 bytes = 0x10000 bytes per frame.
    ASSERT_TRUE(camera_->WriteFpgaRegister(0x78, 0x00));
    ASSERT_TRUE(camera_->WriteFpgaRegister(0x79, 0x01));
    ASSERT_TRUE(camera_->WriteFpgaRegister(0x7A, 0x00));
    ASSERT_TRUE(camera_->WriteFpgaRegister(0x7B, 0x00));
    std::vector<uint8_t> buffer(0x10000);
    FrameDescriptor d = descriptorFor(buffer);
    // Frame 3 lies at 3 × 0x10000 = 0x30000 in camera memory.
    d.frameNumber = 3;
    sim::SimControl::clearRequests(serials_[0]);

    uint32_t length = 0x4000;
    ASSERT_TRUE(camera_->ReadFrameByCommand(&d, &length, 3000));
    // The 0x4000 asked for is raised to 0x8000, and the new length is written back.
    EXPECT_EQ(length, 0x8000u);

    // The expected command block is 32 bytes: the tag, 2 at byte 4, the address as a little-endian
    // word at 8 and the length 0x8000 at 16, whose second byte is 0x80.
    std::vector<uint8_t> expectedBlock(32, 0);
    std::memcpy(expectedBlock.data(), "BU3R", 4);
    expectedBlock[4] = 2;
    const uint32_t address = 3 * 0x10000;
    std::memcpy(&expectedBlock[8], &address, 4);
    expectedBlock[17] = 0x80; // 0x8000
    std::vector<std::vector<uint8_t>> blocks;
    // Commands go out as direct transfers on endpoint 0x01; exactly one block is expected,
    // followed by one 0x8000 read on 0x81.
    for (auto& record : requestsOf(serials_[0], kIoctlDirect)) {
        if (record.endpoint == 0x01)
            blocks.push_back(record.output);
    }
    EXPECT_EQ(blocks, std::vector<std::vector<uint8_t>>{expectedBlock});
    EXPECT_EQ(directReadLengths(0x81), std::vector<uint32_t>{0x8000});
}

TEST_F(TransferTest, CameraMemoryRoundTripInWholeBlocks)
{
    plugCameras("3310");
    prepare();
    // 0x1800 bytes round up to 0x2000: the buffers hold the rounded length.
    std::vector<uint8_t> out(0x2000);
    // The pattern also fills bytes 0x1800 to 0x1FFF, so the equality shows that the whole rounded
    // block was written and read back.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(camera_->WriteMemory(0x123000, out.data(), 0x1800));
    std::vector<uint8_t> in(0x2000, 0);
    ASSERT_TRUE(camera_->ReadMemory(0x123000, in.data(), 0x1800));
    EXPECT_EQ(in, out);
    EXPECT_EQ(directReadLengths(0x81), std::vector<uint32_t>{0x2000});

    // A length just under 4 GiB is refused.
    EXPECT_FALSE(camera_->ReadMemory(0, in.data(), 0xFFFFF000u));
}

TEST_F(TransferTest, UnplugCompletesAPendingTransferWithFailure)
{
    plugCameras("3150");
    prepare();
    ASSERT_TRUE(camera_->OpenStreamHandle());
    bool result = true;
    uint8_t data[64];
    // Nothing armed: the read stays pending until the camera goes away.
    std::thread reader([&] {
        uint32_t count = 0;
        result = camera_->DirectReadWithTimeout(camera_->GetStreamHandle(), data, 64, 0x81, &count,
                                                platform::kInfinite);
    });
    while (directReadLengths(0x81).empty())
        platform::sleepMs(1);
    ASSERT_TRUE(sim::SimControl::unplug(serials_[0]));
    reader.join();
    EXPECT_FALSE(result);

    // The entry stays; the camera is just not there.
    EXPECT_FALSE(camera_->IsDeviceAvailable(0));
    // The entry stays, so the count is still 1, though register reads fail.
    EXPECT_EQ(camera_->GetDeviceCount(), 1);
    uint8_t value = 0;
    EXPECT_FALSE(camera_->ReadFpgaRegister(0x10, &value));
    // The stream handle is closed before the camera comes back.
    camera_->CloseStreamHandle();

    // Replugging restores the same path, so enumeration reuses entry 0 instead of adding one.
    ASSERT_TRUE(sim::SimControl::replug(serials_[0]));
    EXPECT_EQ(camera_->EnumerateDevices(), 1);
    EXPECT_TRUE(camera_->IsDeviceAvailable(0));
    EXPECT_TRUE(camera_->ReadFpgaRegister(0x10, &value));
}

} // namespace
