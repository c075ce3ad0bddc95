/*
 * Implements the test-support interface on Windows. Environment changes go through _putenv_s. run
 * starts a program with CreateProcessA, giving it three things: a command line quoted for the
 * child's C runtime, a complete environment block, and inheritable handles for NUL and any output
 * files. It then waits for the program and returns its exit code. Libraries load with
 * LoadLibraryA, and removeSharedTable has nothing to do.
 */
#include "common/test_support.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace test_support {

namespace {

// One argument as the C runtime of the started program splits it again.
std::string quoted(const std::string& text)
{
    // Text with no space, tab or quote goes through as it is. Empty text still gets quotes so that
    // it survives as an empty argument.
    if (!text.empty() && text.find_first_of(" \t\"") == std::string::npos)
        return text;
    std::string out = "\"";
    std::size_t backslashes = 0;
    // Backslashes are only counted here and written once the next character is known. Before a
    // quote they are doubled and one more escapes the quote, so one backslash before a quote
    // becomes three. Elsewhere they are written unchanged.
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Backslashes at the end are doubled so that the closing quote is not read as escaped.
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

// The environment block of the started program: ours with the command's
// variables added, sorted case-blind as Windows expects.
std::string environmentBlock(const std::vector<std::pair<std::string, std::string>>& extra)
{
    struct CaseBlind {
        bool operator()(const std::string& a, const std::string& b) const
        {
            return ::_stricmp(a.c_str(), b.c_str()) < 0;
        }
    };
    std::map<std::string, std::string, CaseBlind> variables;
    if (char* block = ::GetEnvironmentStringsA()) {
        for (const char* entry = block; *entry; entry += std::strlen(entry) + 1) {
            const std::string text = entry;
            // Searching from index 1 keeps the leading '=' as part of such an entry's name.
            const std::size_t equals = text.find('=', 1);  // "=C:=C:\\" entries start with '='
            if (equals != std::string::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        ::FreeEnvironmentStringsA(block);
    }
    // A command variable replaces any inherited variable of the same name, compared without regard
    // to case.
    for (const auto& [name, value] : extra)
        variables[name] = value;
    std::string out;
    for (const auto& [name, value] : variables)
        out += name + "=" + value + '\0';
    // Each entry ends in a NUL, and one more NUL ends the block.
    return out + '\0';
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition)
{
    // The handle is created inheritable because CreateProcessA is called with inheritance on,
    // which is how the child receives it as a standard handle.
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

void setEnv(const std::string& name, const std::string& value, bool overwrite)
{
    // With overwrite false, a variable that is already present is kept, even when its value is
    // empty.
    if (!overwrite && std::getenv(name.c_str()))
        return;
    // _putenv_s keeps the C runtime's copy and the process environment (seen
    // by GetEnvironmentVariable and by child processes) in step.
    ::_putenv_s(name.c_str(), value.c_str());
}

// Giving _putenv_s an empty value removes the variable.
void unsetEnv(const std::string& name)
{
    ::_putenv_s(name.c_str(), "");
}

std::string getEnv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

unsigned long processId()
{
    return ::GetCurrentProcessId();
}

void removeSharedTable(const std::string&) {}

int run(const Command& command)
{
    std::string line = quoted(command.program);
    for (const std::string& argument : command.arguments)
        line += " " + quoted(argument);
    std::string environment = environmentBlock(command.environment);

    HANDLE input = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    // With no file named, the child shares this process's own standard handle. That handle is not
    // closed afterwards.
    HANDLE output = command.stdoutFile.empty() ? ::GetStdHandle(STD_OUTPUT_HANDLE)
                                               : inheritable(command.stdoutFile, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE error = command.stderrFile.empty() ? ::GetStdHandle(STD_ERROR_HANDLE)
                                              : inheritable(command.stderrFile, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    // line.data() is passed as writable memory because CreateProcessA may modify its command-line
    // buffer. A null directory makes the child start in the current folder.
    const BOOL started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                                          command.directory.empty() ? nullptr : command.directory.c_str(),
                                          &startup, &process);
    DWORD status = static_cast<DWORD>(-1);
    if (started) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::GetExitCodeProcess(process.hProcess, &status);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    // A file that could not be opened left INVALID_HANDLE_VALUE, which is not closed.
    if (input != INVALID_HANDLE_VALUE)
        ::CloseHandle(input);
    if (!command.stdoutFile.empty() && output != INVALID_HANDLE_VALUE)
        ::CloseHandle(output);
    if (!command.stderrFile.empty() && error != INVALID_HANDLE_VALUE)
        ::CloseHandle(error);
    return started ? static_cast<int>(status) : -1;
}

Library::Library(const std::string& path)
{
    // On failure, GetLastError holds the numeric reason, and only that number goes into the
    // message.
    module_ = ::LoadLibraryA(path.c_str());
    if (!module_)
        error_ = "LoadLibrary failed with error " + std::to_string(::GetLastError());
}

void* Library::symbol(const char* name) const
{
    return module_ ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module_), name)) : nullptr;
}

} // namespace test_support
