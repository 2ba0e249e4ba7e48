#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lutlib_testing {
void resetImageCache();
}
namespace tw {
class Library;
}
class FileArchive;

// An 8-bit RGBA picture: width * height pixels of 4 bytes (red, green, blue, alpha), rows packed
// without padding. A picture that failed to load is 0 x 0 with no data.
class Image {
public:
    // Loads and decodes the archive entry "test_images/" + name (opening the archive in the
    // library root when needed); flip reverses the rows so the first row in memory is the bottom
    // row of the picture. Failures leave the image empty.
    Image(const std::string& name, bool flip);
    // The same from `archive` (opened already or not: nullptr gives an empty image).
    Image(FileArchive* archive, const std::string& name, bool flip);
    // A picture from raw RGBA bytes (copied; padded with zeros or cut to width * height * 4).
    Image(unsigned width, unsigned height, const std::vector<std::uint8_t>& bytes);

    std::uint32_t getWidth() const { return width; }
    std::uint32_t getHeight() const { return height; }
    const std::uint8_t* getImageData() const { return data.data(); }
    std::uint32_t getImageSize() const { return static_cast<std::uint32_t>(data.size()); }

private:
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;
};

// Three-lobe Lanczos resampling of 8-bit RGBA (separable, precomputed weights, edges clamped,
// pixel centres aligned, results rounded and clamped to 0..255). Scale factors dstW/srcW and
// dstH/srcH are independent. A constant picture stays constant; equal sizes copy exactly.
// dst must hold dstW * dstH * 4 bytes. An empty source leaves dst untouched.
void resampleLanczos3(const std::uint8_t* src, std::uint32_t srcW, std::uint32_t srcH,
                      std::uint8_t* dst, std::uint32_t dstW, std::uint32_t dstH);

// A library's cache of test pictures scaled to frame sizes; only grows. The process-wide one
// (getInstance) serves the process library.
class ImageContainer {
public:
    static ImageContainer* getInstance();
    // The cache of `library`'s pictures, read from its archive.
    explicit ImageContainer(const tw::Library& library) : library(&library) {}

    // The picture `name` at width x height (key "name_WxH"), decoded and resampled once per size
    // and cached, failures included (transparent black). Never nullptr; the image is immutable and
    // valid until the process ends. Non-positive sizes give an empty image.
    const Image* getImage(const std::string& name, int width, int height, bool flip);

private:
    ImageContainer() = default;
    friend void lutlib_testing::resetImageCache();
    const tw::Library* library = nullptr;  // null: the process library

    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Image>> images;

    static ImageContainer* m_instance;
};
