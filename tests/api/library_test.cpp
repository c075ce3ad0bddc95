// The shipped shared library as an application loads it: its dynamic symbol
// table, the entry points that several names share, and a handle's life
// through symbols looked up at run time.
#include "header_names.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Defined global and weak symbols of the dynamic symbol table of a 64-bit
// little-endian ELF file.
std::set<std::string> exportedSymbols(const std::string& path)
{
    const std::string image = readFile(path);
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    const auto section = [&](std::size_t index) {
        Elf64_Shdr s;
        std::memcpy(&s, image.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + symbols.sh_offset + offset, sizeof sym);
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            names.insert(image.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

class Library : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never unloaded: the simulated camera and the device table live as
        // long as the process, as they do in an application.
        module = dlopen(KYMLOR_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(module, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (module)
            dlclose(module);
    }
    void* symbol(const char* name) { return dlsym(module, name); }

    void* module = nullptr;
};

TEST_F(Library, ExportsExactlyTheDeclaredFunctions)
{
    std::set<std::string> expected = declaredFunctions("KymlorSdk.h", "Kymlor_");
    ASSERT_EQ(expected.size(), 149u);
    const std::set<std::string> posix = declaredFunctions("KymlorPosix.h", "KymlorPosix_");
    ASSERT_EQ(posix.size(), 5u);
    expected.insert(posix.begin(), posix.end());
    EXPECT_EQ(exportedSymbols(KYMLOR_SHARED_LIBRARY), expected);
    for (const std::string& name : expected)
        EXPECT_NE(symbol(name.c_str()), nullptr) << name;
}

TEST_F(Library, SharedBodiesHaveOneEntryPointEach)
{
    const std::vector<std::vector<const char*>> groups = {
        {"Kymlor_Fps", "Kymlor_GetHalfClock", "Kymlor_GetInternalCorrection", "Kymlor_SetCrossbar", "Kymlor_SetHalfClock"},
        {"Kymlor_SendText", "Kymlor_ReceiveText"},
        {"Kymlor_GetSamplingRate", "Kymlor_GetVideoFormat"},
    };
    std::set<void*> bodies;
    for (const auto& group : groups) {
        void* const body = symbol(group.front());
        ASSERT_NE(body, nullptr) << group.front();
        for (const char* name : group)
            EXPECT_EQ(symbol(name), body) << name;
        bodies.insert(body);
    }
    EXPECT_EQ(bodies.size(), groups.size());
}

TEST_F(Library, HandleLifeThroughLoadedSymbols)
{
    using Version = int (*)();
    using Initialize = int (*)(void*);
    using ByHandle = int (*)(int);
    const auto version = reinterpret_cast<Version>(symbol("Kymlor_GetDllVersion"));
    const auto initialize = reinterpret_cast<Initialize>(symbol("Kymlor_Initialize"));
    const auto lastError = reinterpret_cast<ByHandle>(symbol("Kymlor_GetLastError"));
    const auto release = reinterpret_cast<ByHandle>(symbol("Kymlor_Release"));
    ASSERT_TRUE(version && initialize && lastError && release);
    EXPECT_EQ(version(), 0x020F0521);
    const int h = initialize(nullptr);
    ASSERT_NE(h, 0);
    EXPECT_EQ(lastError(h), 0);
    EXPECT_EQ(release(h), 1);
    EXPECT_EQ(release(h), 0);
}

} // namespace
