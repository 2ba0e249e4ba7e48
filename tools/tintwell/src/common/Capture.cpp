#include "common/Capture.h"

#include "common/Errors.h"

#include "session/EffectLog.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>

namespace tintwell {

namespace {

void toEffectLog(void*, std::string_view line)
{
    writeEffectLog(std::string(line) + "\n");
}

const tw::LogRoute s_effectLog{toEffectLog, nullptr};

// spdlog's lines through the logging thread's route; a thread without one (OpenImageIO's pool)
// logs to the effect log.
class RoutedSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        const tw::LogRoute* route = tw::currentLogRoute();
        if (route == nullptr)
            route = &s_effectLog;
        route->write(route->context, std::string_view(message.payload.data(), message.payload.size()));
    }
    void flush_() override {}
};

} // namespace

void routeLibraryLogs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto sink = std::make_shared<RoutedSink>();
        // As spdlog's own default: information and above.
        sink->set_level(spdlog::level::info);
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("", std::move(sink)));
    });
}

EffectLogRoute::EffectLogRoute() : m_scope(&s_effectLog) {}

CapturedLog::CapturedLog() : m_route{collect, this}
{
    m_scope.emplace(&m_route);
}

void CapturedLog::collect(void* context, std::string_view line)
{
    std::string& text = static_cast<CapturedLog*>(context)->m_text;
    text.append(line).push_back('\n');
}

std::string CapturedLog::finish()
{
    if (m_scope) {
        m_scope.reset();
        m_text = oneLine(m_text);
    }
    return m_text;
}

} // namespace tintwell
