#pragma once

// The first host's C callbacks and suite tables, as far as its commands reach them: CallContext
// installs in_data's callbacks and basic suite itself, the render commands hand over the
// render callbacks in their extra records.

#include <span>

#include "SuiteRegistry.h"
#include "ae/AE_Effect.h"

namespace hosts {

// Destinations are parameter-name-sized; the copy is cut there and always terminated.
A_char* hostStrcpy(A_char* dest, const A_char* src);

extern PF_PreRenderCallbacks g_preRenderCallbacks;
extern PF_SmartRenderCallbacks g_smartRenderCallbacks;

// The world, pixel format, iterate, GPU device, handle and parameter-utility suites.
std::span<const OfferedSuite> offeredSuites();

}  // namespace hosts
