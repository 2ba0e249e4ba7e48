/*
 * Runs a program as a child process with a time limit, and offers the helpers that examine what it
 * produced. The child writes its output to two files in the working folder, which are read back
 * and removed once it has ended. The other functions load files and PNG pictures, cut raw output
 * into frames and measure how far two frames differ.
 */
#include "ProgramRun.h"

#include <lodepng.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace frei0rtest {

RunResult run(const std::vector<std::string>& argv, const fs::path& folder,
              const std::map<std::string, std::string>& environment, int seconds)
{
    const fs::path outFile = folder / ".run-stdout";
    const fs::path errFile = folder / ".run-stderr";
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // An empty value removes the variable from the child's environment instead of setting it
        // to an empty string.
        for (const auto& [name, value] : environment) {
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        // Both files are opened before chdir, because a relative folder would no longer resolve
        // from inside itself.
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        // WNOHANG keeps the wait from blocking, so the deadline is checked about every 20 ms.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An exit code passes through unchanged, while death by a signal gives 128 plus its number: a
    // child killed at the deadline reports 128 + 9 = 137. Codes 126 and 127 can also come from the
    // child branch above, for a failed redirection or chdir and for a failed exec.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return result;
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

Frame readPng(const fs::path& file)
{
    Frame frame;
    if (const unsigned error = lodepng::decode(frame.rgba, frame.width, frame.height, file.string()))
        throw std::runtime_error("cannot read " + file.string() + ": " + lodepng_error_text(error));
    return frame;
}

std::vector<Frame> splitFrames(const std::string& bytes, unsigned width, unsigned height)
{
    const std::size_t size = std::size_t(width) * height * 4;
    std::vector<Frame> frames;
    // Only whole frames are kept: at 2x1 a frame takes 8 bytes, so 20 bytes give two frames and
    // the last 4 are dropped. A zero size gives no frames, where the loop would otherwise never
    // advance.
    for (std::size_t at = 0; size > 0 && at + size <= bytes.size(); at += size) {
        Frame frame{width, height, {}};
        frame.rgba.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        frames.push_back(std::move(frame));
    }
    return frames;
}

int largestDifference(const Frame& a, const Frame& b)
{
    // 256 is more than two bytes can differ by, so frames of unequal size exceed any tolerance a
    // byte comparison could use.
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size())
        return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i)
        largest = std::max(largest, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return largest;
}

int occurrences(const std::string& in, const std::string& text)
{
    int count = 0;
    // The search resumes behind each match, so overlaps are not counted: "aa" occurs once in
    // "aaa".
    for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size()))
        ++count;
    return count;
}

} // namespace frei0rtest
