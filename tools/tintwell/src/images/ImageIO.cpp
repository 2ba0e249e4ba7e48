#include "images/ImageIO.h"

#include "common/Errors.h"
#include "common/Locations.h"
#include "farm/CheckedFiles.h"
#include "images/ImageChannels.h"
#include "images/ImageFormats.h"
#include "images/ImageText.h"

#include <zlib.h>

#include <algorithm>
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

// Rows of a scanline level read or written at a time where no stored copy of the whole level is
// needed. A multiple of every EXR compression's rows per block (1 to 256), so that no block is
// decoded twice.
constexpr int kBandRows = 256;

// Whether an output level holds a channel copied from its input (which then stays stored whole
// until the output is written).
bool carriesChannels(const OutputPlan& plan)
{
    return std::any_of(plan.channelSources.begin(), plan.channelSources.end(), [](int source) { return source >= 0; });
}

// Whether a level can be read or written a band of rows at a time: scanline levels (tiled ones go
// whole, as OpenImageIO reads and writes them).
bool inBands(const OIIO::ImageSpec& spec)
{
    return spec.tile_width <= 0;
}

// The stored pixels of `spec` held at once: a band of rows, or the whole level.
std::uint64_t heldBytes(const OIIO::ImageSpec& spec, bool bands)
{
    return bands ? std::min(storedBytes(spec), times(static_cast<std::uint64_t>(spec.scanline_bytes(true)), kBandRows))
                 : storedBytes(spec);
}

constexpr OIIO::stride_t kFloatPixel = 4 * sizeof(float);

std::size_t rowStart(const Image& image, int y)
{
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 4;
}

// `rows` stored rows of the graded part (`stored`, from row `y`) into the image's RGBA floats.
void storedToImage(const ImageInfo& input, const OIIO::ImageSpec& spec, const std::byte* stored, int y, int rows,
                   Image& image)
{
    const auto pixel = static_cast<OIIO::stride_t>(spec.pixel_bytes(true));
    const std::vector<std::size_t> offsets = channelOffsets(spec);
    float* const first = image.rgba.data() + rowStart(image, y);
    const auto toFloat = [&](int channel, int component) {
        convertChannel(stored + offsets[static_cast<std::size_t>(channel)], spec.channelformat(channel), pixel,
                       reinterpret_cast<std::byte*>(first + component), OIIO::TypeFloat, kFloatPixel, image.width,
                       rows);
    };
    for (int k = 0; k < 3; ++k)
        toFloat(input.rgb[static_cast<std::size_t>(k)], k);
    if (input.alpha >= 0) {
        toFloat(input.alpha, 3);
    } else {
        const std::size_t values = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(rows) * 4;
        for (std::size_t i = 3; i < values; i += 4)
            first[i] = 1.0f;
    }
}

// `rows` output rows from row `y` (`stored`): graded channels from the image, copied ones from the
// stored input (`input`, from the same row; null when the plan copies none).
void imageToStored(const OutputPlan& plan, const OIIO::ImageSpec& outSpec, const Image& image,
                   const OIIO::ImageSpec& inSpec,
                   const std::byte* input, int y, int rows, std::byte* stored)
{
    const auto inPixel = static_cast<OIIO::stride_t>(inSpec.pixel_bytes(true));
    const auto outPixel = static_cast<OIIO::stride_t>(outSpec.pixel_bytes(true));
    const std::vector<std::size_t> inOffsets = channelOffsets(inSpec);
    const std::vector<std::size_t> outOffsets = channelOffsets(outSpec);
    const float* const first = image.rgba.data() + rowStart(image, y);
    for (int c = 0; c < outSpec.nchannels; ++c) {
        const int source = plan.channelSources[static_cast<std::size_t>(c)];
        std::byte* target = stored + outOffsets[static_cast<std::size_t>(c)];
        if (source >= 0)
            convertChannel(input + inOffsets[static_cast<std::size_t>(source)], inSpec.channelformat(source), inPixel,
                           target, outSpec.channelformat(c), outPixel, image.width, rows);
        else
            convertChannel(reinterpret_cast<const std::byte*>(first + (source - OutputPlan::kGraded)), OIIO::TypeFloat,
                           kFloatPixel, target, outSpec.channelformat(c), outPixel, image.width, rows);
    }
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
            const int level = static_cast<int>(m);
            if (!graded) {
                buffers.input.resize(inSpec.image_bytes(true));
                checkRead(in->read_image(inputPart, level, 0, inSpec.nchannels, storedFormat(inSpec),
                                         buffers.input.data()));
                openLevel(p, m, outSpec);
                if (!out->write_image(storedFormat(outSpec), buffers.input.data()))
                    check.fail();
                continue;
            }

            // The graded channels out of the stored pixels into one RGBA float image, graded there,
            // and back. Bands of rows keep the stored pixels to a band where nothing needs more.
            Image& image = buffers.image;
            image.width = inSpec.width;
            image.height = inSpec.height;
            image.rgba.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
            const bool carries = carriesChannels(plan);
            const auto inRow = static_cast<std::size_t>(inSpec.scanline_bytes(true));
            if (inBands(inSpec) && !carries) {
                buffers.input.resize(std::min(inSpec.image_bytes(true), inRow * kBandRows));
                for (int y = 0; y < image.height; y += kBandRows) {
                    const int rows = std::min(kBandRows, image.height - y);
                    checkRead(in->read_scanlines(inputPart, level, inSpec.y + y, inSpec.y + y + rows, inSpec.z, 0,
                                                 inSpec.nchannels, storedFormat(inSpec), buffers.input.data()));
                    storedToImage(input, inSpec, buffers.input.data(), y, rows, image);
                }
            } else {
                buffers.input.resize(inSpec.image_bytes(true));
                checkRead(in->read_image(inputPart, level, 0, inSpec.nchannels, storedFormat(inSpec),
                                         buffers.input.data()));
                storedToImage(input, inSpec, buffers.input.data(), 0, image.height, image);
            }

            grade(image);

            openLevel(p, m, outSpec);
            const auto outRow = static_cast<std::size_t>(outSpec.scanline_bytes(true));
            const std::byte* copied = carries ? buffers.input.data() : nullptr;
            if (inBands(outSpec)) {
                buffers.output.resize(std::min(outSpec.image_bytes(true), outRow * kBandRows));
                for (int y = 0; y < image.height; y += kBandRows) {
                    const int rows = std::min(kBandRows, image.height - y);
                    imageToStored(plan, outSpec, image, inSpec, copied ? copied + inRow * std::size_t(y) : nullptr, y,
                                  rows, buffers.output.data());
                    if (!out->write_scanlines(outSpec.y + y, outSpec.y + y + rows, outSpec.z, storedFormat(outSpec),
                                              buffers.output.data()))
                        check.fail();
                }
            } else {
                buffers.output.resize(outSpec.image_bytes(true));
                imageToStored(plan, outSpec, image, inSpec, copied, 0, image.height, buffers.output.data());
                if (!out->write_image(storedFormat(outSpec), buffers.output.data()))
                    check.fail();
            }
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
                bytes = plus(plus(heldBytes(inSpec, inBands(inSpec) && !carriesChannels(plan)),
                                  heldBytes(outSpec, inBands(outSpec))),
                             times(pixels, kGradedPixelBytes));
            }
            if (bytes > largest.bytes)
                largest = {bytes, inputPart, static_cast<int>(m)};
        }
    }
    return largest;
}

} // namespace tintwell
