#pragma once

// The `tintwell` command line: grade images, bake LUTs, manage looks, libraries and archives
// through the effect bundle, driven as a video host drives it.

#include <iosfwd>
#include <string>
#include <vector>

namespace tintwell {

// Exit statuses of run().
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // bad input, failed command
inline constexpr int kExitUsage = 2;    // malformed command line

// Runs one command line (the arguments after the program name). Results go to `out`; every error
// is one line "tintwell: ..." on `err`, and a failed command leaves no partial output file.
// The effect's own log lines go wherever the process's standard output goes: main() sends them
// to /dev/null (or to standard error with --verbose).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Makes SIGINT, SIGTERM and SIGHUP remove the output files being written (their temporary
// files) before the process ends as the signal would end it.
void removeTemporaryFilesOnSignals();

} // namespace tintwell
