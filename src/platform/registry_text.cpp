/*
 * Reads and writes the .reg text of a key tree and keeps that tree as a flat vector of keys, each
 * found by a case-insensitive linear search. parse strips a byte-order mark or converts UTF-16LE
 * to UTF-8, then walks the text line by line. It joins continued value lines into one logical line
 * and requires the header before anything else. Each section goes through Tree::ensure, which also
 * adds missing ancestors, and each value line is decoded by parseData into the current key.
 * serialize sorts keys by their lowercased path components, skips empty keys that a following
 * child implies, and writes each value in quoted, dword or wrapped hex form.
 */
#include "platform/registry_text.h"

#include <algorithm>
#include <cstdio>

namespace platform::regtext {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// The older header is accepted on reading, but serialize always writes kHeader.
constexpr std::string_view kHeader4 = "REGEDIT4";
// The only hive accepted; stored key paths are relative to it.
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

char lower(char c)
{
    // ASCII only and locale-free; bytes above 0x7F pass through, so non-ASCII names compare byte
    // for byte.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // A trailing '\r' is stripped too, which lets CRLF lines parse like LF lines.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && equalNoCase(s.substr(0, prefix.size()), prefix);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Callers test for a negative result to reject a character.
    return -1;
}

void appendUtf8(std::string& out, uint32_t cp)
{
    // Example: 0xE9 is below 0x800 and becomes 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29).
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The registry editor exports UTF-16LE; keys and values here are ASCII, so
// the text is turned into UTF-8 and parsed as such.
std::string fromUtf16le(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() / 2);
    // A trailing odd byte never forms a unit and is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t cp = static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8;
        // A high surrogate followed by a low one combines, e.g. D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600; an unpaired surrogate is encoded as it stands.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low = static_cast<uint8_t>(bytes[i + 2]) | static_cast<uint8_t>(bytes[i + 3]) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, cp);
    }
    return out;
}

// A quoted string at the start of s with the escapes \\ and \"; s is advanced
// past the closing quote.
bool parseQuoted(std::string_view& s, std::string& out)
{
    if (s.empty() || s.front() != '"')
        return false;
    out.clear();
    size_t i = 1;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"')
            break;
        if (c == '\\') {
            if (i + 1 >= s.size())
                return false;
            // The character after a backslash is taken literally; a backslash as the last
            // character fails.
            out += s[++i];
        } else {
            out += c;
        }
    }
    // Reaching the end without a closing quote fails and leaves s unchanged.
    if (i >= s.size())
        return false;
    s.remove_prefix(i + 1);
    return true;
}

// A comma-separated list of two-digit hex bytes (possibly empty).
bool parseHexList(std::string_view s, std::vector<uint8_t>& out)
{
    out.clear();
    s = trim(s);
    if (s.empty())
        return true;
    while (true) {
        // Every item between commas must be exactly two hex digits after trimming: "0a, ff" gives
        // {0x0a, 0xff}, while a trailing comma leaves an empty item and fails.
        const std::string_view item = trim(s.substr(0, s.find(',')));
        if (item.size() != 2 || hexDigit(item[0]) < 0 || hexDigit(item[1]) < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hexDigit(item[0]) << 4 | hexDigit(item[1])));
        const size_t comma = s.find(',');
        if (comma == std::string_view::npos)
            return true;
        s.remove_prefix(comma + 1);
    }
}

bool parseData(std::string_view s, Value& value)
{
    s = trim(s);
    if (!s.empty() && s.front() == '"') {
        std::string text;
        if (!parseQuoted(s, text) || !trim(s).empty())
            return false;
        value.type = 1;  // REG_SZ, stored with its terminating zero
        value.data.assign(text.begin(), text.end());
        value.data.push_back(0);
        return true;
    }
    if (startsWithNoCase(s, "dword:")) {
        const std::string_view digits = s.substr(6);
        // At most eight digits, so v cannot overflow. "dword:0000000a" gives 10, stored
        // little-endian as {0a, 00, 00, 00}.
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t v = 0;
        for (const char c : digits) {
            const int d = hexDigit(c);
            if (d < 0)
                return false;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        value.type = 4;
        value.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                      static_cast<uint8_t>(v >> 24)};
        return true;
    }
    if (startsWithNoCase(s, "hex:")) {
        value.type = 3;
        return parseHexList(s.substr(4), value.data);
    }
    if (startsWithNoCase(s, "hex(")) {
        const size_t close = s.find(')');
        // close must lie between 5 and 12, i.e. one to eight type digits, and be followed by ':'.
        // "hex(7):00" has close 5, type 7 and its list at index 7.
        if (close == std::string_view::npos || close == 4 || close > 12 || close + 1 >= s.size() ||
            s[close + 1] != ':')
            return false;
        uint32_t type = 0;
        for (const char c : s.substr(4, close - 4)) {
            const int d = hexDigit(c);
            if (d < 0)
                return false;
            type = type << 4 | static_cast<uint32_t>(d);
        }
        value.type = type;
        return parseHexList(s.substr(close + 2), value.data);
    }
    // Any other data form, such as a bare number, is malformed.
    return false;
}

void appendQuoted(std::string& out, std::string_view text)
{
    // Escapes exactly the two characters parseQuoted unescapes, so a name survives a write and a
    // read.
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

// A REG_SZ that the quoted form carries unchanged: one terminating zero and
// no control characters inside.
bool printableString(const Value& value)
{
    if (value.type != 1 || value.data.empty() || value.data.back() != 0)
        return false;
    // Checks every byte but the last one, which is known to be the zero.
    for (size_t i = 0; i + 1 < value.data.size(); ++i)
        if (value.data[i] < 0x20)
            return false;
    return true;
}

// hex lists wrapped like the registry editor's: at most 80 columns, a line
// ending in ",\" continued by one indented by two spaces.
void appendHex(std::string& out, const std::vector<uint8_t>& data, size_t column)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += ',';
            ++column;
            // After a comma, a column past 76 cannot hold the next pair and its comma within 79
            // columns, so the line breaks and continues at column 2.
            if (column + 3 > 79) {
                out += "\\\n  ";
                column = 2;
            }
        }
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
        column += 2;
    }
}

void appendValue(std::string& out, const Value& value)
{
    // The name and the prefix count toward the width of the first hex line, so long names wrap
    // earlier.
    const size_t lineStart = out.size();
    if (value.name.empty())
        out += '@';
    else
        appendQuoted(out, value.name);
    out += '=';
    // The dword form is used only for exactly four bytes; any other size of type 4 goes out as
    // hex(4).
    if (value.type == 4 && value.data.size() == 4) {
        const uint32_t v = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                           static_cast<uint32_t>(value.data[3]) << 24;
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", v);
        out += text;
    } else if (printableString(value)) {
        // The terminating zero is left out here, because parseData appends it again on reading.
        appendQuoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
    } else {
        if (value.type == 3) {
            out += "hex:";
        } else {
            char text[24];
            std::snprintf(text, sizeof text, "hex(%x):", value.type);
            out += text;
        }
        appendHex(out, value.data, out.size() - lineStart);
    }
    out += '\n';
}

// Sorting by components keeps each key directly before its sub-keys. As plain strings "a-b" would
// sort between "a" and "a\b", since '-' is below '\', while components give "a" < "a-b". The empty
// root path has no components and sorts first.
std::vector<std::string> lowerComponents(std::string_view path)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += lower(c);
        }
    }
    if (!path.empty())
        parts.push_back(part);
    return parts;
}

bool isAncestor(std::string_view ancestor, std::string_view path)
{
    if (ancestor.empty())
        return !path.empty();
    // The root is an ancestor of every non-empty path. Otherwise the prefix must be followed by a
    // backslash, so "A" is not an ancestor of "AB".
    return path.size() > ancestor.size() && path[ancestor.size()] == '\\' &&
           equalNoCase(path.substr(0, ancestor.size()), ancestor);
}

}  // namespace

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool validPath(std::string_view path)
{
    if (path.empty())
        return true;
    if (path.front() == '\\' || path.back() == '\\')
        return false;
    // "A\B" passes; "\A", "A\" and "A\\B", whose second component is empty, fail.
    return path.find("\\\\") == std::string_view::npos;
}

std::string joinPath(std::string_view parent, std::string_view child)
{
    // An empty side adds no separator, so joining with the root gives the other path unchanged.
    if (parent.empty())
        return std::string(child);
    if (child.empty())
        return std::string(parent);
    std::string out(parent);
    out += '\\';
    out += child;
    return out;
}

const Value* Key::find(std::string_view name) const
{
    // An empty name matches the default value, since names compare as plain strings.
    for (const Value& v : values)
        if (equalNoCase(v.name, name))
            return &v;
    return nullptr;
}

Value* Key::find(std::string_view name)
{
    for (Value& v : values)
        if (equalNoCase(v.name, name))
            return &v;
    return nullptr;
}

void Key::set(Value value)
{
    // A matching value keeps its first spelling and its position; only type and data change.
    if (Value* existing = find(value.name)) {
        existing->type = value.type;
        existing->data = std::move(value.data);
    } else {
        values.push_back(std::move(value));
    }
}

const Key* Tree::find(std::string_view path) const
{
    for (const Key& k : keys_)
        if (equalNoCase(k.path, path))
            return &k;
    return nullptr;
}

Key* Tree::find(std::string_view path)
{
    for (Key& k : keys_)
        if (equalNoCase(k.path, path))
            return &k;
    return nullptr;
}

Key& Tree::ensure(std::string_view path)
{
    if (Key* k = find(path))
        return *k;
    // Ancestors are added from the top down before the key itself, so "A\B" adds "A", then "A\B".
    // The root is never added as an ancestor. The returned reference lasts only until keys_ grows
    // again.
    for (size_t pos = path.find('\\'); pos != std::string_view::npos; pos = path.find('\\', pos + 1))
        if (!find(path.substr(0, pos)))
            keys_.push_back(Key{std::string(path.substr(0, pos)), {}});
    keys_.push_back(Key{std::string(path), {}});
    return keys_.back();
}

void Tree::setValue(std::string_view path, Value value)
{
    ensure(path).set(std::move(value));
}

void Tree::merge(const Tree& other)
{
    // Values are applied one at a time through set, so other's values replace ours of the same
    // name.
    for (const Key& k : other.keys_) {
        Key& mine = ensure(k.path);
        for (const Value& v : k.values)
            mine.set(v);
    }
}

bool parse(std::string_view text, Tree& out)
{
    out.clear();
    std::string converted;
    // FF FE marks UTF-16LE and EF BB BF marks UTF-8. converted must outlive text, which now views
    // it.
    if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFF && static_cast<uint8_t>(text[1]) == 0xFE) {
        converted = fromUtf16le(text.substr(2));
        text = converted;
    } else if (text.size() >= 3 && static_cast<uint8_t>(text[0]) == 0xEF && static_cast<uint8_t>(text[1]) == 0xBB &&
               static_cast<uint8_t>(text[2]) == 0xBF) {
        text.remove_prefix(3);
    }

    bool headerSeen = false;
    Key* current = nullptr;
    std::string logical;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        // UTF-16 text without its mark puts zero bytes between its ASCII characters, so it is
        // refused rather than misread.
        if (line.find('\0') != std::string_view::npos)
            return false;

        // A value's data may continue over lines ending in a backslash.
        if (!logical.empty() || (!line.empty() && (line.front() == '"' || line.front() == '@'))) {
            // At end of text a trailing backslash does not continue; the joined line is parsed as
            // it is.
            if (!line.empty() && line.back() == '\\') {
                line.remove_suffix(1);
                logical += line;
                if (pos < text.size())
                    continue;
            } else {
                logical += line;
            }
            line = logical;
        }

        if (line.empty() || line.front() == ';') {
            logical.clear();
            continue;
        }
        if (!headerSeen) {
            // The header must be the first line that is neither blank nor a comment, matched
            // exactly with case.
            if (line != kHeader && line != kHeader4)
                return false;
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']')
                return false;
            std::string_view path = line.substr(1, line.size() - 2);
            if (!startsWithNoCase(path, kRoot))
                return false;  // other hives and "[-...]" deletions
            path.remove_prefix(kRoot.size());
            if (!path.empty()) {
                if (path.front() != '\\')
                    return false;
                path.remove_prefix(1);
                if (path.empty() || !validPath(path))
                    return false;
            }
            // "[HKEY_CURRENT_USER]" alone gives the empty path, the root key.
            current = &out.ensure(path);
            continue;
        }
        if (line.front() == '"' || line.front() == '@') {
            if (!current)
                return false;
            Value value;
            std::string_view rest = line;
            if (rest.front() == '@') {
                rest.remove_prefix(1);
            } else if (!parseQuoted(rest, value.name)) {
                return false;
            }
            rest = trim(rest);
            if (rest.empty() || rest.front() != '=')
                return false;
            if (!parseData(rest.substr(1), value))
                return false;
            // A repeated name in one section replaces the earlier value.
            current->set(std::move(value));
            logical.clear();
            continue;
        }
        return false;
    }
    // Text with no header line, including empty text, fails.
    return headerSeen && logical.empty();
}

std::string serialize(const Tree& tree)
{
    std::vector<const Key*> keys;
    for (const Key& k : tree.keys())
        keys.push_back(&k);
    std::sort(keys.begin(), keys.end(),
              [](const Key* a, const Key* b) { return lowerComponents(a->path) < lowerComponents(b->path); });

    // The version 5 header is written whatever header the text was parsed from.
    std::string out(kHeader);
    out += "\n\n";
    for (size_t i = 0; i < keys.size(); ++i) {
        const Key& k = *keys[i];
        // An empty key with a key below it needs no section: reading the
        // child makes it again. Not so the root, which reading never makes.
        const bool hasChild = i + 1 < keys.size() && isAncestor(k.path, keys[i + 1]->path);
        // For keys "", "A" and "A\B" where "A" has no values, "A" is skipped because "A\B" follows
        // it; "" is still written.
        if (k.values.empty() && hasChild && !k.path.empty())
            continue;
        out += '[';
        out += kRoot;
        if (!k.path.empty()) {
            out += '\\';
            out += k.path;
        }
        out += "]\n";
        for (const Value& v : k.values)
            appendValue(out, v);
        out += '\n';
    }
    return out;
}

}  // namespace platform::regtext
