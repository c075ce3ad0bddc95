// The settings file's text: any bytes parse or are refused, and what parses
// is written back to a text that parses to the same keys with the same
// values (the text orders keys by path, so the order may differ).
#include "platform/registry_text.h"

#include <cstdlib>

namespace {

bool sameKeys(const platform::regtext::Tree& a, const platform::regtext::Tree& b)
{
    if (a.keys().size() != b.keys().size())
        return false;
    for (const platform::regtext::Key& key : a.keys()) {
        const platform::regtext::Key* other = b.find(key.path);
        if (!other || other->values != key.values)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::regtext;
    Tree tree;
    if (!parse(std::string_view(reinterpret_cast<const char*>(data), size), tree))
        return 0;
    Tree again;
    if (!parse(serialize(tree), again) || !sameKeys(tree, again))
        std::abort();
    return 0;
}
