#include <cstdint>

#include "effect/Tintwell_AE.h"

namespace {

constexpr std::int32_t kSuiteErrorFail = static_cast<std::int32_t>(0x80000000u);

}  // namespace

// The second host's GPU filter entry when the bundle carries no GPU filter: at startup it answers
// failure so that the host renders through PluginMain instead; at shutdown there is nothing to do.
// Weak, so that a GPU filter linked into the bundle takes its place.
extern "C" TW_BUNDLE_EXPORT [[gnu::weak]] std::int32_t xGPUFilterEntry(std::uint32_t, std::int32_t*, std::uint8_t isStartup, void*,
                                                         void*, void*)
{
    return isStartup != 0 ? kSuiteErrorFail : 0;
}
