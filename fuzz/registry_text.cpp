// The settings file's text: any bytes parse or are refused, and what parses
// is written back to a text that parses to the same keys.
#include "platform/registry_text.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::regtext;
    Tree tree;
    if (!parse(std::string_view(reinterpret_cast<const char*>(data), size), tree))
        return 0;
    const std::string text = serialize(tree);
    Tree again;
    if (!parse(text, again) || !(again == tree))
        std::abort();
    return 0;
}
