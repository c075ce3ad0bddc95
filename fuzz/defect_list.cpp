// Defect lists (the configuration file) and the correction that uses them:
// a window, mirror flags and the image depth from the first bytes, the file
// from the rest.
#include "fuzz_common.h"
#include "imaging/Corrections.h"
#include "imaging/DibImage.h"
#include "settings/MaskFiles.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::scratchPath("defects") + ".cfg";
    fuzz::Reader in(data, size);
    imaging::DefectListGeometry g;
    g.window.x = in.value<int32_t>();
    g.window.y = in.value<int32_t>();
    g.window.width = in.value<int32_t>();
    g.window.height = in.value<int32_t>();
    const uint8_t flags = in.byte();
    g.canWindowH = flags & 1;
    g.canWindowV = flags & 2;
    g.mirrorH = flags & 4;
    g.mirrorV = flags & 8;
    const uint16_t bits = (flags & 16) ? 16 : 8;
    const int32_t w = 1 + in.byte() % 64;
    const int32_t h = 1 + in.byte() % 64;
    size_t fileSize = 0;
    const uint8_t* file = in.rest(fileSize);
    if (!fuzz::writeFile(path, file, fileSize))
        return 0;
    std::vector<settings::DefectPoint> list;
    if (!settings::readConfigFile(path.c_str(), list))
        return 0;
    std::vector<imaging::DefectPoint> points;
    for (const settings::DefectPoint& p : list)
        points.push_back({p.x, p.y});
    imaging::CDibImage raw;
    if (!raw.create(w, h, bits))
        return 0;
    imaging::CorrectDefectList(raw, points.data(), points.size(), g);
    return 0;
}
