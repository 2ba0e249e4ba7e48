// A named per-user preferences store: string values under string keys that outlive the process.
//
// Each store is one small file, <config home>/<store name>.prefs, where the config home is
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config. The file holds one
// "key=value" line per entry; '\' escapes '\', '=' (in keys), line feed (\n) and carriage
// return (\r). Lines that do not parse are skipped. Every write re-reads the file, changes the one
// key and replaces the file atomically, so a failed write leaves the previous file whole.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

/// $XDG_CONFIG_HOME when absolute, else $HOME/.config (the password database when HOME is unset).
std::filesystem::path configHome();

class PreferencesStore {
public:
    /// The store `name` under configHome(). Throws std::invalid_argument for a name that is empty,
    /// "." or "..", or holds '/' or a NUL byte.
    explicit PreferencesStore(std::string_view name);
    /// The store `name` in `folder` (tests, and callers that keep their own location).
    PreferencesStore(std::string_view name, std::filesystem::path folder);

    const std::string& name() const { return m_name; }
    const std::filesystem::path& file() const { return m_file; }

    /// The value under `key`, read from the file now; nothing when the key, the file or the folder
    /// is missing or unreadable.
    std::optional<std::string> stringForKey(std::string_view key) const;
    /// Stores `value` under `key`. Returns false (and leaves the file as it was) when the folder
    /// cannot be created or the file cannot be written.
    bool setString(std::string_view key, std::string_view value);
    /// Removes `key`; true when the file now lacks it.
    bool removeKey(std::string_view key);

    /// All entries, read from the file now.
    std::map<std::string, std::string> entries() const;

private:
    bool rewrite(std::string_view key, const std::string* value);

    std::string m_name;
    std::filesystem::path m_file;
};

/// The text form of a store (exposed for tests): entries in key order, one line each.
std::string formatPreferences(const std::map<std::string, std::string>& entries);
std::map<std::string, std::string> parsePreferences(std::string_view text);

}  // namespace desktop
