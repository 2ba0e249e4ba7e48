/*
 * Opens an image file, records the spec of every part and MIP level, and settles which part, view
 * and channels are to be graded. Layouts that cannot be handled are refused first, then the part
 * is chosen, and the channels are looked up in that part's top level. Each step reads what the one
 * before stored in the ImageInfo, so their order matters. A selection that does not fit the file
 * ends in a ToolError whose message names the file. The ImageInfo methods later describe the
 * result for messages and tell whether a file holds more than the graded image.
 */
#include "images/ImageInfo.h"

#include "common/Errors.h"
#include "common/Locations.h"
#include "images/ImageFormats.h"
#include "images/ImageIO.h"
#include "images/ImageText.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace tintwell {

namespace {

// Gives an empty list when the attribute is missing or is not text, which callers take as "the
// file names no views".
std::vector<std::string> stringArray(const OIIO::ImageSpec& imageSpec, const char* name)
{
    std::vector<std::string> values;
    const OIIO::ParamValue* p = imageSpec.find_attribute(name);
    if (p == nullptr || p->type().basetype != OIIO::TypeDesc::STRING)
        return values;
    // The strings may be stored as several values or as one array value; the product counts them
    // in both cases.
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
    // With views "right" and "left", "left.R" belongs to "left", while "diffuse.R" falls to
    // "right" because "diffuse" names no view.
    const auto point = channel.find('.');
    if (point != std::string::npos) {
        const std::string prefix = channel.substr(0, point);
        if (std::find(views.begin(), views.end(), prefix) != views.end())
            return prefix;
    }
    return views.empty() ? std::string() : views.front();
}

// Compares whole names without regard to case, so an empty prefix finds "R" but not "left.R" or
// "diffuse.R". The first match in file order wins, and -1 means none.
int channelNamed(const OIIO::ImageSpec& imageSpec, const std::string& prefix, std::initializer_list<const char*> names)
{
    for (int c = 0; c < imageSpec.nchannels; ++c)
        for (const char* name : names)
            if (lowerCase(imageSpec.channel_name(c)) == lowerCase(prefix + name))
                return c;
    return -1;
}

// A depth channel ("Z", "depth", "left.Z", or the one the part declares) is data, never a picture,
// even alone.
bool isDepth(const OIIO::ImageSpec& imageSpec, int channel)
{
    const std::string name = lowerCase(imageSpec.channel_name(channel));
    // Only the part after the last point counts, so layers and views may be nested: "left.fog.Z"
    // is depth too.
    const auto point = name.rfind('.');
    const std::string last = point == std::string::npos ? name : name.substr(point + 1);
    return channel == imageSpec.z_channel || last == "z" || last == "depth";
}

// Whether a part of one view holds a picture: red, green and blue, or one greyscale channel.
bool holdsPicture(const OIIO::ImageSpec& imageSpec)
{
    if (channelNamed(imageSpec, "", {"R", "red"}) >= 0 && channelNamed(imageSpec, "", {"G", "green"}) >= 0 &&
        channelNamed(imageSpec, "", {"B", "blue"}) >= 0)
        return true;
    // Alpha and depth do not count, so a part with Y, A and Z is a greyscale picture, while one
    // with two data channels is not.
    int grey = 0;
    for (int c = 0; c < imageSpec.nchannels; ++c)
        if (c != imageSpec.alpha_channel && !isDepth(imageSpec, c))
            ++grey;
    return grey == 1;
}

// OpenImageIO's DPX reader grades a cut file without a word, filling what is missing: its header
// states the whole file's size (bytes 16 to 19, in the byte order its magic number shows).
void requireWholeDpx(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char header[20] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
        throw ToolError("cannot read image " + path.string() + ": its header is cut short");
    const bool bigEndian = header[0] == 'S';  // "SDPX"; "XPDS" when little-endian
    std::uint64_t declared = 0;
    // Builds the number from its most significant byte down: bytes 16, 17, 18, 19 when big-endian,
    // 19 down to 16 otherwise. Big-endian bytes 0, 0, 8, 0 give 2048.
    for (int i = 0; i < 4; ++i)
        declared = declared << 8 | header[bigEndian ? 16 + i : 19 - i];
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // Only a file shorter than declared is refused. Extra bytes at the end pass, and so does a
    // file whose size cannot be asked for.
    if (!ec && size < declared)
        throw ToolError("cannot read image " + path.string() + ": it holds " + std::to_string(size) +
                        " bytes of the " + std::to_string(declared) + " its header declares (it was cut short)");
}

// Picks the graded part of `info` (its parts are read) from `selection`.
int choosePart(const ImageInfo& info, const ImageSelection& selection)
{
    const int count = static_cast<int>(info.parts.size());
    if (selection.subimage) {
        const std::string& wanted = *selection.subimage;
        const bool number = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        // At most five digits keeps std::stoi far from overflow. Short numbers are always taken as
        // an index, even if a part bears that name; longer ones are looked up as names.
        if (number && wanted.size() < 6) {
            const int index = std::stoi(wanted);
            if (index >= count)
                throw ToolError("cannot grade " + info.path.string() + ": it has no part " + wanted + " (it has " +
                                std::to_string(count) + (count == 1 ? " part)" : " parts, from 0)"));
            return index;
        }
        std::vector<std::string> names;
        // The names are gathered on the way for the message, and the first of several parts with
        // the same name is taken.
        for (int p = 0; p < count; ++p) {
            names.push_back(inQuotes(partName(info.parts[p][0])));
            if (partName(info.parts[p][0]) == wanted)
                return p;
        }
        throw ToolError("cannot grade " + info.path.string() + ": it has no part named " + inQuotes(wanted) +
                        " (its parts: " + joinNames(names) + ")");
    }
    // Reached only without a part selection: an explicitly chosen part wins, and its view is
    // checked later in chooseChannels.
    if (selection.view) {
        // Multi-part stereo: each part names its view, and besides its picture a view may have
        // depth or data parts.
        int first = -1;
        for (int p = 0; p < count; ++p) {
            const OIIO::ImageSpec& top = info.parts[static_cast<std::size_t>(p)][0];
            if (top.get_string_attribute("view") != *selection.view)
                continue;
            if (holdsPicture(top))
                return p;
            if (first < 0)
                first = p;
        }
        if (first >= 0)
            return first;  // refused with its channels named
    }
    // Part 0 is also the answer when no part names the wanted view. The view may still be one of
    // several inside that part, which chooseChannels finds out or refuses.
    return 0;
}

// Picks the graded view and channels of the chosen part.
void chooseChannels(ImageInfo& info, const ImageSelection& selection)
{
    const OIIO::ImageSpec& imageSpec = info.imageSpec;
    const std::vector<std::string> views = stringArray(imageSpec, "multiView");
    const std::string partView = imageSpec.get_string_attribute("view");
    std::string prefix;
    // Three cases: the part lists several views, the part is itself one view, or it names none.
    // Only in the first do channel names need a view prefix.
    if (!views.empty()) {
        info.view = selection.view ? *selection.view : views.front();
        if (std::find(views.begin(), views.end(), info.view) == views.end())
            throw ToolError("cannot grade " + info.path.string() + ": it has no view " + inQuotes(info.view) +
                            " (its views: " + joinNames(views) + ")");
        // The default view's channels carry no prefix. With views "right" and "left", "right" is
        // read from "R", "G", "B" and "left" from "left.R", "left.G", "left.B".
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
    // The declared alpha belongs to the part as a whole, so it stands in only where no prefix is
    // used; for another view it could be the wrong view's alpha.
    if (prefix.empty() && info.alpha < 0)
        info.alpha = imageSpec.alpha_channel;
    const int red = channelNamed(imageSpec, prefix, {"R", "red"});
    const int green = channelNamed(imageSpec, prefix, {"G", "green"});
    const int blue = channelNamed(imageSpec, prefix, {"B", "blue"});
    if (red >= 0 && green >= 0 && blue >= 0) {
        info.rgb = {red, green, blue};
    } else {
        // Greyscale: the view holds one channel besides alpha.
        std::vector<int> colour;
        std::vector<std::string> names;
        for (int c = 0; c < imageSpec.nchannels; ++c) {
            // Without a view list viewOfChannel returns an empty name, even where the part itself
            // names a view in info.view. The comparison is therefore with an empty name then, or
            // every channel would be skipped.
            if (c == info.alpha || viewOfChannel(imageSpec.channel_name(c), views) != (views.empty() ? "" : info.view))
                continue;
            // Depth is left out of the candidates but still listed in the message, so a part
            // holding only Z is refused with Z named.
            if (!isDepth(imageSpec, c))
                colour.push_back(c);
            names.push_back(imageSpec.channel_name(c));
        }
        if (colour.size() != 1)
            throw ToolError("cannot grade " + info.path.string() + ": " +
                            (info.parts.size() > 1 ? "part " + std::to_string(info.part) + " has" : std::string("it has")) +
                            " no red, green and blue channels to grade" +
                            (names.empty() ? std::string() : " (its channels: " + joinNames(names) + ")"));
        // Three equal indices are what grey() recognises and what makes planOutput widen the
        // channel.
        info.rgb = {colour[0], colour[0], colour[0]};
    }
    info.hasAlpha = info.alpha >= 0;
}

} // namespace

// Reports only the first kind of extra content found, from parts down to channels. Needs an
// ImageInfo filled by probeImage, since it indexes the graded part.
std::string ImageInfo::carriedContent() const
{
    if (parts.size() > 1)
        return "its " + std::to_string(parts.size()) + " parts";
    if (parts[static_cast<std::size_t>(part)].size() > 1)
        return "its MIP levels";
    std::vector<std::string> others;
    // The channels of other views end up here too, because only the chosen view's indices are in
    // rgb and alpha. An alpha of -1 matches no channel.
    for (int c = 0; c < imageSpec.nchannels; ++c)
        if (c != rgb[0] && c != rgb[1] && c != rgb[2] && c != alpha)
            others.push_back(imageSpec.channel_name(c));
    if (!others.empty())
        return "its channel" + std::string(others.size() == 1 ? " " : "s ") + joinNames(others);
    return {};
}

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

ImageInfo probeImage(const fs::path& path, const ImageSelection& selection)
{
    requireReadableFile(path, "input");
    // Must stay in scope as long as `in` is used, which is a reference into it.
    const OpenedInput opened = openInput(path);
    const auto& in = opened.in;
    ImageInfo info;
    info.path = path;
    info.format = in->format_name();
    if (!isSupportedFormat(info.format))
        throw ToolError("cannot read " + path.string() + ": the " + info.format +
                        " format is not supported (EXR, TIFF, DPX, PNG, JPEG are)");
    // The number of parts and levels is found by seeking until it fails. Level 0 of each part has
    // just been reached when the inner loop starts, so every recorded part is meant to have a top
    // level to look at.
    for (int p = 0; in->seek_subimage(p, 0); ++p) {
        std::vector<OIIO::ImageSpec> levels;
        for (int m = 0; in->seek_subimage(p, m); ++m)
            levels.push_back(in->spec());
        info.parts.push_back(std::move(levels));
    }
    in->geterror();  // seeking past the last part or level may leave a message behind
    if (info.parts.empty())
        throw ToolError("cannot read image " + path.string() + ": it has no pixels");
    // Every part is checked, not just the graded one, because the others may have to be carried
    // into the output.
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
        // OpenImageIO reads separated (CMYK) pixels as 8-bit RGB through a conversion without the
        // printer's profile, which cannot give the inks back: such a file is refused, not changed.
        if (top.get_string_attribute("tiff:ColorSpace") == "CMYK" ||
            top.get_int_attribute("tiff:PhotometricInterpretation", 0) == 5)
            throw ToolError("cannot grade " + path.string() + ": " + which +
                            " is a CMYK (separated) image, which tintwell grades only as RGB; convert it to RGB "
                            "with the printer's colour profile first");
    }
    if (info.format == "dpx")
        requireWholeDpx(path);
    // The part comes first, then its top-level spec, because chooseChannels reads info.imageSpec
    // and names info.part in its message.
    info.part = choosePart(info, selection);
    info.imageSpec = info.parts[static_cast<std::size_t>(info.part)].front();
    chooseChannels(info, selection);
    return info;
}

} // namespace tintwell
