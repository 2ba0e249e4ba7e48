#pragma once

// The module's only channel for problems: frei0r has no error return in a frame call, so each
// problem is one line on standard error, "tintwell: " and the text, written in one piece so that
// lines from several threads never mix. Each distinct line is written once per process: hosts set
// every parameter on every frame and make several instances of one filter.

#include <string_view>

namespace tintwell::frei0r {

void report(std::string_view problem);

} // namespace tintwell::frei0r
