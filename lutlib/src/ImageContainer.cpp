#include "lutlib/ImageContainer.h"

#include "lutlib/FileArchive.h"
#include "lutlib/Library.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/Logger.h"
#include "lutlib/lut.h"
#include "lutlib/Testing.h"
#include "Counters.h"

#include <lodepng.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Pictures larger than this are refused before decoding; a few kilobytes of PNG can declare any
// size. The bound is time more than memory: decoding runs under the picture cache's lock, which
// every render thread of a new frame size waits for, and the decoder is slow (a 4096 x 4096
// 16-bit picture took over 3 s on this 2-core machine, 1024 x 1024 about 0.2 s). 2^20 pixels
// hold the test pictures (at most 1024 x 512) twice over and decode into 4 MiB of RGBA.
constexpr unsigned kMaxPictureSide = 16384;
constexpr std::uint64_t kMaxPicturePixels = std::uint64_t(1) << 20;

} // namespace

Image::Image(const std::string& name, bool flip) : Image(tw::Library::process().openArchive(), name, flip) {}

Image::Image(FileArchive* archive, const std::string& name, bool flip)
{
    if (archive == nullptr)
        return;
    std::vector<char> bytes;
    const std::string entry = "test_images/" + name;
    if (!archive->readFile(entry, bytes) || bytes.size() < 2)
        return;
    lutlib_detail::countImageDecode();

    const auto* png = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t pngSize = bytes.size() - 1;  // readFile appends a NUL
    lodepng::State state;
    unsigned w = 0, h = 0;
    if (lodepng_inspect(&w, &h, &state, png, pngSize) != 0 || w == 0 || h == 0) {
        Logger().logstream() << "Cannot decode picture " << entry;
        return;
    }
    if (w > kMaxPictureSide || h > kMaxPictureSide || std::uint64_t(w) * h > kMaxPicturePixels) {
        Logger().logstream() << "Picture " << entry << " of " << w << "x" << h << " pixels exceeds the limit of "
                             << kMaxPicturePixels << " pixels and " << kMaxPictureSide << " a side";
        return;
    }
    std::vector<unsigned char> pixels;
    lodepng::State decodeState;
    if (lodepng::decode(pixels, w, h, decodeState, png, pngSize) != 0 ||
        pixels.size() != std::size_t(w) * h * 4) {
        Logger().logstream() << "Cannot decode picture " << entry;
        return;
    }
    if (flip) {
        const std::size_t stride = std::size_t(w) * 4;
        for (unsigned y = 0; y < h / 2; ++y)
            std::swap_ranges(pixels.begin() + y * stride, pixels.begin() + (y + 1) * stride,
                             pixels.begin() + (h - 1 - y) * stride);
    }
    width = w;
    height = h;
    data = std::move(pixels);
}

Image::Image(unsigned w, unsigned h, const std::vector<std::uint8_t>& bytes)
    : width(w), height(h), data(bytes)
{
    data.resize(std::size_t(w) * h * 4, 0);
    if (data.empty())
        width = height = 0;
}

ImageContainer* ImageContainer::m_instance = nullptr;

ImageContainer* ImageContainer::getInstance()
{
    static ImageContainer* const instance = [] {
        m_instance = new ImageContainer();
        return m_instance;
    }();
    return instance;
}

const Image* ImageContainer::getImage(const std::string& name, int width, int height, bool flip)
{
    const std::lock_guard lock(mutex);
    const std::string key = name + "_" + std::to_string(width) + "x" + std::to_string(height);
    if (const auto it = images.find(key); it != images.end())
        return it->second.get();

    std::unique_ptr<Image> result;
    if (width <= 0 || height <= 0) {
        result = std::make_unique<Image>(0u, 0u, std::vector<std::uint8_t>());
    } else {
        const tw::Library& owner = library != nullptr ? *library : tw::Library::process();
        auto source = std::make_unique<Image>(owner.openArchive(), name, flip);
        if (source->getWidth() == unsigned(width) && source->getHeight() == unsigned(height)) {
            result = std::move(source);
        } else {
            std::vector<std::uint8_t> buffer(std::size_t(width) * unsigned(height) * 4, 0);
            resampleLanczos3(source->getImageData(), source->getWidth(), source->getHeight(),
                             buffer.data(), unsigned(width), unsigned(height));
            result = std::make_unique<Image>(unsigned(width), unsigned(height), buffer);
        }
    }
    const Image* image = result.get();
    images.emplace(key, std::move(result));
    return image;
}

namespace lutlib_testing {
void resetImageCache()
{
    ImageContainer* container = ImageContainer::getInstance();
    const std::lock_guard lock(container->mutex);
    container->images.clear();
}
} // namespace lutlib_testing
