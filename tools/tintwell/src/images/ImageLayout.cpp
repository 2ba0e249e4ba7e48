/*
 * Decides what an output file will look like before any pixel is touched. One path takes the specs
 * of an input that was probed earlier, and the other builds a plan for a picture that has no
 * input. When input and output share a format, the input's parts and levels are copied and only
 * the graded part is altered. Otherwise a single bare image is described, and an input holding
 * anything more is refused. Whichever path runs, the channel sources must line up one to one with
 * the channels of the graded part's spec.
 */
#include "images/ImageLayout.h"

#include "common/Errors.h"
#include "images/ImageFormats.h"

#include <algorithm>

namespace tintwell {

namespace {

// The graded part's spec with a greyscale channel widened into red, green and blue.
OIIO::ImageSpec widenGrey(const OIIO::ImageSpec& grey, int channel)
{
    OIIO::ImageSpec rgb = grey;
    const std::string name = grey.channel_name(channel);
    // Any layer or view prefix is kept, so "left.Y" becomes "left.R", "left.G" and "left.B", while
    // a plain "Y" becomes "R", "G" and "B".
    const auto point = name.rfind('.');
    const std::string prefix = point == std::string::npos ? std::string() : name.substr(0, point + 1);
    auto at = static_cast<std::ptrdiff_t>(channel);
    rgb.channelnames[static_cast<std::size_t>(channel)] = prefix + "R";
    rgb.channelnames.insert(rgb.channelnames.begin() + at + 1, {prefix + "G", prefix + "B"});
    // OpenImageIO leaves this list empty when all channels share one type. When it is filled it
    // needs one entry per channel, so the two new channels repeat the grey one's type.
    if (!rgb.channelformats.empty()) {
        const OIIO::TypeDesc type = rgb.channelformats[static_cast<std::size_t>(channel)];
        rgb.channelformats.insert(rgb.channelformats.begin() + at + 1, {type, type});
    }
    rgb.nchannels += 2;
    // Two channels now sit after the grey one, so a later index moves up by two: with grey at 0,
    // alpha at 1 becomes 3. An index of -1 (no such channel) is never greater and stays.
    for (int* index : {&rgb.alpha_channel, &rgb.z_channel})
        if (*index > channel)
            *index += 2;
    // A greyscale TIFF says so in its settings; the writer derives them from the channels.
    rgb.erase_attribute("tiff:PhotometricInterpretation");
    rgb.erase_attribute("tiff:ColorSpace");
    return rgb;
}

void setStraightAlpha(OIIO::ImageSpec& output, const ImageInfo& input)
{
    // PNG stores straight alpha by definition, so it counts as straight even when the reader sets
    // no attribute.
    const bool straight =
        input.imageSpec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0 || input.format == "png";
    output.attribute("oiio:UnassociatedAlpha", straight ? 1 : 0);
}

} // namespace

OutputPlan planOutput(const fs::path& output, const ImageInfo& input)
{
    OutputPlan plan;
    plan.path = output;
    plan.format = formatOfExtension(output);
    if (plan.format.empty())
        throw ToolError("cannot write " + output.string() + ": the extension " +
                        (output.extension().empty() ? std::string("(none)") : output.extension().string()) +
                        " names no supported format (.exr, .tif, .dpx, .png, .jpg)");
    const OIIO::ImageSpec& graded = input.imageSpec;

    if (plan.format == input.format) {
        // Same format: every part and level as stored, settings included.
        plan.parts = input.parts;
        plan.gradedPart = input.part;
        // From here on -1 stands for a colour image, which no channel index equals.
        const int grey = input.grey() ? input.rgb[0] : -1;
        for (OIIO::ImageSpec& level : plan.parts[static_cast<std::size_t>(input.part)]) {
            if (grey >= 0)
                level = widenGrey(level, grey);
            setStraightAlpha(level, input);
        }
        // The loop runs over the input's channels, but a grey one yields three entries, matching
        // the widened spec. Channels Y, A, Z give -4, -3, -2, -1, 2, where the 2 is still Z's
        // index in the input.
        for (int c = 0; c < graded.nchannels; ++c) {
            if (c == grey) {
                for (int k = 0; k < 3; ++k)
                    plan.channelSources.push_back(OutputPlan::kGraded + k);
                continue;
            }
            const auto colour = std::find(input.rgb.begin(), input.rgb.end(), c);
            if (colour != input.rgb.end())
                plan.channelSources.push_back(OutputPlan::kGraded + static_cast<int>(colour - input.rgb.begin()));
            else if (c == input.alpha)
                plan.channelSources.push_back(OutputPlan::kGraded + 3);
            else
                plan.channelSources.push_back(c);
        }
        return plan;
    }

    if (const std::string carried = input.carriedContent(); !carried.empty())
        throw ToolError("cannot write " + output.string() + ": " + input.path.string() + " holds " + carried +
                        " besides the graded image, which only a file of its own format keeps (write " +
                        extensionOfFormat(input.format) + ")");
    const bool alpha = input.hasAlpha && supportsAlpha(plan.format);
    const OIIO::TypeDesc type = outputType(plan.format, graded.channelformat(input.rgb[0]));
    // A fresh spec takes over only size, channel count and type, so no other setting of the input
    // reaches a file of another format.
    OIIO::ImageSpec imageSpec(graded.width, graded.height, alpha ? 4 : 3, type);
    setStraightAlpha(imageSpec, input);
    plan.parts = {{imageSpec}};
    for (int k = 0; k < imageSpec.nchannels; ++k)
        plan.channelSources.push_back(OutputPlan::kGraded + k);
    return plan;
}

OutputPlan planNewOutput(const fs::path& output, int width, int height, bool alpha, OIIO::TypeDesc type)
{
    OutputPlan plan;
    plan.path = output;
    plan.format = formatOfExtension(output);
    if (plan.format.empty())
        throw ToolError("cannot write " + output.string() + ": unsupported extension");
    OIIO::ImageSpec imageSpec(width, height, alpha ? 4 : 3, outputType(plan.format, type));
    imageSpec.attribute("oiio:UnassociatedAlpha", 1);
    plan.parts = {{imageSpec}};
    for (int k = 0; k < imageSpec.nchannels; ++k)
        plan.channelSources.push_back(OutputPlan::kGraded + k);
    return plan;
}

} // namespace tintwell
