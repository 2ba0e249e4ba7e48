/*
 * Makes the test frames, the one plug-in host of the process and the tool's reference grades. A
 * Frame travels to the plug-in through floatImage and back through frameOf, or to the tool and
 * back through EXR files in toolGrade; maxDifference then compares the results. The first host()
 * call sets the environment and loads the plug-in, so it fixes the library named there for all
 * later calls.
 */
#include "PluginSupport.h"

#include "twtest/Process.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ofxtest {

Frame testFrame(int width, int height)
{
    Frame frame(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* p = &frame[(static_cast<std::size_t>(y) * width + x) * 4];
            // Width and height must be at least 2, since a width of 1 gives 0/0, a NaN. The
            // pattern lifts red above 1: x = 47, y = 0 at width 48 gives 1 + 0.01 * 4 = 1.04.
            p[0] = static_cast<float>(x) / (width - 1) + 0.01f * static_cast<float>((x * 7 + y * 3) % 5);
            p[1] = static_cast<float>(y) / (height - 1);
            // Blue dips below 0 near the corner: x = 1, y = 0 at 48x32 gives 1/80 - 0.02 =
            // -0.0075.
            p[2] = static_cast<float>(x + y) / (width + height) - 0.02f * static_cast<float>((x * 13) % 3);
            p[3] = 1.0f - 0.25f * static_cast<float>((x + y) % 2);
        }
    frame[0] = -0.05f;  // below black
    // Index 5 is the green of the second pixel, as each pixel takes four floats.
    frame[5] = 1.25f;   // above white
    return frame;
}

const fs::path& home()
{
    static const twtest::TempDir folder;
    return folder.path();
}

ofxhost::Host& host(const std::optional<fs::path>& library)
{
    // The initialiser runs once, so `library` has no effect on later calls; if it throws, the next
    // call tries again. The environment must be set before the binary is loaded.
    static std::unique_ptr<ofxhost::Host> loaded = [&] {
        ::setenv("HOME", home().c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("TINTWELL_BUNDLE");
        ::setenv("TINTWELL_LIBRARY_ROOT", library ? library->c_str() : (home() / "no-library").c_str(), 1);
        const std::vector<fs::path> binaries = ofxhost::Host::scan(TW_OFX_DIR);
        if (binaries.size() != 1)
            throw std::runtime_error("the build's plug-in folder " + std::string(TW_OFX_DIR) + " holds " +
                                     std::to_string(binaries.size()) + " plug-in binaries, not 1");
        return std::make_unique<ofxhost::Host>(binaries.front());
    }();
    return *loaded;
}

std::unique_ptr<ofxhost::Image> floatImage(const Frame& frame, int width, int height)
{
    auto image = std::make_unique<ofxhost::Image>(kOfxBitDepthFloat, kOfxImageComponentRGBA,
                                                  OfxRectI{0, 0, width, height});
    // The frame's size decides how much is copied, so it must match the image: 48 * 32 * 4 = 6144
    // floats by default.
    std::memcpy(image->data.data(), frame.data(), frame.size() * sizeof(float));
    return image;
}

Frame frameOf(ofxhost::Image& image)
{
    // The image's data is counted in bytes, and is read as floats whatever its depth.
    Frame frame(image.data.size() / sizeof(float));
    std::memcpy(frame.data(), image.data.data(), image.data.size());
    return frame;
}

namespace {

void writeExr(const fs::path& file, const Frame& frame, int width, int height)
{
    auto out = OIIO::ImageOutput::create(file.string());
    const OIIO::ImageSpec spec(width, height, 4, OIIO::TypeDesc::FLOAT);
    if (!out || !out->open(file.string(), spec) || !out->write_image(OIIO::TypeDesc::FLOAT, frame.data()))
        throw std::runtime_error("cannot write " + file.string());
    out->close();
}

Frame readExr(const fs::path& file, int width, int height)
{
    auto in = OIIO::ImageInput::open(file.string());
    // The size is checked before reading because the buffer below is sized from the arguments, not
    // from the file.
    if (!in || in->spec().width != width || in->spec().height != height || in->spec().nchannels != 4)
        throw std::runtime_error("cannot read " + file.string() + " as a " + std::to_string(width) + "x" +
                                 std::to_string(height) + " RGBA image");
    Frame frame(static_cast<std::size_t>(width) * height * 4);
    if (!in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, frame.data()))
        throw std::runtime_error("cannot read the pixels of " + file.string());
    return frame;
}

} // namespace

void runTool(const std::vector<std::string>& arguments, const twtest::TempDir& dir)
{
    std::vector<std::string> argv = {TW_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const twtest::ProcessResult ran =
        twtest::runProcess(argv, {{"HOME", dir.path().string()}, {"TINTWELL_LIBRARY_ROOT", std::nullopt},
                                  {"TINTWELL_BUNDLE", std::nullopt}});
    if (ran.status != 0)
        throw std::runtime_error("tintwell failed (" + std::to_string(ran.status) + "): " + ran.err);
}

Frame toolGrade(const Frame& frame, const std::vector<std::string>& arguments, const twtest::TempDir& dir,
                const fs::path& library)
{
    const fs::path in = dir / "tool-in.exr", out = dir / "tool-out.exr";
    writeExr(in, frame, kWidth, kHeight);
    std::vector<std::string> argv = {"grade", in.string(), "-o", out.string(), "--library", library.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Throws when the tool fails, so an output left by an earlier call with the same `dir` is not
    // read as this one's.
    runTool(argv, dir);
    return readExr(out, kWidth, kHeight);
}

float maxDifference(const Frame& a, const Frame& b)
{
    if (a.size() != b.size())
        return std::numeric_limits<float>::infinity();
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::max(worst, NaN) keeps `worst`, so a NaN on one side would go unnoticed without this
        // check; NaN on both sides counts as equal.
        if (std::isnan(a[i]) || std::isnan(b[i])) {
            if (std::isnan(a[i]) != std::isnan(b[i]))
                return std::numeric_limits<float>::infinity();
            continue;
        }
        worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return worst;
}

} // namespace ofxtest
