#pragma once

// Collects what the libraries below print on standard output during one call, so that their
// diagnostics can be repeated in an error message. Single-threaded use only.

#include <string>

namespace tintwell {

class CapturedStdout {
public:
    CapturedStdout();
    ~CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // Ends the capture (once) and returns the text, on one line.
    std::string finish();

private:
    int m_saved = -1;
    int m_file = -1;
    std::string m_text;
};

} // namespace tintwell
