#pragma once

// What the product logs during a test: spdlog's default logger (libs/Util, libs/Shared) and
// standard output, where lutlib's Logger and the effect write their lines.

#include <memory>
#include <string>

namespace twtest {

// Routes spdlog's default logger into a string as "[level] message" lines, every level included,
// while alive; the previous default logger comes back when destroyed.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Captures this process's standard output (file descriptor 1, so printf, std::cout and anything
// else writing there) from construction to take(), or to destruction when nothing took it. One
// capture at a time.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture and returns what was written; later calls return "".
    std::string take();

private:
    int m_saved = -1;  // the original standard output while capturing
    int m_file = -1;   // an unlinked temporary file receiving it
};

}  // namespace twtest
