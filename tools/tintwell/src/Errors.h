#pragma once

// Failures of a command. The message is one line without the "tintwell: " prefix; run() prints it.

#include <stdexcept>
#include <string>

namespace tintwell {

class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A malformed command line (exit status 2).
class UsageError : public ToolError {
public:
    using ToolError::ToolError;
};

// `text` on one line: line breaks and tabs become blanks, trailing blanks go.
std::string oneLine(std::string text);

// Shortest text of a number as people write it: "0.1", "1500", "1e-05".
std::string formatNumber(double value);

} // namespace tintwell
