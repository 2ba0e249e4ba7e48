/*
 * Takes an image file through a colour grade and out to a file again. probeImage reads the specs
 * of each part and MIP level and settles which part, view and channels are graded; planOutput
 * turns that into output specs plus a source for every output channel; gradeFile needs both
 * results and streams the pixels through the caller's grade function. Between the steps the pixels
 * are straight-alpha RGBA floats, which toWorld and fromWorld shuffle into and out of the host's
 * pixel layouts. Output goes to a pending file that is committed only after the writer has closed
 * without error, and failures surface as ToolError.
 */
#include "Images.h"

#include "Errors.h"
#include "Locations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include <Imath/half.h>

namespace tintwell {

namespace {

// One channel of width x height interleaved pixels into a channel of another buffer, rows without
// padding. Same type is a copy and half or float to float and back are plain loops (Imath's
// conversions, rounding to nearest even as OpenImageIO's); other types go through OpenImageIO,
// whose general converter steps pixel by pixel through the strides.
void convertChannel(const std::byte* from, OIIO::TypeDesc fromType, OIIO::stride_t fromPixel, std::byte* to,
                    OIIO::TypeDesc toType, OIIO::stride_t toPixel, int width, int height)
{
    // Multiplied as size_t, because the product of two ints could overflow.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto each = [&](auto convert) {
        for (std::size_t i = 0; i < pixels; ++i)
            convert(from + static_cast<std::ptrdiff_t>(i) * fromPixel, to + static_cast<std::ptrdiff_t>(i) * toPixel);
    };
    if (fromType == toType) {
        const std::size_t size = fromType.size();
        // memcpy rather than a typed load, here and in the loops below, since channels of mixed
        // types sit packed in a pixel and may be unaligned: a float after three halves starts at
        // byte 6.
        each([size](const std::byte* a, std::byte* b) { std::memcpy(b, a, size); });
    } else if (fromType == OIIO::TypeHalf && toType == OIIO::TypeFloat) {
        each([](const std::byte* a, std::byte* b) {
            Imath::half h;
            std::memcpy(&h, a, sizeof h);
            const float f = h;
            std::memcpy(b, &f, sizeof f);
        });
    } else if (fromType == OIIO::TypeFloat && toType == OIIO::TypeHalf) {
        each([](const std::byte* a, std::byte* b) {
            float f;
            std::memcpy(&f, a, sizeof f);
            const Imath::half h(f);
            std::memcpy(b, &h, sizeof h);
        });
    } else {
        // One channel per call, so the pixel strides alone carry the conversion past the
        // neighbouring channels. The row stride is exactly width pixels, as both buffers are
        // packed.
        OIIO::convert_image(1, width, height, 1, from, fromType, fromPixel, fromPixel * width, OIIO::AutoStride, to,
                            toType, toPixel, toPixel * width, OIIO::AutoStride);
    }
}

// OpenImageIO's own format names, because probeImage compares them with what the opened reader
// reports. The extension maps below must use the same spellings.
constexpr std::array<const char*, 5> kFormats = {"openexr", "tiff", "dpx", "png", "jpeg"};

// Changes ASCII letters only and ignores the locale; other bytes, such as those of UTF-8 names,
// pass through untouched.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Gives an empty string for an unknown extension, which callers test for as "unsupported". Case
// does not matter: ".EXR" and ".exr" both give "openexr".
std::string formatOfExtension(const fs::path& path)
{
    static const std::map<std::string, std::string> byExtension = {
        {".exr", "openexr"}, {".tif", "tiff"}, {".tiff", "tiff"}, {".dpx", "dpx"},
        {".png", "png"},     {".jpg", "jpeg"}, {".jpeg", "jpeg"},
    };
    const auto found = byExtension.find(lowerCase(path.extension().string()));
    return found != byExtension.end() ? found->second : std::string();
}

// The reverse lookup, with one extension per format where several are accepted on the way in.
// planOutput uses it to suggest a file name ending.
std::string extensionOfFormat(const std::string& format)
{
    static const std::map<std::string, std::string> byFormat = {
        {"openexr", ".exr"}, {"tiff", ".tif"}, {"dpx", ".dpx"}, {"png", ".png"}, {"jpeg", ".jpg"}};
    const auto found = byFormat.find(format);
    return found != byFormat.end() ? found->second : std::string();
}

std::string firstLine(std::string text)
{
    // Library errors can run over several lines, and only the first fits a one-line message. Text
    // that is empty, or starts with a line break, ends up as "unknown error".
    const auto end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    return text.empty() ? "unknown error" : text;
}

// Reads the library-wide error, for failures where no reader or writer object exists to be asked.
// Reading also clears it.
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

// An open reader of `path`. Readers and writers must not be destroyed with an error nobody read
// (OpenImageIO prints such errors on its own), so every failure reads it into the message.
std::unique_ptr<OIIO::ImageInput> openInput(const fs::path& path)
{
    const OIIO::ImageSpec config = readerConfig();
    auto in = OIIO::ImageInput::open(path.string(), &config);
    if (!in) {
        // Fetched before the extension is looked at, so that the message is consumed even when the
        // branch below does not print it.
        const std::string error = pendingError();
        // The extension only picks the wording: a broken "a.exr" reports the library's reason,
        // while "notes.txt" gets the list of supported formats.
        if (formatOfExtension(path).empty())
            throw ToolError("cannot read " + path.string() +
                            ": not an image of a supported format (EXR, TIFF, DPX, PNG, JPEG)");
        throw ToolError("cannot read image " + path.string() + ": " + error);
    }
    return in;
}

// 64-bit integers are not counted, so outputType sends them to its final float case.
bool isInteger(OIIO::TypeDesc type)
{
    return type.basetype == OIIO::TypeDesc::UINT8 || type.basetype == OIIO::TypeDesc::UINT16 ||
           type.basetype == OIIO::TypeDesc::INT8 || type.basetype == OIIO::TypeDesc::INT16 ||
           type.basetype == OIIO::TypeDesc::UINT32 || type.basetype == OIIO::TypeDesc::INT32;
}

bool isEightBit(OIIO::TypeDesc type)
{
    return type.basetype == OIIO::TypeDesc::UINT8 || type.basetype == OIIO::TypeDesc::INT8;
}

bool supportsAlpha(const std::string& format)
{
    return format != "jpeg";
}

// The data type an output of `format` stores for an input of `type`.
OIIO::TypeDesc outputType(const std::string& format, OIIO::TypeDesc type)
{
    const bool half = type.basetype == OIIO::TypeDesc::HALF;
    if (format == "jpeg")
        return OIIO::TypeDesc::UINT8;
    // Anything that is not 8-bit goes to 16 bits, floats and 32-bit integers included, since these
    // two outputs are kept to integer types here.
    if (format == "png" || format == "dpx")
        return isEightBit(type) ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
    // Only half stays half. Integers become 32-bit floats, even 8-bit ones.
    if (format == "openexr")
        return half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT;
    // TIFF stores them all; unsigned integers keep their width.
    if (isEightBit(type))
        return OIIO::TypeDesc::UINT8;
    // Has to come before the isInteger test, which also accepts 32-bit types and would narrow them
    // to 16 bits.
    if (type.basetype == OIIO::TypeDesc::UINT32 || type.basetype == OIIO::TypeDesc::INT32)
        return OIIO::TypeDesc::UINT32;
    if (isInteger(type))
        return OIIO::TypeDesc::UINT16;
    return half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT;
}

float clamp01(float v)
{
    // NaN goes to 0: integer worlds have no NaN.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// `scale` is the code for 1.0 and must fit in T. Clamping first keeps the result within 0 to
// scale, so the cast cannot wrap. Halves round away from zero: 0.5 at scale 255 is 127.5 and
// becomes 128.
template <class T>
T quantise(float v, float scale)
{
    return static_cast<T>(std::lround(clamp01(v) * scale));
}

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

std::vector<std::string> stringArray(const OIIO::ImageSpec& imageSpec, const char* name)
{
    std::vector<std::string> values;
    const OIIO::ParamValue* p = imageSpec.find_attribute(name);
    // A missing attribute and one of another type both read as an empty list, so callers need no
    // separate check for a file without views.
    if (p == nullptr || p->type().basetype != OIIO::TypeDesc::STRING)
        return values;
    // An array attribute counts as one value with several elements, so both counts are needed: two
    // view names stored as one array give 1 * 2 = 2.
    const int count = p->nvalues() * static_cast<int>(p->type().numelements());
    for (int i = 0; i < count; ++i)
        values.emplace_back(p->get<OIIO::ustring>(i).string());
    return values;
}

std::string partName(const OIIO::ImageSpec& imageSpec)
{
    return imageSpec.get_string_attribute("oiio:subimagename");
}

// The view a channel belongs to in a single-part multi-view file: the prefix before its first
// point when that names a view, else the default view (the first).
std::string viewOfChannel(const std::string& channel, const std::vector<std::string>& views)
{
    // With the views "left" and "right", "right.R" belongs to "right", while "R" and "depth.Z"
    // fall to "left", as "depth" names no view.
    const auto point = channel.find('.');
    if (point != std::string::npos) {
        const std::string prefix = channel.substr(0, point);
        if (std::find(views.begin(), views.end(), prefix) != views.end())
            return prefix;
    }
    return views.empty() ? std::string() : views.front();
}

// Compares whole names without regard to case, so an empty prefix finds "R" but not "right.R". The
// channel loop is the outer one: if several channels match, the lowest index wins, whatever the
// order of `names`. Gives -1 when nothing matches.
int channelNamed(const OIIO::ImageSpec& imageSpec, const std::string& prefix, std::initializer_list<const char*> names)
{
    for (int c = 0; c < imageSpec.nchannels; ++c)
        for (const char* name : names)
            if (lowerCase(imageSpec.channel_name(c)) == lowerCase(prefix + name))
                return c;
    return -1;
}

// Keeps error messages short: nine names print as the first six followed by " and 3 more".
std::string joinNames(const std::vector<std::string>& names, std::size_t most = 6)
{
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < most; ++i)
        text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > most)
        text += " and " + std::to_string(names.size() - most) + " more";
    return text;
}

// Picks the graded part of `info` (its parts are read) from `selection`.
int choosePart(const ImageInfo& info, const ImageSelection& selection)
{
    const int count = static_cast<int>(info.parts.size());
    // An explicit part beats a view. The view is still checked afterwards by chooseChannels
    // against the part chosen here.
    if (selection.subimage) {
        const std::string& wanted = *selection.subimage;
        const bool number = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        // At most five digits, so std::stoi cannot overflow. A number is taken as an index before
        // any part name is tried; a longer run of digits can only match as a name.
        if (number && wanted.size() < 6) {
            const int index = std::stoi(wanted);
            if (index >= count)
                throw ToolError("cannot grade " + info.path.string() + ": it has no part " + wanted + " (it has " +
                                std::to_string(count) + (count == 1 ? " part)" : " parts, from 0)"));
            return index;
        }
        // Collected during the search so that the error can list what the file does offer.
        std::vector<std::string> names;
        for (int p = 0; p < count; ++p) {
            names.push_back(inQuotes(partName(info.parts[p][0])));
            if (partName(info.parts[p][0]) == wanted)
                return p;
        }
        throw ToolError("cannot grade " + info.path.string() + ": it has no part named " + inQuotes(wanted) +
                        " (its parts: " + joinNames(names) + ")");
    }
    if (selection.view) {
        // Multi-part stereo: each part names its view.
        for (int p = 0; p < count; ++p)
            if (info.parts[p][0].get_string_attribute("view") == *selection.view)
                return p;
    }
    // A requested view that no part carries is not an error yet: it may be one of several views
    // inside part 0, or unknown, and chooseChannels tells the two apart.
    return 0;
}

// Picks the graded view and channels of the chosen part.
void chooseChannels(ImageInfo& info, const ImageSelection& selection)
{
    // Refers to info.imageSpec, so probeImage has to fill that in, along with info.part, before
    // calling.
    const OIIO::ImageSpec& imageSpec = info.imageSpec;
    // Three cases follow: the part lists several views in "multiView", it names a single one in
    // "view", or it names none. A requested view must exist in the first two and is refused in the
    // third.
    const std::vector<std::string> views = stringArray(imageSpec, "multiView");
    const std::string partView = imageSpec.get_string_attribute("view");
    std::string prefix;
    if (!views.empty()) {
        info.view = selection.view ? *selection.view : views.front();
        if (std::find(views.begin(), views.end(), info.view) == views.end())
            throw ToolError("cannot grade " + info.path.string() + ": it has no view " + inQuotes(info.view) +
                            " (its views: " + joinNames(views) + ")");
        // The default view's channels carry no prefix. With the views "left" and "right", choosing
        // "right" looks for "right.R", and choosing "left" looks for plain "R".
        if (info.view != views.front())
            prefix = info.view + ".";
    } else if (!partView.empty()) {
        info.view = partView;
        if (selection.view && *selection.view != partView)
            throw ToolError("cannot grade " + info.path.string() + ": it has no view " + inQuotes(*selection.view));
    } else if (selection.view) {
        throw ToolError("cannot grade " + info.path.string() + ": it names no views (--view is for stereo files)");
    }

    info.alpha = channelNamed(imageSpec, prefix, {"A", "alpha"});
    // The spec has a single alpha index for the whole part, so it is a fallback only when no
    // prefix is in use; for another view it could point at the default view's alpha.
    if (prefix.empty() && info.alpha < 0)
        info.alpha = imageSpec.alpha_channel;
    const int red = channelNamed(imageSpec, prefix, {"R", "red"});
    const int green = channelNamed(imageSpec, prefix, {"G", "green"});
    const int blue = channelNamed(imageSpec, prefix, {"B", "blue"});
    // All three are needed. A part with only some of them goes on to the greyscale test, and fails
    // there if it is left with more than one channel.
    if (red >= 0 && green >= 0 && blue >= 0) {
        info.rgb = {red, green, blue};
    } else {
        // Greyscale: the view holds one channel besides alpha.
        std::vector<int> colour;
        std::vector<std::string> names;
        for (int c = 0; c < imageSpec.nchannels; ++c) {
            // Without a "multiView" list viewOfChannel gives an empty string for each channel, so
            // the comparison must be with an empty string too. info.view would not do, as it may
            // hold the name from the part's "view" attribute.
            if (c == info.alpha || viewOfChannel(imageSpec.channel_name(c), views) != (views.empty() ? "" : info.view))
                continue;
            colour.push_back(c);
            names.push_back(imageSpec.channel_name(c));
        }
        if (colour.size() != 1)
            throw ToolError("cannot grade " + info.path.string() + ": " +
                            (info.parts.size() > 1 ? "part " + std::to_string(info.part) + " has" : std::string("it has")) +
                            " no red, green and blue channels to grade" +
                            (names.empty() ? std::string() : " (its channels: " + joinNames(names) + ")"));
        // One index three times stands for grey: the channels Y, A give rgb = {0, 0, 0} and alpha
        // = 1. gradeFile then loads Y into red, green and blue alike.
        info.rgb = {colour[0], colour[0], colour[0]};
    }
    // Set last, because the fallback above can still change info.alpha.
    info.hasAlpha = info.alpha >= 0;
}

// Byte offset of every channel within a native pixel.
std::vector<std::size_t> channelOffsets(const OIIO::ImageSpec& imageSpec)
{
    std::vector<std::size_t> offsets(static_cast<std::size_t>(imageSpec.nchannels));
    std::size_t at = 0;
    for (int c = 0; c < imageSpec.nchannels; ++c) {
        offsets[static_cast<std::size_t>(c)] = at;
        // Native sizes, so channels of different types are handled: half R, G, B followed by float
        // Z give the offsets 0, 2, 4, 6.
        at += imageSpec.channel_bytes(c, true);
    }
    return offsets;
}

// The graded part's spec with a greyscale channel widened into red, green and blue.
OIIO::ImageSpec widenGrey(const OIIO::ImageSpec& grey, int channel)
{
    OIIO::ImageSpec rgb = grey;
    const std::string name = grey.channel_name(channel);
    const auto point = name.rfind('.');
    // Keeps a layer or view prefix including its point: "right.Y" becomes "right.R", "right.G",
    // "right.B", and plain "Y" becomes "R", "G", "B".
    const std::string prefix = point == std::string::npos ? std::string() : name.substr(0, point + 1);
    auto at = static_cast<std::ptrdiff_t>(channel);
    rgb.channelnames[static_cast<std::size_t>(channel)] = prefix + "R";
    rgb.channelnames.insert(rgb.channelnames.begin() + at + 1, {prefix + "G", prefix + "B"});
    // The list is empty when all channels share one type. When it is filled it must stay as long
    // as channelnames, so the two new channels take the grey one's type.
    if (!rgb.channelformats.empty()) {
        const OIIO::TypeDesc type = rgb.channelformats[static_cast<std::size_t>(channel)];
        rgb.channelformats.insert(rgb.channelformats.begin() + at + 1, {type, type});
    }
    rgb.nchannels += 2;
    // Channels behind the grey one have moved up by two: Y, A with alpha at 1 becomes R, G, B, A
    // with alpha at 3. An index of -1 for "none" is never above `channel` and stays.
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
    // PNG input counts as straight even if its spec lacks the attribute. The flag must describe
    // the pixels handed to the writer, or it would treat straight colour as premultiplied or the
    // reverse.
    const bool straight =
        input.imageSpec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0 || input.format == "png";
    output.attribute("oiio:UnassociatedAlpha", straight ? 1 : 0);
}

// Opens `out` on `file` for the plan's first part (declaring every part up front, as multi-part
// writers need).
void openOutput(OIIO::ImageOutput& out, const fs::path& file, const OutputPlan& plan)
{
    bool ok = true;
    if (plan.parts.size() > 1) {
        std::vector<OIIO::ImageSpec> tops;
        // Only the top level of each part is declared here. gradeFile opens the smaller MIP levels
        // one by one when it reaches them.
        for (const auto& levels : plan.parts)
            tops.push_back(levels.front());
        ok = out.open(file.string(), static_cast<int>(tops.size()), tops.data());
    } else {
        ok = out.open(file.string(), plan.parts.front().front());
    }
    // Names the plan's path, not `file`, since the caller passes the pending file's path, which
    // the user never asked for.
    if (!ok)
        throw ToolError("cannot write " + plan.path.string() + ": " + firstLine(out.geterror()));
}

} // namespace

// Says what a plain RGB or RGBA file would lose, and planOutput refuses a change of format unless
// the result is empty. Only the first kind found is named, in the order parts, MIP levels, extra
// channels: R, G, B, A, Z gives "its channel Z".
std::string ImageInfo::carriedContent() const
{
    if (parts.size() > 1)
        return "its " + std::to_string(parts.size()) + " parts";
    if (parts[static_cast<std::size_t>(part)].size() > 1)
        return "its MIP levels";
    std::vector<std::string> others;
    for (int c = 0; c < imageSpec.nchannels; ++c)
        if (c != rgb[0] && c != rgb[1] && c != rgb[2] && c != alpha)
            others.push_back(imageSpec.channel_name(c));
    if (!others.empty())
        return "its channel" + std::string(others.size() == 1 ? " " : "s ") + joinNames(others);
    return {};
}

// Empty for a single-part file without views. Part 1 named beauty with the view left gives: part 1
// ("beauty"), view left.
std::string ImageInfo::selectionText() const
{
    std::string text;
    if (parts.size() > 1) {
        text = "part " + std::to_string(part);
        const std::string name = partName(imageSpec);
        if (!name.empty())
            text += " (" + inQuotes(name) + ")";
    }
    if (!view.empty())
        text += (text.empty() ? "" : ", ") + std::string("view ") + view;
    return text;
}

// Judged by the first graded channel. 16-bit integer files work in float too; only 8-bit ones get
// the 8-bit depth.
Depth defaultDepth(const ImageInfo& info)
{
    return isEightBit(info.imageSpec.channelformat(info.rgb[0])) ? Depth::Eight : Depth::Float;
}

hosts::PixelFormat worldFormat(Depth depth)
{
    switch (depth) {
    case Depth::Eight: return hosts::PixelFormat::ARGB8;
    case Depth::Sixteen: return hosts::PixelFormat::ARGB16;
    // Leaves the switch instead of returning, so that the final return covers Float as well as a
    // value outside the enum.
    case Depth::Float: break;
    }
    return hosts::PixelFormat::ARGBFloat;
}

ImageInfo probeImage(const fs::path& path, const ImageSelection& selection)
{
    requireReadableFile(path, "input");
    auto in = openInput(path);
    ImageInfo info;
    info.path = path;
    info.format = in->format_name();
    if (std::find(kFormats.begin(), kFormats.end(), info.format) == kFormats.end())
        throw ToolError("cannot read " + path.string() + ": the " + info.format +
                        " format is not supported (EXR, TIFF, DPX, PNG, JPEG are)");
    for (int p = 0; in->seek_subimage(p, 0); ++p) {
        std::vector<OIIO::ImageSpec> levels;
        // Starts again at level 0, which the outer loop has just reached, so each part gets at
        // least one level. The front() and [0] accesses elsewhere depend on that.
        for (int m = 0; in->seek_subimage(p, m); ++m)
            levels.push_back(in->spec());
        info.parts.push_back(std::move(levels));
    }
    in->geterror();  // seeking past the last part or level may leave a message behind
    if (info.parts.empty())
        throw ToolError("cannot read image " + path.string() + ": it has no pixels");
    // Checks every part, not just the graded one, since a same-format output has to carry the
    // others as well. It runs before choosePart, so the size limit below can rely on positive
    // dimensions.
    for (std::size_t p = 0; p < info.parts.size(); ++p) {
        const OIIO::ImageSpec& top = info.parts[p].front();
        const std::string which = info.parts.size() > 1 ? "part " + std::to_string(p) : std::string("it");
        if (top.deep)
            throw ToolError("cannot grade " + path.string() + ": " + which +
                            " is a deep image (samples per pixel), which tintwell can neither grade nor carry");
        if (top.depth > 1)
            throw ToolError("cannot grade " + path.string() + ": " + which + " is a volume image, which is not supported");
        if (top.width <= 0 || top.height <= 0 || top.nchannels <= 0)
            throw ToolError("cannot read image " + path.string() + ": " + which + " has no pixels");
    }
    info.part = choosePart(info, selection);
    // Must follow choosePart and precede chooseChannels, which reads the channel names from this
    // copy.
    info.imageSpec = info.parts[static_cast<std::size_t>(info.part)].front();
    // Computed in 64 bits, as the product may not fit an int. The limit is 2^28 pixels:
    // 16384x16384 is just allowed, and takes 4 GiB as four floats per pixel.
    if (static_cast<std::uint64_t>(info.imageSpec.width) * info.imageSpec.height > (std::uint64_t{1} << 28))
        throw ToolError("cannot read image " + path.string() + ": " + std::to_string(info.imageSpec.width) + "x" +
                        std::to_string(info.imageSpec.height) + " is too large");
    chooseChannels(info, selection);
    return info;
}

// Works in two ways. For the same format it keeps the input's parts, levels and settings and
// replaces just the graded channels; for another format it builds one fresh RGB or RGBA image and
// refuses input that holds more than that.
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
        const int grey = input.grey() ? input.rgb[0] : -1;
        // Each MIP level gets the same change, because the single channelSources list below serves
        // them all.
        for (OIIO::ImageSpec& level : plan.parts[static_cast<std::size_t>(input.part)]) {
            if (grey >= 0)
                level = widenGrey(level, grey);
            setStraightAlpha(level, input);
        }
        // Walks the input channels but yields one entry per output channel, in output order.
        // Entries from 0 up name an input channel to copy; kGraded + 0 to 3 name graded red,
        // green, blue and alpha. gradeFile tells them apart by sign, so kGraded + 3 must stay
        // negative.
        for (int c = 0; c < graded.nchannels; ++c) {
            // Three entries for one input channel, matching the two that widenGrey inserts: Y, A
            // gives kGraded + 0, + 1, + 2 and then + 3.
            if (c == grey) {
                for (int k = 0; k < 3; ++k)
                    plan.channelSources.push_back(OutputPlan::kGraded + k);
                continue;
            }
            // The position within rgb gives the component, whatever the file's order: for channels
            // stored as B, G, R rgb is {2, 1, 0}, so channel 0 maps to kGraded + 2.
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

    // Reaching this point means the format changes. Passing the check also guarantees a single
    // input part with a single level, which gradeFile relies on when it pairs plan levels with
    // input levels.
    if (const std::string carried = input.carriedContent(); !carried.empty())
        throw ToolError("cannot write " + output.string() + ": " + input.path.string() + " holds " + carried +
                        " besides the graded image, which only a file of its own format keeps (write " +
                        extensionOfFormat(input.format) + ")");
    const bool alpha = input.hasAlpha && supportsAlpha(plan.format);
    const OIIO::TypeDesc type = outputType(plan.format, graded.channelformat(input.rgb[0]));
    // A new spec rather than a copy, so the input's metadata does not carry over; apart from the
    // alpha flag set next, only the size and data type come from it.
    OIIO::ImageSpec imageSpec(graded.width, graded.height, alpha ? 4 : 3, type);
    setStraightAlpha(imageSpec, input);
    plan.parts = {{imageSpec}};
    for (int k = 0; k < imageSpec.nchannels; ++k)
        plan.channelSources.push_back(OutputPlan::kGraded + k);
    return plan;
}

// For pictures that have no input file to follow. The type goes through outputType, so a float
// request for a .png yields 16-bit integers.
OutputPlan planNewOutput(const fs::path& output, int width, int height, bool alpha, OIIO::TypeDesc type)
{
    OutputPlan plan;
    plan.path = output;
    plan.format = formatOfExtension(output);
    if (plan.format.empty())
        throw ToolError("cannot write " + output.string() + ": unsupported extension");
    OIIO::ImageSpec imageSpec(width, height, alpha ? 4 : 3, outputType(plan.format, type));
    // Image holds straight alpha, and the writer has to be told so.
    imageSpec.attribute("oiio:UnassociatedAlpha", 1);
    plan.parts = {{imageSpec}};
    for (int k = 0; k < imageSpec.nchannels; ++k)
        plan.channelSources.push_back(OutputPlan::kGraded + k);
    return plan;
}

void writeImage(const OutputPlan& plan, const Image& image)
{
    PendingFile pending(plan.path);
    // Created from the final path, whose extension selects the writer; the file actually opened is
    // the pending one.
    auto out = OIIO::ImageOutput::create(plan.path.string());
    if (!out)
        throw ToolError("cannot write " + plan.path.string() + ": " + pendingError());
    openOutput(*out, pending.path(), plan);
    // RGB only: the alpha of every pixel is skipped by the stride.
    if (!out->write_image(OIIO::TypeDesc::FLOAT, image.rgba.data(), 4 * sizeof(float))) {
        // Taken before close, which could add a message of its own.
        const std::string error = firstLine(out->geterror());
        out->close();
        throw ToolError("cannot write " + plan.path.string() + ": " + error);
    }
    if (!out->close())
        throw ToolError("cannot write " + plan.path.string() + ": " + firstLine(out->geterror()));
    // The writer is destroyed first, so nothing holds the file open when commit runs.
    out.reset();
    pending.commit();
}

// Takes each part and MIP level in turn: reads it as stored, and either writes it back unchanged
// or sends the graded channels through `grade`. `grade` is therefore called once for every level
// of the graded part. `buffers` belongs to the caller and is resized for each level, so its memory
// can be reused across levels and files.
void gradeFile(const ImageInfo& input, const OutputPlan& plan, const std::function<void(Image&)>& grade,
               FileBuffers& buffers)
{
    PendingFile pending(plan.path);
    // The file is opened anew, while sizes and channel layouts come from the earlier probe, so it
    // must not have changed in between.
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
        // Consumes whatever close reported, so that the writer is not destroyed with an unread
        // error.
        out->geterror();
        throw ToolError("cannot write " + plan.path.string() + ": " + error);
    };
    openOutput(*out, pending.path(), plan);
    // A plan of another format holds the graded part alone.
    const bool allParts = plan.parts.size() == input.parts.size() && plan.gradedPart == input.part;
    for (std::size_t p = 0; p < plan.parts.size(); ++p) {
        // The plan's part p stands for the input's part p, or for the graded part when the plan
        // holds that one alone.
        const int inputPart = allParts ? static_cast<int>(p) : input.part;
        const bool graded = inputPart == input.part;
        for (std::size_t m = 0; m < plan.parts[p].size(); ++m) {
            const OIIO::ImageSpec& outSpec = plan.parts[p][m];
            const OIIO::ImageSpec& inSpec = input.parts[static_cast<std::size_t>(inputPart)][m];
            // openOutput has already opened the first level of the first part. Each later image
            // needs its own open: first the remaining levels of a part, then the next part.
            if ((p > 0 || m > 0) &&
                !out->open(pending.path().string(), outSpec,
                           m > 0 ? OIIO::ImageOutput::AppendMIPLevel : OIIO::ImageOutput::AppendSubimage))
                failWrite();
            buffers.input.resize(inSpec.image_bytes(true));
            // TypeUnknown asks for the stored types without conversion, which is what the sizes
            // from image_bytes(true) and the offsets from channelOffsets assume.
            if (!in->read_image(inputPart, static_cast<int>(m), 0, inSpec.nchannels, OIIO::TypeUnknown,
                                buffers.input.data()))
                failRead();
            // planOutput leaves the specs of the other parts alone, so their stored bytes already
            // fit the output.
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
            // For grey input the three indices are equal and the one channel is read three times.
            for (int k = 0; k < 3; ++k)
                toFloat(input.rgb[static_cast<std::size_t>(k)], k);
            // Without an alpha channel the image counts as opaque, so `grade` always sees four
            // filled components.
            if (input.alpha >= 0)
                toFloat(input.alpha, 3);
            else
                for (std::size_t i = 3; i < image.rgba.size(); i += 4)
                    image.rgba[i] = 1.0f;

            // Works in place and must leave the image's size alone: the conversions below still
            // use the width and height taken from the input spec.
            grade(image);

            buffers.output.resize(outSpec.image_bytes(true));
            const auto outPixel = static_cast<OIIO::stride_t>(outSpec.pixel_bytes(true));
            const std::vector<std::size_t> outOffsets = channelOffsets(outSpec);
            for (int c = 0; c < outSpec.nchannels; ++c) {
                // buffers.input still holds the stored pixels, so channels outside the grade are
                // copied from there and, with the type unchanged, keep their exact bits. For
                // graded ones the difference from kGraded is the offset into the RGBA floats:
                // kGraded + 2 reads blue.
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
    // A writer may hold back data until close, so a failure here is as much a failed write as one
    // above.
    if (!out->close())
        failWrite();
    out.reset();
    pending.commit();
}

void toWorld(const Image& image, hosts::World& world)
{
    // Nothing is scaled or cropped. Rows are fetched through world.row, because a world's rows may
    // be spaced differently from the image's packed ones.
    if (world.width() != image.width || world.height() != image.height)
        throw ToolError("internal: world and image sizes differ");
    using hosts::PixelFormat;
    const PixelFormat format = world.format();
    for (int y = 0; y < image.height; ++y) {
        const float* src = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
        std::byte* row = world.row(y);
        switch (format) {
        // Alpha moves from last place to first, and values outside 0 to 1 are clamped.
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
        // White is 32768 here, not 65535, so 0.5 becomes 16384.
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
        // Floats are only reordered, never clamped, so values above 1 and below 0 survive.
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
        // Both formats are filled alike; red and blue swap places and alpha stays last.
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

// The reverse of toWorld, except that it takes the size from the world and resizes the image to
// match instead of demanding equal sizes.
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
        // Divides by the same 255 that toWorld multiplies by, so an untouched code returns to
        // itself when it is quantised again.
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
        // Codes above 32768 are not clamped and come out above 1.0: 49152 gives 1.5.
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
