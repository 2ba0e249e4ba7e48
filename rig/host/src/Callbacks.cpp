#include "Callbacks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "HostImpl.h"
#include "Iterate.h"
#include "ae/AE_Suites.h"

namespace hosts {

namespace {

// The call running on this thread; the handle and basic suites receive no effect_ref.
thread_local CallContext* t_call = nullptr;

// ---- Interact and utility callbacks ----

PF_Err checkoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef* param)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    std::memset(param, 0, sizeof *param);
    ++ctx->stats.paramCheckouts;
    if (ctx->readParams == nullptr || !ctx->readParams->contains(index)) {
        return PF_Err_INVALID_INDEX;
    }
    *param = ctx->readParams->def(index);
    param->uu.change_flags = PF_ChangeFlag_NONE;
    if (index == 0 && ctx->frame != nullptr && ctx->frame->source != nullptr) {
        param->u.ld = *ctx->frame->source->pfWorld();
    }
    return PF_Err_NONE;
}

PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef* param)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    ++ctx->stats.paramCheckins;
    return PF_Err_NONE;
}

PF_Err addParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || def == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    ++ctx->stats.paramDeclarations;
    if (ctx->declared == nullptr) {
        return PF_Err_INVALID_CALLBACK;  // only during parameter setup
    }
    const int next = ctx->declared->size();
    if (index != -1 && index != next) {
        return PF_Err_INVALID_INDEX;
    }
    if (const auto refusal = ctx->host->refusals.find(next); refusal != ctx->host->refusals.end()) {
        return refusal->second;
    }
    ctx->declared->append(*def);
    return PF_Err_NONE;
}

// Destinations are return_msg-sized (see PF_ANSICallbacks).
int hostSprintf(A_char* buffer, const A_char* format, ...)
{
    if (buffer == nullptr || format == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
    va_end(args);
    return n;
}

}  // namespace

A_char* hostStrcpy(A_char* dest, const A_char* src)
{
    if (dest == nullptr) {
        return dest;
    }
    const std::size_t n = src != nullptr ? strnlen(src, PF_MAX_EFFECT_PARAM_NAME_LEN) : 0;
    if (n > 0) {
        std::memcpy(dest, src, n);
    }
    dest[n] = '\0';
    return dest;
}

namespace {

PF_UtilCallbacks g_utils{{&hostSprintf, &hostStrcpy}};

// ---- Pre-render and smart-render callbacks ----

PF_Err checkoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long checkoutId, const PF_RenderRequest* request,
                     A_long, A_long, A_u_long, PF_CheckoutResult* result)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || ctx->frame == nullptr || request == nullptr || result == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (index != 0) {
        return PF_Err_INVALID_INDEX;
    }
    FrameState& frame = *ctx->frame;
    frame.checkoutIds.insert(checkoutId);
    if (frame.report != nullptr) {
        frame.report->layerCheckedOut = true;
        frame.report->layerRequest = *request;
    }
    if (frame.options->layerResult) {
        *result = *frame.options->layerResult;
        return PF_Err_NONE;
    }
    const PF_Rect bounds{0, 0, frame.source->width(), frame.source->height()};
    *result = PF_CheckoutResult{intersect(request->rect, bounds), bounds, frame.source->width(),
                                frame.source->height()};
    return PF_Err_NONE;
}

PF_Err checkoutLayerPixels(PF_ProgPtr ref, A_long checkoutId, PF_EffectWorld** pixels)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || ctx->frame == nullptr || pixels == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    FrameState& frame = *ctx->frame;
    *pixels = nullptr;
    if (!frame.checkoutIds.contains(checkoutId)) {
        return PF_Err_BAD_CALLBACK_PARAM;  // never checked out at pre-render
    }
    if (frame.options->inputCheckoutError != PF_Err_NONE) {
        return frame.options->inputCheckoutError;
    }
    if (frame.report != nullptr) {
        frame.report->inputPixelsCheckedOut = true;
    }
    if (!frame.options->omitInputWorld) {
        *pixels = frame.source->pfWorld();
    }
    return PF_Err_NONE;
}

PF_Err checkinLayerPixels(PF_ProgPtr ref, A_long checkoutId)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || ctx->frame == nullptr || !ctx->frame->checkoutIds.contains(checkoutId)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (ctx->frame->report != nullptr) {
        ctx->frame->report->inputPixelsCheckedIn = true;
    }
    return PF_Err_NONE;
}

PF_Err checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** output)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || ctx->frame == nullptr || output == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *output = ctx->frame->options->omitOutputWorld ? nullptr : ctx->frame->destination->pfWorld();
    return PF_Err_NONE;
}

}  // namespace

PF_PreRenderCallbacks g_preRenderCallbacks{&checkoutLayer};
PF_SmartRenderCallbacks g_smartRenderCallbacks{&checkoutLayerPixels, &checkinLayerPixels, &checkoutOutput};

namespace {

// ---- Suites ----

PF_Err getPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format)
{
    if (format == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const World* owner = World::fromPF(world);
    if (owner == nullptr) {
        *format = PF_PixelFormat_INVALID;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *format = static_cast<PF_PixelFormat>(owner->format());
    return PF_Err_NONE;
}

PF_Err clearSupportedPixelFormats(PF_ProgPtr ref)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || ctx->formats == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    ctx->formats->clear();
    return PF_Err_NONE;
}

PF_Err addSupportedPixelFormat(PF_ProgPtr ref, PF_PixelFormat format)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || ctx->formats == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    ctx->formats->push_back(format);
    return PF_Err_NONE;
}

PF_Err getDeviceInfo(PF_ProgPtr ref, A_u_long, PF_GPUDeviceInfo* info)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || info == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *info = PF_GPUDeviceInfo{};
    info->device_framework = ctx->host->options.gpuFramework;
    info->compatible = ctx->host->options.gpuFramework != PF_GPU_Framework_NONE;
    info->device = ctx->host->options.gpuDevice;
    info->command_queue = ctx->host->options.gpuCommandQueue;
    return PF_Err_NONE;
}

// A GPU world's data is a device buffer over the world's own pixel memory (shared storage);
// worlds the frame did not hand out as GPU worlds answer with their plain memory.
PF_Err getGPUWorldData(PF_ProgPtr ref, PF_EffectWorld* world, void** data)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || world == nullptr || data == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *data = world->data;
    if (const FrameState* frame = ctx->frame; frame != nullptr) {
        if (frame->sourceMemory && world->data == frame->source->pfWorld()->data) {
            *data = frame->sourceMemory.get();
        } else if (frame->destinationMemory && world->data == frame->destination->pfWorld()->data) {
            *data = frame->destinationMemory.get();
        }
    }
    return PF_Err_NONE;
}

HandleStore* currentHandles()
{
    return t_call != nullptr ? &t_call->host->handles : nullptr;
}

PF_Handle newHandle(A_HandleSize size)
{
    HandleStore* store = currentHandles();
    return store != nullptr ? store->create(size) : nullptr;
}

void* lockHandle(PF_Handle handle)
{
    HandleStore* store = currentHandles();
    return store != nullptr ? store->lock(handle) : nullptr;
}

void unlockHandle(PF_Handle handle)
{
    if (HandleStore* store = currentHandles()) {
        store->unlock(handle);
    }
}

void disposeHandle(PF_Handle handle)
{
    if (HandleStore* store = currentHandles()) {
        store->dispose(handle);
    }
}

A_HandleSize getHandleSize(PF_Handle handle)
{
    HandleStore* store = currentHandles();
    return store != nullptr ? store->size(handle) : 0;
}

PF_Err updateParamUI(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || def == nullptr || ctx->uiTarget == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (!ctx->uiTarget->contains(index) || index == 0) {
        return PF_Err_INVALID_INDEX;
    }
    if (def->param_type != ctx->uiTarget->def(index).param_type) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    ctx->uiTarget->setUiFlags(index, def->ui_flags);
    ctx->stats.uiUpdates.push_back({index, def->ui_flags});
    return PF_Err_NONE;
}

const PF_WorldSuite2 g_worldSuite{&getPixelFormat};
const PF_PixelFormatSuite1 g_pixelFormatSuite{&clearSupportedPixelFormats, &addSupportedPixelFormat, &getPixelFormat};
const PF_Iterate8Suite1 g_iterate8Suite{&iterate8};
const PF_Iterate16Suite1 g_iterate16Suite{&iterate16};
const PF_IterateFloatSuite1 g_iterateFloatSuite{&iterateFloat};
const PF_GPUDeviceSuite1 g_gpuDeviceSuite{&getDeviceInfo, &getGPUWorldData};
const PF_HandleSuite2 g_handleSuite{&newHandle, &lockHandle, &unlockHandle, &disposeHandle, &getHandleSize};
const PF_ParamUtilsSuite2 g_paramUtilsSuite{&updateParamUI};

const OfferedSuite g_offered[] = {
    {kPFWorldSuite, kPFWorldSuiteVersion2, &g_worldSuite},
    {kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1, &g_pixelFormatSuite},
    {kPFIterate8Suite, kPFIterate8SuiteVersion1, &g_iterate8Suite},
    {kPFIterate16Suite, kPFIterate16SuiteVersion1, &g_iterate16Suite},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &g_iterateFloatSuite},
    {kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &g_gpuDeviceSuite},
    {kPFHandleSuite, kPFHandleSuiteVersion2, &g_handleSuite},
    {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, &g_paramUtilsSuite},
};

// Suites are acquired inside a command, on the thread that runs it.
PF_Err acquireSuite(const char* name, A_long version, const void** suite)
{
    if (suite == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *suite = t_call != nullptr ? t_call->host->suites.acquire(name, version) : nullptr;
    return *suite != nullptr ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err releaseSuite(const char* name, A_long version)
{
    return t_call != nullptr && t_call->host->suites.release(name, version) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

const PF_BasicSuite g_basicSuite{&acquireSuite, &releaseSuite};

}  // namespace

std::span<const OfferedSuite> offeredSuites()
{
    return g_offered;
}

CallContext::CallContext(Host::Impl& h, PF_Handle sequenceData, const ParamSet* values)
    : host(&h), readParams(values)
{
    in.inter = PF_InteractCallbacks{&checkoutParam, &checkinParam, &addParam};
    in.utils = &g_utils;
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in.appl_id = h.options.app == HostApp::Premiere ? PF_ApplId_PREMIERE : PF_ApplId_AFTER_EFFECTS;
    in.num_params = values != nullptr ? values->size() : h.params.size();
    in.current_time = h.options.currentTime;
    in.time_step = h.options.timeStep;
    in.time_scale = h.options.timeScale;
    in.sequence_data = sequenceData;
    in.pica_basicP = &g_basicSuite;
}

PF_Err CallContext::invoke(PF_Cmd cmd, PF_ParamDef** params, PF_LayerDef* output, void* extra)
{
    if (host->main == nullptr) {
        throw std::logic_error("no effect bundle loaded");
    }
    CallContext* const previous = t_call;
    t_call = this;
    const PF_Err err = host->main(cmd, &in, &out, params, output, extra);
    t_call = previous;
    return err;
}

}  // namespace hosts
