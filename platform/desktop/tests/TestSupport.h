// Small fixtures shared by the desktop tests: temporary folders, scoped environment variables and
// running a child process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare environ; runProcess hands it to the child.
extern char** environ;

namespace desktop_test {

// Owns a freshly created, uniquely named folder and deletes it with its contents on destruction.
// Copying is disabled because two owners would delete the same folder.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-desktop-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern
        // holds the real path afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Sets a variable, or unsets it for nullopt, and puts the former state back on destruction,
// including "was not set". Nested scopes on one name must end in reverse order.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value)
        : m_name(name)
    {
        // Copied before the change, since setenv may invalidate the pointer from getenv.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

inline std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& file, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the function returns.
    std::ofstream(file, std::ios::binary) << text;
}

/// Runs `argv` (argv[0] a path) with this process's environment; returns its exit status and
/// standard output.
inline std::pair<int, std::string> runProcess(const std::vector<std::string>& argv, const std::filesystem::path& outFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    // posix_spawn wants mutable char pointers. args points into copies, which must stay unchanged
    // until the spawn.
    std::vector<std::string> copies = argv;
    for (auto& a : copies)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child has ended by now, so its output file is complete. A child killed by a signal has
    // no exit status and is reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outFile)};
}

}  // namespace desktop_test
