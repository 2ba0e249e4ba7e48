#pragma once

// Warnings of a command: one line each, "tintwell: warning: ...", on the stream run() writes its
// messages to. Commands that are given that stream write to it; the code below them that has
// something to say once per command (opening a session) says it here.

#include <iosfwd>
#include <string>

namespace tintwell {

// Sends warn() to `err` for the life of the object (one command).
class WarningStream {
public:
    explicit WarningStream(std::ostream& err);
    ~WarningStream();
    WarningStream(const WarningStream&) = delete;
    WarningStream& operator=(const WarningStream&) = delete;
};

// Writes "tintwell: warning: " and `text` as one line; nothing when no command runs.
void warn(const std::string& text);

} // namespace tintwell
