/*
 * Translates between file extensions and OpenImageIO's format names, and picks the data type an
 * output stores for a given input type. A lookup that finds nothing returns an empty string
 * instead of throwing, which openInput uses to word its error.
 */
#include "images/ImageFormats.h"

#include "images/ImageText.h"

#include <algorithm>
#include <array>
#include <map>

namespace tintwell {

namespace {

constexpr std::array<const char*, 5> kFormats = {"openexr", "tiff", "dpx", "png", "jpeg"};

} // namespace

bool isSupportedFormat(const std::string& format)
{
    return std::find(kFormats.begin(), kFormats.end(), format) != kFormats.end();
}

std::string formatOfExtension(const std::filesystem::path& path)
{
    static const std::map<std::string, std::string> byExtension = {
        {".exr", "openexr"}, {".tif", "tiff"}, {".tiff", "tiff"}, {".dpx", "dpx"},
        {".png", "png"},     {".jpg", "jpeg"}, {".jpeg", "jpeg"},
    };
    // Only the last extension counts: "a.exr.PNG" gives "png".
    const auto found = byExtension.find(lowerCase(path.extension().string()));
    return found != byExtension.end() ? found->second : std::string();
}

std::string extensionOfFormat(const std::string& format)
{
    // One extension per format, so going there and back can change it: ".tiff" becomes ".tif" and
    // ".jpeg" becomes ".jpg".
    static const std::map<std::string, std::string> byFormat = {
        {"openexr", ".exr"}, {"tiff", ".tif"}, {"dpx", ".dpx"}, {"png", ".png"}, {"jpeg", ".jpg"}};
    const auto found = byFormat.find(format);
    return found != byFormat.end() ? found->second : std::string();
}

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

OIIO::TypeDesc outputType(const std::string& format, OIIO::TypeDesc type)
{
    const bool half = type.basetype == OIIO::TypeDesc::HALF;
    if (format == "jpeg")
        return OIIO::TypeDesc::UINT8;
    // Everything wider than 8 bits becomes 16-bit integers here, half and float included.
    if (format == "png" || format == "dpx")
        return isEightBit(type) ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
    // Integers become float, since half has too few significant bits for every 16-bit code.
    if (format == "openexr")
        return half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT;
    // TIFF stores them all; unsigned integers keep their width.
    if (isEightBit(type))
        return OIIO::TypeDesc::UINT8;
    // Must come before the isInteger test, which also accepts 32-bit types and would narrow them
    // to 16 bits.
    if (type.basetype == OIIO::TypeDesc::UINT32 || type.basetype == OIIO::TypeDesc::INT32)
        return OIIO::TypeDesc::UINT32;
    if (isInteger(type))
        return OIIO::TypeDesc::UINT16;
    return half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT;
}

} // namespace tintwell
