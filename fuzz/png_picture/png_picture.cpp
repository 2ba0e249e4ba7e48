// Test-picture decoding and resampling: the input is the PNG file of a test picture. It goes into
// a resource archive in a private library root, and the image cache serves it at its own size
// (decoded and flipped, no resampling) and at a few frame sizes (Lanczos resampling).
//
// Properties: every image has exactly the requested size; at its own size the picture equals
// lodepng's decoding with the rows reversed; a constant picture stays constant; an undecodable
// picture gives transparent black.
//
// Pictures above kSmallPixels (up to the reader's bound) are only served at their own size and
// checked for it, without the reference decoding: under the fuzzing instrumentation decoding such
// a picture costs most of a second and resampling it seconds (the resampler costs about 40 ns per
// multiply-add there, some 24 per source pixel and frame size; a release build takes a small
// fraction of that). The full checks and the resampler run on the smaller pictures.

#include "FuzzSupport.h"
#include <lutlib/LibraryLayout.h>

#include <lutlib/FileArchive.h>
#include <lutlib/ImageContainer.h>
#include <lutlib/Testing.h>

#include <lodepng.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kName[] = "fuzz.png";
// The reader's bounds: larger pictures are refused before decoding.
constexpr unsigned kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 20;
constexpr std::uint64_t kSmallPixels = std::uint64_t(1) << 16;

struct Size {
    int width;
    int height;
};
// Down- and upscaling on each axis, independently, and degenerate single rows and columns.
constexpr Size kFrameSizes[] = {{1, 1}, {3, 2}, {2, 7}, {33, 17}, {64, 36}};

bool constantPixels(const std::uint8_t* p, std::size_t bytes)
{
    for (std::size_t i = 4; i < bytes; ++i)
        if (p[i] != p[i % 4])
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    ::setenv(tw::kLibraryRootVariable, fuzz::scratchDir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0; // the archive keeps no empty entries
    {
        FileArchive builder;
        FUZZ_CHECK(builder.addData(std::vector<char>(data, data + size), std::string("test_images/") + kName));
        FUZZ_CHECK(builder.writeArchive((fuzz::scratchDir() / tw::kArchiveFileName).string()));
    }
    // The shared archive re-reads the new file; the cache starts empty.
    FileArchive::getInstance()->closeArchive();
    lutlib_testing::resetImageCache();

    // The picture's size, and its reference decoding when it is small; within the reader's bounds.
    std::vector<unsigned char> reference;
    unsigned w = 0, h = 0;
    bool small = true;
    {
        lodepng::State state;
        if (lodepng_inspect(&w, &h, &state, data, size) != 0 || w == 0 || h == 0 || w > kMaxSide ||
            h > kMaxSide || std::uint64_t(w) * h > kMaxPixels) {
            w = h = 0;
        } else if (std::uint64_t(w) * h > kSmallPixels) {
            small = false;
        } else {
            lodepng::State decodeState;
            if (lodepng::decode(reference, w, h, decodeState, data, size) != 0)
                w = h = 0, reference.clear();
        }
    }

    ImageContainer* container = ImageContainer::getInstance();
    if (!small) {
        // Decodable or not, the picture has its size (transparent black when it does not decode).
        const Image* own = container->getImage(kName, int(w), int(h), true);
        FUZZ_CHECK(own->getWidth() == w && own->getHeight() == h);
        FUZZ_CHECK(own->getImageSize() == std::size_t(w) * h * 4);
        lutlib_testing::resetImageCache();
        return 0;
    }
    if (w > 0) {
        const Image* own = container->getImage(kName, int(w), int(h), true);
        FUZZ_CHECK(own->getWidth() == w && own->getHeight() == h);
        FUZZ_CHECK(own->getImageSize() == std::size_t(w) * h * 4);
        const std::size_t stride = std::size_t(w) * 4;
        for (unsigned y = 0; y < h; ++y)
            FUZZ_CHECK(std::memcmp(own->getImageData() + std::size_t(y) * stride,
                                   reference.data() + std::size_t(h - 1 - y) * stride, stride) == 0);
    }

    const bool constant = w > 0 && constantPixels(reference.data(), reference.size());
    for (const Size s : kFrameSizes) {
        const Image* image = container->getImage(kName, s.width, s.height, true);
        FUZZ_CHECK(image->getWidth() == unsigned(s.width) && image->getHeight() == unsigned(s.height));
        const std::size_t bytes = std::size_t(s.width) * s.height * 4;
        FUZZ_CHECK(image->getImageSize() == bytes);
        const std::uint8_t* p = image->getImageData();
        if (w == 0)
            FUZZ_CHECK(std::all_of(p, p + bytes, [](std::uint8_t b) { return b == 0; }));
        else if (constant)
            FUZZ_CHECK(constantPixels(p, bytes) && std::memcmp(p, reference.data(), 4) == 0);
    }
    lutlib_testing::resetImageCache();
    return 0;
}
