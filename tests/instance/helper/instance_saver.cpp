// One of two processes that use the library at once: each round opens an
// instance on two simulated cameras, selects one, changes its brightness and
// releases the instance, which saves the camera's settings.
// Usage: instance_saver <camera> <rounds>; the brightness of round r is r + 1.
// Exit status 0 when every step succeeded.
#include "common/test_support.h"
#include "instance/FilterId.h"
#include "instance/Kymlor.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int camera = std::atoi(argv[1]);
    const int rounds = std::atoi(argv[2]);
    // Simulated cameras of this process only, in a device table of its own.
    const char* base = std::getenv("KYMLOR_SHM_NAME");
    const std::string table = std::string(base ? base : "kymlor-saver") + "-" + std::to_string(camera);
    test_support::setEnv("KYMLOR_SHM_NAME", table);
    test_support::setEnv("KYMLOR_SIM", "31E0,31E0");
    test_support::setEnv("KYMLOR_SIM_TIMING", "fast");

    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        CKymlor instance;
        if (!instance.Initialize(nullptr) || !instance.SetDeviceNumber(camera) ||
            !instance.SetFilterValue(FilterId::Brightness, round + 1))
            ++failures;
    }
    test_support::removeSharedTable(table);
    return failures == 0 ? 0 : 1;
}
