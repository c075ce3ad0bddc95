#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

using platform::narrowToWide;
using platform::wideToNarrow;

namespace {

// What holds for every narrow code page: ASCII, the limits, the refusals.

TEST(Codepage, AsciiRoundTrips)
{
    char narrow[32];
    ASSERT_TRUE(wideToNarrow(L"C:\\images\\frame 01.png", narrow, sizeof narrow));
    EXPECT_STREQ(narrow, "C:\\images\\frame 01.png");
    wchar_t wide[32];
    ASSERT_TRUE(narrowToWide(narrow, wide, 32));
    EXPECT_EQ(std::wstring(wide), std::wstring(L"C:\\images\\frame 01.png"));
    ASSERT_TRUE(wideToNarrow(L"", narrow, 1));
    EXPECT_STREQ(narrow, "");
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
}

TEST(Codepage, WideLimitCountsTheTerminator)
{
    wchar_t out[3];
    EXPECT_TRUE(narrowToWide("ab", out, 3));
    EXPECT_FALSE(narrowToWide("abc", out, 3));
    EXPECT_EQ(out[0], L'\0');
}

TEST(Codepage, LoneSurrogatesAndMissingArgumentsFail)
{
    char out[16] = "x";
    const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xDC00), L'\0'};
    EXPECT_FALSE(wideToNarrow(surrogate, out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(wideToNarrow(nullptr, out, sizeof out));
    EXPECT_FALSE(wideToNarrow(L"a", nullptr, 4));
    EXPECT_FALSE(wideToNarrow(L"a", out, 0));
    wchar_t wide[4];
    EXPECT_FALSE(narrowToWide(nullptr, wide, 4));
}

#ifdef _WIN32

// Windows: the ANSI code page of the system (1252 under a Western locale,
// as Wine sets it up by default).

TEST(Codepage, AnsiCodePageRoundTripsItsOwnCharacters)
{
    char narrow[8];
    ASSERT_TRUE(wideToNarrow(L"A\u00e9", narrow, sizeof narrow));
    wchar_t wide[8];
    ASSERT_TRUE(narrowToWide(narrow, wide, 8));
    EXPECT_EQ(std::wstring(wide), std::wstring(L"A\u00e9"));
}

TEST(Codepage, CharactersTheCodePageLacksFailInsteadOfTurningIntoOthers)
{
    // No code page but UTF-8 holds all three; whatever the system's code
    // page, the conversion either keeps every character or fails, never
    // putting a best-fit look-alike or '?' in (that would name another file).
    const std::wstring text = L"\u4e00\u0416\u00e9";
    char narrow[16] = "x";
    if (wideToNarrow(text.c_str(), narrow, sizeof narrow)) {
        wchar_t back[8];
        ASSERT_TRUE(narrowToWide(narrow, back, 8));
        EXPECT_EQ(std::wstring(back), text);
    } else {
        EXPECT_STREQ(narrow, "");
    }
}

#else

// Linux: UTF-8 and UTF-32.

TEST(Codepage, WideToNarrowIsUtf8)
{
    char out[32];
    ASSERT_TRUE(wideToNarrow(L"A\u00e9\u20ac\U0001F600", out, sizeof out));
    EXPECT_STREQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Codepage, NarrowToWideDecodesUtf8)
{
    wchar_t out[8];
    ASSERT_TRUE(narrowToWide("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", out, 8));
    EXPECT_EQ(std::wstring(out), std::wstring(L"A\u00e9\u20ac\U0001F600"));
}

TEST(Codepage, MultiByteCharacterDoesNotFitInPart)
{
    char small[3];
    EXPECT_FALSE(wideToNarrow(L"a\u00e9", small, sizeof small));
    EXPECT_TRUE(wideToNarrow(L"\u00e9", small, sizeof small));
}

TEST(Codepage, ValuesBeyondUnicodeFail)
{
    char out[16];
    const wchar_t beyond[] = {static_cast<wchar_t>(0x110000), L'\0'};
    EXPECT_FALSE(wideToNarrow(beyond, out, sizeof out));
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
}

#endif

} // namespace
