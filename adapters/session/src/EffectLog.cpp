#include "session/EffectLog.h"

#include "session/Locations.h"

#include <unistd.h>

#include <mutex>
#include <set>
#include <string>

namespace tintwell {

namespace {

// Distinct lines kept to say each once; beyond it lines are dropped, so that a log that never
// repeats (a frame number in each line) cannot grow without bound.
constexpr std::size_t kDistinctLines = 4096;

class LogSink {
public:
    static LogSink& get()
    {
        static LogSink* const sink = new LogSink;  // the engine logs here until the process ends
        return *sink;
    }

    void write(std::string_view text)
    {
        if (!m_enabled)
            return;
        const std::lock_guard lock(m_mutex);
        m_pending.append(text);
        for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || m_seen.size() >= kDistinctLines || !m_seen.insert(line).second)
                continue;
            // Apart from the adapters' own problem lines, which are said once each on their own.
            const std::string out = "tintwell log: " + line + "\n";
            for (std::size_t at = 0; at < out.size();) {
                const ssize_t written = ::write(STDERR_FILENO, out.data() + at, out.size() - at);
                if (written <= 0)
                    break;
                at += static_cast<std::size_t>(written);
            }
        }
    }

private:
    LogSink()
    {
        const auto value = environment(kLogVariable);
        m_enabled = value && *value != "0";
    }

    bool m_enabled = false;
    std::mutex m_mutex;
    std::string m_pending;
    std::set<std::string> m_seen;
};

} // namespace

void writeEffectLog(std::string_view text)
{
    LogSink::get().write(text);
}

} // namespace tintwell
