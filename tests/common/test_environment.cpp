// Linked into every test program: each test process gets its own shared
// device-table name and settings file, one simulated camera, and the simulated
// camera runs without real-time pacing unless a test asks for it. Variables already set by the
// caller are left alone.
#include "common/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ProcessEnvironment : public ::testing::Environment {
public:
    ProcessEnvironment()
    {
        const std::string pid = std::to_string(test_support::processId());
        shmName_ = "kymlor-test-" + pid;
        registry_ = test_support::settingsLocation("kymlor-test-" + pid);
        test_support::setEnv("KYMLOR_SHM_NAME", shmName_, false);
        test_support::setEnv("KYMLOR_REGISTRY", registry_, false);
        test_support::setEnv("KYMLOR_SIM_TIMING", "fast", false);
        // Without it the library looks for real cameras.
        test_support::setEnv("KYMLOR_SIM", "31E0", false);
    }
    void TearDown() override
    {
        test_support::removeSharedTable(shmName_);
        test_support::removeSettings(registry_);
    }

private:
    std::string shmName_;
    std::string registry_;
};

// Constructed before main so that the variables exist before any static of
// the library under test reads them.
ProcessEnvironment* const environment = [] {
    auto* env = new ProcessEnvironment;
    ::testing::AddGlobalTestEnvironment(env);
    return env;
}();

} // namespace
