// What one process leaves in the settings store and in a named mapping,
// another process sees: this program runs itself again as the other process
// (one of the DISABLED_ cases below, which never run on their own).
#include "platform/registry.h"
#include "platform/shm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace platform;

constexpr char kKey[] = "Software\\Bexlan\\TwoProcessTest";
constexpr size_t kMappingSize = 4096;

// Runs this test program with only the named case of OtherProcess; true when
// that case passed. The environment (store and mapping names) is inherited.
bool runOtherProcess(const char* testName)
{
    const std::string self = ::testing::internal::GetArgvs().front();
    const std::string command = self + " --gtest_also_run_disabled_tests --gtest_filter=OtherProcess.DISABLED_" +
                                testName;
    return std::system(command.c_str()) == 0;
}

std::string mappingName()
{
    const char* name = std::getenv("KYMLOR_SHM_NAME");
    return name ? name : "kymlor-two-process-test";
}

TEST(TwoProcesses, SettingsSavedByOneAreReadAndExtendedByTheOther)
{
    {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::createCurrentUser(kKey, key), kRegOk);
        ASSERT_EQ(key.setDword("First", 1), kRegOk);
        ASSERT_EQ(key.flush(), kRegOk);
    }
    ASSERT_TRUE(runOtherProcess("ReadsFirstAndWritesSecond"));
    RegistryKey key;
    ASSERT_EQ(RegistryKey::openCurrentUser(kKey, RegAccess::Read, key), kRegOk);
    uint32_t value = 0;
    ASSERT_EQ(key.queryDword("Second", value), kRegOk);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(key.queryDword("First", value), kRegOk);
    EXPECT_EQ(value, 1u) << "the other process's save kept this one's value";
}

TEST(TwoProcesses, NamedMappingIsOneMemoryForBoth)
{
    const std::unique_ptr<SharedMemory> mine = SharedMemory::openOrCreate(mappingName(), kMappingSize);
    ASSERT_NE(mine, nullptr);
    auto* bytes = static_cast<uint8_t*>(mine->data());
    std::memset(bytes, 0, kMappingSize);
    for (size_t i = 0; i < 256; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(runOtherProcess("SeesTheMappingAndAnswersInIt"));
    // The other process wrote its answer into the same pages this one holds.
    EXPECT_EQ(bytes[kMappingSize - 1], 0xA5);
    EXPECT_EQ(bytes[0], 0xFF);
}

TEST(OtherProcess, DISABLED_ReadsFirstAndWritesSecond)
{
    RegistryKey key;
    ASSERT_EQ(RegistryKey::openCurrentUser(kKey, RegAccess::Read, key), kRegOk);
    uint32_t value = 0;
    ASSERT_EQ(key.queryDword("First", value), kRegOk);
    ASSERT_EQ(value, 1u);
    RegistryKey writable;
    ASSERT_EQ(RegistryKey::createCurrentUser(kKey, writable), kRegOk);
    ASSERT_EQ(writable.setDword("Second", 2), kRegOk);
    ASSERT_EQ(writable.flush(), kRegOk);
}

TEST(OtherProcess, DISABLED_SeesTheMappingAndAnswersInIt)
{
    const std::unique_ptr<SharedMemory> theirs = SharedMemory::open(mappingName(), kMappingSize);
    ASSERT_NE(theirs, nullptr);
    auto* bytes = static_cast<uint8_t*>(theirs->data());
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(bytes[i], static_cast<uint8_t>(i)) << i;
    bytes[kMappingSize - 1] = 0xA5;
    bytes[0] = 0xFF;
}

} // namespace
