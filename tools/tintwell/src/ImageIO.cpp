/*
 * Reads and writes image files through OpenImageIO. Both writing functions send their pixels to a
 * PendingFile's path and commit it only once the writer has closed without error; a throw on the
 * way skips the commit. writeImage stores a finished float image, while gradeFile takes an input
 * through a callback one part and MIP level at a time, reusing the caller's FileBuffers. Channels
 * the plan does not take from the grade are converted straight from the stored pixels, without
 * passing through float when their type is unchanged.
 */
#include "ImageIO.h"

#include "Errors.h"
#include "ImageChannels.h"
#include "ImageFormats.h"
#include "ImageText.h"
#include "Locations.h"

namespace tintwell {

namespace {

std::string pendingError()
{
    // The library-wide error is for failures where open or create returned null, leaving no object
    // to ask.
    return firstLine(OIIO::geterror());
}

// Readers keep straight alpha as stored instead of premultiplying it.
OIIO::ImageSpec readerConfig()
{
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    return config;
}

// Opens `out` on `file` for the plan's first part (declaring every part up front, as multi-part
// writers need).
void openOutput(OIIO::ImageOutput& out, const fs::path& file, const OutputPlan& plan)
{
    bool ok = true;
    // Only the first MIP level of each part is declared here; gradeFile appends the remaining
    // levels as it reaches them.
    if (plan.parts.size() > 1) {
        std::vector<OIIO::ImageSpec> tops;
        for (const auto& levels : plan.parts)
            tops.push_back(levels.front());
        ok = out.open(file.string(), static_cast<int>(tops.size()), tops.data());
    } else {
        ok = out.open(file.string(), plan.parts.front().front());
    }
    if (!ok)
        throw ToolError("cannot write " + plan.path.string() + ": " + firstLine(out.geterror()));
}

} // namespace

std::unique_ptr<OIIO::ImageInput> openInput(const fs::path& path)
{
    const OIIO::ImageSpec config = readerConfig();
    auto in = OIIO::ImageInput::open(path.string(), &config);
    if (!in) {
        // Fetched before the branch, so the pending error is cleared even when the
        // unsupported-format message leaves it out.
        const std::string error = pendingError();
        if (formatOfExtension(path).empty())
            throw ToolError("cannot read " + path.string() +
                            ": not an image of a supported format (EXR, TIFF, DPX, PNG, JPEG)");
        throw ToolError("cannot read image " + path.string() + ": " + error);
    }
    return in;
}

void writeImage(const OutputPlan& plan, const Image& image)
{
    // Declared before the writer, so that when something throws the writer is destroyed first and
    // no longer holds the file when this object goes.
    PendingFile pending(plan.path);
    // Created from the final path, since the extension selects the format; the bytes go to the
    // pending path.
    auto out = OIIO::ImageOutput::create(plan.path.string());
    if (!out)
        throw ToolError("cannot write " + plan.path.string() + ": " + pendingError());
    openOutput(*out, pending.path(), plan);
    // RGB only: the alpha of every pixel is skipped by the stride.
    if (!out->write_image(OIIO::TypeDesc::FLOAT, image.rgba.data(), 4 * sizeof(float))) {
        // The message is taken before close(), which may raise an error of its own.
        const std::string error = firstLine(out->geterror());
        out->close();
        throw ToolError("cannot write " + plan.path.string() + ": " + error);
    }
    // A writer may hold data back until it closes, so a full disk can first show up here.
    if (!out->close())
        throw ToolError("cannot write " + plan.path.string() + ": " + firstLine(out->geterror()));
    out.reset();
    pending.commit();
}

void gradeFile(const ImageInfo& input, const OutputPlan& plan, const std::function<void(Image&)>& grade,
               FileBuffers& buffers)
{
    PendingFile pending(plan.path);
    auto in = openInput(input.path);
    auto out = OIIO::ImageOutput::create(plan.path.string());
    if (!out)
        throw ToolError("cannot write " + plan.path.string() + ": " + pendingError());
    const auto failRead = [&] {
        throw ToolError("cannot read image " + input.path.string() + ": " + firstLine(in->geterror()));
    };
    const auto failWrite = [&] {
        const std::string error = firstLine(out->geterror());
        out->close();
        // Collects and drops any error that close() raised, so none is left pending when the
        // writer is destroyed.
        out->geterror();
        throw ToolError("cannot write " + plan.path.string() + ": " + error);
    };
    openOutput(*out, pending.path(), plan);
    // A plan of another format holds the graded part alone.
    const bool allParts = plan.parts.size() == input.parts.size() && plan.gradedPart == input.part;
    for (std::size_t p = 0; p < plan.parts.size(); ++p) {
        // With part 1 of a three-part input graded, a three-part plan maps 0, 1, 2 to themselves
        // and grades only 1; a one-part plan maps its part 0 to input part 1.
        const int inputPart = allParts ? static_cast<int>(p) : input.part;
        const bool graded = inputPart == input.part;
        for (std::size_t m = 0; m < plan.parts[p].size(); ++m) {
            const OIIO::ImageSpec& outSpec = plan.parts[p][m];
            const OIIO::ImageSpec& inSpec = input.parts[static_cast<std::size_t>(inputPart)][m];
            // openOutput has already opened part 0, level 0. Two parts of two levels therefore go:
            // already open, append level, append subimage, append level.
            if ((p > 0 || m > 0) &&
                !out->open(pending.path().string(), outSpec,
                           m > 0 ? OIIO::ImageOutput::AppendMIPLevel : OIIO::ImageOutput::AppendSubimage))
                failWrite();
            // Native sizes here and TypeUnknown below keep every channel in its stored type, so
            // nothing is converted on reading.
            buffers.input.resize(inSpec.image_bytes(true));
            if (!in->read_image(inputPart, static_cast<int>(m), 0, inSpec.nchannels, OIIO::TypeUnknown,
                                buffers.input.data()))
                failRead();
            // These bytes go out exactly as they were read, so outSpec must describe the same size
            // and channel layout as inSpec.
            if (!graded) {
                if (!out->write_image(OIIO::TypeUnknown, buffers.input.data()))
                    failWrite();
                continue;
            }

            // The graded channels out of the stored pixels, through the grade, and back in.
            const int width = inSpec.width, height = inSpec.height;
            const auto inPixel = static_cast<OIIO::stride_t>(inSpec.pixel_bytes(true));
            const std::vector<std::size_t> inOffsets = channelOffsets(inSpec);
            constexpr OIIO::stride_t floatPixel = 4 * sizeof(float);
            // The buffer is reused between levels, so every component must be written again below,
            // alpha included; otherwise values of the previous level would remain.
            Image& image = buffers.image;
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
            // A negative index means the input has no alpha channel; the grade then sees opaque
            // pixels.
            if (input.alpha >= 0)
                toFloat(input.alpha, 3);
            else
                for (std::size_t i = 3; i < image.rgba.size(); i += 4)
                    image.rgba[i] = 1.0f;

            // Works in place and must keep the size, because the conversions below still use the
            // width and height read from inSpec.
            grade(image);

            buffers.output.resize(outSpec.image_bytes(true));
            const auto outPixel = static_cast<OIIO::stride_t>(outSpec.pixel_bytes(true));
            const std::vector<std::size_t> outOffsets = channelOffsets(outSpec);
            for (int c = 0; c < outSpec.nchannels; ++c) {
                // A source of 0 or more is an input channel, copied from the stored pixels. A
                // negative one is kGraded plus a component of the graded image: kGraded + 2 starts
                // at the third float of each pixel. This works only while kGraded plus any
                // component stays below zero.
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
            if (!out->write_image(OIIO::TypeUnknown, buffers.output.data()))
                failWrite();
        }
    }
    if (!out->close())
        failWrite();
    // The writer is destroyed before the commit, so it no longer has any hold on the file.
    out.reset();
    pending.commit();
}

} // namespace tintwell
