#include "Images.h"

#include "Errors.h"
#include "Locations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

namespace tintwell {

namespace {

constexpr std::array<const char*, 5> kFormats = {"openexr", "tiff", "dpx", "png", "jpeg"};

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string formatOfExtension(const fs::path& path)
{
    static const std::map<std::string, std::string> byExtension = {
        {".exr", "openexr"}, {".tif", "tiff"}, {".tiff", "tiff"}, {".dpx", "dpx"},
        {".png", "png"},     {".jpg", "jpeg"}, {".jpeg", "jpeg"},
    };
    const auto found = byExtension.find(lowerCase(path.extension().string()));
    return found != byExtension.end() ? found->second : std::string();
}

std::string firstLine(std::string text)
{
    const auto end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    return text.empty() ? "unknown error" : text;
}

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

int channelNamed(const OIIO::ImageSpec& imageSpec, std::initializer_list<const char*> names)
{
    for (int c = 0; c < imageSpec.nchannels; ++c)
        for (const char* name : names)
            if (lowerCase(imageSpec.channel_name(c)) == lowerCase(name))
                return c;
    return -1;
}

bool isInteger(OIIO::TypeDesc type)
{
    return type.basetype == OIIO::TypeDesc::UINT8 || type.basetype == OIIO::TypeDesc::UINT16 ||
           type.basetype == OIIO::TypeDesc::INT8 || type.basetype == OIIO::TypeDesc::INT16 ||
           type.basetype == OIIO::TypeDesc::UINT32 || type.basetype == OIIO::TypeDesc::INT32;
}

bool supportsAlpha(const std::string& format)
{
    return format != "jpeg";
}

// The data type an output of `format` stores for an input of `type`.
OIIO::TypeDesc outputType(const std::string& format, OIIO::TypeDesc type)
{
    const bool eight = type.basetype == OIIO::TypeDesc::UINT8 || type.basetype == OIIO::TypeDesc::INT8;
    const bool half = type.basetype == OIIO::TypeDesc::HALF;
    if (format == "jpeg")
        return OIIO::TypeDesc::UINT8;
    if (format == "png" || format == "dpx")
        return eight ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
    if (format == "openexr")
        return half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT;
    // TIFF stores them all.
    if (eight)
        return OIIO::TypeDesc::UINT8;
    if (isInteger(type))
        return OIIO::TypeDesc::UINT16;
    return half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT;
}

float clamp01(float v)
{
    // NaN goes to 0: integer worlds have no NaN.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

template <class T>
T quantise(float v, float scale)
{
    return static_cast<T>(std::lround(clamp01(v) * scale));
}

} // namespace

Depth defaultDepth(const ImageInfo& info)
{
    const OIIO::TypeDesc type = info.imageSpec.format;
    if (type.basetype == OIIO::TypeDesc::UINT8 || type.basetype == OIIO::TypeDesc::INT8)
        return Depth::Eight;
    if (isInteger(type))
        return Depth::Sixteen;
    return Depth::Float;
}

hosts::PixelFormat worldFormat(Depth depth)
{
    switch (depth) {
    case Depth::Eight: return hosts::PixelFormat::ARGB8;
    case Depth::Sixteen: return hosts::PixelFormat::ARGB16;
    case Depth::Float: break;
    }
    return hosts::PixelFormat::ARGBFloat;
}

ImageInfo probeImage(const fs::path& path)
{
    requireReadableFile(path, "input");
    const OIIO::ImageSpec config = readerConfig();
    auto in = OIIO::ImageInput::open(path.string(), &config);
    if (!in) {
        const std::string error = pendingError();
        if (formatOfExtension(path).empty())
            throw ToolError("cannot read " + path.string() +
                            ": not an image of a supported format (EXR, TIFF, DPX, PNG, JPEG)");
        throw ToolError("cannot read image " + path.string() + ": " + error);
    }
    ImageInfo info;
    info.path = path;
    info.format = in->format_name();
    if (std::find(kFormats.begin(), kFormats.end(), info.format) == kFormats.end())
        throw ToolError("cannot read " + path.string() + ": the " + info.format +
                        " format is not supported (EXR, TIFF, DPX, PNG, JPEG are)");
    info.imageSpec = in->spec();
    if (info.imageSpec.width <= 0 || info.imageSpec.height <= 0 || info.imageSpec.nchannels <= 0)
        throw ToolError("cannot read image " + path.string() + ": it has no pixels");
    if (info.imageSpec.depth > 1)
        throw ToolError("cannot read image " + path.string() + ": volume images are not supported");
    if (static_cast<std::uint64_t>(info.imageSpec.width) * info.imageSpec.height > (std::uint64_t{1} << 28))
        throw ToolError("cannot read image " + path.string() + ": " + std::to_string(info.imageSpec.width) + "x" +
                        std::to_string(info.imageSpec.height) + " is too large");
    info.hasAlpha = info.imageSpec.alpha_channel >= 0 || info.imageSpec.nchannels == 2 || info.imageSpec.nchannels >= 4;
    return info;
}

Image readImage(const ImageInfo& info)
{
    Image image;
    readImage(info, image);
    return image;
}

void readImage(const ImageInfo& info, Image& image)
{
    const OIIO::ImageSpec config = readerConfig();
    auto in = OIIO::ImageInput::open(info.path.string(), &config);
    if (!in)
        throw ToolError("cannot read image " + info.path.string() + ": " + pendingError());
    const OIIO::ImageSpec& imageSpec = in->spec();
    const int n = imageSpec.nchannels;

    int red = channelNamed(imageSpec, {"R", "red"});
    int green = channelNamed(imageSpec, {"G", "green"});
    int blue = channelNamed(imageSpec, {"B", "blue"});
    int alpha = imageSpec.alpha_channel;
    if (red < 0 || green < 0 || blue < 0) {
        if (n >= 3) {
            red = 0, green = 1, blue = 2;
            if (alpha < 0 && n >= 4)
                alpha = 3;
        } else {
            red = green = blue = 0;  // greyscale
            if (alpha < 0 && n == 2)
                alpha = 1;
        }
    }

    image.width = imageSpec.width;
    image.height = imageSpec.height;
    const std::size_t pixels = static_cast<std::size_t>(imageSpec.width) * imageSpec.height;
    image.rgba.resize(pixels * 4);
    const auto fail = [&] { throw ToolError("cannot read image " + info.path.string() + ": " + firstLine(in->geterror())); };

    // RGB(A) in file order reads straight into place; anything else goes through a copy.
    const bool rgbInOrder = red == 0 && green == 1 && blue == 2;
    if (rgbInOrder && (alpha == 3 || (alpha < 0 && n == 3))) {
        const int channels = alpha == 3 ? 4 : 3;
        if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, image.rgba.data(), 4 * sizeof(float)))
            fail();
        if (channels == 3)
            for (std::size_t i = 0; i < pixels; ++i)
                image.rgba[i * 4 + 3] = 1.0f;
        return;
    }
    std::vector<float> channels(pixels * n);
    if (!in->read_image(0, 0, 0, n, OIIO::TypeDesc::FLOAT, channels.data()))
        fail();
    for (std::size_t i = 0; i < pixels; ++i) {
        const float* src = channels.data() + i * n;
        float* dst = image.rgba.data() + i * 4;
        dst[0] = src[red];
        dst[1] = src[green];
        dst[2] = src[blue];
        dst[3] = alpha >= 0 ? src[alpha] : 1.0f;
    }
}

OutputPlan planOutput(const fs::path& output, const ImageInfo& input)
{
    OutputPlan plan;
    plan.path = output;
    plan.format = formatOfExtension(output);
    if (plan.format.empty())
        throw ToolError("cannot write " + output.string() + ": the extension " +
                        (output.extension().empty() ? std::string("(none)") : output.extension().string()) +
                        " names no supported format (.exr, .tif, .dpx, .png, .jpg)");
    const bool alpha = input.hasAlpha && supportsAlpha(plan.format);
    const OIIO::TypeDesc type = outputType(plan.format, input.imageSpec.format);
    OIIO::ImageSpec imageSpec(input.imageSpec.width, input.imageSpec.height, alpha ? 4 : 3, type);
    if (plan.format == input.format) {
        // Same format: keep the file's settings (compression, bit depth, origin, metadata).
        imageSpec.extra_attribs = input.imageSpec.extra_attribs;
        imageSpec.x = input.imageSpec.x;
        imageSpec.y = input.imageSpec.y;
        imageSpec.full_x = input.imageSpec.full_x;
        imageSpec.full_y = input.imageSpec.full_y;
        imageSpec.full_width = input.imageSpec.full_width;
        imageSpec.full_height = input.imageSpec.full_height;
        if (type != input.imageSpec.format)
            imageSpec.erase_attribute("oiio:BitsPerSample");
    }
    const bool straight = input.imageSpec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0 || input.format == "png";
    imageSpec.attribute("oiio:UnassociatedAlpha", straight ? 1 : 0);
    plan.imageSpec = std::move(imageSpec);
    return plan;
}

OutputPlan planNewOutput(const fs::path& output, int width, int height, bool alpha, OIIO::TypeDesc type)
{
    OutputPlan plan;
    plan.path = output;
    plan.format = formatOfExtension(output);
    if (plan.format.empty())
        throw ToolError("cannot write " + output.string() + ": unsupported extension");
    plan.imageSpec = OIIO::ImageSpec(width, height, alpha ? 4 : 3, outputType(plan.format, type));
    plan.imageSpec.attribute("oiio:UnassociatedAlpha", 1);
    return plan;
}

void writeImage(const OutputPlan& plan, const Image& image)
{
    PendingFile pending(plan.path);
    auto out = OIIO::ImageOutput::create(plan.path.string());
    if (!out)
        throw ToolError("cannot write " + plan.path.string() + ": " + pendingError());
    if (!out->open(pending.path().string(), plan.imageSpec))
        throw ToolError("cannot write " + plan.path.string() + ": " + firstLine(out->geterror()));
    const int n = plan.imageSpec.nchannels;
    bool ok = true;
    if (n == 4) {
        ok = out->write_image(OIIO::TypeDesc::FLOAT, image.rgba.data());
    } else {
        // RGB only: the alpha of every pixel is skipped by the stride.
        ok = out->write_image(OIIO::TypeDesc::FLOAT, image.rgba.data(), 4 * sizeof(float));
    }
    if (!ok) {
        const std::string error = firstLine(out->geterror());
        out->close();
        throw ToolError("cannot write " + plan.path.string() + ": " + error);
    }
    if (!out->close())
        throw ToolError("cannot write " + plan.path.string() + ": " + firstLine(out->geterror()));
    out.reset();
    pending.commit();
}

void toWorld(const Image& image, hosts::World& world)
{
    if (world.width() != image.width || world.height() != image.height)
        throw ToolError("internal: world and image sizes differ");
    using hosts::PixelFormat;
    const PixelFormat format = world.format();
    for (int y = 0; y < image.height; ++y) {
        const float* src = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
        std::byte* row = world.row(y);
        switch (format) {
        case PixelFormat::ARGB8: {
            auto* dst = reinterpret_cast<std::uint8_t*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = quantise<std::uint8_t>(src[3], 255.0f);
                dst[1] = quantise<std::uint8_t>(src[0], 255.0f);
                dst[2] = quantise<std::uint8_t>(src[1], 255.0f);
                dst[3] = quantise<std::uint8_t>(src[2], 255.0f);
            }
            break;
        }
        case PixelFormat::ARGB16: {
            auto* dst = reinterpret_cast<std::uint16_t*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = quantise<std::uint16_t>(src[3], 32768.0f);
                dst[1] = quantise<std::uint16_t>(src[0], 32768.0f);
                dst[2] = quantise<std::uint16_t>(src[1], 32768.0f);
                dst[3] = quantise<std::uint16_t>(src[2], 32768.0f);
            }
            break;
        }
        case PixelFormat::ARGBFloat: {
            auto* dst = reinterpret_cast<float*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = src[3];
                dst[1] = src[0];
                dst[2] = src[1];
                dst[3] = src[2];
            }
            break;
        }
        case PixelFormat::BGRAFloat:
        case PixelFormat::GPUBGRAFloat: {
            auto* dst = reinterpret_cast<float*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
            break;
        }
        default:
            throw ToolError("internal: unexpected world format");
        }
    }
}

void fromWorld(const hosts::World& world, Image& image)
{
    using hosts::PixelFormat;
    image.width = world.width();
    image.height = world.height();
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    const PixelFormat format = world.format();
    for (int y = 0; y < image.height; ++y) {
        float* dst = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
        const std::byte* row = world.row(y);
        switch (format) {
        case PixelFormat::ARGB8: {
            const auto* src = reinterpret_cast<const std::uint8_t*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = src[1] / 255.0f;
                dst[1] = src[2] / 255.0f;
                dst[2] = src[3] / 255.0f;
                dst[3] = src[0] / 255.0f;
            }
            break;
        }
        case PixelFormat::ARGB16: {
            const auto* src = reinterpret_cast<const std::uint16_t*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = src[1] / 32768.0f;
                dst[1] = src[2] / 32768.0f;
                dst[2] = src[3] / 32768.0f;
                dst[3] = src[0] / 32768.0f;
            }
            break;
        }
        case PixelFormat::ARGBFloat: {
            const auto* src = reinterpret_cast<const float*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = src[1];
                dst[1] = src[2];
                dst[2] = src[3];
                dst[3] = src[0];
            }
            break;
        }
        case PixelFormat::BGRAFloat:
        case PixelFormat::GPUBGRAFloat: {
            const auto* src = reinterpret_cast<const float*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
            break;
        }
        default:
            throw ToolError("internal: unexpected world format");
        }
    }
}

} // namespace tintwell
