#pragma once

#include <ostream>
#include <sstream>

// A temporary message collector: text streamed into logstream() is written to standard output,
// followed by a newline, when the object is destroyed. One message per object; messages from
// different threads are never interleaved within a line.
//
//   Logger().logstream() << "Cannot open " << path;
class Logger {
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    std::ostream& logstream() { return m_stream; }

private:
    std::ostringstream m_stream;
};
