/*
 * Runs child processes for tests and turns the way they end into one number. runProcess builds the
 * environment and argument arrays, spawns the program with its output going into two Capture
 * files, waits, and only then reads them back. runInChild forks instead and runs a function in the
 * copy, without capturing its output. Both pass the wait status through statusOf.
 */
#include "twtest/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace twtest {

namespace {

// The child's status when an exception escapes `body`: it must not return into the test runner.
constexpr int kEscapedException = 125;

// Folds both ways of ending into one number: exit(3) gives 3, and death by SIGKILL (9) gives 128 +
// 9 = 137. A program that itself exits with 137 looks the same.
int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

// An unlinked temporary file that a child writes one of its streams into.
class Capture {
public:
    Capture()
        : m_file(std::tmpfile())
    {
        if (m_file == nullptr)
            throw std::runtime_error("cannot create a file for a child's output");
    }
    ~Capture() { std::fclose(m_file); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    int fd() const { return ::fileno(m_file); }

    // Reads from the start through the descriptor, past the FILE's own buffer. The child's
    // descriptor shares this file offset, so call it only once the child has finished writing;
    // moving the offset earlier would misplace its output.
    std::string text() const
    {
        std::string out;
        char buffer[4096];
        ::lseek(fd(), 0, SEEK_SET);
        for (ssize_t n; (n = ::read(fd(), buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

private:
    std::FILE* m_file;
};

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& environment,
                         const std::filesystem::path& folder, std::optional<std::chrono::seconds> timeout)
{
    if (argv.empty())
        throw std::runtime_error("no program to run");

    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Splits at the first equals sign only, so A=b=c becomes the name A with the value b=c.
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    // envText is filled completely before pointers into it are taken: a later push_back could move
    // the strings and leave envp dangling. Both arrays end with a null pointer, as the spawn call
    // requires.
    std::vector<std::string> envText;
    for (const auto& [name, value] : variables)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText = argv;
    std::vector<char*> args;
    for (std::string& a : argText)
        args.push_back(a.data());
    args.push_back(nullptr);

    const Capture out;
    const Capture err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd(), STDERR_FILENO);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));

    int waitStatus = 0;
    if (timeout) {
        const auto deadline = std::chrono::steady_clock::now() + *timeout;
        for (;;) {
            // With WNOHANG the call returns 0 while the child still runs. Asking before looking at
            // the clock means a child that has already ended keeps its own status, even when the
            // deadline has passed.
            const pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR))
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                // The killed child still has to be reaped, which also fills waitStatus with the
                // signal, so a timeout normally reports 137.
                while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else {
        while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
    }
    return {statusOf(waitStatus), out.text(), err.text()};
}

int runInChild(const std::function<int()>& body, std::optional<std::uint64_t> fileSizeLimit)
{
    std::fflush(nullptr);  // nothing buffered here is written twice
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (fileSizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*fileSizeLimit, *fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // _exit leaves without running the atexit handlers and static destructors copied from the
        // parent, which belong to the test runner.
        try {
            ::_exit(body());
        } catch (...) {
            ::_exit(kEscapedException);
        }
    }
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    return statusOf(waitStatus);
}

}  // namespace twtest
