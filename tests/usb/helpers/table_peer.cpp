// Second process of the shared device-table test. Plugs the simulated
// cameras named by argv[1], joins the table named by KYMLOR_SHM_NAME, and
// prints what it sees before and after its own enumeration:
//   before <users> <entries>
//   entry <index> <vendor> <product> <instance> <path>   (after enumerating)
//   after <entries>
#include <cstdio>

#include "sim/SimControl.h"
#include "usb/BexCy3Cam.h"

int main(int argc, char** argv)
{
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
    return 0;
}
