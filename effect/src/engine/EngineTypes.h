#pragma once

// The objects behind the engine interface's handles (tintwell/Engine.h) and the guard every entry
// of the interface runs in.

#include "tintwell/Engine.h"

#include "EngineCompute.h"

#include "lutlib/Library.h"
#include "lutlib/ParamLayout.h"
#include "pipeline/PluginParams.h"
#include "pipeline/RenderParams.h"

#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::engine {

// A failure with the status the interface returns for it; its text becomes tw_last_error().
class Failure : public std::runtime_error {
public:
    Failure(tw_status status, const std::string& text) : std::runtime_error(text), m_status(status) {}
    tw_status status() const { return m_status; }

private:
    tw_status m_status;
};

// Runs one call of the interface: its log lines go to the host's log function (or nowhere),
// and a failure is turned into its status, its text kept for tw_last_error().
tw_status guarded(void (*call)(void*), void* context) noexcept;

template <class F>
tw_status guarded(F&& call) noexcept
{
    return guarded([](void* f) { (*static_cast<F*>(f))(); }, &call);
}

// Throws Failure(TW_ERROR_ARGUMENT) when `pointer` is null.
template <class T>
T& require(T* pointer, const char* what)
{
    if (pointer == nullptr)
        throw Failure(TW_ERROR_ARGUMENT, std::string("no ") + what + " given");
    return *pointer;
}

// Throws Failure(TW_ERROR_ARGUMENT) unless the caller's struct has at least the fields up to
// `minimum` bytes.
void requireStructSize(std::uint32_t size, std::size_t minimum, const char* what);

}  // namespace tw::engine

// One value a parameter takes; the first host's index addresses it.
using EngineValueArray = std::array<double, tw::kParamCount>;

struct tw_library {
    explicit tw_library(const std::string& root) : luts(root) {}

    tw::Library luts;
    std::string root;
    std::string problems;
    // Popups' choices by parameter index (empty for other kinds), header and separator included.
    std::array<std::vector<std::string>, tw::kParamCount> choices;
    EngineValueArray defaults{};

    // Compute devices by thread count, made on first use and kept for the library's life.
    mutable std::mutex computeMutex;
    mutable std::vector<std::unique_ptr<tw::engine::ComputeContext>> compute;  // guarded by computeMutex
};

struct tw_values {
    const tw_library* library;
    EngineValueArray values;
};

namespace tw::engine {

// The effect's record of `values`, read as the first host's render reads its parameters.
PluginParams readRecord(const tw_values& values);

}  // namespace tw::engine
