/*
 * Implements the test-support interface with POSIX calls: setenv, unsetenv and getenv for the
 * environment, shm_unlink for the device table, std::system for running another program and dlopen
 * for shared libraries. run builds a single shell line from the Command. Each path and value in
 * that line is wrapped by quoted, so the shell passes it through as one word.
 */
#include "common/test_support.h"

#include <cstdlib>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

// Wraps text in single quotes for the shell. An embedded quote becomes '\'' (close the quote, an
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

void setEnv(const std::string& name, const std::string& value, bool overwrite)
{
    ::setenv(name.c_str(), value.c_str(), overwrite ? 1 : 0);
}

void unsetEnv(const std::string& name)
{
    ::unsetenv(name.c_str());
}

std::string getEnv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    // An unset variable and a variable set to an empty value both come back as an empty string.
    return value ? value : "";
}

unsigned long processId()
{
    return static_cast<unsigned long>(::getpid());
}

// POSIX shared-memory names begin with a slash, hence the prefix. A failed unlink, such as for a
// table never created, is ignored.
void removeSharedTable(const std::string& name)
{
    ::shm_unlink(("/" + name).c_str());
}

int run(const Command& command)
{
    std::string line;
    if (!command.directory.empty())
        line += "cd " + quoted(command.directory) + " && ";
    // Running through env gives the command's variables to that one program only; this process's
    // environment stays as it is.
    line += "env";
    for (const auto& [name, value] : command.environment)
        line += " " + name + "=" + quoted(value);
    line += " " + quoted(command.program);
    for (const std::string& argument : command.arguments)
        line += " " + quoted(argument);
    if (!command.stdoutFile.empty())
        line += " >" + quoted(command.stdoutFile);
    if (!command.stderrFile.empty())
        line += " 2>" + quoted(command.stderrFile);
    // Reading from /dev/null gives the program the empty standard input the interface promises.
    line += " </dev/null";
    const int raw = std::system(line.c_str());
    // system returns -1 when it could not start a shell. A program ended by a signal did not exit
    // normally. Both cases give -1.
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

Library::Library(const std::string& path)
{
    // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than at its
    // first call. RTLD_NODELETE keeps the library mapped for the life of the process.
    module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module_) {
        const char* why = ::dlerror();
        error_ = why ? why : "dlopen failed";
    }
}

void* Library::symbol(const char* name) const
{
    return module_ ? ::dlsym(module_, name) : nullptr;
}

} // namespace test_support
