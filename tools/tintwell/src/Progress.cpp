/*
 * Draws a one-line bar on standard error, redrawn in place by each step and erased on destruction.
 * Whether it shows is settled once, in the constructor.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace tintwell {

Progress::Progress(std::string label, int total)
    : m_label(std::move(label)), m_total(total), m_visible(total > 0 && ::isatty(STDERR_FILENO) == 1)
{
    if (m_visible) {
        const std::lock_guard lock(m_mutex);
        draw();
    }
}

Progress::~Progress()
{
    if (m_visible) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

// Items are counted even when no bar is shown.
void Progress::step()
{
    const std::lock_guard lock(m_mutex);
    ++m_done;
    if (m_visible)
        draw();
}

// Call with m_mutex held. With 7 of 20 done, filled is 7 * 30 / 20 = 10: ten '=', the '>' and 19
// spaces.
void Progress::draw()
{
    constexpr int kWidth = 30;
    const int filled = m_total > 0 ? m_done * kWidth / m_total : kWidth;
    std::string bar(static_cast<std::size_t>(filled), '=');
    if (filled < kWidth)
        bar += '>' + std::string(static_cast<std::size_t>(kWidth - filled - 1), ' ');
    std::fprintf(stderr, "\r%s [%s] %d/%d", m_label.c_str(), bar.c_str(), m_done, m_total);
    std::fflush(stderr);
}

} // namespace tintwell
