// Every loader of the settings store, on a settings file made of the input.
#include "fuzz_common.h"
#include "settings/RegistrySettings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process and points KYMLOR_REGISTRY at the scratch file before any loader reads
    // it; each input then overwrites that file.
    static const std::string path = [] {
        const std::string p = fuzz::scratchPath("settings") + ".reg";
        ::setenv("KYMLOR_REGISTRY", p.c_str(), 1);
        return p;
    }();
    if (!fuzz::writeFile(path, data, size))
        return 0;
    // Every loader runs for both monochrome and colour capabilities and for camera numbers 0, 1
    // and 31, so each combination parses the same file.
    for (const bool color : {false, true}) {
        settings::ColorCapabilities caps;
        caps.isColor = color;
        caps.supportsWide = color;
        for (int32_t camera : {0, 1, 31}) {
            settings::CaptureWindow window;
            settings::loadCaptureWindow(camera, caps, window);
            settings::StreamSettings stream;
            settings::loadStreamSettings(camera, caps, stream);
            settings::AnalogSettings analog;
            settings::loadAnalogSettings(camera, settings::CoreAnalogValues{}, analog);
            settings::FilterSettings filter;
            settings::loadFilterSettings(camera, filter);
            settings::GraySettings gray;
            settings::loadGraySettings(camera, gray);
            settings::StreamFormat format;
            settings::loadStreamFormat(camera, caps, format);
        }
    }
    settings::CaptureWindow found;
    settings::findCaptureWindowBySize(2048, 1024, found);
    // Extreme sizes: the largest int32 width and a negative height.
    settings::findCaptureWindowBySize(0x7FFFFFFF, -1, found);
    return 0;
}
