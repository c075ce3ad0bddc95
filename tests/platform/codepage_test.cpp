#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

using platform::narrowToWide;
using platform::wideToNarrow;

namespace {

TEST(Codepage, WideToNarrowIsUtf8)
{
    char out[32];
    ASSERT_TRUE(wideToNarrow(L"A\u00e9\u20ac\U0001F600", out, sizeof out));
    EXPECT_STREQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    ASSERT_TRUE(wideToNarrow(L"", out, 1));
    EXPECT_STREQ(out, "");
}

TEST(Codepage, NarrowToWideDecodesUtf8)
{
    wchar_t out[8];
    ASSERT_TRUE(narrowToWide("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", out, 8));
    EXPECT_EQ(std::wstring(out), std::wstring(L"A\u00e9\u20ac\U0001F600"));
}

TEST(Codepage, ByteLimitCountsTheTerminator)
{
    const std::wstring fits(1023, L'x');
    char out[platform::kNarrowTextBytes];
    EXPECT_TRUE(wideToNarrow(fits.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out).size(), 1023u);
    const std::wstring tooLong(1024, L'x');
    EXPECT_FALSE(wideToNarrow(tooLong.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "");
    // A multi-byte character does not fit in part.
    char small[3];
    EXPECT_FALSE(wideToNarrow(L"a\u00e9", small, sizeof small));
    EXPECT_TRUE(wideToNarrow(L"\u00e9", small, sizeof small));
}

TEST(Codepage, WideLimitCountsTheTerminator)
{
    wchar_t out[3];
    EXPECT_TRUE(narrowToWide("ab", out, 3));
    EXPECT_FALSE(narrowToWide("abc", out, 3));
    EXPECT_EQ(out[0], L'\0');
}

TEST(Codepage, UnrepresentableWideCharactersFail)
{
    char out[16] = "x";
    const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xDC00), L'\0'};
    const wchar_t beyond[] = {static_cast<wchar_t>(0x110000), L'\0'};
    EXPECT_FALSE(wideToNarrow(surrogate, out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(wideToNarrow(beyond, out, sizeof out));
    EXPECT_FALSE(wideToNarrow(nullptr, out, sizeof out));
    EXPECT_FALSE(wideToNarrow(L"a", nullptr, 4));
    EXPECT_FALSE(wideToNarrow(L"a", out, 0));
}

TEST(Codepage, MalformedNarrowTextFails)
{
    const char* const cases[] = {
        "\x80",             // continuation byte alone
        "\xC3",             // truncated sequence
        "\xC0\xAF",         // overlong encoding of '/'
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xFF",
    };
    wchar_t out[8];
    for (const char* text : cases)
        EXPECT_FALSE(narrowToWide(text, out, 8)) << static_cast<int>(static_cast<unsigned char>(text[0]));
    EXPECT_FALSE(narrowToWide(nullptr, out, 8));
}

} // namespace
