#pragma once

// What every use of OpenColorIO in the tool shares.

#include <string>

namespace tintwell {

// Sends OpenColorIO's own log lines where the effect's go (standard output: shown with
// --verbose). Call before any other OpenColorIO call; later calls do nothing.
void prepareOpenColorIO();

// OpenColorIO's message for a failure, on one line: what a file reader found wrong, without the
// list of formats tried and the path it repeats.
std::string ocioProblem(const std::string& message);

} // namespace tintwell
