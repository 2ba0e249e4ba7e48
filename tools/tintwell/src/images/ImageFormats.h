#pragma once

// The five file formats the tool reads and writes, by OpenImageIO's names ("openexr", "tiff",
// "dpx", "png", "jpeg"), and the data types each stores.

#include <OpenImageIO/typedesc.h>

#include <filesystem>
#include <string>

namespace tintwell {

bool isSupportedFormat(const std::string& format);
// The format an extension names (any case); "" for none of the five.
std::string formatOfExtension(const std::filesystem::path& path);
std::string extensionOfFormat(const std::string& format);
bool isInteger(OIIO::TypeDesc type);
bool isEightBit(OIIO::TypeDesc type);
bool supportsAlpha(const std::string& format);
// The data type an output of `format` stores for an input of `type`.
OIIO::TypeDesc outputType(const std::string& format, OIIO::TypeDesc type);

} // namespace tintwell
