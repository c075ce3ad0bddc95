// The device table shared through the named mapping: layout, users,
// discovery order, instance numbers, returning and surplus devices, and a
// second process.
#include "common/test_support.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "fake_backend.h"
#include "platform/shm.h"
#include "usb_fixture.h"

using namespace usbtest;

namespace {

// Bytes per table entry: vendor at +0, product at +2, instance at +4 and the path from +8, which
// leaves 260 bytes for the path.
constexpr size_t kEntry = 268;

// Copies the path array into a string so that EXPECT_EQ compares text rather than pointers.
std::string entryPath(const DeviceTableEntry& entry) { return entry.path; }

class DeviceTableTest : public ControllerTest {};

TEST_F(DeviceTableTest, MappingHasTheFixedLittleEndianLayout)
{
    plugCameras("31E0,3260");
    ASSERT_EQ(camera_->GetDeviceCount(), 2);
    // 8584 = 4 bytes of user count + 32 entries × 268 + the 4-byte entry count at 8580.
    auto mapping = platform::SharedMemory::open(deviceTableMappingName(), 8584);
    ASSERT_NE(mapping, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(mapping->data());
    // Both readers assemble the low byte first, so the layout check holds whatever the host's byte
    // order.
    auto i32 = [&](size_t at) { return static_cast<int32_t>(le32(bytes + at)); };
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };

    EXPECT_EQ(i32(0), 1);    // users
    EXPECT_EQ(i32(8580), 2); // entries in use
    const size_t e0 = 4;
    const size_t e1 = 4 + kEntry;
    const size_t e2 = 4 + 2 * kEntry;
    EXPECT_EQ(u16(e0), 0x04B4);
    EXPECT_EQ(u16(e0 + 2), 0x31E0);
    EXPECT_EQ(i32(e0 + 4), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + e0 + 8)), sim::SimControl::devicePath(serials_[0]));
    EXPECT_EQ(u16(e1 + 2), 0x3260);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + e1 + 8)), sim::SimControl::devicePath(serials_[1]));
    // The first unused slot is in its cleared form: product 0, instance -1 and an empty path.
    EXPECT_EQ(u16(e2 + 2), 0);
    EXPECT_EQ(i32(e2 + 4), -1);
    EXPECT_EQ(bytes[e2 + 8], 0);
}

TEST_F(DeviceTableTest, PathsHaveTheUsbFormWithIdsAtTheirColumns)
{
    plugCameras("31E0");
    const std::string path = sim::SimControl::devicePath(serials_[0]);
    // Four characters precede usb#vid_, so the vendor id starts at column 12 and the product id at
    // column 21, both in lower-case hex.
    EXPECT_EQ(path, "\\\\?\\usb#vid_04b4&pid_31e0#SIM31E0-0001#{328184c5-93e6-49b7-94b8-2ada13aabb39}");
    EXPECT_EQ(path.substr(12, 4), "04b4");
    EXPECT_EQ(path.substr(21, 4), "31e0");
}

TEST_F(DeviceTableTest, DiscoveryOrderAndInstanceNumbers)
{
    // Instance numbers count per product in discovery order: the second 31E0 gets 1, while 3260, a
    // different product, gets 0.
    plugCameras("31E0,3260,31E0");
    struct Expected {
        uint16_t productId;
        int32_t instance;
    };
    const Expected expected[] = {{0x31E0, 0}, {0x3260, 0}, {0x31E0, 1}};
    ASSERT_EQ(camera_->GetDeviceCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const DeviceTableEntry entry = camera_->GetDeviceEntry(i);
        EXPECT_EQ(entry.vendorId, 0x04B4);
        EXPECT_EQ(entry.productId, expected[i].productId) << i;
        EXPECT_EQ(entry.instanceNumber, expected[i].instance) << i;
        EXPECT_EQ(entryPath(entry), sim::SimControl::devicePath(serials_[size_t(i)]));
    }
    // Nothing new: nothing added.
    EXPECT_EQ(camera_->EnumerateDevices(), 3);
    // A second user of the same table, created and destroyed within this line, also finds nothing
    // to add.
    EXPECT_EQ(CBexCy3Cam().EnumerateDevices(), 3);
}

TEST_F(DeviceTableTest, ReturningPathReusesItsEntryAndNewPathsAppend)
{
    plugCameras("31E0,31E0");
    ASSERT_TRUE(sim::SimControl::unplug(serials_[0]));
    // Unplugging keeps entry 0, so the count stays 2, but marks that entry unavailable.
    EXPECT_EQ(camera_->EnumerateDevices(), 2);
    EXPECT_FALSE(camera_->IsDeviceAvailable(0));
    EXPECT_TRUE(camera_->IsDeviceAvailable(1));

    // A new 31E0 is appended at index 2 with instance 2, because instance 0 still belongs to the
    // absent entry.
    const std::string third = sim::SimControl::plug(0x31E0);
    EXPECT_EQ(camera_->EnumerateDevices(), 3);
    EXPECT_EQ(entryPath(camera_->GetDeviceEntry(2)), sim::SimControl::devicePath(third));
    EXPECT_EQ(camera_->GetDeviceEntry(2).instanceNumber, 2);

    // The same serial brings back the same path, which reuses entry 0 and its instance instead of
    // appending a new entry.
    ASSERT_TRUE(sim::SimControl::replug(serials_[0]));
    EXPECT_EQ(camera_->EnumerateDevices(), 3);
    EXPECT_TRUE(camera_->IsDeviceAvailable(0));
    EXPECT_EQ(camera_->GetDeviceEntry(0).instanceNumber, 0);
}

TEST_F(DeviceTableTest, ThirtyThirdPathIsIgnored)
{
    // Thirty-two cameras of one product fill every slot, the last one with instance 31.
    std::string list = "3260";
    for (int i = 1; i < 32; ++i)
        list += ",3260";
    plugCameras(list);
    ASSERT_EQ(camera_->GetDeviceCount(), 32);
    EXPECT_EQ(camera_->GetDeviceEntry(31).instanceNumber, 31);

    // An unplugged camera keeps its slot, so the new path finds no room: the count stays 32, no
    // entry takes its path, slot 5 stays unavailable and index 32 opens nothing.
    ASSERT_TRUE(sim::SimControl::unplug(serials_[5]));
    const std::string extra = sim::SimControl::plug(0x3260);
    EXPECT_EQ(camera_->EnumerateDevices(), 32);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_NE(entryPath(camera_->GetDeviceEntry(i)), sim::SimControl::devicePath(extra));
    EXPECT_FALSE(camera_->IsDeviceAvailable(5));
    EXPECT_FALSE(camera_->IsDeviceAvailable(32));
    EXPECT_EQ(camera_->OpenDevice(32, false), nullptr);
}

TEST_F(DeviceTableTest, OnlyTheFirstUserInTheSystemClearsTheTable)
{
    plugCameras("31E0,3260");
    {
        // A second user in this process raises the user count to 2 and sees the entries as they
        // are; destroying it brings the count back to 1.
        CBexCy3Cam second;
        EXPECT_EQ(second.GetUserCount(), 2);
        EXPECT_EQ(second.GetDeviceCount(), 2);
    }
    EXPECT_EQ(camera_->GetUserCount(), 1);
    camera_.reset();

    // All users gone: the next one starts from an empty table and rebuilds it
    // in discovery order.
    sim::SimControl::reset("3260,31E0");
    // With no user left, the next one starts at user count 1 with no entries, and enumeration
    // rebuilds the table in the new plug order, 3260 first.
    CBexCy3Cam fresh;
    EXPECT_EQ(fresh.GetUserCount(), 1);
    EXPECT_EQ(fresh.GetDeviceCount(), 0);
    ASSERT_EQ(fresh.EnumerateDevices(), 2);
    EXPECT_EQ(fresh.GetDeviceEntry(0).productId, 0x3260);
    EXPECT_EQ(fresh.GetDeviceEntry(1).productId, 0x31E0);
}

TEST_F(DeviceTableTest, SecondProcessSeesTheSameIndexesAndDoesNotClear)
{
    plugCameras("31E0,3260,31E0");
    ASSERT_EQ(camera_->GetDeviceCount(), 3);
    const std::string output = ::testing::TempDir() + "kymlor-table-peer-" + std::to_string(std::rand()) + ".txt";
    // The peer finds the same three cameras plus one of its own.
    test_support::Command peer{KYMLOR_USB_TABLE_PEER, {"31E0,3260,31E0,3090"}};
    peer.stdoutFile = output;
    ASSERT_EQ(test_support::run(peer), 0);

    std::ifstream in(output);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    std::remove(output.c_str());
    // The six lines are before, four entries and after. "before 2 3" means the peer joined as the
    // second user and found this process's three entries uncleared.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "before 2 3");
    for (int32_t i = 0; i < 3; ++i) {
        const DeviceTableEntry entry = camera_->GetDeviceEntry(i);
        char expected[400];
        // Formatted the same way as the peer's printf, so the peer's indexes, ids, instances and
        // paths must match this process's byte for byte.
        std::snprintf(expected, sizeof expected, "entry %d %04x %04x %d %s", i, entry.vendorId, entry.productId,
                      entry.instanceNumber, entry.path);
        EXPECT_EQ(lines[size_t(i) + 1], expected);
    }
    // The peer's own 3090 is appended at index 3; only the prefix up to the product id is
    // compared.
    EXPECT_EQ(lines[4].substr(0, 18), "entry 3 04b4 3090 ");
    EXPECT_EQ(lines[5], "after 4");

    // The peer's camera is in the shared table; the peer has left it.
    EXPECT_EQ(camera_->GetDeviceCount(), 4);
    EXPECT_EQ(camera_->GetDeviceEntry(3).productId, 0x3090);
    EXPECT_EQ(camera_->GetUserCount(), 1);
    // Not plugged here.
    EXPECT_FALSE(camera_->IsDeviceAvailable(3));
}

// Lines a peer printed into a file.
std::vector<std::string> readLines(const std::string& path)
{
    // A missing or still empty file gives no lines, which the polling loop below relies on.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

#ifndef _WIN32
// A killed process (SIGKILL, through the shell) and a table in /dev/shm: the
// Windows mapping's lifetime is the system's own.
TEST_F(DeviceTableTest, TableGoesWithItsLastUserAndAKilledUserDoesNotCount)
{
    plugCameras("31E0,3260");
    ASSERT_EQ(camera_->GetDeviceCount(), 2);
    const std::string stem = ::testing::TempDir() + "kymlor-table-killed-" + std::to_string(::getpid());
    const std::string output = stem + ".txt";
    const std::string pidFile = stem + ".pid";
    // A second user that joins, adds a camera of its own and is then killed
    // without leaving.
    const std::string start = std::string(KYMLOR_USB_TABLE_PEER) + " hold 31E0,3260,3090 > " + output +
                              " 2>&1 & echo $! > " + pidFile;
    // The shell puts the peer in the background and returns at once, so 0 only means the command
    // started; $! writes the peer's pid to the file.
    ASSERT_EQ(std::system(start.c_str()), 0);
    bool holding = false;
    // Polls up to 3000 × 10 ms, about 30 s, until the peer's last line is holding, which it prints
    // once it has joined and enumerated.
    for (int i = 0; i < 3000 && !holding; ++i) {
        const std::vector<std::string> lines = readLines(output);
        holding = !lines.empty() && lines.back() == "holding";
        if (!holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<std::string> pid = readLines(pidFile);
    ASSERT_FALSE(pid.empty());
    // Killed and past its exit (gone, or every thread a zombie): its files
    // are closed. The main thread alone can be a zombie while the others
    // still hold the shared file table.
    const std::string kill = "kill -9 " + pid[0] + "; while [ -e /proc/" + pid[0] + " ] && grep -L '^State:.*Z' /proc/" +
                             pid[0] + "/task/*/status 2>/dev/null | grep -q .; do sleep 0.01; done";
    // grep -L lists the task status files that are not in state Z, so the loop sleeps while the
    // process exists and any thread is still live.
    ASSERT_EQ(std::system(kill.c_str()), 0);
    // Checked only after the kill, so the peer is stopped even when the wait above timed out.
    ASSERT_TRUE(holding);
    // The killed peer's 3090 entry stays in the table.
    EXPECT_EQ(camera_->GetDeviceCount(), 3);

    // The last live user leaves: the table goes with it.
    camera_.reset();
    // Although the killed peer never left, the mapping can no longer be opened once this process's
    // camera is gone.
    EXPECT_EQ(platform::SharedMemory::open(deviceTableMappingName(), sizeof(SharedDeviceTable)), nullptr);

    // A third process starts from a cleared table as its only user.
    const std::string command = std::string(KYMLOR_USB_TABLE_PEER) + " 31E0 > " + output;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::string> lines = readLines(output);
    std::remove(output.c_str());
    std::remove(pidFile.c_str());
    ASSERT_FALSE(lines.empty());
    // The new process is the only user and finds no entries.
    EXPECT_EQ(lines[0], "before 1 0");
}
#endif

TEST(DeviceTableBackendTest, UnusablePathsAreSkipped)
{
    FakeBackendScope scope;
    const std::string guid = "#{328184c5-93e6-49b7-94b8-2ada13aabb39}";
    const std::string good = "\\\\?\\usb#vid_04b4&pid_3260#A" + guid;
    const std::string tooLong = "\\\\?\\usb#vid_04b4&pid_3260#" + std::string(240, 'x') + guid;
    const std::string closed = "\\\\?\\usb#vid_04b4&pid_3260#B" + guid;
    const std::string badIds = "\\\\?\\usb#vid_04b4&pid_zz60#C" + guid;
    // Of the four listed paths only the last both opens and fits. One is at least 260 characters,
    // the width of an entry's path field; one cannot be opened; one has zz60 as its product id.
    // The good path lands at index 0, so skipped paths take no slot.
    scope.backend.paths = {tooLong, closed, badIds, good};
    scope.backend.openable = {tooLong, badIds, good};
    ASSERT_GE(tooLong.size(), 260u);

    CBexCy3Cam camera;
    ASSERT_EQ(camera.EnumerateDevices(), 1);
    EXPECT_EQ(entryPath(camera.GetDeviceEntry(0)), good);
}

} // namespace
