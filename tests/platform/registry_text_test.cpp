// The .reg text form of the settings store: what is written reads back
// unchanged, files from the registry editor are understood, and anything
// malformed is refused as a whole rather than half-read.
#include "platform/registry_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::regtext::Key;
using platform::regtext::parse;
using platform::regtext::serialize;
using platform::regtext::Tree;
using platform::regtext::Value;

// Builds a type-4 value whose four data bytes hold v least significant byte first; 10 gives {0x0a,
// 0, 0, 0}, which serialize writes as dword:0000000a.
Value dword(const char* name, uint32_t v)
{
    return Value{name, 4,
                 {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)}};
}

TEST(RegistryText, WritesTheEditorFormat)
{
    Tree tree;
    tree.setValue("Software\\Bexlan\\Kymlor7700QZU3T2Sdk\\Camera_00\\Gain", dword("Global", 10));
    // A type-3 value is written as a hex: list of its bytes in stored order. It comes out after
    // Global, so values keep the order in which they were set.
    tree.setValue("Software\\Bexlan\\Kymlor7700QZU3T2Sdk\\Camera_00\\Gain",
                  Value{"ExposureEx", 3, {0, 0, 0, 0, 0, 0, 0xe0, 0x3f}});
    // ensure makes a key with no values; it still gets a section of its own, followed only by the
    // blank line.
    tree.ensure("Software\\Bexlan\\Kymlor7700QZU3T2Sdk\\Camera_01");

    // Every path gets the HKEY_CURRENT_USER prefix, and every section, the last included, ends
    // with a blank line.
    EXPECT_EQ(serialize(tree),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Bexlan\\Kymlor7700QZU3T2Sdk\\Camera_00\\Gain]\n"
              "\"Global\"=dword:0000000a\n"
              "\"ExposureEx\"=hex:00,00,00,00,00,00,e0,3f\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Bexlan\\Kymlor7700QZU3T2Sdk\\Camera_01]\n"
              "\n");
}

TEST(RegistryText, EveryKindOfValueReadsBackUnchanged)
{
    std::vector<uint8_t> longBinary;
    // 200 bytes make a long hex list; i * 7 is cut to a byte, so values wrap after i = 36 (252,
    // then 259 becomes 3).
    for (int i = 0; i < 200; ++i)
        longBinary.push_back(static_cast<uint8_t>(i * 7));
    Tree tree;
    tree.setValue("A", dword("Zero", 0));
    tree.setValue("A", dword("Max", 0xFFFFFFFFu));
    tree.setValue("A", Value{"Long", 3, longBinary});
    tree.setValue("A", Value{"Empty", 3, {}});
    // A type-1 value holding a quote and a backslash, which must be escaped in the text, and its
    // terminating NUL, which must come back.
    tree.setValue("A", Value{"Text", 1, {'a', '"', '\\', 'b', 0}});
    tree.setValue("A", Value{"Control", 1, {'a', '\n', 0}});
    // An empty name is the key's default value, written as @ in editor files.
    tree.setValue("A", Value{"", 1, {'d', 0}});
    tree.setValue("A", Value{"Multi", 7, {'x', 0, 0}});
    // Two bytes cannot make a dword line, yet they must still read back as exactly these two
    // bytes.
    tree.setValue("A", Value{"Short dword", 4, {1, 2}});
    tree.setValue("A", Value{"Na\"me\\", 4, {1, 2, 3, 4}});
    // Only A\B\C gets values, so A\B exists only as an intermediate key.
    tree.setValue("A\\B\\C", dword("Deep", 3));
    // The empty path is the root, whose section is plain [HKEY_CURRENT_USER].
    tree.setValue("", dword("AtRoot", 5));

    Tree read;
    ASSERT_TRUE(parse(serialize(tree), read)) << serialize(tree);
    // Only keys of the written tree are compared, value by value; keys that exist only in read are
    // not checked here.
    for (const Key& k : tree.keys()) {
        const Key* got = read.find(k.path);
        ASSERT_NE(got, nullptr) << k.path;
        EXPECT_EQ(got->values, k.values) << k.path;
    }
    // The intermediate key "A\B" exists although it has no section of its own.
    EXPECT_NE(read.find("A\\B"), nullptr);
}

TEST(RegistryText, AnEmptyRootSectionReadsBack)
{
    // The root's section, with nothing in it, beside a key below it: the
    // root is never made by reading its children, so it keeps its section.
    Tree tree;
    // The root section comes after its child's section.
    ASSERT_TRUE(parse("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:00000001\n\n"
                      "[HKEY_CURRENT_USER]\n",
                      tree));
    ASSERT_NE(tree.find(""), nullptr);
    Tree read;
    ASSERT_TRUE(parse(serialize(tree), read)) << serialize(tree);
    EXPECT_NE(read.find(""), nullptr) << serialize(tree);
    // Equal key counts show that the second read neither added nor dropped a key.
    EXPECT_EQ(read.keys().size(), tree.keys().size()) << serialize(tree);
}

TEST(RegistryText, ReadsFilesOfTheRegistryEditor)
{
    // CRLF line ends, a comment line, a hex list continued with a trailing backslash onto an
    // indented line, and an @ default value.
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; exported settings\r\n"
        "[HKEY_CURRENT_USER\\Software\\Bexlan\\Kymlor7700QZU3T2Sdk\\Camera_00]\r\n"
        "\"Size\"=dword:00000001\r\n"
        "\"Blob\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "@=\"default\"\r\n"
        "\r\n";
    Tree tree;
    ASSERT_TRUE(parse(text, tree));
    // The lookup uses another case than the file, yet the key keeps the case it was written with.
    const Key* key = tree.find("software\\bexlan\\kymlor7700qzu3t2sdk\\camera_00");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->path, "Software\\Bexlan\\Kymlor7700QZU3T2Sdk\\Camera_00");
    // Value names are matched regardless of case as well.
    ASSERT_NE(key->find("SIZE"), nullptr);
    EXPECT_EQ(key->find("size")->data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(key->find("Blob")->data, (std::vector<uint8_t>{1, 2, 3, 4}));
    // A string value keeps its terminating NUL.
    EXPECT_EQ(key->find("")->data, (std::vector<uint8_t>{'d', 'e', 'f', 'a', 'u', 'l', 't', 0}));

    // The editor's own export is UTF-16LE with a byte-order mark.
    std::string wide = "\xFF\xFE";
    // Appending a zero byte after each character gives UTF-16LE, because every character of text
    // is ASCII.
    for (const char c : text) {
        wide += c;
        wide += '\0';
    }
    Tree fromWide;
    ASSERT_TRUE(parse(wide, fromWide));
    EXPECT_EQ(fromWide, tree);
}

TEST(RegistryText, RefusesMalformedFiles)
{
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"no header", "[HKEY_CURRENT_USER\\A]\n\"X\"=dword:00000001\n"},
        {"truncated header", "Windows Registry Ed"},
        {"value before any section", header + "\"X\"=dword:00000001\n"},
        {"stray text", header + "[HKEY_CURRENT_USER\\A]\ngarbage\n"},
        {"unterminated section", header + "[HKEY_CURRENT_USER\\A\n"},
        {"other hive", header + "[HKEY_LOCAL_MACHINE\\A]\n"},
        {"key deletion", header + "[-HKEY_CURRENT_USER\\A]\n"},
        {"value deletion", header + "[HKEY_CURRENT_USER\\A]\n\"X\"=-\n"},
        {"empty key name", header + "[HKEY_CURRENT_USER\\A\\\\B]\n"},
        {"dword too long", header + "[HKEY_CURRENT_USER\\A]\n\"X\"=dword:000000001\n"},
        {"dword not hex", header + "[HKEY_CURRENT_USER\\A]\n\"X\"=dword:0000000g\n"},
        {"odd hex byte", header + "[HKEY_CURRENT_USER\\A]\n\"X\"=hex:0,01\n"},
        {"continuation at end", header + "[HKEY_CURRENT_USER\\A]\n\"X\"=hex:00,\\\n"},
        {"unterminated name", header + "[HKEY_CURRENT_USER\\A]\n\"X=dword:00000001\n"},
        {"cut mid-value", header + "[HKEY_CURRENT_USER\\A]\n\"X\"=dwo"},
        {"embedded NUL", header + "[HKEY_CURRENT_USER\\A]\n\"X\"=dword:0" + std::string(1, '\0') + "\n"},
    };
    // A fresh tree for each case; only parse's result is checked.
    for (const auto& c : cases) {
        Tree tree;
        EXPECT_FALSE(parse(c.text, tree)) << c.what;
    }
}

TEST(RegistryText, LaterEntriesReplaceEarlierOnes)
{
    // There is no blank line after the header, and the second section differs from the first only
    // in case, so both name one key.
    const std::string text =
        "Windows Registry Editor Version 5.00\n"
        "[HKEY_CURRENT_USER\\A]\n\"X\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\a]\n\"x\"=dword:00000002\n";
    Tree tree;
    ASSERT_TRUE(parse(text, tree));
    ASSERT_EQ(tree.keys().size(), 1u);
    ASSERT_EQ(tree.keys()[0].values.size(), 1u);
    // The one remaining value is the later x, whose first byte is 2.
    EXPECT_EQ(tree.keys()[0].values[0].data[0], 2);
}

}  // namespace
