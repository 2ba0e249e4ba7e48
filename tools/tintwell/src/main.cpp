// tintwell: the command line. The effect and the libraries below it log to standard output, and
// some libraries print their errors on standard error (libpng), so the command's own results and
// messages are written to duplicates of the original standard output and error while descriptors
// 1 and 2 go to /dev/null (or to the original standard error with --verbose).

#include "tintwell/Tool.h"

#include "MemoryLimit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

class FdStreambuf final : public std::streambuf {
public:
    explicit FdStreambuf(int fd) : m_fd(fd) { setp(m_buffer.data(), m_buffer.data() + m_buffer.size()); }
    ~FdStreambuf() override { sync(); }

protected:
    int_type overflow(int_type c) override
    {
        if (!flushBuffer())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return flushBuffer() ? 0 : -1; }

private:
    bool flushBuffer()
    {
        const char* data = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        while (left > 0) {
            const ssize_t written = ::write(m_fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return true;
    }

    int m_fd;
    std::array<char, 1 << 14> m_buffer{};
};

} // namespace

int main(int argc, char** argv)
{
    tintwell::fitAllocatorToAddressLimit();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool verbose = std::find(args.begin(), args.end(), "--verbose") != args.end();

    std::fflush(stdout);
    std::fflush(stderr);
    const int resultFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int messageFd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int logFd = verbose ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (resultFd < 0 || messageFd < 0 || logFd < 0) {
        std::cerr << "tintwell: cannot set up standard output\n";
        return tintwell::kExitFailure;
    }
    ::dup2(logFd, STDOUT_FILENO);
    ::dup2(logFd, STDERR_FILENO);
    ::close(logFd);

    tintwell::removeTemporaryFilesOnSignals();
    tintwell::setProgressDescriptor(messageFd);
    int status = tintwell::kExitFailure;
    {
        FdStreambuf buffer(resultFd);
        FdStreambuf messageBuffer(messageFd);
        std::ostream out(&buffer);
        std::ostream err(&messageBuffer);
        status = tintwell::run(args, out, err);
        out.flush();
        err.flush();
    }
    std::fflush(stdout);
    std::cout.flush();
    return status;
}
