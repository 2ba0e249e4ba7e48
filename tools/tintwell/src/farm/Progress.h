#pragma once

// Progress on the progress descriptor (setProgressDescriptor; standard error by default): a bar
// with the rate when that is a terminal, else, when asked (farm logs), one line per item.
// Thread-safe.

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

namespace tintwell {

class Progress {
public:
    // `label` leads the bar ("grading"); `total` items; `lines`: a line per item when the
    // descriptor is no terminal.
    Progress(std::string label, int total, bool lines = false);
    // Clears the bar's line.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One more item done; `item` names it on a line.
    void step(std::string_view item = {});
    bool visible() const { return m_visible; }

private:
    void draw();
    // Items done per second so far, for the bar and the lines (under the lock).
    double rate() const;
    std::string rateText() const;

    std::mutex m_mutex;
    std::string m_label;
    int m_total;
    int m_done = 0;
    bool m_visible;
    bool m_lines;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace tintwell
