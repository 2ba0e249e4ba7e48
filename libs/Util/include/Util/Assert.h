#pragma once

// Hard assertions and the process terminate hook.
//
// A failed hard assertion logs "Assertion failed: {} in {}:{}" at critical level through
// spdlog's default logger (condition text, source path, line) and calls kst::terminate(),
// which runs the hook installed with kst::set_terminate (if any) and then std::terminate().
// Hard assertions are active in every build type; they never return.

#include <string_view>

namespace kst {

// Runs the hook set with set_terminate (if any), then ends the process with std::terminate().
[[noreturn]] void terminate() noexcept;

// Installs the hook run by terminate(); nullptr removes it. Meant to be set once at start-up
// (a plain global: not synchronised against concurrent terminate()).
void set_terminate(void (*hook)()) noexcept;

// Called when the recovery branch of a recoverable assertion falls through instead of leaving
// the enclosing scope: logs "ASSERT recovery branch did not bail out in {}:{}" at critical level,
// then terminate().
[[noreturn]] void AssertRecoveryOverrun(const char* file, int line) noexcept;

namespace internal {

// Logs "Assertion failed: {} in {}:{}" at critical level and calls kst::terminate().
[[noreturn]] void AssertFailed(std::string_view condition, std::string_view file,
                               int line) noexcept;

// AssertRecoveryOverrun for a path that need not be NUL-terminated.
[[noreturn]] void RecoveryOverrun(std::string_view file, int line) noexcept;

// Logs "Assertion failed: {} in {}:{}" at error level and returns (the caller recovers).
void AssertRecoverable(std::string_view condition, std::string_view file, int line) noexcept;

// Project-relative source path without its extension: "…/libs/Util/src/Color.cpp" becomes
// "libs/Util/src/Color". tw_util compiles its users with -fmacro-prefix-map so that __FILE__
// is already project-relative; an absolute __FILE__ is kept as it is, minus the extension.
constexpr std::string_view SourcePath(std::string_view file) noexcept
{
    const auto slash = file.find_last_of('/');
    const auto dot = file.find_last_of('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        file = file.substr(0, dot);
    return file;
}

} // namespace internal
} // namespace kst

// Hard assertion naming the source path explicitly; use where a fixed path text is required.
#define KST_ASSERT_AT(cond, path)                                                                  \
    ((cond) ? static_cast<void>(0) : ::kst::internal::AssertFailed(#cond, (path), __LINE__))

// Hard assertion naming the current source file (project-relative, without extension).
#define KST_ASSERT(cond) KST_ASSERT_AT(cond, ::kst::internal::SourcePath(__FILE__))

// Recoverable assertion: when cond fails, logs at error level and runs the recovery statements,
// which must leave the enclosing scope (return, break, continue or throw). Falling through them
// ends the process through kst::AssertRecoveryOverrun. Usage:
//   KST_ASSERT_OR_AT(index < size, "libs/Shared/src/D01Doc", return std::nullopt);
#define KST_ASSERT_OR_AT(cond, path, ...)                                                          \
    if (cond) {                                                                                    \
    } else {                                                                                       \
        ::kst::internal::AssertRecoverable(#cond, (path), __LINE__);                               \
        __VA_ARGS__;                                                                               \
        ::kst::internal::RecoveryOverrun((path), __LINE__);                                        \
    }

#define KST_ASSERT_OR(cond, ...)                                                                   \
    KST_ASSERT_OR_AT(cond, ::kst::internal::SourcePath(__FILE__), __VA_ARGS__)
