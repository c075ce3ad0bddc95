// The Windows driver backend itself (SetupAPI enumeration, CreateFileA,
// overlapped DeviceIoControl, cancellation, device notifications) with the
// simulated camera behind its system calls. The controller tests of this
// program run through the same backend on Windows as well (usb_fixture.h).
#ifdef _WIN32

#include <cstring>
#include <thread>

#include "platform/device.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "usb_fixture.h"
#include "win32_driver_calls.h"

using namespace usbtest;

namespace {

// ControllerTest's plugCameras creates driver_ on Windows, so every test here runs with these
// calls installed.
class Win32DriverTest : public ControllerTest {};

TEST_F(Win32DriverTest, EnumerationWalksSetupApiAndParsesThePaths)
{
    // The list gives three cameras; the second 31E0 becomes instance 1 of its product, as the
    // expected arrays show.
    plugCameras("31E0,3260,31E0");
    ASSERT_EQ(camera_->GetDeviceCount(), 3);
    const uint16_t products[] = {0x31E0, 0x3260, 0x31E0};
    const int32_t instances[] = {0, 0, 1};
    for (int32_t i = 0; i < 3; ++i) {
        const DeviceTableEntry entry = camera_->GetDeviceEntry(i);
        EXPECT_EQ(entry.vendorId, 0x04B4) << i;
        EXPECT_EQ(entry.productId, products[i]) << i;
        EXPECT_EQ(entry.instanceNumber, instances[i]) << i;
        EXPECT_STREQ(entry.path, sim::SimControl::devicePath(serials_[size_t(i)]).c_str());
    }
    SimulatedDriverCalls& calls = *driver_;
    // Every probe in the enumeration must free its device list and close its handle.
    EXPECT_EQ(calls.counts.classDevs.load(), calls.counts.destroyedLists.load()) << "every device list is freed";
    EXPECT_EQ(calls.counts.opens.load(), calls.counts.closes.load()) << "every probing handle is closed";

    // The member limit and the detail size limit leave devices out.
    EXPECT_EQ(platform::findDeviceInterfaces(fx3::kDefaultInterfaceGuid, 2, 4096).size(), 2u);
    EXPECT_TRUE(platform::findDeviceInterfaces(fx3::kDefaultInterfaceGuid, 32, 16).empty());
    // An unknown class yields an empty list, but the set is still created and must still be freed,
    // as checked below.
    const platform::Guid other{0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_TRUE(platform::findDeviceInterfaces(other, 32, 4096).empty());
    EXPECT_EQ(calls.counts.classDevs.load(), calls.counts.destroyedLists.load());

    // A path naming no plugged serial fails in createFile with the simulator's error.
    EXPECT_EQ(platform::openDevice("\\\\?\\usb#vid_04b4&pid_31e0#NOSUCH#{x}", false), nullptr);
    EXPECT_EQ(platform::lastError(), platform::kErrorFileNotFound);
}

TEST_F(Win32DriverTest, PendingRequestCompletesThroughTheOverlappedEvent)
{
    plugCameras("3260");
    prepare();
    ASSERT_TRUE(camera_->OpenStreamHandle());
    uint8_t data[64];
    platform::Overlapped overlapped;
    // Nothing armed: the read is accepted and stays pending.
    std::unique_ptr<TransferHeader> header =
        camera_->BeginDirectTransfer(camera_->GetStreamHandle(), data, sizeof data, 0x81, overlapped);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(camera_->GetStartStatus(), platform::kErrorIoPending);
    EXPECT_EQ(driver_->counts.pendingStarts.load(), 1);
    uint32_t count = 0;
    // A non-waiting query finds the status still pending and reports incomplete, and a 20 ms wait
    // times out.
    EXPECT_FALSE(platform::getOverlappedResult(camera_->GetStreamHandle(), overlapped, &count, false));
    EXPECT_EQ(platform::lastError(), platform::kErrorIoIncomplete);
    EXPECT_FALSE(camera_->WaitTransfer(overlapped, 20));

    // The abort completes it (aborted) and the event says so.
    EXPECT_TRUE(camera_->AbortEndpoint(camera_->GetStreamHandle(), 0x81));
    EXPECT_TRUE(camera_->WaitTransfer(overlapped, platform::kInfinite));
    // The aborted request fails, and the byte count stays 0 because publish writes 0 on failure.
    EXPECT_FALSE(camera_->FinishTransfer(camera_->GetStreamHandle(), std::move(header), overlapped, &count));
    EXPECT_EQ(count, 0u);
    camera_->CloseStreamHandle();
}

TEST_F(Win32DriverTest, ClosingAHandleCancelsAndAwaitsItsPendingRequests)
{
    plugCameras("3260");
    prepare();
    platform::DeviceHandle handle = camera_->OpenDevice(0, true);
    ASSERT_NE(handle, nullptr);
    uint8_t data[64];
    auto overlapped = std::make_unique<platform::Overlapped>();
    std::unique_ptr<TransferHeader> header = camera_->BeginDirectTransfer(handle, data, sizeof data, 0x81, *overlapped);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(camera_->GetStartStatus(), platform::kErrorIoPending);

    const int cancelsBefore = driver_->counts.cancels.load();
    // The handle is closed while a read is still pending; at least one cancel must reach the calls
    // table.
    platform::closeDevice(handle);
    EXPECT_GT(driver_->counts.cancels.load(), cancelsBefore);
    // Completed by the close: the event is set and the buffers are free.
    EXPECT_TRUE(overlapped->waitEvent(0));
    // Freed only after the event was seen set, so nothing writes to it any more.
    overlapped.reset();
}

TEST_F(Win32DriverTest, DestroyingAnOverlappedCancelsItsPendingRequest)
{
    plugCameras("3260");
    prepare();
    ASSERT_TRUE(camera_->OpenStreamHandle());
    {
        uint8_t data[64];
        platform::Overlapped overlapped;
        std::unique_ptr<TransferHeader> header =
            camera_->BeginDirectTransfer(camera_->GetStreamHandle(), data, sizeof data, 0x81, overlapped);
        ASSERT_NE(header, nullptr);
        ASSERT_EQ(camera_->GetStartStatus(), platform::kErrorIoPending);
    }
    EXPECT_GE(driver_->counts.cancels.load(), 1);
    camera_->CloseStreamHandle();
    // The probing and stream handles must all be closed again.
    EXPECT_EQ(driver_->counts.opens.load(), driver_->counts.closes.load());
}

TEST_F(Win32DriverTest, NotificationWindowIsRegisteredForTheInterfaceClass)
{
    plugCameras("31E0");
    HWND window = platform::createMessageWindow();
    ASSERT_NE(window, nullptr);
    {
        auto subscription = platform::notifyWindowOfDeviceChanges(fx3::kDefaultInterfaceGuid, window);
        ASSERT_NE(subscription, nullptr);
        // These are the filter fields and flags recorded by registerNotification for this
        // registration.
        EXPECT_EQ(driver_->lastFilter.dbcc_size, 32u);
        EXPECT_EQ(driver_->lastFilter.dbcc_devicetype, 5u);
        EXPECT_EQ(std::memcmp(&driver_->lastFilter.dbcc_classguid, &fx3::kDefaultInterfaceGuid, 16), 0);
        EXPECT_EQ(driver_->lastFlags, 0u);

        // Unplugging and replugging each post a device-change message to the window, first a
        // removal and then an arrival.
        ASSERT_TRUE(sim::SimControl::unplug(serials_[0]));
        platform::WindowMessage m{};
        ASSERT_TRUE(platform::peekMessage(m, window, platform::kWmDeviceChange, platform::kWmDeviceChange, true));
        EXPECT_EQ(m.wParam, platform::kDbtDeviceRemoveComplete);
        ASSERT_TRUE(sim::SimControl::replug(serials_[0]));
        ASSERT_TRUE(platform::peekMessage(m, window, platform::kWmDeviceChange, platform::kWmDeviceChange, true));
        EXPECT_EQ(m.wParam, platform::kDbtDeviceArrival);
    }
    // Leaving the scope drops the subscription, and that must unregister exactly once.
    EXPECT_EQ(driver_->counts.unregistrations.load(), 1) << "the registration ends with its subscription";
    // A null window yields no subscription.
    EXPECT_EQ(platform::notifyWindowOfDeviceChanges(fx3::kDefaultInterfaceGuid, nullptr), nullptr);
    platform::destroyWindow(window);
}

} // namespace

#endif // _WIN32
