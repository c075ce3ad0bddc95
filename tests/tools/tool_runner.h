// Runs the kymlor program (or another command) in a shell with its own
// simulated cameras and a scratch folder, and collects what it printed and
// its exit status.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tool_test {

struct Result {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& file)
{
    const std::string text = readText(file);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes.at(offset)) | static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 | static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

inline std::string quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Each test owns a scratch folder; every run names its simulated cameras and
// gets a device table of its own for that set, so that runs with different
// cameras never meet in one table.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("kymlor-tool-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        for (const std::string& name : tables_)
            ::shm_unlink(("/" + name).c_str());
    }

    // The program's exit status and output for `command` run in the scratch
    // folder with KYMLOR_SIM = sim.
    Result shell(const std::string& command, const std::string& sim = "31E0", const std::string& extraEnv = "")
    {
        std::string table = std::string(std::getenv("KYMLOR_SHM_NAME") ? std::getenv("KYMLOR_SHM_NAME") : "kymlor-tool");
        table += "-" + sim;
        for (char& c : table)
            c = c == ',' ? '_' : c;
        tables_.insert(table);
        const auto out = dir_ / ".stdout";
        const auto err = dir_ / ".stderr";
        const std::string line = "cd " + quote(dir_.string()) + " && env KYMLOR_SIM=" + quote(sim) +
                                 " KYMLOR_SHM_NAME=" + quote(table) + " KYMLOR_SIM_SCENE=ramp " + extraEnv + " " +
                                 command + " >" + quote(out.string()) + " 2>" + quote(err.string()) + " </dev/null";
        const int raw = std::system(line.c_str());
        Result result;
        result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = readText(out);
        result.err = readText(err);
        return result;
    }

    Result kymlor(const std::string& arguments, const std::string& sim = "31E0")
    {
        return shell(quote(KYMLOR_TOOL) + " " + arguments, sim);
    }

    std::filesystem::path path(const std::string& name) const { return dir_ / name; }

private:
    std::filesystem::path dir_;
    std::set<std::string> tables_;
};

// Shows the output of a failed expectation.
inline std::string shown(const Result& r)
{
    return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

} // namespace tool_test
