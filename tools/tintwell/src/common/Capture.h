#pragma once

// The log lines of the libraries the tool calls in its own process: lutlib's Logger (archives, the
// scan of `library list`) and spdlog's default logger (the look document library). Unrouted,
// lutlib writes to standard output, where the command's results go; so each thread that calls
// them routes its lines, to the effect log (session/EffectLog.h) by default or into a capture
// whose text a message can repeat.

#include "lutlib/Logger.h"

#include <optional>
#include <string>

namespace tintwell {

// Sends spdlog's default logger through the calling thread's route (below); once per process,
// before the bundle is loaded (whose engine keeps the logger it finds for lines of its own).
void routeLibraryLogs();

// Routes the calling thread's lines to the effect log for the object's life.
class EffectLogRoute {
public:
    EffectLogRoute();
    EffectLogRoute(const EffectLogRoute&) = delete;
    EffectLogRoute& operator=(const EffectLogRoute&) = delete;

private:
    tw::ScopedLogRoute m_scope;
};

// Collects the calling thread's lines for the object's life or until finish(). Scopes nest.
class CapturedLog {
public:
    CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Ends the capture (once) and returns the text, on one line.
    std::string finish();

private:
    static void collect(void* context, std::string_view line);

    std::string m_text;
    tw::LogRoute m_route;
    std::optional<tw::ScopedLogRoute> m_scope;
};

} // namespace tintwell
