// examples/python/snap.py run with the system's python3 against the
// simulated camera, loading the library through KYMLOR_LIBRARY as its README
// tells users to.
#include "tool_runner.h"

namespace tool_test {
namespace {

#ifdef KYMLOR_PYTHON3
const char* const kPython = KYMLOR_PYTHON3;
#else
const char* const kPython = "python3";
#endif

bool havePython()
{
#if defined(KYMLOR_SANITIZED) || defined(_WIN32)
    // python3 cannot load a library built with AddressSanitizer, and the
    // Windows test run has no Windows python.
    return false;
#else
    // The package needs numpy.
    return std::system((std::string(kPython) + " -c 'import ctypes, numpy' >/dev/null 2>&1").c_str()) == 0;
#endif
}

// -B: no bytecode cache written into the source tree.
std::vector<std::string> python(const std::string& arguments)
{
    std::vector<std::string> out = {"-B", KYMLOR_PYTHON_EXAMPLE};
    for (std::string& word : words(arguments))
        out.push_back(std::move(word));
    return out;
}

std::vector<std::pair<std::string, std::string>> withLibrary(const std::string& library = KYMLOR_SHARED_LIBRARY)
{
    return {{"KYMLOR_LIBRARY", library}};
}

TEST_F(ToolTest, PythonExampleSavesASnapshot)
{
    if (!havePython())
        GTEST_SKIP() << "no python3 with ctypes and numpy that can load this build of the library";
    const Result r = run(kPython, python("py.bmp --mode 8 --rows 16 --gain 4"), "31E0", withLibrary());
    ASSERT_EQ(r.status, 0) << shown(r);
    EXPECT_NE(r.out.find("camera 0: Kymlor7700QZ-USB3-T2_01"), std::string::npos) << r.out;
    // The bytearray holds the whole image: 16 rows of 2048 bytes.
    EXPECT_NE(r.out.find("image 2048 x 16, 8 bits, 32768 bytes"), std::string::npos) << r.out;
    const auto bmp = readBytes(path("py.bmp"));
    ASSERT_EQ(bmp.size(), 1078u + 16 * 2048);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp, 18), 2048u);
    EXPECT_EQ(le32(bmp, 22), 16u);
}

TEST_F(ToolTest, PythonExampleReportsFailures)
{
    if (!havePython())
        GTEST_SKIP() << "no python3 with ctypes and numpy that can load this build of the library";
    const Result none = run(kPython, python("py.bmp"), "none", withLibrary());
    EXPECT_EQ(none.status, 3) << shown(none);
    EXPECT_NE(none.err.find("no camera found"), std::string::npos) << none.err;

    const Result refused = run(kPython, python("py.bmp --gain 100000"), "31E0", withLibrary());
    EXPECT_EQ(refused.status, 1) << shown(refused);
    EXPECT_NE(refused.err.find("ERR_INVALID_PARAM (9)"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(path("py.bmp")));

    const Result missing = run(kPython, python("py.bmp"), "31E0", withLibrary("/nonexistent/libKymlor.so"));
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("KYMLOR_LIBRARY"), std::string::npos) << missing.err;
}

} // namespace
} // namespace tool_test
