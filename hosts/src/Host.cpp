/*
 * Plays the part of a video host for one effect bundle: it loads the library, sends commands to
 * its PluginMain and answers the callbacks and suites the effect uses meanwhile. A command method
 * fills a CallContext on its stack, invoke() completes it and makes it current for the thread, and
 * the callbacks find it again through effect_ref or the thread-local pointer. Results are copied
 * from the context into the Host afterwards, or into the caller's report for a render. A bundle
 * must be loaded before the first command, and parameter setup must succeed before the effect's
 * parameters can be set or found.
 */
#include "hosts/Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <thread>

#include "HostMemory.h"
#include "SuiteRegistry.h"
#include "ae/AE_Suites.h"
#include "gpu/Compute.h"

namespace hosts {

namespace {

constexpr std::uint32_t kCallMark = 0x43414C4C;  // marks live call contexts

// Shared by the pre-render and render commands of one frame.
struct FrameState {
    // The frame borrows these four pointers from the caller of renderFrame; they need to stay
    // valid until that call returns.
    const World* source = nullptr;
    World* destination = nullptr;
    const RenderOptions* options = nullptr;
    RenderReport* report = nullptr;
    std::set<A_long> checkoutIds;  // layer checkouts made at pre-render
    // GPU renders: the device's view of the frame's worlds, alive for the whole frame.
    std::shared_ptr<gpu::Buffer> sourceMemory;
    std::shared_ptr<gpu::Buffer> destinationMemory;
};

}  // namespace

// Declared ahead because the constructor of Impl needs the suite table, which can only be defined
// after the callbacks it points to.
std::span<const OfferedSuite> offeredSuites();

// State that outlives a single command. It is a named type outside the unnamed namespace since
// Host declares it, and the callbacks reach it through their call context.
struct Host::Impl {
    Impl() : suites(offeredSuites()) {}

    HostOptions options;
    void* library = nullptr;
    PF_EffectMain main = nullptr;
    std::filesystem::path bundlePath;

    mutable std::shared_mutex paramsMutex;  // guards params against render snapshots
    ParamSet params;
    // Errors to answer instead of accepting a declaration, keyed by the index the new parameter
    // would get.
    std::map<int, PF_Err> refusals;

    // Kept apart from lastOut because later commands overwrite that one, while GPU device setup
    // still needs the flags of global setup.
    PF_OutData globalOut{};
    // Renders leave this and lastStats alone and write to their own report, so frames rendered in
    // parallel do not compete for them.
    PF_OutData lastOut{};
    CommandStats lastStats;
    std::vector<PF_PixelFormat> pixelFormats;

    std::atomic<PF_Handle> sequence{nullptr};  // written by the main thread, read by renders
    HandleStore handles;

    SuiteRegistry suites;
};

namespace {

// The host's bookkeeping for one PluginMain call; in_data.effect_ref points at it.
struct CallContext {
    // Each optional pointer below enables a group of callbacks. A command sets just those that
    // apply to it, and a callback whose pointer is null answers with an error.
    std::uint32_t mark = kCallMark;
    Host::Impl* host = nullptr;
    PF_InData in{};
    PF_OutData out{};
    const ParamSet* readParams = nullptr;  // what checkout_param answers
    ParamSet* declared = nullptr;          // parameter setup: where add_param appends
    ParamSet* uiTarget = nullptr;          // where PF_UpdateParamUI writes
    std::vector<PF_PixelFormat>* formats = nullptr;  // pixel format negotiation
    FrameState* frame = nullptr;
    CommandStats stats;

    ~CallContext() { mark = 0; }
};

// The context of the command running on this thread. Handle and suite functions receive no
// effect_ref, so this is their way to the host; on a thread the effect started itself it is null
// and they fail or do nothing.
thread_local CallContext* t_call = nullptr;

// Turns the opaque reference back into the context, or gives null when it is null or does not
// carry the mark. Callbacks that take a reference go through here before they touch any state.
CallContext* contextOf(PF_ProgPtr ref)
{
    auto* ctx = reinterpret_cast<CallContext*>(ref);
    return ctx != nullptr && ctx->mark == kCallMark ? ctx : nullptr;
}

// ---- Interact and utility callbacks ----

PF_Err checkoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef* param)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Cleared before the index is examined, so a refused checkout hands back zeros rather than old
    // contents. The attempt is counted as well, even if it fails below.
    std::memset(param, 0, sizeof *param);
    ++ctx->stats.paramCheckouts;
    if (ctx->readParams == nullptr || !ctx->readParams->contains(index)) {
        return PF_Err_INVALID_INDEX;
    }
    *param = ctx->readParams->def(index);
    param->uu.change_flags = PF_ChangeFlag_NONE;
    // Parameter 0 is the input layer. Its stored definition has no pixels, so during a frame the
    // source world is filled in here.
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
    // Nothing has to be released, since a checkout hands out a copy; the count lets a caller
    // compare checkins with checkouts.
    ++ctx->stats.paramCheckins;
    return PF_Err_NONE;
}

PF_Err addParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || def == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Counted before any refusal, so the statistics show attempts and not accepted parameters.
    ++ctx->stats.paramDeclarations;
    if (ctx->declared == nullptr) {
        return PF_Err_INVALID_CALLBACK;  // only during parameter setup
    }
    // Parameters can only be appended. With the input layer and two parameters present, next is 3,
    // and the effect may pass either 3 or -1.
    const int next = ctx->declared->size();
    if (index != -1 && index != next) {
        return PF_Err_INVALID_INDEX;
    }
    // A refused declaration appends nothing, so the next attempt gets the same index and meets the
    // same refusal.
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
    // The size includes the terminator, so at most PF_MAX_EFFECT_MSG_LEN characters are stored. As
    // usual for vsnprintf, the result is the length of the full text, which may exceed what was
    // stored.
    const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
    va_end(args);
    return n;
}

// Destinations are parameter-name-sized; the copy is cut there and always terminated.
A_char* hostStrcpy(A_char* dest, const A_char* src)
{
    if (dest == nullptr) {
        return dest;
    }
    // A null source counts as an empty string. The destination needs room for
    // PF_MAX_EFFECT_PARAM_NAME_LEN characters and the terminator.
    const std::size_t n = src != nullptr ? strnlen(src, PF_MAX_EFFECT_PARAM_NAME_LEN) : 0;
    if (n > 0) {
        std::memcpy(dest, src, n);
    }
    dest[n] = '\0';
    return dest;
}

PF_UtilCallbacks g_utils{{&hostSprintf, &hostStrcpy}};

// ---- Pre-render and smart-render callbacks ----

PF_Rect intersect(const PF_Rect& a, const PF_Rect& b)
{
    // The larger of the near edges and the smaller of the far edges bound the overlap: columns 0
    // to 200 against 0 to 100 leave 0 to 100.
    PF_Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet would give negative extents, for example left 50 and right 20,
    // so every empty result becomes the same zero rectangle.
    if (r.left >= r.right || r.top >= r.bottom) {
        r = PF_Rect{0, 0, 0, 0};
    }
    return r;
}

PF_Err checkoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long checkoutId, const PF_RenderRequest* request,
                     A_long, A_long, A_u_long, PF_CheckoutResult* result)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || ctx->frame == nullptr || request == nullptr || result == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The input layer is the only layer parameter this host serves.
    if (index != 0) {
        return PF_Err_INVALID_INDEX;
    }
    FrameState& frame = *ctx->frame;
    // The id is remembered in the frame and not in the call context, because the pixels are
    // fetched in the later render command, which has a context of its own.
    frame.checkoutIds.insert(checkoutId);
    if (frame.report != nullptr) {
        frame.report->layerCheckedOut = true;
        frame.report->layerRequest = *request;
    }
    // A caller can dictate the answer through the options, for instance to see how an effect deals
    // with an unusual result rectangle.
    if (frame.options->layerResult) {
        *result = *frame.options->layerResult;
        return PF_Err_NONE;
    }
    // The answer is the requested area cut to the source, along with the full extent: a request of
    // 200x100 on a 100x50 source yields 100x50 for both.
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
    // The output pointer is already null at this point, so no refusal below leaves the effect with
    // an old world.
    if (!frame.checkoutIds.contains(checkoutId)) {
        return PF_Err_BAD_CALLBACK_PARAM;  // never checked out at pre-render
    }
    if (frame.options->inputCheckoutError != PF_Err_NONE) {
        return frame.options->inputCheckoutError;
    }
    if (frame.report != nullptr) {
        frame.report->inputPixelsCheckedOut = true;
    }
    // With omitInputWorld the call succeeds yet delivers a null world, a case the effect has to
    // handle separately from an error.
    if (!frame.options->omitInputWorld) {
        *pixels = frame.source->pfWorld();
    }
    return PF_Err_NONE;
}

PF_Err checkinLayerPixels(PF_ProgPtr ref, A_long checkoutId)
{
    CallContext* ctx = contextOf(ref);
    // The id stays in the set after a checkin, so pixels can be checked out and in repeatedly
    // within a frame.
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

PF_PreRenderCallbacks g_preRenderCallbacks{&checkoutLayer};
PF_SmartRenderCallbacks g_smartRenderCallbacks{&checkoutLayerPixels, &checkinLayerPixels, &checkoutOutput};

// ---- Suites ----

PF_Err getPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format)
{
    if (format == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Finds the host's world behind the effect's structure, since the format is read from the
    // owner. A structure without an owner gets the invalid format and an error.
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
    // Only global setup provides a format list, so changes to it during other commands are
    // refused.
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
    // Formats are kept in the order they were added, and duplicates are not removed.
    ctx->formats->push_back(format);
    return PF_Err_NONE;
}

// Calls `fn` for every pixel of `area` (clipped to the destination), its rows shared out among
// the iterator threads. Source pixels outside the source world read as zero.
template <class PixelT, class Fn>
PF_Err iterate(PF_InData* inData, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area, void* refcon, Fn fn,
               PF_EffectWorld* dst)
{
    CallContext* ctx = inData != nullptr ? contextOf(inData->effect_ref) : nullptr;
    if (ctx == nullptr || fn == nullptr || dst == nullptr || (dst->data == nullptr && dst->width > 0 && dst->height > 0)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    for (const PF_EffectWorld* world : {static_cast<const PF_EffectWorld*>(src), static_cast<const PF_EffectWorld*>(dst)}) {
        const World* owner = World::fromPF(world);
        // The pixel size must match the type the rows are cast to below, or the x index would step
        // by the wrong distance. Worlds without a known owner skip this test, as their format
        // cannot be determined.
        if (owner != nullptr && bytesPerPixel(owner->format()) != sizeof(PixelT)) {
            return PF_Err_BAD_CALLBACK_PARAM;  // world of another depth than the suite
        }
    }
    // Clipping to the destination keeps every row and column index used for output inside it.
    // Without an area the whole destination is processed.
    const PF_Rect bounds{0, 0, dst->width, dst->height};
    const PF_Rect rect = area != nullptr ? intersect(*area, bounds) : bounds;
    const A_long rows = rect.bottom - rect.top;
    if (rows <= 0 || rect.right <= rect.left) {
        return PF_Err_NONE;
    }

    // The only state the threads share, on a cache line of its own. Everything else a thread
    // reads per pixel is its own copy: a value next to another thread's per-pixel stack writes
    // would move between the cores on every pixel (2 threads ran slower than 1).
    struct alignas(64) Shared {
        std::atomic<A_long> nextRow;
        std::atomic<PF_Err> firstError{PF_Err_NONE};
    } shared{rect.top};
    static_assert(sizeof(Shared) == 64);

    // Rows go out in small chunks from the shared counter rather than one fixed band per thread:
    // the cost of a row depends on its content, and fixed bands left one thread idle.
    constexpr A_long kChunkRows = 4;
    auto work = [&shared, rect, fn, refcon, src = src != nullptr ? *src : PF_EffectWorld{}, dstData = dst->data,
                 dstRowbytes = dst->rowbytes] {
        for (;;) {
            // Each fetch_add claims four rows that no other thread gets. Relaxed order is enough
            // for that, because the finished pixels are handed over by the join at the end. For
            // rows 0 to 9 the claims start at 0, 4 and 8, and the last one is cut to two rows.
            const A_long y0 = shared.nextRow.fetch_add(kChunkRows, std::memory_order_relaxed);
            if (y0 >= rect.bottom) {
                return;
            }
            for (A_long y = y0; y < std::min(y0 + kChunkRows, rect.bottom); ++y) {
                // Looked at once per row, so after a failure the other threads finish at most the
                // row they are in.
                if (shared.firstError.load(std::memory_order_relaxed) != PF_Err_NONE) {
                    return;
                }
                auto* out = reinterpret_cast<PixelT*>(static_cast<std::byte*>(dstData) +
                                                      static_cast<std::ptrdiff_t>(y) * dstRowbytes);
                PixelT* in = nullptr;
                A_long srcWidth = 0;
                // Rows below the source leave srcWidth at 0, which sends the whole row to the zero
                // pixel; a missing source does the same through its null data.
                if (src.data != nullptr && y < src.height) {
                    in = reinterpret_cast<PixelT*>(static_cast<std::byte*>(src.data) +
                                                   static_cast<std::ptrdiff_t>(y) * src.rowbytes);
                    srcWidth = src.width;
                }
                for (A_long x = rect.left; x < rect.right; ++x) {
                    // Created anew for each pixel, because the callback gets a writable pointer
                    // and could otherwise pass its changes on to the next pixel.
                    PixelT outside{};
                    const PF_Err err = fn(refcon, x, y, x < srcWidth ? &in[x] : &outside, &out[x]);
                    if (err != PF_Err_NONE) {
                        PF_Err none = PF_Err_NONE;
                        // The exchange succeeds only while no error is stored, so when several
                        // threads fail, the first stored error is the one returned.
                        shared.firstError.compare_exchange_strong(none, err);
                        return;
                    }
                }
            }
        }
    };
    // More threads than chunks would find nothing to do: 10 rows make (10 + 3) / 4 = 3 chunks, so
    // at most 3 threads run. A setting of zero or less still gives one.
    const A_long threads = std::clamp<A_long>(ctx->host->options.iteratorThreads, 1, (rows + kChunkRows - 1) / kChunkRows);
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<std::size_t>(threads - 1));
    // Counting starts at 1 because the calling thread does its share too, through the direct call
    // below.
    for (A_long t = 1; t < threads; ++t) {
        workers.emplace_back(work);  // each thread runs its own copy of `work`
    }
    work();
    // The workers refer to the shared counter on this stack frame and may still report an error,
    // so they must have ended before the result is read.
    workers.clear();  // joins
    return shared.firstError.load();
}

PF_Err iterate8(PF_InData* inData, A_long base, A_long final, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                PF_IteratePixel8Func fn, PF_EffectWorld* dst)
{
    // The pixel type chosen here decides both the depth check and the row casts. The base and
    // final arguments are accepted but have no effect.
    return iterate<PF_Pixel>(inData, base, final, src, area, refcon, fn, dst);
}

PF_Err iterate16(PF_InData* inData, A_long base, A_long final, PF_EffectWorld* src, const PF_Rect* area,
                 void* refcon, PF_IteratePixel16Func fn, PF_EffectWorld* dst)
{
    return iterate<PF_Pixel16>(inData, base, final, src, area, refcon, fn, dst);
}

PF_Err iterateFloat(PF_InData* inData, A_long base, A_long final, PF_EffectWorld* src, const PF_Rect* area,
                    void* refcon, PF_IteratePixelFloatFunc fn, PF_EffectWorld* dst)
{
    return iterate<PF_PixelFloat>(inData, base, final, src, area, refcon, fn, dst);
}

PF_Err getDeviceInfo(PF_ProgPtr ref, A_u_long, PF_GPUDeviceInfo* info)
{
    CallContext* ctx = contextOf(ref);
    if (ctx == nullptr || info == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *info = PF_GPUDeviceInfo{};
    // The device index of the call is ignored: the host options describe a single device, and the
    // same answer is given for any index.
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
    // Worlds are matched by their pixel address rather than by the address of the structure, so a
    // copy of the structure made by the effect is recognised too.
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
    // Gives null outside a command. Then newHandle and lockHandle return null, getHandleSize
    // returns 0, and unlocking or disposing does nothing.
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
    // Index 0 is the input layer, which has no control to update.
    if (!ctx->uiTarget->contains(index) || index == 0) {
        return PF_Err_INVALID_INDEX;
    }
    // The definition must have the type of the stored parameter, which catches an effect that
    // passes the wrong index.
    if (def->param_type != ctx->uiTarget->def(index).param_type) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Just the UI flags are taken over; a changed value or name in the definition is ignored. They
    // go to the command's working copy and reach the host's parameters when the command method
    // stores it.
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

// An effect looks a suite up by name and version and then uses the untyped pointer as the matching
// struct, so the three entries of a row must belong together.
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
    // The pointer is null whenever an error is returned, be it an unavailable suite or a call
    // outside a command.
    return *suite != nullptr ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err releaseSuite(const char* name, A_long version)
{
    return t_call != nullptr && t_call->host->suites.release(name, version) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

const PF_BasicSuite g_basicSuite{&acquireSuite, &releaseSuite};

// The parameter array of a command: copies of the host's definitions with cleared change flags.
struct ParamArray {
    // Holds the definitions the effect may write to. The pointers below lead into this vector, so
    // it must not grow after construction, and a copy of the object would still point into the
    // original.
    std::vector<PF_ParamDef> defs;
    std::vector<PF_ParamDef*> pointers;

    ParamArray(const ParamSet& params, const World* input)
    {
        defs.reserve(static_cast<std::size_t>(params.size()));
        for (int i = 0; i < params.size(); ++i) {
            defs.push_back(params.def(i));
            defs.back().uu.change_flags = PF_ChangeFlag_NONE;
        }
        if (!defs.empty() && input != nullptr) {
            defs[0].u.ld = *input->pfWorld();
        }
        // Collected in a second pass once all definitions are in place, so that no later insertion
        // can move them.
        for (PF_ParamDef& def : defs) {
            pointers.push_back(&def);
        }
    }
    PF_ParamDef** data() { return pointers.empty() ? nullptr : pointers.data(); }
};

A_short bitDepth(PixelFormat format)
{
    // Effects expect the depth in bits per channel: 2 bytes per channel give 16.
    return static_cast<A_short>(bytesPerChannel(format) * 8);
}

}  // namespace

std::span<const OfferedSuite> offeredSuites()
{
    return g_offered;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Runs one PluginMain call with `ctx` as the current context of this thread.
PF_Err invoke(Host::Impl& host, CallContext& ctx, PF_Cmd cmd, PF_ParamDef** params, PF_LayerDef* output, void* extra)
{
    if (host.main == nullptr) {
        throw std::logic_error("no effect bundle loaded");
    }
    // The caller has already set what varies by command, such as the sequence data and the
    // optional pointers; the rest of the input is filled in here.
    ctx.host = &host;
    ctx.in.inter = PF_InteractCallbacks{&checkoutParam, &checkinParam, &addParam};
    ctx.in.utils = &g_utils;
    // The reference is the address of ctx itself, so the context must stay where it is for the
    // duration of the call.
    ctx.in.effect_ref = reinterpret_cast<PF_ProgPtr>(&ctx);
    ctx.in.appl_id = host.options.app == HostApp::Premiere ? PF_ApplId_PREMIERE : PF_ApplId_AFTER_EFFECTS;
    // The count has to agree with the set that checkoutParam reads, which for a render may be the
    // caller's values rather than the host's own.
    ctx.in.num_params = ctx.readParams != nullptr ? ctx.readParams->size() : host.params.size();
    ctx.in.current_time = host.options.currentTime;
    ctx.in.time_step = host.options.timeStep;
    ctx.in.time_scale = host.options.timeScale;
    ctx.in.pica_basicP = &g_basicSuite;

    // Restoring the earlier context instead of null lets a command run while another is in
    // progress on the same thread.
    CallContext* const previous = t_call;
    t_call = &ctx;
    const PF_Err err = host.main(cmd, &ctx.in, &ctx.out, params, output, extra);
    t_call = previous;
    return err;
}

}  // namespace

Host::Host(HostOptions options) : m(std::make_unique<Impl>())
{
    m->options = options;
}

Host::~Host()
{
    // The effect must release its sequence data while its code is still loaded, so this comes
    // before dlclose. Global setdown is not sent here and remains up to the caller.
    if (m->main != nullptr && m->sequence != nullptr) {
        sequenceSetdown();
    }
    // Host memory the effect did not free goes with the handle store.
    if (m->library != nullptr) {
        dlclose(m->library);
    }
}

void Host::loadBundle(const std::filesystem::path& bundle)
{
    if (m->library != nullptr) {
        throw std::logic_error("a bundle is already loaded");
    }
    // Like a video host, the process keeps a bundle once loaded: its process-wide tables (the
    // scanned library, the LUT and picture caches) live until the process ends, also after
    // the Host that loaded it is gone.
    void* library = dlopen(bundle.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load effect bundle " + bundle.string() + ": " + (why ? why : "unknown error"));
    }
    auto main = reinterpret_cast<PF_EffectMain>(dlsym(library, "PluginMain"));
    if (main == nullptr) {
        dlclose(library);
        throw std::runtime_error("effect bundle " + bundle.string() + " has no PluginMain");
    }
    // Stored only after the entry point was found, so a failed load leaves the host empty and
    // another bundle can be tried.
    m->library = library;
    m->main = main;
    m->bundlePath = bundle;
}

bool Host::loaded() const
{
    return m->main != nullptr;
}

void* Host::bundleSymbol(const char* name) const
{
    // Gives null both before a bundle is loaded and for a name it does not export.
    return m->library != nullptr ? dlsym(m->library, name) : nullptr;
}

HostOptions& Host::options()
{
    return m->options;
}

const HostOptions& Host::options() const
{
    return m->options;
}

// Sends a command that needs no parameters or output world. Its out data and statistics replace
// those of the previous command, also when the effect reports an error.
PF_Err Host::call(PF_Cmd cmd, void* extra)
{
    CallContext ctx;
    ctx.in.sequence_data = m->sequence;
    const PF_Err err = invoke(*m, ctx, cmd, nullptr, nullptr, extra);
    m->lastOut = ctx.out;
    m->lastStats = std::move(ctx.stats);
    return err;
}

PF_Err Host::about(std::string* text)
{
    const PF_Err err = call(PF_Cmd_ABOUT);
    // The message is read with a bound, so a text that fills the whole field without a terminator
    // does not run past it.
    if (text != nullptr) {
        *text = std::string(m->lastOut.return_msg, strnlen(m->lastOut.return_msg, sizeof m->lastOut.return_msg));
    }
    return err;
}

PF_Err Host::globalSetup()
{
    CallContext ctx;
    // The effect edits a copy that starts with the current formats, so those stay in the list
    // unless it clears them first.
    std::vector<PF_PixelFormat> formats = m->pixelFormats;
    ctx.formats = &formats;
    const PF_Err err = invoke(*m, ctx, PF_Cmd_GLOBAL_SETUP, nullptr, nullptr, nullptr);
    m->pixelFormats = std::move(formats);
    m->globalOut = ctx.out;
    m->lastOut = ctx.out;
    m->lastStats = std::move(ctx.stats);
    return err;
}

PF_Err Host::globalSetdown()
{
    return call(PF_Cmd_GLOBAL_SETDOWN);
}

PF_Err Host::paramsSetup()
{
    // Declarations are gathered in a separate set that begins with the input layer, so the first
    // parameter of the effect gets index 1.
    ParamSet declared;
    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    hostStrcpy(layer.name, "Input");
    declared.append(layer);

    CallContext ctx;
    ctx.declared = &declared;
    ctx.in.sequence_data = m->sequence;
    const PF_Err err = invoke(*m, ctx, PF_Cmd_PARAMS_SETUP, nullptr, nullptr, nullptr);
    m->lastOut = ctx.out;
    m->lastStats = std::move(ctx.stats);
    // A failed setup drops the partial list and keeps the parameters from before. The lock is held
    // just for the exchange and not while the effect runs.
    if (err == PF_Err_NONE) {
        std::unique_lock lock(m->paramsMutex);
        m->params = std::move(declared);
    }
    return err;
}

PF_Err Host::sequenceSetup()
{
    // Running setup again would overwrite the handle and lose track of the live data, so a setdown
    // has to come first.
    if (m->sequence != nullptr) {
        throw std::logic_error("the instance already has sequence data");
    }
    CallContext ctx;
    const PF_Err err = invoke(*m, ctx, PF_Cmd_SEQUENCE_SETUP, nullptr, nullptr, nullptr);
    m->lastOut = ctx.out;
    m->lastStats = std::move(ctx.stats);
    // Taken over even after an error, so that data the effect did hand out is still passed to its
    // setdown.
    m->sequence = ctx.out.sequence_data;
    return err;
}

PF_Err Host::sequenceResetup()
{
    CallContext ctx;
    ctx.in.sequence_data = m->sequence;
    const PF_Err err = invoke(*m, ctx, PF_Cmd_SEQUENCE_RESETUP, nullptr, nullptr, nullptr);
    m->lastOut = ctx.out;
    m->lastStats = std::move(ctx.stats);
    // The effect may return nothing or the same handle, and then the current one stays. A
    // different handle replaces it, and the old one is disposed here.
    if (ctx.out.sequence_data != nullptr && ctx.out.sequence_data != m->sequence) {
        // The flat data handed in belongs to the host.
        if (m->sequence != nullptr) {
            m->handles.dispose(m->sequence);
        }
        m->sequence = ctx.out.sequence_data;
    }
    return err;
}

PF_Err Host::sequenceResetup(std::span<const std::uint8_t> flat)
{
    if (m->sequence != nullptr) {
        throw std::logic_error("the instance already has sequence data");
    }
    // Copies the saved bytes into a handle of this host, as an effect would receive them when a
    // project is opened, and then takes the usual path.
    m->sequence = m->handles.createWith(std::vector<std::uint8_t>(flat.begin(), flat.end()));
    return sequenceResetup();
}

PF_Err Host::sequenceFlatten()
{
    CallContext ctx;
    ctx.in.sequence_data = m->sequence;
    const PF_Err err = invoke(*m, ctx, PF_Cmd_SEQUENCE_FLATTEN, nullptr, nullptr, nullptr);
    m->lastOut = ctx.out;
    m->lastStats = std::move(ctx.stats);
    // Unlike in sequenceResetup, the previous handle is not disposed here, as that would free it
    // twice. Without a new handle the old one is kept.
    if (ctx.out.sequence_data != nullptr) {
        m->sequence = ctx.out.sequence_data;  // the effect disposed the live data
    }
    return err;
}

PF_Err Host::getFlattenedSequenceData(std::vector<std::uint8_t>* flat)
{
    CallContext ctx;
    ctx.in.sequence_data = m->sequence;
    const PF_Err err = invoke(*m, ctx, PF_Cmd_GET_FLATTENED_SEQUENCE_DATA, nullptr, nullptr, nullptr);
    m->lastOut = ctx.out;
    m->lastStats = std::move(ctx.stats);
    // Emptied first, so the caller does not mistake old bytes for a result if the effect returns
    // no new handle.
    if (flat != nullptr) {
        flat->clear();
    }
    // This command leaves the live data in use. The returned handle is an extra copy that belongs
    // to the host, which reads its bytes and then frees it; the comparison keeps the live handle
    // from being disposed.
    if (ctx.out.sequence_data != nullptr && ctx.out.sequence_data != m->sequence) {
        if (flat != nullptr) {
            *flat = m->handles.bytes(ctx.out.sequence_data);
        }
        m->handles.dispose(ctx.out.sequence_data);
    }
    return err;
}

PF_Err Host::sequenceSetdown()
{
    CallContext ctx;
    ctx.in.sequence_data = m->sequence;
    const PF_Err err = invoke(*m, ctx, PF_Cmd_SEQUENCE_SETDOWN, nullptr, nullptr, nullptr);
    m->lastOut = ctx.out;
    m->lastStats = std::move(ctx.stats);
    // Forgotten whatever the result, so the destructor does not send a second setdown and a new
    // setup is possible.
    m->sequence = nullptr;
    return err;
}

PF_Err Host::updateParamsUI()
{
    ParamArray array(m->params, nullptr);
    CallContext ctx;
    ctx.in.sequence_data = m->sequence;
    ctx.readParams = &m->params;
    // UI changes go to this copy while checkouts still read the unchanged parameters, so the
    // effect sees one consistent state during the command.
    ParamSet target = m->params;
    ctx.uiTarget = &target;
    const PF_Err err = invoke(*m, ctx, PF_Cmd_UPDATE_PARAMS_UI, array.data(), nullptr, nullptr);
    m->lastOut = ctx.out;
    m->lastStats = std::move(ctx.stats);
    // Locked only for the exchange, so a render taking its snapshot waits briefly and gets either
    // the old set or the new one.
    std::unique_lock lock(m->paramsMutex);
    m->params = std::move(target);
    return err;
}

PF_Err Host::pressButton(int index)
{
    ParamArray array(m->params, nullptr);
    // Tells the effect which parameter was used; the index is passed on without checking it
    // against the parameter list.
    PF_UserChangedParamExtra extra{index};
    CallContext ctx;
    ctx.in.sequence_data = m->sequence;
    ctx.readParams = &m->params;
    ParamSet target = m->params;
    ctx.uiTarget = &target;
    const PF_Err err = invoke(*m, ctx, PF_Cmd_USER_CHANGED_PARAM, array.data(), nullptr, &extra);
    for (int i = 1; i < target.size(); ++i) {
        // ParamArray cleared these flags beforehand, so a set flag comes from the effect. A value
        // it wrote without the flag is dropped, and the loop starts at 1 to pass over the input
        // layer.
        if ((array.defs[static_cast<std::size_t>(i)].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) != 0) {
            // The value joins the UI flags that updateParamUI may already have stored in the same
            // copy, so both kinds of change become visible together.
            target.takeValue(i, array.defs[static_cast<std::size_t>(i)]);
            ctx.stats.writtenParams.push_back(i);
        }
    }
    m->lastOut = ctx.out;
    m->lastStats = std::move(ctx.stats);
    std::unique_lock lock(m->paramsMutex);
    m->params = std::move(target);
    return err;
}

PF_Err Host::gpuDeviceSetup(A_u_long framework, A_u_long deviceIndex)
{
    PF_GPUDeviceSetupInput input{framework, deviceIndex};
    PF_GPUDeviceSetupOutput output{};
    PF_GPUDeviceSetupExtra extra{&input, &output};
    CallContext ctx;
    // The host presets the flags of global setup; the effect may replace them.
    ctx.out.out_flags = m->globalOut.out_flags;
    ctx.out.out_flags2 = m->globalOut.out_flags2;
    const PF_Err err = invoke(*m, ctx, PF_Cmd_GPU_DEVICE_SETUP, nullptr, nullptr, &extra);
    m->lastOut = ctx.out;
    m->lastStats = std::move(ctx.stats);
    return err;
}

PF_Err Host::gpuDeviceSetdown(A_u_long framework, A_u_long deviceIndex)
{
    PF_GPUDeviceSetupInput input{framework, deviceIndex};
    PF_GPUDeviceSetupOutput output{};
    PF_GPUDeviceSetupExtra extra{&input, &output};
    return call(PF_Cmd_GPU_DEVICE_SETDOWN, &extra);
}

// Renders one frame through the chosen path. The smart paths send two commands that share the
// frame state, the other path a single one; the frame's results go to the report and not to the
// host.
PF_Err Host::renderFrame(const World& source, World& destination, const RenderOptions& options, RenderReport* report)
{
    std::optional<ParamSet> snapshot;
    // The copy keeps the values constant for the whole frame even if another thread sets a
    // parameter meanwhile. A caller who passes a set must leave it unchanged until the call
    // returns.
    if (options.params == nullptr) {
        snapshot = paramsSnapshot();
    }
    const ParamSet& values = options.params != nullptr ? *options.params : *snapshot;
    RenderReport localReport;
    // The report is optional for the caller, but the code below can write to it unconditionally
    // thanks to the local stand-by.
    RenderReport& rep = report != nullptr ? *report : localReport;
    rep = RenderReport{};

    FrameState frame;
    frame.source = &source;
    frame.destination = &destination;
    frame.options = &options;
    frame.report = &rep;

    if (options.path == RenderPath::NonSmart) {
        // On this path the effect gets its input as parameter 0 of the array and writes to the
        // output world passed along, without any layer checkouts.
        ParamArray array(values, &source);
        CallContext ctx;
        ctx.in.sequence_data = m->sequence;
        ctx.readParams = &values;
        ctx.frame = &frame;
        const PF_Err err = invoke(*m, ctx, PF_Cmd_RENDER, array.data(), destination.pfWorld(), nullptr);
        rep.out = ctx.out;
        rep.stats = std::move(ctx.stats);
        return err;
    }

    const bool gpu = options.path == RenderPath::SmartGPU;
    // On other frameworks or without a device the buffers stay empty, and getGPUWorldData answers
    // with the worlds' plain memory.
    if (gpu && m->options.gpuFramework == PF_GPU_Framework_METAL && m->options.gpuDevice != nullptr) {
        auto* device = static_cast<gpu::Device*>(m->options.gpuDevice);
        // The kernel only reads the source; the buffer type has no read-only form.
        const std::span<const std::byte> in = source.bytes();
        // The buffers wrap the worlds' memory without a copy, so what the effect renders lands in
        // the destination directly. The frame holds them until this function returns, past the end
        // of the render command.
        frame.sourceMemory = device->newBufferNoCopy(const_cast<std::byte*>(in.data()), in.size(),
                                                     gpu::ResourceStorageModeShared);
        frame.destinationMemory = device->newBufferNoCopy(destination.bytes().data(), destination.bytes().size(),
                                                          gpu::ResourceStorageModeShared);
    }
    // Asks for the whole destination. The same request goes to both commands, so what was prepared
    // matches what is rendered.
    const PF_RenderRequest request{PF_Rect{0, 0, destination.width(), destination.height()}, 0, 0xF, 0};
    {
        PF_PreRenderInput input{request, bitDepth(destination.format()), options.deviceIndex,
                                gpu ? m->options.gpuFramework : PF_GPU_Framework_NONE};
        PF_PreRenderOutput output{};
        PF_PreRenderExtra extra{&input, &output, &g_preRenderCallbacks};
        // This context ends with the block, and its statistics are not reported: rep.stats covers
        // the render command alone. What the second command needs travels in the frame and in the
        // output.
        CallContext ctx;
        ctx.in.sequence_data = m->sequence;
        ctx.readParams = &values;
        ctx.frame = &frame;
        rep.preRender = invoke(*m, ctx, PF_Cmd_SMART_PRE_RENDER, nullptr, nullptr, &extra);
        rep.preRenderOutput = output;
        // Without a successful pre-render no render command is sent, and the destination is left
        // as the effect's pre-render left it.
        if (rep.preRender != PF_Err_NONE) {
            rep.out = ctx.out;
            return rep.preRender;
        }
    }

    // Hands the effect its own data from the pre-render, which is how it carries decisions from
    // one command to the other.
    PF_SmartRenderInput input{request, bitDepth(destination.format()), rep.preRenderOutput.pre_render_data, nullptr,
                              gpu ? static_cast<A_u_long>(m->options.gpuFramework) : 0u, options.deviceIndex};
    PF_SmartRenderExtra extra{&input, &g_smartRenderCallbacks};
    CallContext ctx;
    ctx.in.sequence_data = m->sequence;
    ctx.readParams = &values;
    ctx.frame = &frame;
    // With omitExtra the effect gets a null extra pointer, which shows whether it checks for one.
    const PF_Err err = invoke(*m, ctx, gpu ? PF_Cmd_SMART_RENDER_GPU : PF_Cmd_SMART_RENDER, nullptr, nullptr,
                              options.omitExtra ? nullptr : &extra);
    rep.out = ctx.out;
    rep.stats = std::move(ctx.stats);
    return err;
}

// Refers to the last command that was not a render and changes with the next one, so copy it to
// keep it.
const PF_OutData& Host::lastOutData() const
{
    return m->lastOut;
}

const CommandStats& Host::lastStats() const
{
    return m->lastStats;
}

const PF_OutData& Host::globalOutData() const
{
    return m->globalOut;
}

std::vector<PF_PixelFormat> Host::supportedPixelFormats() const
{
    return m->pixelFormats;
}

// Returns a reference without taking the lock, so it suits the thread that changes the parameters;
// others should use paramsSnapshot.
const ParamSet& Host::params() const
{
    return m->params;
}

ParamSet Host::paramsSnapshot() const
{
    // A shared lock lets several renders copy at once and holds back only writers.
    std::shared_lock lock(m->paramsMutex);
    return m->params;
}

void Host::setParam(int index, double value)
{
    std::unique_lock lock(m->paramsMutex);
    m->params.setValue(index, value);
}

void Host::setParams(const ParamSet& values)
{
    // Only the number of parameters is compared, so a set of the same size from another effect
    // would pass.
    if (values.size() != m->params.size()) {
        throw std::invalid_argument("parameter values of another effect");
    }
    std::unique_lock lock(m->paramsMutex);
    m->params = values;
}

double Host::param(int index) const
{
    return m->params.value(index);
}

int Host::paramIndex(std::string_view name, std::optional<ParamKind> kind) const
{
    return m->params.find(name, kind);
}

void Host::refuseParamDeclaration(int index, PF_Err err)
{
    // Passing no error lifts an earlier refusal. The setting works from the next parameter setup
    // on, and index 0 has no effect because the host adds the input layer itself.
    if (err == PF_Err_NONE) {
        m->refusals.erase(index);
    } else {
        m->refusals[index] = err;
    }
}

void Host::withholdSuite(const std::string& name, bool withheld)
{
    m->suites.withhold(name, withheld);
}

int Host::outstandingSuites() const
{
    return m->suites.outstanding();
}

void Host::failHandleAllocations(int count)
{
    m->handles.failNext(count);
}

int Host::liveHandles() const
{
    return m->handles.live();
}

int Host::invalidHandleCalls() const
{
    return m->handles.invalidCalls();
}

PF_Handle Host::sequenceData() const
{
    // Null before setup and after setdown. The handle stays with the host, and flattening or
    // resetup may replace it.
    return m->sequence;
}

std::vector<std::uint8_t> Host::handleBytes(PF_Handle handle) const
{
    return m->handles.bytes(handle);
}

}  // namespace hosts
