#include "images/ImageIO.h"

#include "common/Errors.h"
#include "common/Locations.h"
#include "farm/CheckedFiles.h"
#include "images/ImageChannels.h"
#include "images/ImageFormats.h"
#include "images/ImageText.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>

namespace tintwell {

namespace {

std::string pendingError()
{
    return firstLine(OIIO::geterror());
}

// Readers keep straight alpha as stored instead of premultiplying it.
OIIO::ImageSpec readerConfig()
{
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    return config;
}

// The data type pixels of `spec` are passed in, stored as the file stores them. Every channel of
// one type is that type, named: OpenImageIO's TIFF writer corrupts the edge tiles of tiled files
// when given TypeUnknown. Parts of several channel types (which only EXR has, and whose writer
// handles them) have no single name for their stored layout.
OIIO::TypeDesc storedFormat(const OIIO::ImageSpec& spec)
{
    return spec.channelformats.empty() ? spec.format : OIIO::TypeUnknown;
}

// Failures of writing a file: the writer's own, and the disk's (CheckedOutput), which is told
// first when both happened since it says why.
class OutputCheck {
public:
    OutputCheck(OIIO::ImageOutput& out, CheckedOutput& file, const fs::path& target)
        : m_out(out), m_file(file), m_target(target)
    {
    }
    [[noreturn]] void fail()
    {
        const std::string error = firstLine(m_out.geterror());
        m_out.close();
        m_out.geterror();
        const std::error_code disk = m_file.finish();
        throw ToolError("cannot write " + m_target.string() + ": " + (disk ? disk.message() : error));
    }
    // Closes the writer and the file; throws ToolError on any failure of either. The TIFF writer
    // leaves a message about its Exif directory behind on files it wrote whole, so a message
    // after a successful close() is read and dropped; the file's own failures are all the disk's.
    void finish()
    {
        if (!m_out.close())
            fail();
        m_out.geterror();
        if (const std::error_code disk = m_file.finish())
            throw ToolError("cannot write " + m_target.string() + ": " + disk.message());
    }

private:
    OIIO::ImageOutput& m_out;
    CheckedOutput& m_file;
    const fs::path& m_target;
};

// Opens `out` on `path` (written through `file`) for the plan's first part, declaring every part
// up front as multi-part writers need.
void openOutput(OIIO::ImageOutput& out, CheckedOutput& file, const fs::path& path, const OutputPlan& plan)
{
    if (!out.set_ioproxy(&file))
        throw ToolError("cannot write " + plan.path.string() + ": the " + out.format_name() +
                        " writer cannot write through a checked file");
    bool ok = true;
    if (plan.parts.size() > 1) {
        std::vector<OIIO::ImageSpec> tops;
        for (const auto& levels : plan.parts)
            tops.push_back(levels.front());
        ok = out.open(path.string(), static_cast<int>(tops.size()), tops.data());
    } else {
        ok = out.open(path.string(), plan.parts.front().front());
    }
    if (!ok)
        throw ToolError("cannot write " + plan.path.string() + ": " + firstLine(out.geterror()));
}

std::uint64_t times(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                         : a * b;
}

std::uint64_t plus(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The stored pixels of a level of `spec`, and for a tiled level the row of tiles OpenImageIO reads
// or writes them through.
std::uint64_t storedBytes(const OIIO::ImageSpec& spec)
{
    const std::uint64_t pixel = spec.pixel_bytes(true);
    const auto width = static_cast<std::uint64_t>(std::max(spec.width, 0));
    const auto height = static_cast<std::uint64_t>(std::max(spec.height, 0));
    std::uint64_t bytes = times(times(width, height), pixel);
    if (spec.tile_width > 0 && spec.tile_height > 0) {
        const auto tileWidth = static_cast<std::uint64_t>(spec.tile_width);
        const std::uint64_t across = times(width / tileWidth + (width % tileWidth != 0 ? 1 : 0), tileWidth);
        bytes = plus(bytes, times(times(across, static_cast<std::uint64_t>(spec.tile_height)), pixel));
    }
    return bytes;
}

// libpng prints its errors on standard error before OpenImageIO hears of them, so a PNG is read
// only once its chunks are known whole: each within the file and matching its checksum, up to
// IEND. Returns why not, or "".
std::string pngDamage(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    char signature[8];
    if (!in.read(signature, sizeof signature) || ec)
        return "the file ends before its first chunk (it was cut short)";
    std::vector<unsigned char> chunk;  // type, data and checksum
    for (std::uintmax_t at = sizeof signature;;) {
        unsigned char length[4];
        if (!in.read(reinterpret_cast<char*>(length), sizeof length))
            return "the file ends before its IEND chunk (it was cut short)";
        const std::uint32_t bytes = std::uint32_t{length[0]} << 24 | std::uint32_t{length[1]} << 16 |
                                    std::uint32_t{length[2]} << 8 | length[3];
        at += sizeof length;
        if (std::uintmax_t{bytes} + 8 > size - at)
            return "the file ends within a chunk (it was cut short)";
        chunk.resize(std::size_t{bytes} + 8);
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        at += chunk.size();
        const std::string type(chunk.begin(), chunk.begin() + 4);
        const unsigned char* stored = chunk.data() + 4 + bytes;
        const std::uint32_t expected = std::uint32_t{stored[0]} << 24 | std::uint32_t{stored[1]} << 16 |
                                       std::uint32_t{stored[2]} << 8 | stored[3];
        if (!in || ::crc32(0, chunk.data(), bytes + 4) != expected)
            return "its " + type + " chunk is damaged (its checksum does not match)";
        if (type == "IEND")
            return {};
    }
}

// Whether level `inSpec` of the graded part passes between the file and the RGBA floats through
// OpenImageIO's conversions alone, with no copy of its stored pixels: it holds red, green and blue
// (and alpha) in that order and nothing else, as does the output level, every channel half or
// float (their conversions to float are exact, and from float both round to nearest even as
// convertChannel does).
bool readsDirectly(const ImageInfo& input, const OIIO::ImageSpec& inSpec, const OutputPlan& plan,
                   const OIIO::ImageSpec& outSpec)
{
    const int n = inSpec.nchannels;
    if (input.rgb != std::array<int, 3>{0, 1, 2} || !((n == 3 && input.alpha < 0) || (n == 4 && input.alpha == 3)) ||
        outSpec.nchannels != n || static_cast<int>(plan.channelSources.size()) != n)
        return false;
    const auto halfOrFloat = [](OIIO::TypeDesc type) { return type == OIIO::TypeHalf || type == OIIO::TypeFloat; };
    for (int c = 0; c < n; ++c)
        if (plan.channelSources[static_cast<std::size_t>(c)] != OutputPlan::kGraded + c ||
            !halfOrFloat(inSpec.channelformat(c)) || !halfOrFloat(outSpec.channelformat(c)))
            return false;
    return true;
}

// Rows of a scanline level read or written at a time on the direct path: OpenImageIO converts each
// call's rows through a buffer of their stored pixels. A multiple of every EXR compression's rows
// per block (1 to 256), so that no block is decoded twice.
constexpr int kBandRows = 256;

// The stored pixels OpenImageIO converts through at once on the direct path: a band of rows, or a
// tiled level whole (it reads and writes those in one call).
std::uint64_t conversionBytes(const OIIO::ImageSpec& spec)
{
    if (spec.tile_width > 0)
        return storedBytes(spec);
    return std::min(storedBytes(spec), static_cast<std::uint64_t>(spec.scanline_bytes(true)) * kBandRows);
}

} // namespace

OpenedInput::OpenedInput() = default;
OpenedInput::OpenedInput(OpenedInput&&) noexcept = default;
OpenedInput::~OpenedInput()
{
    in.reset();  // before the file it reads
}

OpenedInput openInput(const fs::path& path)
{
    // EXR headers are read through OpenEXR's C library, which allocates nothing for the pixels a
    // header declares (its C++ reader allocates a scanline buffer of the declared width on opening),
    // so that the memory limit is checked before any pixel buffer exists.
    static const bool exrCore = OIIO::attribute("openexr:core", 1);
    (void)exrCore;
    const OIIO::ImageSpec config = readerConfig();
    OpenedInput opened;
    opened.file = std::make_unique<WatchedInput>(path);
    opened.in = OIIO::ImageInput::open(path.string(), &config, opened.file.get());
    if (!opened.in) {
        const std::string error = pendingError();
        if (formatOfExtension(path).empty())
            throw ToolError("cannot read " + path.string() +
                            ": not an image of a supported format (EXR, TIFF, DPX, PNG, JPEG)");
        throw ToolError("cannot read image " + path.string() + ": " + error);
    }
    return opened;
}

void writeImage(const OutputPlan& plan, const Image& image)
{
    PendingFile pending(plan.path);
    CheckedOutput file(pending.path());
    auto out = OIIO::ImageOutput::create(plan.path.string());
    if (!out)
        throw ToolError("cannot write " + plan.path.string() + ": " + pendingError());
    OutputCheck check(*out, file, plan.path);
    openOutput(*out, file, pending.path(), plan);
    // RGB only: the alpha of every pixel is skipped by the stride.
    if (!out->write_image(OIIO::TypeDesc::FLOAT, image.rgba.data(), 4 * sizeof(float)))
        check.fail();
    check.finish();
    out.reset();
    pending.commit();
}

void gradeFile(const ImageInfo& input, const OutputPlan& plan, const std::function<void(Image&)>& grade,
               FileBuffers& buffers)
{
    if (input.format == "png")
        if (const std::string damage = pngDamage(input.path); !damage.empty())
            throw ToolError("cannot read image " + input.path.string() + ": " + damage);
    PendingFile pending(plan.path);
    const OpenedInput opened = openInput(input.path);
    const auto& in = opened.in;
    opened.file->watch();
    CheckedOutput file(pending.path());
    auto out = OIIO::ImageOutput::create(plan.path.string());
    if (!out)
        throw ToolError("cannot write " + plan.path.string() + ": " + pendingError());
    OutputCheck check(*out, file, plan.path);
    // Readers of some formats return what they could decode of a damaged or cut file with only a
    // warning (JPEG), or with nothing but a short read (DPX).
    const auto checkRead = [&](bool ok) {
        if (!ok || in->has_error())
            throw ToolError("cannot read image " + input.path.string() + ": " + firstLine(in->geterror()));
        if (opened.file->endedEarly())
            throw ToolError("cannot read image " + input.path.string() +
                            ": the file ends before the pixels its header declares (it was cut short)");
    };
    // Each level is read before the output is opened or appended to for it: a writer closed
    // without an image (libpng's) complains on standard error.
    const auto openLevel = [&](std::size_t p, std::size_t m, const OIIO::ImageSpec& outSpec) {
        if (p == 0 && m == 0)
            openOutput(*out, file, pending.path(), plan);
        else if (!out->open(pending.path().string(), outSpec,
                            m > 0 ? OIIO::ImageOutput::AppendMIPLevel : OIIO::ImageOutput::AppendSubimage))
            check.fail();
    };
    // A plan of another format holds the graded part alone.
    const bool allParts = plan.parts.size() == input.parts.size() && plan.gradedPart == input.part;
    for (std::size_t p = 0; p < plan.parts.size(); ++p) {
        const int inputPart = allParts ? static_cast<int>(p) : input.part;
        const bool graded = inputPart == input.part;
        for (std::size_t m = 0; m < plan.parts[p].size(); ++m) {
            const OIIO::ImageSpec& outSpec = plan.parts[p][m];
            const OIIO::ImageSpec& inSpec = input.parts[static_cast<std::size_t>(inputPart)][m];
            Image& image = buffers.image;
            if (graded && readsDirectly(input, inSpec, plan, outSpec)) {
                // Straight into the RGBA floats, graded there, and written from them.
                image.width = inSpec.width;
                image.height = inSpec.height;
                image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
                constexpr OIIO::stride_t floatPixel = 4 * sizeof(float);
                const OIIO::stride_t floatRow = floatPixel * image.width;
                const auto rowOf = [&](int y) { return image.rgba.data() + std::size_t(y) * image.width * 4; };
                const int level = static_cast<int>(m), channels = inSpec.nchannels;
                if (inSpec.tile_width > 0) {
                    checkRead(in->read_image(inputPart, level, 0, channels, OIIO::TypeFloat, rowOf(0), floatPixel));
                } else {
                    for (int y = 0; y < image.height; y += kBandRows)
                        checkRead(in->read_scanlines(inputPart, level, inSpec.y + y,
                                                      inSpec.y + std::min(image.height, y + kBandRows), inSpec.z, 0,
                                                      channels, OIIO::TypeFloat, rowOf(y), floatPixel, floatRow));
                }
                if (input.alpha < 0)
                    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
                        image.rgba[i] = 1.0f;
                grade(image);
                openLevel(p, m, outSpec);
                if (outSpec.tile_width > 0) {
                    if (!out->write_image(OIIO::TypeFloat, rowOf(0), floatPixel))
                        check.fail();
                } else {
                    for (int y = 0; y < image.height; y += kBandRows)
                        if (!out->write_scanlines(outSpec.y + y, outSpec.y + std::min(image.height, y + kBandRows),
                                                  outSpec.z, OIIO::TypeFloat, rowOf(y), floatPixel, floatRow))
                            check.fail();
                }
                continue;
            }
            buffers.input.resize(inSpec.image_bytes(true));
            checkRead(in->read_image(inputPart, static_cast<int>(m), 0, inSpec.nchannels, storedFormat(inSpec),
                                      buffers.input.data()));
            if (!graded) {
                openLevel(p, m, outSpec);
                if (!out->write_image(storedFormat(outSpec), buffers.input.data()))
                    check.fail();
                continue;
            }

            // The graded channels out of the stored pixels, through the grade, and back in.
            const int width = inSpec.width, height = inSpec.height;
            const auto inPixel = static_cast<OIIO::stride_t>(inSpec.pixel_bytes(true));
            const std::vector<std::size_t> inOffsets = channelOffsets(inSpec);
            constexpr OIIO::stride_t floatPixel = 4 * sizeof(float);
            image.width = width;
            image.height = height;
            image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
            const auto toFloat = [&](int channel, int component) {
                convertChannel(buffers.input.data() + inOffsets[static_cast<std::size_t>(channel)],
                               inSpec.channelformat(channel), inPixel,
                               reinterpret_cast<std::byte*>(image.rgba.data() + component), OIIO::TypeFloat,
                               floatPixel, width, height);
            };
            for (int k = 0; k < 3; ++k)
                toFloat(input.rgb[static_cast<std::size_t>(k)], k);
            if (input.alpha >= 0)
                toFloat(input.alpha, 3);
            else
                for (std::size_t i = 3; i < image.rgba.size(); i += 4)
                    image.rgba[i] = 1.0f;

            grade(image);

            buffers.output.resize(outSpec.image_bytes(true));
            const auto outPixel = static_cast<OIIO::stride_t>(outSpec.pixel_bytes(true));
            const std::vector<std::size_t> outOffsets = channelOffsets(outSpec);
            for (int c = 0; c < outSpec.nchannels; ++c) {
                const int source = plan.channelSources[static_cast<std::size_t>(c)];
                std::byte* target = buffers.output.data() + outOffsets[static_cast<std::size_t>(c)];
                if (source >= 0)
                    convertChannel(buffers.input.data() + inOffsets[static_cast<std::size_t>(source)],
                                   inSpec.channelformat(source), inPixel, target, outSpec.channelformat(c), outPixel,
                                   width, height);
                else
                    convertChannel(reinterpret_cast<const std::byte*>(image.rgba.data() + (source - OutputPlan::kGraded)),
                                   OIIO::TypeFloat, floatPixel, target, outSpec.channelformat(c), outPixel, width,
                                   height);
            }
            openLevel(p, m, outSpec);
            if (!out->write_image(storedFormat(outSpec), buffers.output.data()))
                check.fail();
        }
    }
    check.finish();
    out.reset();
    pending.commit();
}

GradingMemory memoryToGrade(const ImageInfo& input, const OutputPlan& plan)
{
    constexpr std::uint64_t kGradedPixelBytes = 4 * sizeof(float);
    GradingMemory largest;
    const bool allParts = plan.parts.size() == input.parts.size() && plan.gradedPart == input.part;
    for (std::size_t p = 0; p < plan.parts.size(); ++p) {
        const int inputPart = allParts ? static_cast<int>(p) : input.part;
        const auto& inLevels = input.parts[static_cast<std::size_t>(inputPart)];
        for (std::size_t m = 0; m < plan.parts[p].size() && m < inLevels.size(); ++m) {
            const OIIO::ImageSpec& inSpec = inLevels[m];
            const OIIO::ImageSpec& outSpec = plan.parts[p][m];
            std::uint64_t bytes = storedBytes(inSpec);
            if (inputPart == input.part) {
                const std::uint64_t pixels = times(static_cast<std::uint64_t>(std::max(inSpec.width, 0)),
                                                   static_cast<std::uint64_t>(std::max(inSpec.height, 0)));
                bytes = readsDirectly(input, inSpec, plan, outSpec)
                            ? plus(conversionBytes(inSpec), conversionBytes(outSpec))
                            : plus(bytes, storedBytes(outSpec));
                bytes = plus(bytes, times(pixels, kGradedPixelBytes));
            }
            if (bytes > largest.bytes)
                largest = {bytes, inputPart, static_cast<int>(m)};
        }
    }
    return largest;
}

} // namespace tintwell
