// Mask files. The input's first byte says how the file is made: the rest of
// the input as the whole file (headers, short files), or a well-formed header
// with the input repeated as the pixels up to a length the input picks, so
// that whole files with any content reach the defect maps.
#include "fuzz_common.h"
#include "settings/MaskFiles.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::scratchPath("mask") + ".msk";
    fuzz::Reader in(data, size);
    const uint8_t mode = in.byte();
    size_t n = 0;
    const uint8_t* rest = nullptr;
    std::vector<uint8_t> file;
    if (mode & 1) {
        const uint32_t cut = in.value<uint32_t>();
        rest = in.rest(n);
        const size_t length = (mode & 2) ? settings::kMaskFileSize : cut % (settings::kMaskFileSize + 1);
        file.assign(length, 0);
        constexpr uint32_t bytes8 = uint32_t(settings::kMaskWidth) * settings::kMaskHeight;
        const uint32_t header[] = {uint32_t(settings::kMaskWidth), uint32_t(settings::kMaskHeight), bytes8, bytes8,
                                   bytes8 * 2, bytes8 * 2};
        uint8_t head[settings::kMaskHeaderSize] = {};
        std::memcpy(head, settings::kMaskMagic, sizeof settings::kMaskMagic);
        std::memcpy(head + 16, header, sizeof header);
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = i < sizeof head ? head[i] : (n ? rest[i % n] : 0);
    } else {
        rest = in.rest(n);
        file.assign(rest, rest + n);
    }
    if (!fuzz::writeFile(path, file.data(), file.size()))
        return 0;
    settings::MaskReferences scratch;
    if (settings::readMaskFile(path.c_str(), scratch) != settings::MaskFileResult::Ok)
        return 0;
    settings::DefectMaps maps;
    if (settings::createDefectMaps(maps))
        settings::rebuildDefectMaps(scratch, maps);
    return 0;
}
