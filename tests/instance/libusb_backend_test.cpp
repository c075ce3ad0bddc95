// Linux: the libusb backend of the device seam with the simulated cameras
// behind its libusb table (sim/SimUsb.h): enumeration and paths, opening,
// the request mapping with several bulk transfers in flight, cancellation,
// stalls, unplug, a missing libusb, and the whole capture path above it.
#ifndef _WIN32

#include "capture_fixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/libusb_table.h"
#include "sim/SimUsb.h"
#include "sim/Simulator.h"
#include "usb/Fx3Api.h"

using namespace captest;
using insttest::drainErrors;

namespace {

using Codes = std::vector<uint32_t>;
namespace usb = platform::libusb;

// Assembles a little-endian 32-bit value from four bytes.
uint32_t fx3le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The driver and USB status words of a request header, or-ed.
uint32_t statusWords(const uint8_t* header) { return fx3le32(header + 14) | fx3le32(header + 18); }

// Returns the interface paths the backend reports for the library's default interface GUID.
std::vector<std::string> cameraPaths()
{
    return platform::findDeviceInterfaces(fx3::kDefaultInterfaceGuid, 32, 1000);
}

// ---- the backend on its own ----------------------------------------------

class LibusbBackend : public ::testing::Test {
protected:
    // Unplugging every simulated camera leaves the next test starting with an empty bus.
    void TearDown() override { sim::SimControl::reset("none"); }
    // Puts the simulated cameras behind the libusb table for the test's lifetime and counts the
    // libusb calls the backend makes.
    sim::SimUsb bus;
};

// The 00F3 product and the foreign vendor's device must both be left out, which leaves the two
// 31E0 cameras.
TEST_F(LibusbBackend, ListsCamerasOfTheProductTableByPortAndKeepsTheirPaths)
{
    // Two cameras of one product, a product the library does not drive and a
    // device of another vendor with a camera's product id.
    const auto serials = sim::SimControl::reset("31E0,31E0,00F3");
    bus.addForeignDevice(0x1234, 0x31E0);
    const std::vector<std::string> paths = cameraPaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NE(paths[0], paths[1]);
    const std::string suffix = "#" + platform::guidToString(fx3::kDefaultInterfaceGuid);
    for (const std::string& path : paths) {
        // Where the device table reads the vendor and product id.
        EXPECT_EQ(path.substr(0, 12), "\\\\?\\usb#vid_");
        EXPECT_EQ(path.substr(12, 4), "04b4");
        EXPECT_EQ(path.substr(21, 4), "31e0");
        EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
    }
    // The first camera's path carries its port location, beginning "2-1.".
    EXPECT_NE(paths[0].find("#2-1."), std::string::npos) << paths[0];

    // Back on the same port: the same path.
    ASSERT_TRUE(sim::SimControl::unplug(serials[0]));
    EXPECT_EQ(cameraPaths(), std::vector<std::string>{paths[1]});
    ASSERT_TRUE(sim::SimControl::replug(serials[0]));
    EXPECT_EQ(cameraPaths(), paths);
    // Zero shows that each libusb device reference taken while enumerating was released.
    EXPECT_EQ(bus.counts.deviceRefs.load(), 0);
}

// Two handles on one path detach the kernel driver once and claim the interface once. The claim is
// released only when the last handle closes. A path with an unknown port fails with
// kErrorFileNotFound.
TEST_F(LibusbBackend, HandlesOfOneCameraShareOneClaimOfItsInterface)
{
    sim::SimControl::reset("31E0");
    bus.setKernelDriverBound(true);
    const std::string path = cameraPaths().at(0);
    platform::DeviceHandle first = platform::openDevice(path, true);
    platform::DeviceHandle second = platform::openDevice(path, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(bus.counts.detaches.load(), 1);
    EXPECT_EQ(bus.counts.claims.load(), 1);
    platform::closeDevice(first);
    EXPECT_EQ(bus.counts.releases.load(), 0);
    platform::closeDevice(second);
    EXPECT_EQ(bus.counts.releases.load(), 1);
    EXPECT_EQ(bus.counts.closes.load(), 1);
    EXPECT_EQ(platform::openDevice("\\\\?\\usb#vid_04b4&pid_31e0#9-9#x", false), nullptr);
    EXPECT_EQ(platform::lastError(), platform::kErrorFileNotFound);
}

// A libusb access error makes openDevice return null with last error 5. The debug output must name
// both the device path and the udev rules file.
TEST_F(LibusbBackend, OpenWithoutPermissionFailsAndNamesTheDeviceAndTheRules)
{
    sim::SimControl::reset("31E0");
    const std::string path = cameraPaths().at(0);
    bus.setOpenError(usb::kErrorAccess);
    std::string logged;
    // The sink appends to logged through its context pointer. It is cleared right after the open
    // so that no later output reaches the string once it is gone.
    platform::setDebugSink([](void* context, const char* text) { *static_cast<std::string*>(context) += text; },
                           &logged);
    EXPECT_EQ(platform::openDevice(path, false), nullptr);
    platform::setDebugSink(nullptr, nullptr);
    EXPECT_EQ(platform::lastError(), 5u);
    EXPECT_NE(logged.find(path), std::string::npos) << logged;
    EXPECT_NE(logged.find("70-kymlor.rules"), std::string::npos) << logged;
}

// Each simulated speed code comes back unchanged in the first byte of the speed query.
TEST_F(LibusbBackend, RequestsMapToControlTransfersAndTheSpeedQuery)
{
    const auto serials = sim::SimControl::reset("31E0");
    platform::DeviceHandle handle = platform::openDevice(cameraPaths().at(0), false);
    ASSERT_NE(handle, nullptr);
    struct Case {
        int32_t simulatedCode;
        int32_t reported;
    };
    for (const Case& c : {Case{4, 4}, Case{2, 2}, Case{1, 1}, Case{0, 0}}) {
        ASSERT_TRUE(sim::SimControl::setSpeed(serials[0], c.simulatedCode));
        // Presetting 0xFF makes a written 0 distinguishable from an untouched byte.
        uint8_t speed[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        uint32_t returned = 0;
        ASSERT_TRUE(platform::ioControl(handle, fx3::kIoctlGetDeviceSpeed, speed, 4, speed, 4, &returned, nullptr));
        EXPECT_EQ(returned, 4u);
        EXPECT_EQ(speed[0], c.reported) << c.simulatedCode;
    }

    // The device information block through a control transfer: the header
    // comes back with clear status words, then the data.
    uint8_t request[fx3::kControlRequestSize] = {0xC0, 0xB0, 0, 0, 0, 0, 102, 0, 3};
    request[30] = 38;
    request[34] = 64;
    uint32_t returned = 0;
    // Input and output share one buffer, so the status words written into the header can be read
    // back with statusWords.
    ASSERT_TRUE(platform::ioControl(handle, fx3::kIoctlControlTransfer, request, 102, request, 102, &returned, nullptr));
    EXPECT_EQ(returned, 102u);
    EXPECT_EQ(statusWords(request), 0u);

    // A stalled and a timed-out request fail with their status words set.
    for (int error : {usb::kErrorPipe, usb::kErrorTimeout, usb::kErrorNoDevice}) {
        // Affects only the next control transfer, so the loop arms it again on each pass.
        bus.failNextControl(error);
        EXPECT_FALSE(platform::ioControl(handle, fx3::kIoctlControlTransfer, request, 102, request, 102, &returned,
                                         nullptr));
        EXPECT_NE(statusWords(request), 0u) << error;
        EXPECT_EQ(platform::lastError(), error == usb::kErrorTimeout    ? platform::kErrorSemTimeout
                                         : error == usb::kErrorNoDevice ? platform::kErrorDeviceNotConnected
                                                                        : platform::kErrorGenFailure);
    }
    platform::closeDevice(handle);
}

// Three overlapped reads of 0x80000 bytes go into separate slices of one 2 MiB buffer. A single
// abort of the endpoint must end all of them with kErrorOperationAborted.
TEST_F(LibusbBackend, AbortEndsEveryPendingTransferOfTheEndpoint)
{
    sim::SimControl::reset("31E0");
    platform::DeviceHandle handle = platform::openDevice(cameraPaths().at(0), true);
    ASSERT_NE(handle, nullptr);
    // Unarmed, the camera sends nothing: the reads stay in flight.
    std::vector<uint8_t> buffer(0x200000);
    std::vector<std::unique_ptr<platform::Overlapped>> reads;
    uint8_t headers[3][38] = {};
    for (int i = 0; i < 3; ++i) {
        reads.push_back(std::make_unique<platform::Overlapped>());
        headers[i][13] = fx3::kEndpointFrameIn;
        uint32_t returned = 0;
        EXPECT_FALSE(platform::ioControl(handle, fx3::kIoctlDirectTransfer, headers[i], 38,
                                         buffer.data() + i * 0x80000, 0x80000, &returned, reads.back().get()));
        EXPECT_EQ(platform::lastError(), platform::kErrorIoPending);
    }
    // At least three transfers in flight shows that the reads were submitted together, not queued
    // one after another.
    EXPECT_GE(bus.counts.maxInFlight.load(), 3);
    uint8_t endpoint = fx3::kEndpointFrameIn;
    uint32_t returned = 0;
    platform::Overlapped abort;
    ASSERT_TRUE(platform::ioControl(handle, fx3::kIoctlAbortPipe, &endpoint, 1, nullptr, 0, &returned, &abort));
    for (auto& read : reads) {
        uint32_t count = 0;
        // Passing false returns the result without waiting, which is enough because the abort has
        // already ended the read.
        EXPECT_FALSE(platform::getOverlappedResult(handle, *read, &count, false));
        EXPECT_EQ(platform::lastError(), platform::kErrorOperationAborted);
    }
    // A read left pending when its handle closes is ended first.
    platform::Overlapped last;
    EXPECT_FALSE(platform::ioControl(handle, fx3::kIoctlDirectTransfer, headers[0], 38, buffer.data(), 0x80000,
                                     &returned, &last));
    // Closing the handle with the fourth read pending must end that read first. Its event is then
    // already signalled, and no transfer outlives the close.
    platform::closeDevice(handle);
    EXPECT_TRUE(last.waitEvent(0));
    EXPECT_EQ(bus.counts.closedWithTransfers.load(), 0);
}

// Sends a direct request and waits for it; false when it failed.
bool direct(platform::DeviceHandle handle, uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t& count)
{
    uint8_t header[38] = {};
    header[13] = endpoint;
    platform::Overlapped operation;
    count = 0;
    // A true return means the request completed at once. Otherwise only a pending request that
    // finishes within kLimitMs counts.
    if (platform::ioControl(handle, fx3::kIoctlDirectTransfer, header, 38, data, length, &count, &operation))
        return true;
    if (platform::lastError() != platform::kErrorIoPending || !operation.waitEvent(kLimitMs))
        return false;
    return platform::getOverlappedResult(handle, operation, &count, false);
}

// A camera-memory command block: "BU3W" or "BU3R", address, length.
std::vector<uint8_t> memoryCommand(const char* magic, uint32_t address, uint32_t length)
{
    // A 32-byte block: the four magic characters at 0, the address at 8 and the length at 16, both
    // little-endian. For example, 0x100000 is stored as bytes 00 00 10 00.
    std::vector<uint8_t> block(32, 0);
    std::memcpy(block.data(), magic, 4);
    for (int i = 0; i < 4; ++i) {
        block[8 + i] = static_cast<uint8_t>(address >> (8 * i));
        block[16 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    return block;
}

TEST_F(LibusbBackend, LongRequestsAreSplitInOrderAndAShortTransferEndsThem)
{
    sim::SimControl::reset("31E0");
    platform::DeviceHandle handle = platform::openDevice(cameraPaths().at(0), true);
    ASSERT_NE(handle, nullptr);
    // Written to camera memory in one request of several transfers, read
    // back by one request of four: where the camera has less to send than
    // asked, the request ends with the short transfer (the ones after it in
    // flight are cancelled), its count the bytes sent. A bus that takes fewer
    // transfers at a time gets the same bytes through fewer.
    struct Case {
        uint32_t written;
        int transferLimit; // the bus's cap on transfers in flight (0: none)
    };
    for (const Case& c : {Case{0x200000, 0}, Case{0x180064, 0}, Case{0x100064, 0}, Case{0x7FF00, 0},
                          Case{0x200000, 1}, Case{0x180064, 2}}) {
        const uint32_t written = c.written;
        SCOPED_TRACE(::testing::Message() << written << " limit " << c.transferLimit);
        bus.setTransferLimit(c.transferLimit);
        std::vector<uint8_t> pattern(written);
        for (uint32_t i = 0; i < written; ++i)
            pattern[i] = static_cast<uint8_t>(i * 7 + i / 0x80000);
        uint32_t count = 0;
        auto write = memoryCommand("BU3W", 0x100000, written);
        ASSERT_TRUE(direct(handle, fx3::kEndpointCommandOut, write.data(), 32, count));
        const int submitsBefore = bus.counts.submits.load();
        ASSERT_TRUE(direct(handle, fx3::kEndpointCommandOut, pattern.data(), written, count));
        EXPECT_EQ(count, written);
        if (c.transferLimit == 0) {
            // With no cap, each transfer carries up to 0x80000 bytes: 0x180064 needs 4 transfers,
            // 0x100064 needs 3 and 0x7FF00 needs 1.
            EXPECT_EQ(bus.counts.submits.load() - submitsBefore, int((written + 0x7FFFF) / 0x80000));
        }

        auto read = memoryCommand("BU3R", 0x100000, written);
        ASSERT_TRUE(direct(handle, fx3::kEndpointCommandOut, read.data(), 32, count));
        std::vector<uint8_t> back(0x200000, 0xEE);
        // The read asks for 0x200000 bytes, but the camera holds only the written count. The
        // request ends with the short transfer, and the byte after the data keeps its 0xEE fill.
        ASSERT_TRUE(direct(handle, fx3::kEndpointFrameIn, back.data(), 0x200000, count));
        EXPECT_EQ(count, written);
        EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), back.begin()));
        if (written < back.size()) {
            EXPECT_EQ(back[written], 0xEE);
        }
    }
    platform::closeDevice(handle);
    // No close left transfers behind, including the reads cancelled after a short transfer.
    EXPECT_EQ(bus.counts.closedWithTransfers.load(), 0);
}

// Unplugging ends the pending read with kErrorDeviceNotConnected and set status words. The old
// handle and new opens then fail until the replug, after which a fresh handle works and the old
// one still closes cleanly.
TEST_F(LibusbBackend, UnplugFailsTransfersInFlightAndTheHandleUntilTheCameraIsBack)
{
    const auto serials = sim::SimControl::reset("31E0");
    const std::string path = cameraPaths().at(0);
    platform::DeviceHandle handle = platform::openDevice(path, true);
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> buffer(0x80000);
    uint8_t header[38] = {};
    header[13] = fx3::kEndpointFrameIn;
    platform::Overlapped read;
    uint32_t count = 0;
    ASSERT_FALSE(platform::ioControl(handle, fx3::kIoctlDirectTransfer, header, 38, buffer.data(), 0x80000, &count,
                                     &read));
    ASSERT_TRUE(sim::SimControl::unplug(serials[0]));
    ASSERT_TRUE(read.waitEvent(kLimitMs));
    EXPECT_FALSE(platform::getOverlappedResult(handle, read, &count, false));
    EXPECT_EQ(platform::lastError(), platform::kErrorDeviceNotConnected);
    EXPECT_NE(statusWords(header), 0u);
    uint8_t speed[4] = {};
    EXPECT_FALSE(platform::ioControl(handle, fx3::kIoctlGetDeviceSpeed, speed, 4, speed, 4, &count, nullptr));
    EXPECT_EQ(platform::lastError(), platform::kErrorDeviceNotConnected);
    EXPECT_EQ(platform::openDevice(path, false), nullptr);

    ASSERT_TRUE(sim::SimControl::replug(serials[0]));
    platform::DeviceHandle again = platform::openDevice(path, false);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(platform::ioControl(again, fx3::kIoctlGetDeviceSpeed, speed, 4, speed, 4, &count, nullptr));
    platform::closeDevice(again);
    platform::closeDevice(handle);
    EXPECT_EQ(bus.counts.closedWithTransfers.load(), 0);
}

// EnumDevice counts only the two 31E0 cameras. The zeroed name table shows that the third entry
// stays untouched.
TEST_F(LibusbBackend, InstanceListsEveryCameraOfTheProduct)
{
    sim::SimControl::reset("31E0,31E0,00F3");
    CKymlor k;
    k.Initialize(nullptr);
    char names[CKymlor::kMaxCameras][256] = {};
    EXPECT_EQ(k.EnumDevice(names), 2);
    EXPECT_STRNE(names[0], "");
    EXPECT_STRNE(names[1], "");
    EXPECT_STREQ(names[2], "");
}

// The text is a count with an optional byte size in decimal or hex. A refused text leaves the
// preset shape untouched, so count stays 4. The listed refusals include counts 0 and 65, sizes
// 1000 and 0x100000, and trailing or non-numeric characters.
TEST(LibusbTransferShape, ParsesCountAndSize)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t count;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"8", true, 8, 0x80000},          {"2,65536", true, 2, 65536}, {"16,0x40000", true, 16, 0x40000},
        {"1,1024", true, 1, 1024},        {"0", false, 0, 0},          {"65", false, 0, 0},
        {"4,0x100000", false, 0, 0},      {"4,1000", false, 0, 0},     {"4,", false, 0, 0},
        {"four", false, 0, 0},            {"4x", false, 0, 0},         {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        usb::TransferShape shape{4, 0x80000};
        EXPECT_EQ(usb::parseTransferShape(c.text, shape), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(shape.count, c.count) << c.text;
            EXPECT_EQ(shape.bytes, c.bytes) << c.text;
        } else {
            EXPECT_EQ(shape.count, 4u) << c.text;
        }
    }
}

TEST(LibusbProducts, TheUdevRulesGiveEveryListedProductToTheGroup)
{
    std::ifstream in(std::string(KYMLOR_TEST_SOURCE_DIR) + "/udev/70-kymlor.rules");
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty());
    int listed = 0;
    // A 32-bit counter is used because a 16-bit one would wrap at 0xFFFF and the loop would never
    // end.
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        if (!usb::isCameraProduct(0x04B4, static_cast<uint16_t>(id)))
            continue;
        ++listed;
        char rule[64];
        // Each product the table accepts under vendor 0x04B4 needs an idProduct match in the rules
        // file, with the id as four lowercase hex digits.
        std::snprintf(rule, sizeof rule, "ATTRS{idProduct}==\"%04x\"", id);
        EXPECT_NE(text.str().find(rule), std::string::npos) << rule;
    }
    EXPECT_TRUE(usb::isCameraProduct(0x04B4, 0x31E0));
    EXPECT_FALSE(usb::isCameraProduct(0x1234, 0x31E0));
    EXPECT_GT(listed, 0);
}

TEST(LibusbMissing, NoLibraryMeansNoCameraAndTheSimulatorStillWorks)
{
    const auto serials = sim::SimControl::reset("31E0");
    // Loading a library that does not exist leaves the backend with no libusb. Listing and opening
    // then find nothing, yet subscribing to device changes still returns a handle.
    usb::useLibusbCalls(usb::loadLibusb("libkymlor-absent-usb.so.0"));
    platform::installDeviceBackend(nullptr);
    EXPECT_TRUE(cameraPaths().empty());
    EXPECT_EQ(platform::openDevice("\\\\?\\usb#vid_04b4&pid_31e0#2-1.1#x", false), nullptr);
    EXPECT_NE(platform::subscribeDeviceChanges(fx3::kDefaultInterfaceGuid, [](bool, const std::string&) {}),
              nullptr);
    // Restoring the system libusb and the simulator backend brings the camera back, both for the
    // next check and for later tests.
    usb::useSystemLibusb();
    platform::installDeviceBackend(&sim::Simulator::instance());
    EXPECT_EQ(cameraPaths().size(), 1u);
    sim::SimControl::reset("none");
}

// ---- the capture path above it ------------------------------------------

struct BusFirst {
    sim::SimUsb bus;
};

class LibusbCapture : public BusFirst, public CaptureTest {};

// Preview, snapshot, recording and close all run over the libusb backend. Close must leave no
// errors and no transfers in flight.
TEST_F(LibusbCapture, PreviewSnapshotRecordAndCloseRunOverTheBackend)
{
    ASSERT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 1);
    platform::WindowMessage m{};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(nextFrame(m));
    ASSERT_EQ(k().StopPreview(), 1);

    const int32_t bytes = imageBytes(8);
    std::vector<uint8_t> buffer(size_t(bytes), 0);
    ASSERT_EQ(k().SnapShot(buffer.data(), bytes, 1), 1);
    EXPECT_EQ(rampErrors(buffer.data(), kWidth, 0, 1), 0u);

    const std::string file = test_support::settingsLocation("kymlor-libusb-record") + ".avi";
    std::remove(file.c_str());
    ASSERT_EQ(k().Record(file.c_str(), 300, 0), 1);
    EXPECT_TRUE(ramptest::eventually([&] { return !k().Recording(); }));
    // Opened at the end, so tellg gives the file size, which must exceed one 8-bit image.
    std::ifstream avi(file, std::ios::binary | std::ios::ate);
    EXPECT_GT(static_cast<long>(avi.tellg()), imageBytes(8));
    std::remove(file.c_str());

    EXPECT_EQ(k().Close(), 1);
    EXPECT_EQ(drainErrors(k()), Codes{});
    EXPECT_EQ(bus.counts.closedWithTransfers.load(), 0);
}

// Each fired trigger delivers exactly one checked frame into the caller's buffer.
TEST_F(LibusbCapture, TriggerDeliversOneFrameEachAndStopEndsTheWaitingTransfers)
{
    const int32_t bytes = imageBytes(8);
    std::vector<uint8_t> buffer(size_t(bytes), 0);
    ASSERT_EQ(k().Trigger(frames, buffer.data(), bytes, 1), 1);
    ASSERT_TRUE(ramptest::eventually([&] { return k().Core()->IsCapturing(); }));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(sim::SimControl::fireTrigger(serials[0]));
        platform::WindowMessage m{};
        ASSERT_TRUE(nextFrame(m));
        EXPECT_NE(m.wParam, 0u);
        EXPECT_EQ(rampErrors(buffer.data(), kWidth, 0, 1), 0u);
    }
    // No trigger: the frame read waits in flight until the stop ends it.
    auto stop = std::async(std::launch::async, [&] { return k().StopPreview(); });
    ASSERT_EQ(stop.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_EQ(stop.get(), 1);
    EXPECT_EQ(drainErrors(k()), Codes{});
}

// A stalled frame endpoint must be cleared (counted in clearHalts) and the preview must resume.
// Frames with wParam 0 are skipped until two real frames arrive.
TEST_F(LibusbCapture, StalledEndpointIsResetAndPreviewGoesOn)
{
    ASSERT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 1);
    platform::WindowMessage m{};
    ASSERT_TRUE(nextFrame(m));
    bus.stallEndpoint(fx3::kEndpointFrameIn);
    ASSERT_TRUE(ramptest::eventually([&] { return bus.counts.clearHalts.load() > 0; }));
    drain(frames);
    for (int i = 0; i < 2; ++i) {
        do {
            ASSERT_TRUE(nextFrame(m));
        } while (m.wParam == 0);
    }
    EXPECT_EQ(k().StopPreview(), 1);
}

// The parameter chooses libusb hotplug callbacks or polling. It is set before LibusbCapture::SetUp
// so that the instance built there sees it.
class LibusbUnplug : public LibusbCapture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        bus.setHotplug(GetParam());
        LibusbCapture::SetUp();
    }
};

// After an unplug, frames are read until one has wParam 0. That frame must carry
// ERR_TRANSFER_STOPPED, which is also the newest queued error. Removal and arrival must both reach
// the notification window, and preview must start again after the replug.
TEST_P(LibusbUnplug, UnplugDuringPreviewEndsItAsOnTheOtherBackendsAndAReplugOpensAgain)
{
    ASSERT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 1);
    platform::WindowMessage m{};
    ASSERT_TRUE(nextFrame(m));
    ASSERT_TRUE(sim::SimControl::unplug(serials[0]));
    do {
        ASSERT_TRUE(nextFrame(m));
    } while (m.wParam != 0);
    EXPECT_EQ(m.lParam, ERR_TRANSFER_STOPPED);
    const Codes errors = drainErrors(k());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), uint32_t{ERR_TRANSFER_STOPPED});
    // The removal reaches the notification window, by callback or by polling.
    ASSERT_TRUE(ramptest::eventually([&] {
        platform::WindowMessage n{};
        while (platform::peekMessage(n, notify, 0, 0, true))
            if (n.message == platform::kWmDeviceChange && n.wParam == platform::kDbtDeviceRemoveComplete)
                return true;
        return false;
    }));

    auto stop = std::async(std::launch::async, [&] { return k().StopPreview(); });
    ASSERT_EQ(stop.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_EQ(stop.get(), 1);

    ASSERT_TRUE(sim::SimControl::replug(serials[0]));
    EXPECT_TRUE(ramptest::eventually([&] {
        platform::WindowMessage n{};
        while (platform::peekMessage(n, notify, 0, 0, true))
            if (n.message == platform::kWmDeviceChange && n.wParam == platform::kDbtDeviceArrival)
                return true;
        return false;
    }));
    drain(frames);
    ASSERT_EQ(k().StartPreview(), 1);
    ASSERT_TRUE(nextFrame(m));
    EXPECT_NE(m.wParam, 0u);
    EXPECT_EQ(k().StopPreview(), 1);
    EXPECT_EQ(bus.counts.closedWithTransfers.load(), 0);
}

// Names the two instantiations after the parameter: Callbacks for true, Polling for false.
INSTANTIATE_TEST_SUITE_P(HotplugOrPolling, LibusbUnplug, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Callbacks" : "Polling"; });

} // namespace

#endif
