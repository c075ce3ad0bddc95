// What tests need from the operating system, in one small interface for both
// platforms: environment variables, the process id, cleanup of a shared
// device table, running another program, and loading a shared library.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Sets name to value; with overwrite false an existing value is kept.
void setEnv(const std::string& name, const std::string& value, bool overwrite = true);
void unsetEnv(const std::string& name);
// The variable's value, or an empty string when it is not set.
std::string getEnv(const std::string& name);

unsigned long processId();

// Removes the named device table (KYMLOR_SHM_NAME). On Windows a mapping
// vanishes with its last handle, so there is nothing to remove.
void removeSharedTable(const std::string& name);

// One run of another program, waited for.
struct Command {
    std::string program;    // path of the executable
    std::vector<std::string> arguments;
    std::string directory;  // working folder; empty: the current one
    std::vector<std::pair<std::string, std::string>> environment;  // added to the current one
    std::string stdoutFile; // empty: inherited
    std::string stderrFile; // empty: inherited
};
// The program's exit status; -1 when it could not be started or did not exit
// normally. Its standard input is empty.
int run(const Command& command);

// A shared library loaded for the life of the process (never unloaded, as
// the simulated camera and the device table live as long as the process).
class Library {
public:
    explicit Library(const std::string& path);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return module_ != nullptr; }
    // Why loading failed, for a test's message.
    const std::string& error() const { return error_; }
    void* symbol(const char* name) const;

private:
    void* module_ = nullptr;
    std::string error_;
};

} // namespace test_support
