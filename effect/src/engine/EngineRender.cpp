// The engine interface's prepared looks: the record read and precomputed once, then any window of
// a frame graded through the per-pixel chain (on the caller's thread or a team) or the compute
// kernel "gradeWindowKernel".

#include "EngineTypes.h"

#include "Util/ThreadTeam.h"
#include "pipeline/Pipeline.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using tw::engine::Failure;
using tw::engine::guarded;
using tw::engine::require;

namespace {

constexpr std::int64_t kPixelBytes = 16;

// The frame-sized pictures of one frame size, fetched from the library's cache (which keeps
// them for the library's life).
struct Pictures {
    // No frame has this size, so the first render that needs pictures fetches them.
    int width = -1;
    int height = -1;
    const std::uint8_t* testImage = nullptr;
    std::uint32_t testImageSize = 0;
    const std::uint8_t* zonesGuideImage = nullptr;
    std::uint32_t zonesGuideImageSize = 0;
};

}  // namespace

// After tw_look_prepare only the mutable members change, each under its own mutex, which lets
// several threads render one const look. The library is borrowed and must outlive the look.
struct tw_look {
    const tw_library* library = nullptr;
    // Kept after preparation because frameParams fetches pictures from it for each new frame size.
    PluginParams record;
    RenderParams frame{};  // without its pictures, which depend on the frame's size
    bool pictures = false;
    int threads = 1;
    // Null for the CPU path; tw_look_render chooses the path by this pointer.
    std::unique_ptr<tw::engine::ComputeLook> compute;

    // Teams of threads for the CPU path; a render takes a free one or makes one, so renders from
    // several threads do not wait for each other.
    mutable std::mutex teamsMutex;
    // Holds idle teams only: a team in use belongs to its render until it is put back.
    mutable std::vector<std::unique_ptr<kst::ThreadTeam>> teams;

    // The last frame size's pictures: most hosts render one size frame after frame.
    mutable std::mutex picturesMutex;
    mutable Pictures lastPictures;
};

namespace {

// The record's pictures at the frame's size.
RenderParams frameParams(const tw_look& look, int width, int height)
{
    // Works on a copy, so renders at different frame sizes do not disturb each other or the look.
    RenderParams params = look.frame;
    if (!look.pictures)
        return params;
    Pictures pictures;
    {
        const std::lock_guard lock(look.picturesMutex);
        // Size and pointers are copied together under the lock, so they always belong to the same
        // frame size. The fetch below runs without the lock: two threads may fetch the same size
        // at once, and the later one's result is kept, while each goes on with its own copy.
        pictures = look.lastPictures;
    }
    if (pictures.width != width || pictures.height != height) {
        // A scratch record for fetchPictures to fill; just the four picture fields are taken from
        // it.
        RenderParams fetched = look.frame;
        fetchPictures(look.library->luts, look.record, width, height, fetched);
        pictures = {width, height, fetched.testImage, fetched.testImageSize, fetched.zonesGuideImage,
                    fetched.zonesGuideImageSize};
        const std::lock_guard lock(look.picturesMutex);
        look.lastPictures = pictures;
    }
    params.testImage = pictures.testImage;
    params.testImageSize = pictures.testImageSize;
    params.zonesGuideImage = pictures.zonesGuideImage;
    params.zonesGuideImageSize = pictures.zonesGuideImageSize;
    return params;
}

void checkImage(const tw_image& image, const char* what)
{
    // Checked first, before any later field of the caller's struct is read.
    tw::engine::requireStructSize(image.struct_size, sizeof(tw_image), "tw_image");
    if (image.width < 0 || image.height < 0)
        throw Failure(TW_ERROR_ARGUMENT, std::string("the ") + what + " has a negative size");
    if (image.order != TW_ORDER_RGBA && image.order != TW_ORDER_BGRA)
        throw Failure(TW_ERROR_ARGUMENT, std::string("the ") + what + " has an unknown pixel order " +
                                             std::to_string(image.order));
    // An empty image may come without pixels, but its size and order are still checked above.
    if (image.width > 0 && image.height > 0) {
        if (image.pixels == nullptr)
            throw Failure(TW_ERROR_ARGUMENT, std::string("the ") + what + " has no pixels");
        const std::int64_t rowBytes = image.row_bytes < 0 ? -image.row_bytes : image.row_bytes;
        // Either direction of rows is accepted: 100 pixels need 1600 bytes, so 1600 and -1600 both
        // pass and 1500 fails. A single row never steps to another, so its pitch does not matter
        // here.
        if (image.height > 1 && rowBytes < std::int64_t{image.width} * kPixelBytes)
            throw Failure(TW_ERROR_ARGUMENT, std::string("the ") + what + "'s rows of " +
                                                 std::to_string(image.row_bytes) + " bytes overlap (" +
                                                 std::to_string(image.width) + " pixels of 16 bytes)");
    }
}

struct Place {
    int frameWidth, frameHeight, x, y;
};

Place placeOf(const tw_window* window, const tw_image& image)
{
    // Without a window the image is the whole frame.
    if (window == nullptr)
        return {image.width, image.height, 0, 0};
    tw::engine::requireStructSize(window->struct_size, sizeof(tw_window), "tw_window");
    const Place place{window->frame_width, window->frame_height, window->x, window->y};
    // The sums are made in 64 bits so that a large position cannot wrap around and pass. At x =
    // 1900 a width of 64 ends at 1964, outside a frame 1920 wide.
    if (place.x < 0 || place.y < 0 || std::int64_t{place.x} + image.width > place.frameWidth ||
        std::int64_t{place.y} + image.height > place.frameHeight)
        throw Failure(TW_ERROR_ARGUMENT, "a window of " + std::to_string(image.width) + "x" +
                                             std::to_string(image.height) + " at (" + std::to_string(place.x) + ", " +
                                             std::to_string(place.y) + ") is not inside the frame of " +
                                             std::to_string(place.frameWidth) + "x" +
                                             std::to_string(place.frameHeight));
    return place;
}

// Grades rows [first, end) of the window through the per-pixel chain. Storage order per the
// image: red, green, blue, alpha or blue, green, red, alpha; alpha passes through.
void gradeRows(const RenderParams& params, const Place& place, const tw_image& source, const tw_image& destination,
               int first, int end)
{
    // Red and blue swap between index 0 and 2, so blue is 2 - r; green stays at 1 and alpha at 3.
    // Source and destination have their own indices, so this also converts from one order to the
    // other.
    const int r = source.order == TW_ORDER_RGBA ? 0 : 2, b = 2 - r;
    const int rOut = destination.order == TW_ORDER_RGBA ? 0 : 2, bOut = 2 - rOut;
    for (int y = first; y < end; ++y) {
        // The row number is widened before the multiplication, and a negative pitch steps back
        // through memory from the first row.
        const auto* in = reinterpret_cast<const float*>(static_cast<const std::byte*>(source.pixels) +
                                                        std::int64_t{y} * source.row_bytes);
        auto* out = reinterpret_cast<float*>(static_cast<std::byte*>(destination.pixels) +
                                             std::int64_t{y} * destination.row_bytes);
        for (int x = 0; x < source.width; ++x, in += 4, out += 4) {
            // The pixel is read whole before the output is written, so grading in place works when
            // both images share memory and pitch. Frame coordinates are passed, not window ones,
            // so position-dependent pixels match across the windows of one frame.
            const rgba pixel{in[r], in[1], in[b], in[3]};
            const rgba graded = processPixel(pixel, params, place.x + x, place.y + y, place.frameWidth,
                                             place.frameHeight, false);
            out[rOut] = graded.red;
            out[1] = graded.green;
            out[bOut] = graded.blue;
            out[3] = graded.alpha;
        }
    }
}

void renderOnCpu(const tw_look& look, const RenderParams& params, const Place& place, const tw_image& source,
                 const tw_image& destination)
{
    // No more threads than rows: 8 threads on 2 rows become 2. The inner max keeps the upper bound
    // from falling below the lower one.
    const int threads = std::clamp(look.threads, 1, std::max(1, source.height));
    if (threads == 1) {
        gradeRows(params, place, source, destination, 0, source.height);
        return;
    }
    std::unique_ptr<kst::ThreadTeam> team;
    {
        // Locked only to take a team, not while grading.
        const std::lock_guard lock(look.teamsMutex);
        if (!look.teams.empty()) {
            team = std::move(look.teams.back());
            look.teams.pop_back();
        }
    }
    // The calling thread counts as one worker, hence helpers plus one. A new team gets the look's
    // full thread count, not this window's, so one made for a short window also serves a taller
    // one later.
    if (!team || team->helpers() + 1 < static_cast<std::size_t>(threads))
        team = std::make_unique<kst::ThreadTeam>(static_cast<std::size_t>(look.threads - 1));
    // Each thread grades one band of whole rows.
    const int rows = source.height;
    // A team can have more members than there are bands, and the extra ones return at once.
    // Neighbouring bands share their boundary value, so no row is missed or graded twice: 10 rows
    // on 4 threads split into [0, 2), [2, 5), [5, 7) and [7, 10).
    team->run([&](std::size_t i) {
        const int band = static_cast<int>(i);
        if (band >= threads)
            return;
        gradeRows(params, place, source, destination, rows * band / threads, rows * (band + 1) / threads);
    });
    const std::lock_guard lock(look.teamsMutex);
    look.teams.push_back(std::move(team));
}

}  // namespace

extern "C" {

tw_status tw_look_prepare(const tw_values* values, const tw_prepare_options* options, tw_look** look)
{
    return guarded([&] {
        // Cleared before anything else can fail, so a failed call leaves a null handle.
        require(look, "look handle") = nullptr;
        const tw_values& v = require(values, "values");
        int path = TW_PATH_CPU, threads = 1;
        if (options != nullptr) {
            tw::engine::requireStructSize(options->struct_size, sizeof(tw_prepare_options), "tw_prepare_options");
            path = options->path;
            // Zero or negative counts mean one thread.
            threads = std::max(1, options->threads);
        }
        if (path != TW_PATH_CPU && path != TW_PATH_COMPUTE)
            throw Failure(TW_ERROR_ARGUMENT, "unknown render path " + std::to_string(path));
        // Owned here until the release at the end, so a throw from any step frees the half-made
        // look.
        auto prepared = std::make_unique<tw_look>();
        prepared->library = v.library;
        prepared->record = tw::engine::readRecord(v);
        prepared->threads = threads;
        // Must come before prepareCompute, which wraps the tables this puts into the frame.
        preprocessControls(v.library->luts, prepared->record, prepared->frame);
        prepared->pictures = drawsPictures(prepared->record);
        if (path == TW_PATH_COMPUTE)
            prepared->compute = tw::engine::prepareCompute(*v.library, prepared->frame, threads);
        *look = prepared.release();
    });
}

void tw_look_destroy(tw_look* look)
{
    // Deleting a null look does nothing. No render may still be using the look.
    guarded([&] { delete look; });
}

tw_status tw_look_render(const tw_look* look, const tw_window* window, const tw_image* source,
                         const tw_image* destination)
{
    return guarded([&] {
        const tw_look& l = require(look, "look");
        const tw_image& in = require(source, "source image");
        const tw_image& out = require(destination, "destination image");
        checkImage(in, "source");
        checkImage(out, "destination");
        if (in.width != out.width || in.height != out.height)
            throw Failure(TW_ERROR_ARGUMENT, "the source (" + std::to_string(in.width) + "x" + std::to_string(in.height) +
                                                 ") and the destination (" + std::to_string(out.width) + "x" +
                                                 std::to_string(out.height) + ") differ in size");
        // Placed before the test for an empty image, so a bad window is reported even when there
        // is nothing to grade.
        const Place place = placeOf(window, in);
        // The steps below count on at least one pixel: an empty image may have a null pixel
        // pointer, and bindImage needs a row.
        if (in.width == 0 || in.height == 0)
            return;
        const RenderParams params = frameParams(l, place.frameWidth, place.frameHeight);
        if (l.compute)
            tw::engine::renderCompute(*l.compute, params,
                                      {place.frameWidth, place.frameHeight, place.x, place.y}, in, out);
        else
            renderOnCpu(l, params, place, in, out);
    });
}

}  // extern "C"
