/*
 * Points descriptor 1 at an unlinked temporary file, then restores the saved descriptor and reads
 * the file back from its start.
 */
#include "Capture.h"

#include "Errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tintwell {

CapturedStdout::CapturedStdout()
{
    std::cout.flush();
    std::fflush(stdout);
    char name[] = "/tmp/tintwell-capture-XXXXXX";
    m_file = ::mkstemp(name);
    if (m_file < 0)
        return;
    ::unlink(name);
    m_saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_saved < 0 || ::dup2(m_file, STDOUT_FILENO) < 0) {
        ::close(m_file);
        m_file = -1;
    }
}

CapturedStdout::~CapturedStdout()
{
    finish();
}

std::string CapturedStdout::finish()
{
    // Reached again from the destructor, or when the capture never started; the stored text is
    // returned unchanged.
    if (m_file < 0)
        return m_text;
    // Buffered text must reach the file before descriptor 1 is restored, or it would land on the
    // real output.
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
    std::string text;
    char buffer[4096];
    ::lseek(m_file, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(m_file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(m_file);
    m_file = -1;
    m_text = oneLine(text);
    return m_text;
}

} // namespace tintwell
