/*
 * Writes progress straight to one descriptor shared by the whole process. A Progress decides
 * between bar and lines once, in its constructor, so setProgressDescriptor has to come before it.
 * Each step counts and writes under the object's lock, which keeps its output from mixing between
 * threads.
 */
#include "farm/Progress.h"

#include "tintwell/Tool.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace tintwell {

namespace {

std::atomic<int> s_progressFd{STDERR_FILENO};

void put(const std::string& text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A write may take only part of the text; the loop sends the rest.
        const ssize_t written = ::write(s_progressFd.load(), data, left);
        if (written <= 0)
            return;  // a bar that cannot be drawn is not an error
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace

void setProgressDescriptor(int fd)
{
    s_progressFd.store(fd);
}

// m_lines is computed from m_visible, so m_visible must stay declared before it.
Progress::Progress(std::string label, int total, bool lines)
    : m_label(std::move(label)), m_total(total), m_visible(total > 0 && ::isatty(s_progressFd.load()) == 1),
      m_lines(lines && !m_visible)
{
    if (m_visible) {
        const std::lock_guard lock(m_mutex);
        draw();
    }
}

Progress::~Progress()
{
    if (m_visible) {
        put("\r\033[K");
    }
}

void Progress::step(std::string_view item)
{
    const std::lock_guard lock(m_mutex);
    ++m_done;
    if (m_visible)
        draw();
    else if (m_lines)
        put(m_label + " " + std::to_string(m_done) + "/" + std::to_string(m_total) +
            (item.empty() ? std::string() : " " + std::string(item)) + rateText() + "\n");
}

double Progress::rate() const
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    return seconds > 0 ? m_done / seconds : 0.0;
}

std::string Progress::rateText() const
{
    char text[48];
    std::snprintf(text, sizeof text, ", %.2f fps", rate());
    return m_done > 0 ? text : "";
}

void Progress::draw()
{
    constexpr int kWidth = 30;
    // With 12 of 48 done, 12 * 30 / 48 gives 7 signs, an arrow and 22 spaces.
    const int filled = m_total > 0 ? m_done * kWidth / m_total : kWidth;
    std::string bar(static_cast<std::size_t>(filled), '=');
    if (filled < kWidth)
        bar += '>' + std::string(static_cast<std::size_t>(kWidth - filled - 1), ' ');
    // The closing escape erases what a longer previous text left behind.
    put("\r" + m_label + " [" + bar + "] " + std::to_string(m_done) + "/" + std::to_string(m_total) + rateText() +
        "\033[K");
}

} // namespace tintwell
