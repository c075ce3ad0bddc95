// The settings store's keys and values (Win32 results) and, where it is a
// file, how that file is kept: saved whole or not at all, merged with other
// writers' saves, and never overwritten when it cannot be read.
#include "common/test_support.h"
#include "platform/registry.h"
#include "platform/registry_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace platform;

// A file that cannot be opened yields an empty string, since the iterator starts at end of stream.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text)
{
    // Binary mode keeps the text byte for byte, and trunc replaces whatever the file held.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // removeAll runs before each test as well as after, so files left over from an earlier run
        // cannot change the result.
        path_ = registryFilePath();
#ifdef _WIN32
        ASSERT_TRUE(path_.empty()) << "Windows keeps the settings in the system registry";
#else
        ASSERT_FALSE(path_.empty());
#endif
        removeAll();
    }
    void TearDown() override { removeAll(); }

    // Removes every file in the store's directory whose name begins with the store file's name,
    // which covers the file itself and the .tmp, .bad, .bad.1, .other and .dir files made next to
    // it. Errors go to ec and are ignored.
    void removeAll()
    {
        if (path_.empty())
            return;
        std::error_code ec;
        const fs::path file(path_);
        for (const auto& entry : fs::directory_iterator(file.parent_path(), ec))
            if (entry.path().filename().string().rfind(file.filename().string(), 0) == 0)
                fs::remove(entry.path(), ec);
    }

    // The file as another process would find it.
    regtext::Tree fileTree()
    {
        regtext::Tree tree;
        // EXPECT rather than ASSERT lets the helper still return a tree; if parsing fails, the
        // message shows the file's text.
        EXPECT_TRUE(regtext::parse(readText(path_), tree)) << readText(path_);
        return tree;
    }

    // What another process's save looks like: the whole file replaced.
    void replaceFile(const regtext::Tree& tree)
    {
        // Writing under another name and then renaming swaps in the whole file in one step, as a
        // save by another process would.
        writeText(path_ + ".other", regtext::serialize(tree));
        fs::rename(path_ + ".other", path_);
    }

    static uint32_t dwordIn(const regtext::Tree& tree, const char* key, const char* name)
    {
        const regtext::Key* k = tree.find(key);
        const regtext::Value* v = k ? k->find(name) : nullptr;
        // A missing value, or one that is not four bytes long, gives a sentinel that none of the
        // values stored in these tests equals.
        if (!v || v->data.size() != 4)
            return 0xDEADBEEF;
        // Bytes are read little-endian, so data {3, 0, 0, 0} gives 3. The top byte is widened
        // first, because shifting a byte promoted to int left by 24 could overflow.
        return v->data[0] | v->data[1] << 8 | v->data[2] << 16 | static_cast<uint32_t>(v->data[3]) << 24;
    }

    std::string path_;
};

TEST_F(RegistryStore, KeysAndValuesAnswerAsTheSystemRegistry)
{
    RegistryKey key;
    // Opening a key that does not exist fails with kRegNotFound and leaves the key closed.
    EXPECT_EQ(RegistryKey::openCurrentUser("Software\\Test\\Deep", RegAccess::Read, key), kRegNotFound);
    EXPECT_FALSE(key.isOpen());

    bool created = false;
    ASSERT_EQ(RegistryKey::createCurrentUser("Software\\Test\\Deep", key, &created), kRegOk);
    EXPECT_TRUE(created);
    RegistryKey again;
    // Key paths compare without regard to case, so this opens the key made above and created comes
    // back false. The parent Software\Test was made along the way and opens below.
    ASSERT_EQ(RegistryKey::createCurrentUser("software\\TEST\\deep", again, &created), kRegOk);
    EXPECT_FALSE(created);
    RegistryKey parent;
    EXPECT_EQ(RegistryKey::openCurrentUser("Software\\Test", RegAccess::Read, parent), kRegOk);

    uint32_t value = 0;
    EXPECT_EQ(key.queryDword("Missing", value), kRegNotFound);
    ASSERT_EQ(key.setDword("Number", 0x12345678), kRegOk);
    // Value names ignore case as well, and a value written through one handle reads back through
    // another.
    ASSERT_EQ(again.queryDword("NUMBER", value), kRegOk);
    EXPECT_EQ(value, 0x12345678u);

    const uint8_t blob[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(key.setBinary("Blob", blob, sizeof blob), kRegOk);
    uint8_t small[4];
    uint32_t size = sizeof small;
    uint32_t type = 0;
    // A buffer that is too small gives kRegMoreData and sets size to the 8 bytes needed; a null
    // buffer asks for the size and type only.
    EXPECT_EQ(key.queryValue("Blob", &type, small, &size), kRegMoreData);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(key.queryValue("Blob", &type, nullptr, &size), kRegOk);
    EXPECT_EQ(type, kRegBinary);
    // Reading a binary value as a DWORD, or into a buffer of the wrong size, is refused with
    // kRegInvalidParameter rather than converted or cut.
    EXPECT_EQ(key.queryDword("Blob", value), kRegInvalidParameter);
    uint8_t wrongSize[7];
    EXPECT_EQ(key.queryBinary("Blob", wrongSize, sizeof wrongSize), kRegInvalidParameter);

    RegistryKey readOnly;
    // A null subkey name opens the same key again, here read-only, so writes and subkey creation
    // through it are denied.
    ASSERT_EQ(key.openSubKey(nullptr, RegAccess::Read, readOnly), kRegOk);
    EXPECT_EQ(readOnly.setDword("Number", 1), kRegAccessDenied);
    RegistryKey child;
    EXPECT_EQ(readOnly.createSubKey("Child", child), kRegAccessDenied);

    // Paths with an empty component are refused.
    for (const char* bad : {"\\Leading", "Trailing\\", "Double\\\\Slash"})
        EXPECT_EQ(RegistryKey::createCurrentUser(bad, child), kRegInvalidParameter) << bad;
    RegistryKey closed;
    // A key that was never opened answers with kRegInvalidHandle.
    EXPECT_EQ(closed.setDword("X", 1), kRegInvalidHandle);
}

#ifndef _WIN32
// The file of the store where the system has no registry.

TEST_F(RegistryStore, SavesOnFlushAndWhenTheWritingKeyCloses)
{
    {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::createCurrentUser("Software\\Test", key), kRegOk);
        ASSERT_EQ(key.setDword("A", 1), kRegOk);
        // Only flush, or closing the key at the end of this scope, writes the file; B reaches it
        // through the close.
        ASSERT_EQ(key.flush(), kRegOk);
        EXPECT_EQ(dwordIn(fileTree(), "Software\\Test", "A"), 1u);
        ASSERT_EQ(key.setDword("B", 2), kRegOk);
    }
    const regtext::Tree tree = fileTree();
    EXPECT_EQ(dwordIn(tree, "Software\\Test", "A"), 1u);
    EXPECT_EQ(dwordIn(tree, "Software\\Test", "B"), 2u);
    // No temporary file remains after a save.
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

TEST_F(RegistryStore, SeesOtherWritersAndKeepsTheirValuesWhenSaving)
{
    RegistryKey key;
    ASSERT_EQ(RegistryKey::createCurrentUser("Software\\Test", key), kRegOk);
    ASSERT_EQ(key.setDword("Mine", 1), kRegOk);
    ASSERT_EQ(key.flush(), kRegOk);
    ASSERT_EQ(key.setDword("Unsaved", 2), kRegOk);

    // Another process saves in between: its file lacks our unsaved value.
    regtext::Tree other = fileTree();
    other.setValue("Software\\Test", regtext::Value{"Theirs", kRegDword, {3, 0, 0, 0}});
    other.setValue("Software\\Other", regtext::Value{"X", kRegDword, {4, 0, 0, 0}});
    replaceFile(other);

    uint32_t value = 0;
    // Reads pick up the other writer's file, while the value not yet flushed still reads as it was
    // written here.
    EXPECT_EQ(key.queryDword("Theirs", value), kRegOk);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(key.queryDword("Unsaved", value), kRegOk);
    EXPECT_EQ(value, 2u);

    // The save merges: the file keeps the other writer's values, including a key this handle never
    // touched, together with both values written here.
    ASSERT_EQ(key.flush(), kRegOk);
    const regtext::Tree tree = fileTree();
    EXPECT_EQ(dwordIn(tree, "Software\\Test", "Mine"), 1u);
    EXPECT_EQ(dwordIn(tree, "Software\\Test", "Unsaved"), 2u);
    EXPECT_EQ(dwordIn(tree, "Software\\Test", "Theirs"), 3u);
    EXPECT_EQ(dwordIn(tree, "Software\\Other", "X"), 4u);
}

TEST_F(RegistryStore, UnparsableFileIsKeptAsideAndNeverOverwritten)
{
    const std::string garbage = "this is not a settings file\n\"X\"=dword:1\n";
    writeText(path_, garbage);

    RegistryKey key;
    // Opening reports the key as missing, and the unparsable file is moved to .bad rather than
    // read or replaced.
    EXPECT_EQ(RegistryKey::openCurrentUser("Software\\Test", RegAccess::Read, key), kRegNotFound);
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(readText(path_ + ".bad"), garbage);

    ASSERT_EQ(RegistryKey::createCurrentUser("Software\\Test", key), kRegOk);
    ASSERT_EQ(key.setDword("A", 1), kRegOk);
    // A save then writes a new file and leaves the file kept aside unchanged.
    ASSERT_EQ(key.flush(), kRegOk);
    EXPECT_EQ(dwordIn(fileTree(), "Software\\Test", "A"), 1u);
    EXPECT_EQ(readText(path_ + ".bad"), garbage);

    // A second bad file does not replace the first one kept aside.
    const std::string cut = readText(path_).substr(0, 45);
    // The first 45 bytes of a valid file, which no longer parse.
    writeText(path_, cut);
    uint32_t value = 0;
    // The open key now reports the value as missing; because .bad is taken, the cut file goes to
    // .bad.1.
    EXPECT_EQ(key.queryDword("A", value), kRegNotFound);
    EXPECT_EQ(readText(path_ + ".bad"), garbage);
    EXPECT_EQ(readText(path_ + ".bad.1"), cut);
}

TEST_F(RegistryStore, LeftoverTemporaryFileOfACrashedSaveIsIgnored)
{
    {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::createCurrentUser("Software\\Test", key), kRegOk);
        ASSERT_EQ(key.setDword("A", 1), kRegOk);
    }
    // The key that closed at the end of the scope above has saved A.
    const std::string saved = readText(path_);
    // A save that died while writing: half a file under the temporary name.
    writeText(path_ + ".tmp", saved.substr(0, saved.size() / 2));

    RegistryKey key;
    // The half-written temporary file is not read: the value comes from the real file, and opening
    // leaves that file unchanged.
    ASSERT_EQ(RegistryKey::openCurrentUser("Software\\Test", RegAccess::ReadWrite, key), kRegOk);
    uint32_t value = 0;
    ASSERT_EQ(key.queryDword("A", value), kRegOk);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(readText(path_), saved);

    ASSERT_EQ(key.setDword("B", 2), kRegOk);
    // The next save takes the place of the leftover temporary file and leaves none behind.
    ASSERT_EQ(key.flush(), kRegOk);
    const regtext::Tree tree = fileTree();
    EXPECT_EQ(dwordIn(tree, "Software\\Test", "A"), 1u);
    EXPECT_EQ(dwordIn(tree, "Software\\Test", "B"), 2u);
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

TEST_F(RegistryStore, FailedSaveIsReportedAndKeepsTheWritesPending)
{
    // The file's directory cannot be made: a plain file is in its way.
    const std::string blocker = path_ + ".dir";
    // A plain file where the store file's directory should be keeps that directory from being
    // created.
    writeText(blocker, "x");
    const std::string saved = path_;
    path_ = blocker + "/settings.reg";
    // The store takes its file path from this environment variable, so the key below works against
    // the blocked path.
    test_support::setEnv("KYMLOR_REGISTRY", path_);

    RegistryKey key;
    ASSERT_EQ(RegistryKey::createCurrentUser("Software\\Test", key), kRegOk);
    ASSERT_EQ(key.setDword("A", 1), kRegOk);
    // The failed save is reported, and the written value stays readable through the key.
    EXPECT_NE(key.flush(), kRegOk);
    uint32_t value = 0;
    EXPECT_EQ(key.queryDword("A", value), kRegOk);
    key.close();

    // Restoring the variable and path_ lets TearDown remove the blocker, whose name begins with
    // the store file's name.
    test_support::setEnv("KYMLOR_REGISTRY", saved);
    path_ = saved;
}

#endif  // _WIN32

}  // namespace
