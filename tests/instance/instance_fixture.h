// An instance on simulated cameras with a settings file of its own, and
// helpers that read and write that file directly.
#pragma once

#include "common/test_support.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "instance/Kymlor.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "settings/RegistrySettings.h"
#include "sim/SimControl.h"

namespace insttest {

constexpr uint16_t kProduct = 0x31E0;

// Every error code the instance holds, newest first; empties the history.
inline std::vector<uint32_t> drainErrors(CKymlor& k)
{
    std::vector<uint32_t> codes;
    for (uint32_t code = k.PopError(); code != 0; code = k.PopError())
        codes.push_back(code);
    return codes;
}

// A key below the library's root ("" for the root itself).
inline std::string keyPath(const std::string& sub)
{
    return sub.empty() ? std::string(settings::kRootKey) : std::string(settings::kRootKey) + "\\" + sub;
}

inline bool readDword(const std::string& sub, const char* name, uint32_t& value)
{
    platform::RegistryKey key;
    if (platform::RegistryKey::openCurrentUser(keyPath(sub).c_str(), platform::RegAccess::Read, key) !=
        platform::kRegOk)
        return false;
    return key.queryDword(name, value) == platform::kRegOk;
}

inline bool hasKey(const std::string& sub)
{
    platform::RegistryKey key;
    return platform::RegistryKey::openCurrentUser(keyPath(sub).c_str(), platform::RegAccess::Read, key) ==
           platform::kRegOk;
}

// Writes DWORD values into a key (created as needed) and saves the store.
inline void writeDwords(const std::string& sub, const std::vector<std::pair<const char*, uint32_t>>& values)
{
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::createCurrentUser(keyPath(sub).c_str(), key), platform::kRegOk);
    for (const auto& [name, value] : values)
        ASSERT_EQ(key.setDword(name, value), platform::kRegOk);
    ASSERT_EQ(key.flush(), platform::kRegOk);
}

// Each test gets a fresh settings file and the cameras it asks for.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        registry_ = std::string(::testing::TempDir()) + "kymlor-instance-" + name + ".reg";
        std::remove(registry_.c_str());
        test_support::setEnv("KYMLOR_REGISTRY", registry_);
    }

    void TearDown() override
    {
        instance.reset();
        std::remove(registry_.c_str());
        std::remove((registry_ + ".lock").c_str());
    }

    // Plugs the cameras ("31E0", "31E0,31E0", "none") and makes an instance.
    CKymlor& start(const std::string& cameras, HWND window = nullptr)
    {
        serials = sim::SimControl::reset(cameras);
        instance = std::make_unique<CKymlor>();
        instance->Initialize(window);
        return *instance;
    }

    std::string registry_;
    std::vector<std::string> serials;
    std::unique_ptr<CKymlor> instance;
};

} // namespace insttest
