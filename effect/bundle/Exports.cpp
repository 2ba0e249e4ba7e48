// The bundle's entry points. Referencing them here makes the linker take them, and everything they
// reach, from the effect library; the export map keeps every other symbol local.

#include <cstdint>

#include "effect/Tintwell_AE.h"

extern "C" std::int32_t xGPUFilterEntry(std::uint32_t, std::int32_t*, std::uint8_t, void*, void*, void*);

[[gnu::used]] static void* const kEntryPoints[] = {
    reinterpret_cast<void*>(&PluginMain),
    reinterpret_cast<void*>(&xGPUFilterEntry),
};
