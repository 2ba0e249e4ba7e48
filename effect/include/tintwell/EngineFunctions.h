#pragma once

// The engine interface's functions looked up in a loaded bundle (dlopen's handle), for hosts that
// load the bundle at run time rather than link it.

#include "tintwell/Engine.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace tintwell {

struct EngineFunctions {
#define TW_ENGINE_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    TW_ENGINE_FUNCTIONS(TW_ENGINE_FUNCTION_POINTER)
#undef TW_ENGINE_FUNCTION_POINTER
};

// Every function of the interface from `handle`. Throws std::runtime_error naming the first one
// missing, or a bundle of another interface version.
inline EngineFunctions findEngineFunctions(void* handle)
{
    EngineFunctions functions;
#define TW_ENGINE_FUNCTION_LOOKUP(name)                                                                  \
    functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                        \
    if (functions.name == nullptr)                                                                       \
        throw std::runtime_error("the effect bundle has no engine function " #name);
    TW_ENGINE_FUNCTIONS(TW_ENGINE_FUNCTION_LOOKUP)
#undef TW_ENGINE_FUNCTION_LOOKUP
    if (const uint32_t version = functions.tw_api_version(); version != TW_API_VERSION)
        throw std::runtime_error("the effect bundle's engine interface is version " + std::to_string(version) +
                                 ", not " + std::to_string(TW_API_VERSION));
    return functions;
}

}  // namespace tintwell
