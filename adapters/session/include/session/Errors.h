#pragma once

// Failures of a host session: one line of text naming the problem, which each adapter shows in
// its own way (the tool prefixes "tintwell: " and exits, the frei0r module reports and goes on).

#include <stdexcept>
#include <string>

namespace tintwell {

class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `text` on one line: line breaks and tabs become blanks, trailing blanks go.
std::string oneLine(std::string text);

// Shortest text of a number as people write it: "0.1", "1500", "1e-05".
std::string formatNumber(double value);

} // namespace tintwell
