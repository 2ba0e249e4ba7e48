#pragma once

// Failures of a command. The message is one line without the "tintwell: " prefix; run() prints it.
// The host session's failures are the commands' failures: one type, under the name the commands
// use.

#include "session/Errors.h"

namespace tintwell {

using ToolError = SessionError;

// A malformed command line (exit status 2).
class UsageError : public ToolError {
public:
    using ToolError::ToolError;
};

} // namespace tintwell
