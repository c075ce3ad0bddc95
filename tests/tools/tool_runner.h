// Runs the kymlor program (or another command) in a shell with its own
// simulated cameras and a scratch folder, and collects what it printed and
// its exit status.
#pragma once

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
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

// What a program printed, with Windows' text-mode line ends undone: there the
// C runtime writes every "\n" of the tool as "\r\n" (a bare "\n" is a
// fault), on POSIX systems the bytes stand as written.
inline std::string consoleText(const std::string& printed)
{
#ifdef _WIN32
    std::string text;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        if (printed[i] == '\r' && i + 1 < printed.size() && printed[i + 1] == '\n')
            ++i;
        else
            EXPECT_NE(printed[i], '\n') << "a line end without \\r at byte " << i;
        text += printed[i];
    }
    return text;
#else
    return printed;
#endif
}

// Command-line words separated by spaces.
inline std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Each test owns a scratch folder, a settings store of the library's and a
// settings file of kymlor's; every run names its simulated cameras and gets a
// device table of its own for that set, so that runs with different cameras
// never meet in one table.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("kymlor-tool-" + std::string(info->name()) + "-" + std::to_string(test_support::processId()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        registry_ = test_support::settingsLocation("kymlor-tool-" + std::string(info->name()) + "-" +
                                                   std::to_string(test_support::processId()));
    }

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        test_support::removeSettings(registry_);
        for (const std::string& name : tables_)
            test_support::removeSharedTable(name);
    }

    // The exit status and output of program run with arguments in the
    // scratch folder, with KYMLOR_SIM = sim and the variables of extraEnv.
    Result run(const std::string& program, const std::vector<std::string>& arguments, const std::string& sim = "31E0",
               const std::vector<std::pair<std::string, std::string>>& extraEnv = {})
    {
        std::string table = test_support::getEnv("KYMLOR_SHM_NAME");
        if (table.empty())
            table = "kymlor-tool";
        table += "-" + sim;
        for (char& c : table)
            c = c == ',' ? '_' : c;
        tables_.insert(table);
        test_support::Command command(program, arguments);
        command.directory = dir_.string();
        command.environment = {{"KYMLOR_SIM", sim},
                               {"KYMLOR_SHM_NAME", table},
                               {"KYMLOR_SIM_SCENE", "ramp"},
                               {"KYMLOR_REGISTRY", registry_},
                               {"KYMLOR_TOOL_SETTINGS", toolSettings().string()}};
        command.environment.insert(command.environment.end(), extraEnv.begin(), extraEnv.end());
        command.stdoutFile = (dir_ / ".stdout").string();
        command.stderrFile = (dir_ / ".stderr").string();
        Result result;
        result.status = test_support::run(command);
        result.out = consoleText(readText(command.stdoutFile));
        result.err = consoleText(readText(command.stderrFile));
        return result;
    }

    Result kymlor(const std::string& arguments, const std::string& sim = "31E0")
    {
        return run(KYMLOR_TOOL, words(arguments), sim);
    }

    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    // kymlor's own settings file of this test.
    std::filesystem::path toolSettings() const { return dir_ / "kymlor-tool.ini"; }
    // The library's settings store of this test (KYMLOR_REGISTRY).
    const std::string& registry() const { return registry_; }

private:
    std::filesystem::path dir_;
    std::string registry_;
    std::set<std::string> tables_;
};

// Shows the output of a failed expectation.
inline std::string shown(const Result& r)
{
    return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

} // namespace tool_test
