// The bundle's entry points and its engine interface. Referencing them here makes the linker take
// them, and everything they reach, from the effect library; the export map keeps every other
// symbol local.

#include "effect/PremiereGpuFilter.h"
#include "effect/Tintwell_AE.h"
#include "tintwell/Engine.h"

[[gnu::used]] static void* const kEntryPoints[] = {
    reinterpret_cast<void*>(&PluginMain),
    reinterpret_cast<void*>(&xGPUFilterEntry),
    reinterpret_cast<void*>(&tw_api_version),
    reinterpret_cast<void*>(&tw_look_render),
};
