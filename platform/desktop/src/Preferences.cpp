/*
 * Keeps string preferences in one text file per store, with an escaped `key=value` line for each
 * entry. Lookups read and parse the whole file again through entries, while setString and
 * removeKey go through rewrite, which loads all entries, changes one and writes the full file
 * back. formatPreferences and parsePreferences are the two halves of the format; their helpers
 * appendEscaped and readEscaped have to change together. Both entries and rewrite hold one
 * process-wide mutex while they use the file.
 */
#include "desktop/Preferences.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <Util/AtomicFile.h>

#include "Environment.h"
#include "desktop/Desktop.h"

namespace fs = std::filesystem;

namespace desktop {

namespace {

// Serialises read-modify-write cycles of stores within this process.
std::mutex s_storeMutex;

// Line breaks are escaped because an entry must fit on one line. '=' needs a backslash in keys
// alone, since the first bare '=' ends the key: key `a=b` with value `c=d` becomes `a\=b=c=d`.
void appendEscaped(std::string& out, std::string_view text, bool escapeEquals)
{
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '=':
            if (escapeEquals)
                out += '\\';
            out += '=';
            break;
        default: out += c; break;
        }
    }
}

/// Unescapes `line` from `pos`; stops at an unescaped '=' when `untilEquals`. Returns false on a
/// malformed escape or a missing '='.
bool readEscaped(std::string_view line, std::size_t& pos, std::string& out, bool untilEquals)
{
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '\\') {
            if (pos >= line.size())
                return false;
            const char n = line[pos++];
            switch (n) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '=': out += '='; break;
            default: return false;
            }
        } else if (c == '=' && untilEquals) {
            return true;
        } else {
            out += c;
        }
    }
    // Running out of text is the normal end of a value, but for a key it means that the '=' never
    // came.
    return !untilEquals;
}

std::string readWholeFile(const fs::path& file, bool& ok)
{
    std::ifstream in(file, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!ok)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// The name becomes a file name directly inside the store folder. A '/' could lead to another
// folder, and a NUL would cut the path short in system calls.
void checkName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        throw std::invalid_argument("invalid preferences store name '" + std::string(name) + "'");
}

}  // namespace

fs::path configHome()
{
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of `.config` in the home folder.
    if (const auto dir = internal::environmentValue("XDG_CONFIG_HOME"); dir && fs::path(*dir).is_absolute())
        return *dir;
    return internal::homeFolder() / ".config";
}

std::string formatPreferences(const std::map<std::string, std::string>& entries)
{
    std::string text;
    for (const auto& [key, value] : entries) {
        appendEscaped(text, key, true);
        text += '=';
        appendEscaped(text, value, false);
        text += '\n';
    }
    return text;
}

std::map<std::string, std::string> parsePreferences(std::string_view text)
{
    std::map<std::string, std::string> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto eol = text.find('\n', start);
        const std::string_view line = text.substr(start, eol == std::string_view::npos ? text.size() - start : eol - start);
        start = eol == std::string_view::npos ? text.size() : eol + 1;
        if (line.empty() || line.front() == '#')
            continue;
        std::size_t pos = 0;
        std::string key, value;
        // pos carries over between the two calls: the first leaves it just past the '=', where the
        // value begins.
        if (!readEscaped(line, pos, key, true) || !readEscaped(line, pos, value, false))
            continue;  // a damaged line costs that entry only
        // If a key occurs twice, the later line wins.
        entries[std::move(key)] = std::move(value);
    }
    return entries;
}

PreferencesStore::PreferencesStore(std::string_view name)
    : PreferencesStore(name, configHome())
{
}

PreferencesStore::PreferencesStore(std::string_view name, fs::path folder)
    : m_name(name)
{
    checkName(name);
    m_file = std::move(folder) / (m_name + ".prefs");
}

// A file that cannot be opened gives an empty map, the same as a store with no entries.
std::map<std::string, std::string> PreferencesStore::entries() const
{
    const std::lock_guard lock(s_storeMutex);
    bool ok = false;
    return parsePreferences(readWholeFile(m_file, ok));
}

std::optional<std::string> PreferencesStore::stringForKey(std::string_view key) const
{
    const auto all = entries();
    const auto it = all.find(std::string(key));
    if (it == all.end())
        return std::nullopt;
    return it->second;
}

bool PreferencesStore::setString(std::string_view key, std::string_view value)
{
    // rewrite takes a pointer so that null can mean removal, hence the std::string to point to. An
    // empty value is stored as an entry and is not a removal.
    const std::string copy(value);
    return rewrite(key, &copy);
}

bool PreferencesStore::removeKey(std::string_view key)
{
    return rewrite(key, nullptr);
}

bool PreferencesStore::rewrite(std::string_view key, const std::string* value)
{
    // The lock spans reading and writing, so two threads cannot overwrite each other's change. The
    // mutex is not recursive, so entries(), which locks it too, must not be called from here.
    const std::lock_guard lock(s_storeMutex);
    bool readable = false;
    auto all = parsePreferences(readWholeFile(m_file, readable));
    // A file that does not exist passes this test and starts from an empty map, which is how a new
    // store is created.
    if (!readable && itemExists(m_file))
        return false;  // never replace a store whose other entries could not be read
    if (value) {
        all[std::string(key)] = *value;
    } else {
        // Removing an absent key succeeds without touching the disk.
        if (all.erase(std::string(key)) == 0)
            return true;
    }
    std::error_code ec;
    // ec is not examined; the outcome of the write below decides the return value.
    fs::create_directories(m_file.parent_path(), ec);
    return !kst::write_file_atomically(m_file, formatPreferences(all));
}

}  // namespace desktop
