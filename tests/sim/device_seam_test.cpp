// The device seam with the simulated camera behind it: enumeration, opening,
// requests that complete at once or later, abort, close and unplug.
#include <thread>

#include "platform/sync.h"
#include "sim_fixture.h"

using namespace simtest;

namespace {

class DeviceSeamTest : public SimTest {};

TEST_F(DeviceSeamTest, EnumerationListsPluggedCamerasOfTheClass)
{
    start("31E0,3260");
    // The second argument caps how many paths come back, as the call with 1 below shows; paths
    // come in plug order.
    const auto paths = platform::findDeviceInterfaces(kGuid, 32, 1000);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], sim::SimControl::devicePath(serials_[0]));
    // The full path form the simulator builds for the second camera, with the product in lower
    // case and the serial as given.
    EXPECT_EQ(paths[1], "\\\\?\\usb#vid_04b4&pid_3260#SIM3260-0001#{328184c5-93e6-49b7-94b8-2ada13aabb39}");

    platform::Guid other = kGuid;
    // Flipping one bit of the class GUID matches no camera.
    other.data1 ^= 1;
    EXPECT_TRUE(platform::findDeviceInterfaces(other, 32, 1000).empty());
    EXPECT_EQ(platform::findDeviceInterfaces(kGuid, 1, 1000).size(), 1u);

    // Opening a path with no device behind it returns null and sets file-not-found.
    EXPECT_EQ(platform::openDevice("\\\\?\\usb#vid_04b4&pid_31e0#nothing", false), nullptr);
    EXPECT_EQ(platform::lastError(), platform::kErrorFileNotFound);
}

TEST_F(DeviceSeamTest, BulkReadIsPendingUntilTheCameraHasData)
{
    start("3150");
    // 16 x 2 samples at the default one byte each make a 32-byte frame.
    ASSERT_TRUE(writeFpga(handle_, 0x44, 16));
    ASSERT_TRUE(writeFpga(handle_, 0x40, 2));
    uint8_t header[64] = {};
    Transfer transfer(handle_, 0x81, header, sizeof header);
    // Before any arm the read cannot finish, so the start reports pending instead of success.
    ASSERT_FALSE(transfer.startedOk);
    ASSERT_EQ(transfer.startError, platform::kErrorIoPending);

    uint32_t count = 0;
    // A non-waiting result query on a pending read fails with IoIncomplete rather than blocking.
    EXPECT_FALSE(platform::getOverlappedResult(handle_, transfer.overlapped, &count, false));
    EXPECT_EQ(platform::lastError(), platform::kErrorIoIncomplete);

    // Arming makes the frame; the simulator's thread completes the read.
    ASSERT_TRUE(control(handle_, 0x42, 0xC2, 0, 0).ok);
    ASSERT_TRUE(transfer.overlapped.waitEvent(platform::kInfinite));
    ASSERT_TRUE(platform::getOverlappedResult(handle_, transfer.overlapped, &count, false));
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(le32(header + 16), 32u);
    // Frame numbering starts at 1 after start().
    EXPECT_EQ(le32(header + 32), 1u);
    // Offsets 14 and 18 of the Transfer's header stay zero on success; abort sets offset 18 and a
    // failed header sets offset 14.
    EXPECT_EQ(le32(transfer.header + 14), 0u);
    EXPECT_EQ(le32(transfer.header + 18), 0u);
}

TEST_F(DeviceSeamTest, OneOverlappedServesReadAfterRead)
{
    // The frame reads keep their operations from frame to frame. Reads that
    // completed without their event being waited for must not make the next
    // read on the same operation look done.
    start("3150");
    ASSERT_TRUE(writeFpga(handle_, 0x44, 16));
    ASSERT_TRUE(writeFpga(handle_, 0x40, 2));
    platform::Overlapped overlapped;
    // Request block for a direct read: byte 13 names the endpoint, and the 64-byte data buffer
    // takes either the header or the data.
    uint8_t request[38] = {};
    uint8_t data[64] = {};
    uint32_t count = 0;
    // A pending start counts as started, since the read normally cannot finish before the arm.
    auto read = [&] {
        request[13] = 0x81;
        return platform::ioControl(handle_, kDirect, request, sizeof request, data, sizeof data, &count,
                                   &overlapped) ||
               platform::lastError() == platform::kErrorIoPending;
    };
    ASSERT_TRUE(read());
    ASSERT_TRUE(control(handle_, 0x42, 0xC2, 0, 0).ok);
    // Waiting on the result blocks until the simulator completes the read.
    ASSERT_TRUE(platform::getOverlappedResult(handle_, overlapped, &count, true));
    EXPECT_EQ(count, 64u); // the header
    ASSERT_TRUE(read());
    ASSERT_TRUE(platform::getOverlappedResult(handle_, overlapped, &count, true));
    EXPECT_EQ(count, 32u); // the frame's data

    // Nothing more until the next arm.
    ASSERT_TRUE(read());
    // With no arm the third read stays pending, and a 50 ms wait times out.
    EXPECT_FALSE(overlapped.waitEvent(50));
    EXPECT_FALSE(platform::getOverlappedResult(handle_, overlapped, &count, false));
    EXPECT_EQ(platform::lastError(), platform::kErrorIoIncomplete);
    ASSERT_TRUE(control(handle_, 0x42, 0xC2, 0, 0).ok);
    ASSERT_TRUE(overlapped.waitEvent(platform::kInfinite));
    ASSERT_TRUE(platform::getOverlappedResult(handle_, overlapped, &count, false));
    EXPECT_EQ(count, 64u);
    // The event resets itself, so a second zero-length wait after the successful one reports
    // nothing.
    EXPECT_FALSE(overlapped.waitEvent(0)); // the successful wait took the signal
}

TEST_F(DeviceSeamTest, AbortCompletesAPendingReadWithFailure)
{
    start("3150");
    uint8_t data[64];
    Transfer transfer(handle_, 0x81, data, sizeof data);
    ASSERT_EQ(transfer.startError, platform::kErrorIoPending);
    uint8_t endpoint = 0x81;
    uint32_t returned = 0;
    // The abort gets its own operation, separate from the read it cancels.
    platform::Overlapped abort;
    ASSERT_TRUE(platform::ioControl(handle_, kAbort, &endpoint, 1, nullptr, 0, &returned, &abort));
    // The abort completes the pending read at once, so a zero-length wait already sees it
    // signalled.
    ASSERT_TRUE(transfer.overlapped.waitEvent(0));
    // Preset to 9 to show the failed result writes zero into the count.
    uint32_t count = 9;
    EXPECT_FALSE(platform::getOverlappedResult(handle_, transfer.overlapped, &count, false));
    EXPECT_EQ(platform::lastError(), platform::kErrorOperationAborted);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(le32(transfer.header + 18), 0u);
}

TEST_F(DeviceSeamTest, UnplugFailsPendingAndLaterRequests)
{
    start("3150");
    std::vector<std::pair<bool, std::string>> changes;
    // The callback appends to changes by reference, so the subscription is reset below before
    // changes goes out of scope.
    auto subscription = platform::subscribeDeviceChanges(
        kGuid, [&](bool arrived, const std::string& path) { changes.emplace_back(arrived, path); });
    uint8_t data[64];
    Transfer transfer(handle_, 0x81, data, sizeof data);
    ASSERT_TRUE(sim::SimControl::unplug(serials_[0]));
    // Unplugging completes the pending read at once, with device-not-connected.
    ASSERT_TRUE(transfer.overlapped.waitEvent(0));
    uint32_t count = 0;
    EXPECT_FALSE(platform::getOverlappedResult(handle_, transfer.overlapped, &count, false));
    EXPECT_EQ(platform::lastError(), platform::kErrorDeviceNotConnected);

    EXPECT_FALSE(control(handle_, 0xC0, 0xB0, 0, 0).ok);
    EXPECT_EQ(platform::lastError(), platform::kErrorDeviceNotConnected);
    // An unplugged camera drops out of enumeration.
    EXPECT_TRUE(platform::findDeviceInterfaces(kGuid, 32, 1000).empty());

    // Back again: the old handle stays dead, a new one works.
    ASSERT_TRUE(sim::SimControl::replug(serials_[0]));
    EXPECT_FALSE(control(handle_, 0xC0, 0xB0, 0, 0).ok);
    platform::DeviceHandle fresh = platform::openDevice(sim::SimControl::devicePath(serials_[0]), false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(control(fresh, 0xC0, 0xB0, 0, 0).ok);
    platform::closeDevice(fresh);

    const std::string path = sim::SimControl::devicePath(serials_[0]);
    // Exactly one departure and then one arrival are reported, both with the camera's path.
    EXPECT_EQ(changes, (std::vector<std::pair<bool, std::string>>{{false, path}, {true, path}}));
    subscription.reset();
    // After the reset, this unplug reaches no callback, so the count stays at two.
    sim::SimControl::unplug(serials_[0]);
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(DeviceSeamTest, ClosingTheHandleFailsItsPendingTransfers)
{
    start("3150");
    uint8_t data[64];
    Transfer transfer(handle_, 0x81, data, sizeof data);
    // Closing the handle completes its pending read.
    platform::closeDevice(handle_);
    ASSERT_TRUE(transfer.overlapped.waitEvent(0));
    // Reopening puts handle_ back to an open device; the old operation still reports aborted when
    // queried through the new handle.
    handle_ = platform::openDevice(sim::SimControl::devicePath(serials_[0]), true);
    uint32_t count = 0;
    EXPECT_FALSE(platform::getOverlappedResult(handle_, transfer.overlapped, &count, false));
    EXPECT_EQ(platform::lastError(), platform::kErrorOperationAborted);
}

TEST_F(DeviceSeamTest, DestroyingAPendingOperationCancelsIt)
{
    start("3150");
    {
        // The buffer is declared before the transfer, so the transfer is destroyed and its read
        // cancelled before the buffer is freed.
        auto buffer = std::make_unique<uint8_t[]>(64);
        Transfer transfer(handle_, 0x81, buffer.get(), 64);
        ASSERT_EQ(transfer.startError, platform::kErrorIoPending);
    }
    // A frame now must not be written into the freed buffer (the address
    // sanitizer watches this).
    ASSERT_TRUE(control(handle_, 0x42, 0xC2, 0, 0).ok);
    uint8_t header[64] = {};
    // The next read receives the frame's header, so the cancelled read did not take it.
    Transfer next(handle_, 0x81, header, sizeof header);
    ASSERT_TRUE(next.overlapped.waitEvent(platform::kInfinite));
    uint32_t count = 0;
    ASSERT_TRUE(platform::getOverlappedResult(handle_, next.overlapped, &count, false));
    EXPECT_EQ(count, 64u);
}

TEST_F(DeviceSeamTest, SynchronousHandleBlocksUntilTheReadCompletes)
{
    start("3150");
    // Opened without the overlapped flag, so ioControl with a null operation blocks.
    platform::DeviceHandle plain = platform::openDevice(sim::SimControl::devicePath(serials_[0]), false);
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(control(plain, 0x42, 0xC2, 0, 0).ok);
    uint8_t header[38] = {};
    header[13] = 0x81;
    uint8_t data[64] = {};
    uint32_t returned = 0;
    // The arm came first, so this blocking read returns the 64-byte header at once.
    EXPECT_TRUE(platform::ioControl(plain, kDirect, header, 38, data, 64, &returned, nullptr));
    EXPECT_EQ(returned, 64u);

    // With the rest of the frame dropped the next read waits, until the
    // camera is pulled from another thread.
    uint8_t endpoint = 0x81;
    ASSERT_TRUE(platform::ioControl(plain, kResetPipe, &endpoint, 1, nullptr, 0, &returned, nullptr));
    // The thread polls the request log every millisecond until it holds four requests, then
    // unplugs. The blocking read below is the fourth request this block makes.
    std::thread puller([&] {
        while (sim::SimControl::requests(serials_[0]).size() < 4)
            platform::sleepMs(1);
        sim::SimControl::unplug(serials_[0]);
    });
    uint8_t more[16];
    // The blocking read returns only when the camera is pulled, and it fails with
    // device-not-connected.
    EXPECT_FALSE(platform::ioControl(plain, kDirect, header, 38, more, 16, &returned, nullptr));
    EXPECT_EQ(platform::lastError(), platform::kErrorDeviceNotConnected);
    // The thread is joined before the handle is closed, so the unplug has finished first.
    puller.join();
    platform::closeDevice(plain);
}

TEST_F(DeviceSeamTest, WaitDivisorShortensOverlappedWaits)
{
    start("3150");
    // Overlapped waits are divided by 1000 from here on; the read below is never armed, so its
    // wait can only time out.
    sim::SimControl::setWaitDivisor(1000);
    uint8_t data[64];
    Transfer transfer(handle_, 0x81, data, sizeof data);
    // 60 s requested: a 60 ms wait.
    EXPECT_FALSE(transfer.overlapped.waitEvent(60000));
}

TEST_F(DeviceSeamTest, SpeedResetAndBufferedTransfer)
{
    start("3150");
    uint8_t in[4] = {};
    uint8_t out[4] = {};
    uint32_t returned = 0;
    // The speed query writes 4 into the output.
    ASSERT_TRUE(platform::ioControl(handle_, kSpeed, in, 4, out, 4, &returned, nullptr));
    EXPECT_EQ(le32(out), 4u);

    // A 4 x 4 window at one byte per sample makes a 16-byte frame.
    ASSERT_TRUE(writeFpga(handle_, 0x44, 4));
    ASSERT_TRUE(writeFpga(handle_, 0x40, 4));
    ASSERT_TRUE(control(handle_, 0x42, 0xC2, 0, 0).ok);
    // Resetting the pipe drops the armed frame.
    uint8_t endpoint = 0x81;
    ASSERT_TRUE(platform::ioControl(handle_, kResetPipe, &endpoint, 1, nullptr, 0, &returned, nullptr));
    ASSERT_TRUE(platform::ioControl(handle_, kResetPort, nullptr, 0, nullptr, 0, &returned, nullptr));
    // After the pipe and port resets a new arm is needed for the buffered read to get a frame.
    ASSERT_TRUE(control(handle_, 0x42, 0xC2, 0, 0).ok);

    // One 102-byte buffer serves as both input and output: a 38-byte request block and then the
    // data. Byte 13 names the endpoint, and bytes 30 and 34 carry 38 and 64, the block size and
    // data length of this layout.
    std::vector<uint8_t> bounce(38 + 64, 0);
    bounce[13] = 0x81;
    bounce[30] = 38;
    bounce[34] = 64;
    platform::Overlapped overlapped;
    ASSERT_FALSE(platform::ioControl(handle_, kBuffered, bounce.data(), 102, bounce.data(), 102, &returned,
                                     &overlapped));
    ASSERT_EQ(platform::lastError(), platform::kErrorIoPending);
    ASSERT_TRUE(overlapped.waitEvent(platform::kInfinite));
    uint32_t count = 0;
    ASSERT_TRUE(platform::getOverlappedResult(handle_, overlapped, &count, false));
    // The byte count covers the whole buffer, request block and data.
    EXPECT_EQ(count, 38u + 64u);
    // The header came back into the data area; its length field at offset 16 reads 16, the 4 x 4
    // frame.
    EXPECT_EQ(le32(&bounce[38 + 16]), 16u);
}

} // namespace
