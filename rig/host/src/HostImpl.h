#pragma once

// The first host's state, and the records its C callbacks reach through in_data.effect_ref.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <vector>

#include "HostMemory.h"
#include "SuiteRegistry.h"
#include "gpu/Compute.h"
#include "hosts/Host.h"

namespace hosts {

struct CallContext;

struct Host::Impl {
    explicit Impl(const HostOptions& hostOptions);

    // Runs a command of the main thread; its out_data and statistics become the last command's.
    PF_Err command(CallContext& ctx, PF_Cmd cmd, PF_ParamDef** array = nullptr, void* extra = nullptr);

    HostOptions options;
    void* library = nullptr;
    PF_EffectMain main = nullptr;
    std::filesystem::path bundlePath;

    mutable std::shared_mutex paramsMutex;  // guards params against render snapshots
    ParamSet params;
    std::map<int, PF_Err> refusals;

    PF_OutData globalOut{};
    PF_OutData lastOut{};
    CommandStats lastStats;
    std::vector<PF_PixelFormat> pixelFormats;

    std::atomic<PF_Handle> sequence{nullptr};  // written by the main thread, read by renders
    HandleStore handles;
    SuiteRegistry suites;
};

// Shared by the pre-render and render commands of one frame.
struct FrameState {
    const World* source = nullptr;
    World* destination = nullptr;
    const RenderOptions* options = nullptr;
    RenderReport* report = nullptr;
    std::set<A_long> checkoutIds;  // layer checkouts made at pre-render
    // GPU renders: the device's view of the frame's worlds, alive for the whole frame.
    std::shared_ptr<gpu::Buffer> sourceMemory;
    std::shared_ptr<gpu::Buffer> destinationMemory;
};

inline constexpr std::uint32_t kCallMark = 0x43414C4C;  // marks live call contexts

// The host's bookkeeping for one PluginMain call. in_data.effect_ref points at it, so it never
// moves.
struct CallContext {
    // in_data as every command hands it over: the callbacks and the basic suite, the host's
    // application and time, `sequenceData`, and the parameter count of `readParams` (of the
    // host's own parameters when null).
    CallContext(Host::Impl& host, PF_Handle sequenceData, const ParamSet* readParams = nullptr);
    ~CallContext() { mark = 0; }
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    // Calls PluginMain with this as the current call of this thread (the handle and basic
    // suites answer for it).
    PF_Err invoke(PF_Cmd cmd, PF_ParamDef** params, PF_LayerDef* output, void* extra);

    std::uint32_t mark = kCallMark;
    Host::Impl* host;
    PF_InData in{};
    PF_OutData out{};
    const ParamSet* readParams;            // what checkout_param answers
    ParamSet* declared = nullptr;          // parameter setup: where add_param appends
    ParamSet* uiTarget = nullptr;          // where PF_UpdateParamUI writes
    std::vector<PF_PixelFormat>* formats = nullptr;  // pixel format negotiation
    FrameState* frame = nullptr;
    CommandStats stats;
};

// Null for anything but a live call context.
inline CallContext* contextOf(PF_ProgPtr ref)
{
    auto* ctx = reinterpret_cast<CallContext*>(ref);
    return ctx != nullptr && ctx->mark == kCallMark ? ctx : nullptr;
}

// Empty rectangles come out as all zeros.
inline PF_Rect intersect(const PF_Rect& a, const PF_Rect& b)
{
    PF_Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) {
        r = PF_Rect{0, 0, 0, 0};
    }
    return r;
}

}  // namespace hosts
