#include "Util/Assert.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <exception>

namespace kst {
namespace {

// Set once at start-up; atomic only so that a late set_terminate is not a data race.
std::atomic<void (*)()> s_terminateHook{nullptr};

// Logging must not throw out of a noexcept path that is about to end the process.
template <typename... Args>
void logCritical(spdlog::format_string_t<Args...> fmt, Args&&... args) noexcept
{
    try {
        spdlog::critical(fmt, std::forward<Args>(args)...);
        spdlog::default_logger_raw()->flush();
    } catch (...) {
    }
}

} // namespace

void terminate() noexcept
{
    if (const auto hook = s_terminateHook.load())
        hook();
    std::terminate();
}

void set_terminate(void (*hook)()) noexcept
{
    s_terminateHook.store(hook);
}

void AssertRecoveryOverrun(const char* file, int line) noexcept
{
    internal::RecoveryOverrun(file ? std::string_view(file) : std::string_view("?"), line);
}

namespace internal {

void RecoveryOverrun(std::string_view file, int line) noexcept
{
    logCritical("ASSERT recovery branch did not bail out in {}:{}", file, line);
    kst::terminate();
}

void AssertFailed(std::string_view condition, std::string_view file, int line) noexcept
{
    logCritical("Assertion failed: {} in {}:{}", condition, file, line);
    kst::terminate();
}

void AssertRecoverable(std::string_view condition, std::string_view file, int line) noexcept
{
    try {
        spdlog::error("Assertion failed: {} in {}:{}", condition, file, line);
    } catch (...) {
    }
}

} // namespace internal
} // namespace kst
