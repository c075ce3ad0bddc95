// Names of the functions a public header declares: on every line carrying
// KYMLOR_API, the identifier with the given prefix that an opening
// parenthesis follows.
#pragma once

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

inline std::set<std::string> declaredFunctions(const std::string& header, const std::string& prefix)
{
    std::ifstream in(std::string(KYMLOR_TEST_SOURCE_DIR) + "/include/" + header);
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("KYMLOR_API") == std::string::npos)
            continue;
        const std::size_t start = line.find(prefix);
        if (start == std::string::npos)
            continue;
        std::size_t end = start;
        while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
            ++end;
        if (end < line.size() && line[end] == '(')
            names.insert(line.substr(start, end - start));
    }
    return names;
}
