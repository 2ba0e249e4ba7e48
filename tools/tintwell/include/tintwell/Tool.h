#pragma once

// The `tintwell` command line: grade images, bake LUTs, manage looks, libraries and archives
// through the effect bundle's engine interface.

#include <iosfwd>
#include <string>
#include <vector>

namespace tintwell {

// Exit statuses of run().
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // bad input, failed command
inline constexpr int kExitUsage = 2;    // malformed command line

// Runs one command line (the arguments after the program name). Results go to `out`; every error
// is one line "tintwell: ..." on `err`, and a failed command leaves no partial output file. The
// effect's log lines and the tool's libraries' go to the effect log (session/EffectLog.h), shown
// on standard error with --verbose.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The descriptor the progress bar is drawn on when it is a terminal (default: standard error).
void setProgressDescriptor(int fd);

// Makes SIGINT, SIGTERM and SIGHUP remove the output files being written (their temporary
// files) before the process ends as the signal would end it.
void removeTemporaryFilesOnSignals();

} // namespace tintwell
