// The key tree of the settings store and its text form, the .reg format of
// the Windows registry editor:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Bexlan\Kymlor7700QZU3T2Sdk\Camera_00\Gain]
//   "Global"=dword:0000000a
//   "ExposureEx"=hex:00,00,00,00,00,00,e0,3f
//
// Pure data and text: no file or system access (the posix store does that).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::regtext {

struct Value {
    std::string name;  // empty: the key's default value ("@" in the text)
    uint32_t type = 0;
    std::vector<uint8_t> data;

    bool operator==(const Value&) const = default;
};

struct Key {
    std::string path;  // below HKEY_CURRENT_USER, "A\\B"; empty for the root itself
    std::vector<Value> values;  // in the order they were first set

    const Value* find(std::string_view name) const;
    Value* find(std::string_view name);
    void set(Value value);

    bool operator==(const Key&) const = default;
};

// A set of keys: every key of the store, or the writes one process has not
// saved yet. Keys are found case-insensitively; the spelling of the first
// creation is kept.
class Tree {
public:
    const Key* find(std::string_view path) const;
    Key* find(std::string_view path);
    // The key, created with every missing ancestor when absent.
    Key& ensure(std::string_view path);
    void setValue(std::string_view path, Value value);
    // Applies other on top: its keys are created, its values replace ours.
    void merge(const Tree& other);

    bool empty() const { return keys_.empty(); }
    void clear() { keys_.clear(); }
    const std::vector<Key>& keys() const { return keys_; }

    bool operator==(const Tree&) const = default;

private:
    std::vector<Key> keys_;  // few dozen keys: a linear search is enough
};

// True when path names a valid key: components separated by single
// backslashes, none empty (the empty path is the root).
bool validPath(std::string_view path);
// Joins a key path and a relative sub-key path.
std::string joinPath(std::string_view parent, std::string_view child);
bool equalNoCase(std::string_view a, std::string_view b);

// Parses a .reg text (UTF-8 or ASCII, with or without a byte-order mark, or
// UTF-16LE with its mark; LF or CRLF). Only keys of HKEY_CURRENT_USER. False,
// with out unspecified, for anything that is not a well-formed file: a missing
// header line, a line that is neither section, value, comment nor blank, a
// value before the first section, malformed data, or deletion entries.
bool parse(std::string_view text, Tree& out);
// The text of a tree: the header, then one section per key that has values or
// no sub-keys (ancestors are implied), ordered by path, values in their order.
std::string serialize(const Tree& tree);

}  // namespace platform::regtext
