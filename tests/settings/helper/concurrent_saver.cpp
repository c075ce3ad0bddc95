// Saves the Gain group of a run of camera numbers, one save each: one of two
// processes that save into the same settings store at once.
// Usage: concurrent_saver <first camera> <count>; exit status 0 when every
// save succeeded.
#include "settings/RegistrySettings.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int first = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    int failures = 0;
    for (int camera = first; camera < first + count; ++camera) {
        settings::AnalogSettings analog;
        analog.globalGain = camera;
        analog.exposure = camera * 10;
        analog.exposureSeconds = camera / 8.0;
        if (!settings::saveAnalogSettings(camera, analog))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
