/*
 * Supplies the parts of the desktop that need no window system: field values, the process-wide
 * desktop instance, folder lookup and starting the browser. The base class's virtual defaults
 * forward to the free functions here, so a derived desktop overrides just what it wants to answer
 * differently. Two separate mutexes guard the shared state, one for the installed desktop and one
 * for the list of opener processes.
 */
#include "desktop/Desktop.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <Util/UUID.h>

#include "Environment.h"
#include "desktop/Headless.h"

extern char** environ;

namespace fs = std::filesystem;

namespace desktop {

namespace internal {

std::optional<std::string> environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    // Copied at once, because the pointer from getenv may stop being valid when the environment is
    // changed.
    return std::string(value);
}

fs::path homeFolder()
{
    if (const auto home = environmentValue("HOME"); home && fs::path(*home).is_absolute())
        return *home;
    // getpwuid_r stores the strings of the entry in this buffer. The folder is therefore converted
    // to a path, which copies it, before the buffer goes out of scope.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    std::error_code ec;
    // The error_code form gives an empty path on failure where the plain form would throw.
    return fs::current_path(ec);
}

}  // namespace internal

// ---- fields -------------------------------------------------------------------------------

std::string TextField::stringValue() const
{
    if (m_kind == FieldKind::Text)
        return m_text;
    std::string joined;
    for (std::size_t i = 0; i < m_tokens.size(); ++i) {
        if (i)
            joined += m_separator;
        joined += m_tokens[i];
    }
    return joined;
}

void TextField::setStringValue(std::string_view text)
{
    if (m_kind == FieldKind::Text) {
        m_text = text;
        return;
    }
    // A token field turns typed text into tokens at its tokenizing character, trimming blanks.
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    // The bound is inclusive so that an empty rest still ends the loop normally. With ',' the text
    // "a, ,b" gives the pieces "a", " " and "b"; the middle one is empty after trimming, which
    // leaves the tokens "a" and "b".
    while (pos <= text.size()) {
        const auto next = text.find(m_separator, pos);
        std::string_view piece = text.substr(pos, next == std::string_view::npos ? text.size() - pos : next - pos);
        pos = next == std::string_view::npos ? text.size() + 1 : next + 1;
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
            piece.remove_suffix(1);
        if (!piece.empty())
            tokens.emplace_back(piece);
    }
    m_tokens = std::move(tokens);
}

void TextField::setTokens(std::vector<std::string> tokens)
{
    m_tokens = std::move(tokens);
}

// ---- desktop defaults ---------------------------------------------------------------------

fs::path Desktop::documentsFolder() const
{
    return userDocumentsFolder();
}

PreferencesStore Desktop::preferences(std::string_view storeName) const
{
    return PreferencesStore(storeName);
}

bool Desktop::openURL(const std::string& address)
{
    return launchURLOpener(address);
}

namespace {

std::mutex s_currentMutex;
std::shared_ptr<Desktop> s_installed;

}  // namespace

std::shared_ptr<Desktop> current()
{
    {
        const std::lock_guard lock(s_currentMutex);
        if (s_installed)
            return s_installed;
    }
    // Built on the first call that finds nothing installed, then kept for the life of the process,
    // so its queue and recorded requests carry over between callers. Construction starts a thread
    // and happens after the lock is released.
    static const std::shared_ptr<Desktop> fallback = std::make_shared<HeadlessDesktop>();
    return fallback;
}

void setCurrent(std::shared_ptr<Desktop> desktop)
{
    const std::lock_guard lock(s_currentMutex);
    s_installed = std::move(desktop);
}

// ---- system services ----------------------------------------------------------------------

std::string newUUID()
{
    return kst::GenerateUUID();
}

bool itemExists(const fs::path& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing. An error is reported as not existing.
    return fs::exists(fs::symlink_status(path, ec));
}

void createDirectories(const fs::path& path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
}

fs::path userDocumentsFolder()
{
    if (const auto dir = internal::environmentValue("XDG_DOCUMENTS_DIR"); dir && fs::path(*dir).is_absolute())
        return *dir;
    const fs::path home = internal::homeFolder();
    // user-dirs.dirs holds lines such as XDG_DOCUMENTS_DIR="$HOME/Documents".
    std::ifstream dirs(configHome() / "user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        static constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
        // The key includes the opening quote and is 19 characters long. Requiring at least 20
        // makes sure that the quote found at the end is a second one.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        // With home "/home/u" the value "$HOME/Documents" becomes "/home/u/Documents"; 5 is the
        // length of "$HOME".
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            value = home.string() + value.substr(5);
        // lexically_normal keeps a trailing slash, so "/home/u" and "/home/u/" differ as paths and
        // home is compared in both spellings. An entry that fails the test is passed over and the
        // search goes on.
        const fs::path dir(value);
        // A documents entry equal to the home folder means the folder is disabled.
        if (dir.is_absolute() && dir.lexically_normal() != home.lexically_normal() &&
            dir.lexically_normal() != (home / "").lexically_normal())
            return dir;
    }
    return home / "Documents";
}

bool isWebAddress(std::string_view address)
{
    const auto hasScheme = [&](std::string_view scheme) {
        if (address.size() <= scheme.size())
            return false;
        for (std::size_t i = 0; i < scheme.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i])
                return false;
        return true;
    };
    if (!hasScheme("http://") && !hasScheme("https://"))
        return false;
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // The cast makes bytes from 0x80 up count as large values, so UTF-8 text in an address is
        // not mistaken for control characters.
        return u <= 0x20 || u == 0x7f;
    });
}

namespace {

std::mutex s_openerMutex;
std::vector<pid_t> s_openers;  // started openers not yet reaped

void reapOpeners()
{
    // Only our own children are waited for, without blocking; the host's children are untouched.
    std::erase_if(s_openers, [](pid_t pid) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // A result of 0 means still running, and the pid stays listed. ECHILD means that the child
        // was already collected elsewhere, so there is nothing left to wait for.
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

}  // namespace

bool launchURLOpener(const std::string& address)
{
    if (!isWebAddress(address))
        return false;

    // Held until the new pid is listed, so that two launches cannot change the list at once.
    const std::lock_guard lock(s_openerMutex);
    reapOpeners();

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    // The opener gets its own session, default signal handling and an empty signal mask, whatever
    // the host has set up for itself.
    sigset_t all, none;
    sigfillset(&all);
    // The action of these two signals cannot be changed, so they are left out of the set to be
    // reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // argv takes pointers to writable characters, hence the local copies.
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // The result is an error number, not -1 with errno. Success says that the opener was started,
    // not that a page was shown.
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return false;
    s_openers.push_back(pid);
    return true;
}

}  // namespace desktop
