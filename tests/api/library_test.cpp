// The shipped shared library as an application loads it: its export table
// (the ELF dynamic symbols, or the PE export directory of the DLL with its
// ordinals), the module-definition file the DLL is linked with, the entry
// points that several names share, the version the file carries, and a
// handle's life with a snapshot through symbols looked up at run time.
#include "common/test_support.h"
#include "header_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <elf.h>
#endif

namespace {

// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names whose entry points several names share.
const std::vector<std::vector<const char*>>& sharedGroups()
{
    // Each group's first name is the reference that the other names are compared against.
    static const std::vector<std::vector<const char*>> groups = {
        {"Kymlor_Fps", "Kymlor_GetHalfClock", "Kymlor_GetInternalCorrection", "Kymlor_SetCrossbar", "Kymlor_SetHalfClock"},
        {"Kymlor_SendText", "Kymlor_ReceiveText"},
        {"Kymlor_GetSamplingRate", "Kymlor_GetVideoFormat"},
    };
    return groups;
}

// The declared functions of KymlorSdk.h in ascending byte order of their
// names (ordinals 1 to 149), then those of the simulated camera's test bench,
// which follow them so that the camera functions keep their ordinals.
std::vector<std::string> namesInOrdinalOrder()
{
    std::vector<std::string> names;
    // The SDK names first, then the bench names, each group sorted separately, so the bench never
    // shifts an SDK ordinal.
    for (const auto& [header, prefix] : {std::pair{"KymlorSdk.h", "Kymlor_"}, std::pair{"KymlorSim.h", "KymlorSim_"}}) {
        const std::set<std::string> declared = declaredFunctions(header, prefix);
        std::vector<std::string> group(declared.begin(), declared.end());
        // Bytes compare as unsigned values, so uppercase sorts before '_' and '_' before
        // lowercase: Kymlor_GetBayerGainRGB comes before Kymlor_GetBayerGainRed because 'G' (0x47)
        // is below 'e' (0x65).
        std::sort(group.begin(), group.end(), [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
        });
        names.insert(names.end(), group.begin(), group.end());
    }
    return names;
}

// Parses the module-definition file and checks that its EXPORTS section lists every name in
// ordinal order with ordinals 1, 2, 3 and so on.
TEST(ModuleDefinition, ListsEveryFunctionWithItsOrdinalInByteOrder)
{
    std::istringstream def(readFile(KYMLOR_TEST_SOURCE_DIR "/src/api/KymlorSdk_7700QZ_USB3.def"));
    std::vector<std::pair<std::string, int>> listed;
    bool exports = false;
    for (std::string line; std::getline(def, line);) {
        // Everything after ';' is a comment in the file and is dropped before splitting into
        // words.
        std::istringstream words(line.substr(0, line.find(';')));
        std::string first;
        if (!(words >> first))
            continue;
        // Lines before EXPORTS, and blank lines, are skipped.
        if (first == "EXPORTS") {
            exports = true;
            continue;
        }
        if (!exports)
            continue;
        std::string ordinal;
        words >> ordinal;
        // rfind with position 0 returns 0 only when the word starts with '@'; "@12" then gives 12
        // through stoi.
        ASSERT_EQ(ordinal.rfind('@', 0), 0u) << line;
        listed.emplace_back(first, std::stoi(ordinal.substr(1)));
    }
    const std::vector<std::string> names = namesInOrdinalOrder();
    // 149 SDK functions plus 1 bench function.
    ASSERT_EQ(names.size(), 150u);
    ASSERT_EQ(listed.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(listed[i].first, names[i]);
        EXPECT_EQ(listed[i].second, static_cast<int>(i + 1)) << listed[i].first;
    }
    // The first, last-SDK and last names pin the ordering at both ends.
    EXPECT_EQ(names.front(), "Kymlor_CallBackPreview");
    EXPECT_EQ(names[148], "Kymlor_WriteSromID");
    EXPECT_EQ(names.back(), "KymlorSim_FireTrigger");
}

// One exported name: its ordinal (PE only) and the address it points to.
struct Export {
    // Ordinal stays 0 for ELF, which has none.
    std::uint32_t ordinal = 0;
    std::uint64_t address = 0;
};

#ifdef _WIN32

// The export directory of a PE32+ image: every exported name with its
// ordinal and relative address.
std::map<std::string, Export> exportTable(const std::string& path)
{
    const std::string image = readFile(path);
    std::map<std::string, Export> exports;
    // Reads past the end of the image come back as 0 instead of leaving the string, so a truncated
    // file makes the checks below fail without crashing; u32 is built from two such halves.
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        return at + 2 <= image.size()
                   ? static_cast<std::uint8_t>(image[at]) | static_cast<std::uint8_t>(image[at + 1]) << 8
                   : 0;
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t { return u16(at) | u16(at + 2) << 16; };
    if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0)
        return exports;
    // Offset 0x3C holds the file offset of the PE signature.
    const std::size_t pe = u32(0x3C);
    if (image.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
        return exports;
    // Number of sections at pe+6; the optional header starts 24 bytes in, after the 4-byte
    // signature and 20-byte file header; magic 0x20B marks PE32+.
    const std::size_t sections = u16(pe + 6);
    const std::size_t optional = pe + 24;
    if (u16(optional) != 0x20B)  // PE32+
        return exports;
    // In PE32+ the first data directory, the export table, sits 112 bytes into the optional
    // header; the section table follows the optional header, whose size is at pe+20.
    const std::uint32_t exportRva = u32(optional + 112);
    const std::size_t sectionTable = optional + u16(pe + 20);
    // File offset of a relative address, through the section that holds it.
    const auto offset = [&](std::uint32_t rva) -> std::size_t {
        for (std::size_t i = 0; i < sections; ++i) {
            const std::size_t header = sectionTable + 40 * i;
            const std::uint32_t start = u32(header + 12);
            const std::uint32_t size = std::max(u32(header + 8), u32(header + 16));
            if (rva >= start && rva < start + size)
                return u32(header + 20) + (rva - start);
        }
        return image.size();
    };
    const std::size_t directory = offset(exportRva);
    // The export directory is 40 bytes; no directory or a truncated one gives an empty table.
    if (exportRva == 0 || directory + 40 > image.size())
        return exports;
    // Ordinal base at +16, name count at +24, then the addresses of the function, name and
    // name-ordinal arrays at +28, +32 and +36.
    const std::uint32_t base = u32(directory + 16);
    const std::uint32_t nameCount = u32(directory + 24);
    const std::size_t functions = offset(u32(directory + 28));
    const std::size_t namePointers = offset(u32(directory + 32));
    const std::size_t ordinals = offset(u32(directory + 36));
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        const std::size_t name = offset(u32(namePointers + 4 * i));
        if (name >= image.size())
            break;
        // Name ordinals index the function array; the exported ordinal adds the base, so base 1
        // and index 0 give ordinal 1.
        const std::uint32_t index = u16(ordinals + 2 * i);
        exports[image.c_str() + name] = Export{base + index, u32(functions + 4 * index)};
    }
    return exports;
}

#else

// Defined global and weak symbols of the dynamic symbol table of a 64-bit
// little-endian ELF file.
std::map<std::string, Export> exportTable(const std::string& path)
{
    // Reads only the dynamic symbol table, the names the runtime loader can resolve.
    const std::string image = readFile(path);
    std::map<std::string, Export> names;
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    // Section header `index` lies at e_shoff plus index times e_shentsize.
    const auto section = [&](std::size_t index) {
        Elf64_Shdr s;
        std::memcpy(&s, image.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        // sh_link of the symbol section names its string table.
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + symbols.sh_offset + offset, sizeof sym);
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            // Undefined symbols are imports and local ones are invisible to the loader; both are
            // skipped.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            names[image.data() + strings.sh_offset + sym.st_name] = Export{0, sym.st_value};
        }
    }
    return names;
}

#endif

// Loaded once and never unloaded: the simulated camera and the device table
// live as long as the process, as they do in an application.
class Library : public ::testing::Test {
protected:
    // Loaded on first use and kept in a function-local static for the rest of the process.
    static const test_support::Library& library()
    {
        static const test_support::Library loaded(KYMLOR_SHARED_LIBRARY);
        return loaded;
    }
    // A failed load stops every test with the loader's own message.
    void SetUp() override { ASSERT_TRUE(library().loaded()) << library().error(); }
    void* symbol(const char* name) { return library().symbol(name); }
};

TEST_F(Library, ExportsExactlyTheDeclaredFunctions)
{
    std::set<std::string> expected = declaredFunctions("KymlorSdk.h", "Kymlor_");
    // Exactly 149 SDK, 1 bench and, on Linux, 5 message-window names: 150 expected exports on
    // Windows, 155 on Linux.
    ASSERT_EQ(expected.size(), 149u);
    const std::set<std::string> bench = declaredFunctions("KymlorSim.h", "KymlorSim_");
    ASSERT_EQ(bench.size(), 1u);
    expected.insert(bench.begin(), bench.end());
#ifndef _WIN32
    // The message windows of Linux applications.
    const std::set<std::string> posix = declaredFunctions("KymlorPosix.h", "KymlorPosix_");
    ASSERT_EQ(posix.size(), 5u);
    expected.insert(posix.begin(), posix.end());
#endif
    std::set<std::string> exported;
    for (const auto& entry : exportTable(KYMLOR_SHARED_LIBRARY))
        exported.insert(entry.first);
    // Equality, not inclusion: any extra exported symbol fails the test.
    EXPECT_EQ(exported, expected);
    // Each name must also resolve through the runtime lookup, not just be present in the file.
    for (const std::string& name : expected)
        EXPECT_NE(symbol(name.c_str()), nullptr) << name;
}

#ifdef _WIN32
TEST_F(Library, OrdinalsFollowTheByteOrderOfTheNames)
{
    const std::map<std::string, Export> exports = exportTable(KYMLOR_SHARED_LIBRARY);
    const std::vector<std::string> names = namesInOrdinalOrder();
    // Equal sizes mean no export exists beyond the declared list.
    ASSERT_EQ(exports.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto found = exports.find(names[i]);
        ASSERT_NE(found, exports.end()) << names[i];
        EXPECT_EQ(found->second.ordinal, i + 1) << names[i];
    }
}
#endif

// Every name in a shared group must resolve to one address, both at run time and in the file, and
// different groups to different addresses.
TEST_F(Library, SharedBodiesHaveOneEntryPointEach)
{
    const std::map<std::string, Export> exports = exportTable(KYMLOR_SHARED_LIBRARY);
    std::set<std::uint64_t> addresses;
    std::set<void*> bodies;
    for (const auto& group : sharedGroups()) {
        void* const body = symbol(group.front());
        ASSERT_NE(body, nullptr) << group.front();
        ASSERT_EQ(exports.count(group.front()), 1u) << group.front();
        const std::uint64_t address = exports.at(group.front()).address;
        for (const char* name : group) {
            EXPECT_EQ(symbol(name), body) << name;
            ASSERT_EQ(exports.count(name), 1u) << name;
            EXPECT_EQ(exports.at(name).address, address) << name;
        }
        bodies.insert(body);
        addresses.insert(address);
    }
    // Three groups, three distinct bodies and file addresses.
    EXPECT_EQ(bodies.size(), sharedGroups().size());
    EXPECT_EQ(addresses.size(), sharedGroups().size());
    // Every other name has an entry point of its own.
    std::set<std::uint64_t> all;
    for (const auto& entry : exports)
        all.insert(entry.second.address);
    std::size_t sharedNames = 0;
    for (const auto& group : sharedGroups())
        sharedNames += group.size();
    // Groups of 5, 2 and 2 fold 9 names into 3 addresses: 150 exports must give 150 - 9 + 3 = 144
    // distinct addresses on Windows, 155 give 149 on Linux.
    EXPECT_EQ(all.size(), exports.size() - sharedNames + sharedGroups().size());
}

#ifdef _WIN32
// The version resource of a PE image: the fixed file version (two 32-bit
// halves) and the text of its FileVersion entry.
struct VersionResource {
    bool found = false;
    std::uint32_t fileVersionMs = 0, fileVersionLs = 0;
    std::string fileVersionText;
};

// Searches the raw bytes for the fixed-info signature and the string key instead of walking the
// resource directory.
VersionResource versionResource(const std::string& path)
{
    const std::string image = readFile(path);
    VersionResource v;
    const auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<std::uint8_t>(image[at + i]);
        return value;
    };
    // VS_FIXEDFILEINFO starts with its signature 0xFEEF04BD.
    const std::size_t fixed = image.find(std::string("\xBD\x04\xEF\xFE", 4));
    // Without the fixed info, found stays false and the test fails its ASSERT.
    if (fixed == std::string::npos || fixed + 16 > image.size())
        return v;
    v.found = true;
    // After the signature and structure version come the file version's high and low 32-bit
    // halves.
    v.fileVersionMs = u32(fixed + 8);
    v.fileVersionLs = u32(fixed + 12);
    // The string table: the key in UTF-16, padding to 32 bits, the value.
    std::string key;
    // "FileVersion" as UTF-16LE, each character followed by a zero byte, plus its two-byte
    // terminator; the search starts at the fixed info.
    for (char c : std::string("FileVersion"))
        key += std::string{c, '\0'};
    key += std::string(2, '\0');
    std::size_t at = image.find(key, fixed);
    if (at == std::string::npos)
        return v;
    at += key.size();
    // Skip zero padding two bytes at a time to the value's first character.
    while (at + 1 < image.size() && image[at] == '\0' && image[at + 1] == '\0')
        at += 2;
    // Keeps the low byte of each UTF-16 unit until a zero unit, enough for digits and dots.
    for (; at + 1 < image.size() && (image[at] != '\0' || image[at + 1] != '\0'); at += 2)
        v.fileVersionText += image[at];
    return v;
}
#endif

// The version the library reports is the one its file carries: the version
// resource of the DLL, the file name of the Linux library.
TEST_F(Library, FileCarriesTheReportedVersion)
{
    using Version = int (*)();
    const auto version = reinterpret_cast<Version>(symbol("Kymlor_GetDllVersion"));
    ASSERT_NE(version, nullptr);
    const auto reported = static_cast<std::uint32_t>(version());
    const std::string dotted = std::to_string(reported >> 24) + "." + std::to_string(reported >> 16 & 0xFF) + "." +
                               std::to_string(reported >> 8 & 0xFF) + "." + std::to_string(reported & 0xFF);
#ifdef _WIN32
    const VersionResource resource = versionResource(KYMLOR_SHARED_LIBRARY);
    ASSERT_TRUE(resource.found);
    // The halves pack two fields each: for 0x020F0521, 0x0002000F and 0x00050021.
    EXPECT_EQ(resource.fileVersionMs, (reported >> 24) << 16 | (reported >> 16 & 0xFF));
    EXPECT_EQ(resource.fileVersionLs, (reported >> 8 & 0xFF) << 16 | (reported & 0xFF));
    EXPECT_EQ(resource.fileVersionText, dotted);
#else
    const std::string path = KYMLOR_SHARED_LIBRARY;
    // The library path must end in the dotted version, e.g. ".so.2.15.5.33".
    const std::string suffix = ".so." + dotted;
    ASSERT_GE(path.size(), suffix.size());
    EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
#endif
}

// Drives a handle through symbols found at run time, as an application that loads the library
// itself would.
TEST_F(Library, HandleLifeWithASnapshotThroughLoadedSymbols)
{
    using Version = int (*)();
    using Initialize = int (*)(void*);
    using ByHandle = int (*)(int);
    using WithInt = int (*)(int, int);
    using Window = int (*)(int, int*, int*, int*, int*, int*, int*);
    using SetWindow = int (*)(int, int, int, int, int, int, int);
    using Snap = int (*)(int, unsigned char*, int, int);
    const auto version = reinterpret_cast<Version>(symbol("Kymlor_GetDllVersion"));
    const auto initialize = reinterpret_cast<Initialize>(symbol("Kymlor_Initialize"));
    const auto lastError = reinterpret_cast<ByHandle>(symbol("Kymlor_GetLastError"));
    const auto release = reinterpret_cast<ByHandle>(symbol("Kymlor_Release"));
    const auto close = reinterpret_cast<ByHandle>(symbol("Kymlor_Close"));
    const auto setColorMode = reinterpret_cast<WithInt>(symbol("Kymlor_SetColorMode"));
    const auto getWindow = reinterpret_cast<Window>(symbol("Kymlor_GetCaptureWindowEx"));
    const auto setWindow = reinterpret_cast<SetWindow>(symbol("Kymlor_SetCaptureWindowEx"));
    const auto width = reinterpret_cast<ByHandle>(symbol("Kymlor_Width"));
    const auto height = reinterpret_cast<ByHandle>(symbol("Kymlor_Height"));
    const auto snapShot = reinterpret_cast<Snap>(symbol("Kymlor_SnapShot"));
    ASSERT_TRUE(version && initialize && lastError && release && close && setColorMode && getWindow && setWindow &&
                width && height && snapShot);
    EXPECT_EQ(version(), 0x020F0521);

    // One simulated camera: initialisation opens it.
    const int h = initialize(nullptr);
    ASSERT_NE(h, 0);
    EXPECT_EQ(lastError(h), 0);
    int th = 0, ehs = 0, eh = 0, tv = 0, evs = 0, ev = 0;
    // th and tv are passed back unchanged; the other fields are set to 0, 2048, 0 and 16, which
    // Kymlor_Width and Kymlor_Height then report as 2048 by 16.
    ASSERT_EQ(getWindow(h, &th, &ehs, &eh, &tv, &evs, &ev), 1);
    ASSERT_EQ(setWindow(h, th, 0, 2048, tv, 0, 16), 1) << lastError(h);
    ASSERT_EQ(setColorMode(h, 8), 1) << lastError(h);
    ASSERT_EQ(width(h), 2048);
    ASSERT_EQ(height(h), 16);

    // 2048 × 16 = 32768 bytes, one per pixel in color mode 8.
    std::vector<unsigned char> image(2048 * 16, 0);
    ASSERT_EQ(snapShot(h, image.data(), static_cast<int>(image.size()), 1), 1) << lastError(h);
    // A picture, not an untouched or flat buffer.
    EXPECT_GT(std::set<unsigned char>(image.begin(), image.end()).size(), 8u);
    std::vector<unsigned char> small(16, 0);
    // A 16-byte buffer is too small for the frame: the call returns 0 and records an error.
    EXPECT_EQ(snapShot(h, small.data(), static_cast<int>(small.size()), 1), 0);
    EXPECT_NE(lastError(h), 0);

    // Kymlor_Close leaves the handle valid, so the first Release still succeeds and only the
    // second returns 0.
    EXPECT_EQ(close(h), 1);
    EXPECT_EQ(release(h), 1);
    EXPECT_EQ(release(h), 0);
}

} // namespace
