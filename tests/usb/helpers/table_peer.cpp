// Second process of the shared device-table test. Plugs the simulated
// cameras named by argv[1], joins the table named by KYMLOR_SHM_NAME, and
// prints what it sees before and after its own enumeration:
//   before <users> <entries>
//   entry <index> <vendor> <product> <instance> <path>   (after enumerating)
//   after <entries>
// With "hold" before the camera list it then prints "holding" and stays in
// the table until it is killed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "sim/SimControl.h"
#include "usb/BexCy3Cam.h"

int main(int argc, char** argv)
{
    const bool hold = argc >= 3 && std::strcmp(argv[1], "hold") == 0;
    if (hold) {
        ++argv;
        --argc;
    }
    if (argc < 2)
        return 2;
    sim::SimControl::reset(argv[1]);
    CBexCy3Cam camera;
    std::printf("before %d %d\n", camera.GetUserCount(), camera.GetDeviceCount());
    const int32_t count = camera.EnumerateDevices();
    for (int32_t i = 0; i < count; ++i) {
        const DeviceTableEntry entry = camera.GetDeviceEntry(i);
        std::printf("entry %d %04x %04x %d %s\n", i, entry.vendorId, entry.productId, entry.instanceNumber,
                    entry.path);
    }
    std::printf("after %d\n", count);
    if (hold) {
        std::printf("holding\n");
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
}
