// Wide and narrow text: any bytes as narrow text, any values as wide
// characters, into buffers of every size from none to ample.
#include "fuzz_common.h"
#include "platform/codepage.h"

#include <cwchar>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Reader in(data, size);
    const size_t capacity = in.byte();
    size_t n = 0;
    const uint8_t* text = in.rest(n);

    std::vector<char> narrow(reinterpret_cast<const char*>(text), reinterpret_cast<const char*>(text) + n);
    narrow.push_back('\0');
    std::vector<wchar_t> wide(capacity + 1);
    platform::narrowToWide(narrow.data(), wide.data(), capacity);
    platform::narrowToWide(narrow.data(), wide.data(), wide.size());

    std::vector<wchar_t> source(n / sizeof(wchar_t) + 1, 0);
    std::memcpy(source.data(), text, (n / sizeof(wchar_t)) * sizeof(wchar_t));
    std::vector<char> out(capacity + 1);
    if (platform::wideToNarrow(source.data(), out.data(), capacity)) {
        // What converts one way converts back to the same text.
        std::vector<wchar_t> back(source.size() + 1);
        if (!platform::narrowToWide(out.data(), back.data(), back.size()) ||
            std::wcscmp(back.data(), source.data()) != 0)
            std::abort();
    }
    platform::wideToNarrow(source.data(), out.data(), out.size());
    return 0;
}
