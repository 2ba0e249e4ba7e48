#include "lutlib/FileArchive.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/ImageContainer.h"
#include "lutlib/Testing.h"
#include "TestUtil.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

using lutlib_test::TempDir;

namespace {

std::vector<std::uint8_t> constantPicture(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba)
{
    std::vector<std::uint8_t> v(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = rgba[i % 4];
    return v;
}

TEST(Lanczos, ConstantPictureStaysConstant)
{
    // Normalised weights with clamped edges: every output pixel is the constant itself.
    const std::array<std::uint8_t, 4> colours[] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {12, 200, 77, 128}};
    const std::array<std::uint32_t, 4> sizes[] = {
        {7, 5, 19, 13},  {64, 48, 9, 7}, {100, 1, 3, 40}, {1, 1, 8, 8}, {33, 17, 33, 40}, {1920, 4, 1280, 3},
    };
    for (const auto& colour : colours) {
        for (const auto& [sw, sh, dw, dh] : sizes) {
            SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << dw << "x" << dh);
            const auto src = constantPicture(sw, sh, colour);
            std::vector<std::uint8_t> dst(std::size_t(dw) * dh * 4, 1);
            resampleLanczos3(src.data(), sw, sh, dst.data(), dw, dh);
            EXPECT_EQ(dst, constantPicture(dw, dh, colour));
        }
    }
}

TEST(Lanczos, SameSizeKeepsExactPixels)
{
    std::vector<std::uint8_t> src(13 * 7 * 4);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
    std::vector<std::uint8_t> dst(src.size());
    resampleLanczos3(src.data(), 13, 7, dst.data(), 13, 7);
    EXPECT_EQ(dst, src);
}

TEST(Lanczos, DownscaleFiltersAndUpscaleInterpolates)
{
    // A 1-pixel checkerboard shrunk 4x must average to mid grey; a point sampler would alias to
    // black or white. The interior is checked (edges repeat the border pixels); tolerance of 2
    // levels covers float weights and the slight imbalance of an even checker under a symmetric
    // kernel.
    std::vector<std::uint8_t> checker(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c)
                checker[(y * 64 + x) * 4 + c] = ((x + y) % 2) ? 255 : 0;
    std::vector<std::uint8_t> small(16 * 16 * 4);
    resampleLanczos3(checker.data(), 64, 64, small.data(), 16, 16);
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x)
            EXPECT_NEAR(small[(y * 16 + x) * 4], 127.5, 2.0) << x << "," << y;

    // A horizontal ramp doubled in width stays monotonic and within the ramp's range in the
    // interior (the negative lobes only overshoot at sharp edges, which a ramp has not).
    std::vector<std::uint8_t> ramp(32 * 2 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c)
                ramp[(y * 32 + x) * 4 + c] = static_cast<std::uint8_t>(x * 8);
    std::vector<std::uint8_t> wide(64 * 2 * 4);
    resampleLanczos3(ramp.data(), 32, 2, wide.data(), 64, 2);
    for (int x = 4; x < 60; ++x)
        EXPECT_LE(wide[x * 4], wide[(x + 1) * 4]) << x;
}

TEST(Lanczos, TransposingCommutesWithResampling)
{
    // The filter is separable and both axes use the same kernel, so resampling the transposed
    // picture gives the transposed result. This holds whichever source rows the vertical pass
    // keeps at hand, so it checks the rows it reuses against the rows it should use. The two
    // orders sum the same products in a different float order before rounding once: results may
    // differ by one level where a value lies at a rounding boundary, never more.
    const std::array<std::uint32_t, 4> sizes[] = {
        {5, 300, 3, 41},   // tall, shrunk about 7 times: hundreds of taps per output row
        {300, 5, 41, 3},   // the same across
        {9, 13, 31, 50},   // enlarged on both axes
        {40, 1, 7, 9},     // a single row enlarged vertically, shrunk horizontally
        {17, 64, 17, 16},  // only one axis resampled
    };
    std::mt19937 random(7);
    for (const auto& [sw, sh, dw, dh] : sizes) {
        SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << dw << "x" << dh);
        std::vector<std::uint8_t> src(std::size_t(sw) * sh * 4);
        for (auto& v : src)
            v = static_cast<std::uint8_t>(random());
        const auto transpose = [](const std::vector<std::uint8_t>& in, std::uint32_t w, std::uint32_t h) {
            std::vector<std::uint8_t> out(in.size());
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x)
                    std::memcpy(&out[(std::size_t(x) * h + y) * 4], &in[(std::size_t(y) * w + x) * 4], 4);
            return out;
        };
        std::vector<std::uint8_t> direct(std::size_t(dw) * dh * 4);
        resampleLanczos3(src.data(), sw, sh, direct.data(), dw, dh);
        const std::vector<std::uint8_t> srcT = transpose(src, sw, sh);
        std::vector<std::uint8_t> viaT(direct.size());
        resampleLanczos3(srcT.data(), sh, sw, viaT.data(), dh, dw);
        const std::vector<std::uint8_t> back = transpose(viaT, dh, dw);
        for (std::size_t i = 0; i < direct.size(); ++i)
            ASSERT_LE(std::abs(int(direct[i]) - int(back[i])), 1) << "byte " << i;
    }
}

TEST(ImageBounds, PicturesBeyondTheBoundAreRefusedBeforeDecoding)
{
    // Black 1-bit pictures: a few hundred bytes of PNG can declare any size.
    struct Case {
        const char* name;
        unsigned width, height;
        bool accepted;
    };
    const Case cases[] = {
        {"at_bound.png", 1024, 1024, true},
        {"over_bound.png", 1025, 1024, false},
        {"too_wide.png", 16385, 1, false},
    };
    TempDir root;
    FileArchive writer;
    for (const Case& c : cases) {
        std::vector<unsigned char> png;
        ASSERT_EQ(lodepng::encode(png, std::vector<unsigned char>(std::size_t(c.width + 7) / 8 * c.height, 0),
                                  c.width, c.height, LCT_GREY, 1),
                  0u);
        ASSERT_TRUE(writer.addData(std::vector<char>(png.begin(), png.end()), std::string("test_images/") + c.name));
    }
    ASSERT_TRUE(writer.writeArchive((root / tw::kArchiveFileName).string()));
    lutlib_test::setLibraryRoot(root.path());
    FileArchive::getInstance()->closeArchive();
    lutlib_testing::resetImageCache();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        twtest::StdoutCapture captured;
        const Image* image = ImageContainer::getInstance()->getImage(c.name, 2, 2, true);
        const std::string output = captured.take();
        ASSERT_EQ(image->getImageSize(), 16u);
        const std::uint8_t alpha = c.accepted ? 255 : 0;  // opaque black, or transparent black
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(image->getImageData()[i], i % 4 == 3 ? alpha : 0) << i;
        if (c.accepted)
            EXPECT_EQ(output, "");
        else
            EXPECT_EQ(output, "Picture test_images/" + std::string(c.name) + " of " + std::to_string(c.width) + "x" +
                                  std::to_string(c.height) +
                                  " pixels exceeds the limit of 1048576 pixels and 16384 a side\n");
    }
}

// An archive in a fresh library root holding one PNG of 5x3 distinct pixels.
class ImageCache : public testing::Test {
protected:
    void SetUp() override
    {
        for (std::uint32_t i = 0; i < 5 * 3; ++i) {
            const std::uint8_t px[4] = {std::uint8_t(i * 16), std::uint8_t(255 - i * 10), std::uint8_t(i * 3),
                                        std::uint8_t(i % 2 ? 255 : 40)};
            pixels.insert(pixels.end(), px, px + 4);
        }
        std::vector<unsigned char> png;
        ASSERT_EQ(lodepng::encode(png, pixels, 5, 3), 0u);
        FileArchive writer;
        ASSERT_TRUE(writer.addData(std::vector<char>(png.begin(), png.end()), "test_images/p.png"));
        ASSERT_TRUE(writer.addData(lutlib_test::bytesOf("not a png"), "test_images/bad.png"));
        ASSERT_TRUE(writer.writeArchive((root / tw::kArchiveFileName).string()));
        lutlib_test::setLibraryRoot(root.path());
        FileArchive::getInstance()->closeArchive();
        lutlib_testing::resetImageCache();
    }

    TempDir root;
    std::vector<std::uint8_t> pixels;
};

TEST_F(ImageCache, NativeSizeKeepsExactPixelsFlipped)
{
    const Image* image = ImageContainer::getInstance()->getImage("p.png", 5, 3, true);
    ASSERT_EQ(image->getWidth(), 5u);
    ASSERT_EQ(image->getHeight(), 3u);
    ASSERT_EQ(image->getImageSize(), 5u * 3 * 4);
    // First row in memory is the bottom row of the picture.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(image->getImageData() + y * 20, pixels.data() + (2 - y) * 20, 20), 0) << y;

    const Image unflipped("p.png", false);
    EXPECT_EQ(std::vector<std::uint8_t>(unflipped.getImageData(), unflipped.getImageData() + 60), pixels);
}

TEST_F(ImageCache, OneEntryPerSizeAndFailuresAreTransparentBlack)
{
    ImageContainer* container = ImageContainer::getInstance();
    const int decodes = lutlib_testing::imageDecodeCount();
    const Image* a = container->getImage("p.png", 40, 30, true);
    EXPECT_EQ(container->getImage("p.png", 40, 30, true), a);
    EXPECT_EQ(lutlib_testing::imageDecodeCount(), decodes + 1);
    const Image* b = container->getImage("p.png", 20, 10, true);
    EXPECT_NE(a, b);
    EXPECT_EQ(lutlib_testing::imageDecodeCount(), decodes + 2);
    EXPECT_EQ(b->getWidth(), 20u);

    for (const char* name : {"missing.png", "bad.png"}) {
        twtest::StdoutCapture captured;
        const Image* empty = container->getImage(name, 4, 2, true);
        captured.take();
        ASSERT_EQ(empty->getImageSize(), 4u * 2 * 4) << name;
        EXPECT_TRUE(std::all_of(empty->getImageData(), empty->getImageData() + 32, [](auto v) { return v == 0; }));
        EXPECT_EQ(container->getImage(name, 4, 2, true), empty);  // cached, not tried again
    }
    const Image* none = container->getImage("p.png", 0, -3, true);
    EXPECT_EQ(none->getImageSize(), 0u);
}

TEST_F(ImageCache, ConcurrentFirstRequestsShareOneDecode)
{
    const int decodes = lutlib_testing::imageDecodeCount();
    std::vector<const Image*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = ImageContainer::getInstance()->getImage("p.png", 64, 36, true); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(lutlib_testing::imageDecodeCount(), decodes + 1);
    for (const Image* p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->getWidth(), 64u);
}

TEST(ImageCacheNoArchive, MissingArchiveGivesTransparentBlack)
{
    TempDir root;
    lutlib_test::setLibraryRoot(root.path());
    FileArchive::getInstance()->closeArchive();
    lutlib_testing::resetImageCache();
    twtest::StdoutCapture captured;
    const Image* image = ImageContainer::getInstance()->getImage("tonemap.png", 3, 3, true);
    EXPECT_EQ(captured.take(),
              "Cannot open archive - " + (root / tw::kArchiveFileName).string() + ", error: 2\n");
    ASSERT_EQ(image->getImageSize(), 36u);
    EXPECT_TRUE(std::all_of(image->getImageData(), image->getImageData() + 36, [](auto v) { return v == 0; }));
}

} // namespace
