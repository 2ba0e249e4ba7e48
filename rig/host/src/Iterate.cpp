#include "Iterate.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "HostImpl.h"

namespace hosts {

namespace {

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
        if (owner != nullptr && bytesPerPixel(owner->format()) != sizeof(PixelT)) {
            return PF_Err_BAD_CALLBACK_PARAM;  // world of another depth than the suite
        }
    }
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
            const A_long y0 = shared.nextRow.fetch_add(kChunkRows, std::memory_order_relaxed);
            if (y0 >= rect.bottom) {
                return;
            }
            for (A_long y = y0; y < std::min(y0 + kChunkRows, rect.bottom); ++y) {
                if (shared.firstError.load(std::memory_order_relaxed) != PF_Err_NONE) {
                    return;
                }
                auto* out = reinterpret_cast<PixelT*>(static_cast<std::byte*>(dstData) +
                                                      static_cast<std::ptrdiff_t>(y) * dstRowbytes);
                PixelT* in = nullptr;
                A_long srcWidth = 0;
                if (src.data != nullptr && y < src.height) {
                    in = reinterpret_cast<PixelT*>(static_cast<std::byte*>(src.data) +
                                                   static_cast<std::ptrdiff_t>(y) * src.rowbytes);
                    srcWidth = src.width;
                }
                for (A_long x = rect.left; x < rect.right; ++x) {
                    PixelT outside{};
                    const PF_Err err = fn(refcon, x, y, x < srcWidth ? &in[x] : &outside, &out[x]);
                    if (err != PF_Err_NONE) {
                        PF_Err none = PF_Err_NONE;
                        shared.firstError.compare_exchange_strong(none, err);
                        return;
                    }
                }
            }
        }
    };
    const A_long threads = std::clamp<A_long>(ctx->host->options.iteratorThreads, 1, (rows + kChunkRows - 1) / kChunkRows);
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<std::size_t>(threads - 1));
    for (A_long t = 1; t < threads; ++t) {
        workers.emplace_back(work);  // each thread runs its own copy of `work`
    }
    work();
    workers.clear();  // joins
    return shared.firstError.load();
}

}  // namespace

PF_Err iterate8(PF_InData* inData, A_long base, A_long final, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                PF_IteratePixel8Func fn, PF_EffectWorld* dst)
{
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

}  // namespace hosts
