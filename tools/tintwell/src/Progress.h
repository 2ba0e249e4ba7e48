#pragma once

// A progress bar on the progress descriptor (setProgressDescriptor; standard error by default),
// drawn only when that is a terminal. Thread-safe.

#include <mutex>
#include <string>

namespace tintwell {

class Progress {
public:
    // `label` leads the bar ("grading"); `total` items.
    Progress(std::string label, int total);
    // Clears the bar's line.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One more item done.
    void step();
    bool visible() const { return m_visible; }

private:
    void draw();

    std::mutex m_mutex;
    std::string m_label;
    int m_total;
    int m_done = 0;
    bool m_visible;
};

} // namespace tintwell
