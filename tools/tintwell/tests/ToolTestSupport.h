#pragma once

// Support for the tool's tests: running the built `tintwell` as a separate process (as people
// do), image fixtures written and read through OpenImageIO, and a small JSON reader for the
// tool's JSON output; temporary folders and folder listings are the shared ones.

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include "twtest/Files.h"
#include "twtest/Process.h"
#include "twtest/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#ifndef TINTWELL_TOOL
#error "TINTWELL_TOOL names the built tool"
#endif
#ifndef TINTWELL_TEST_LIBRARY
#error "TINTWELL_TEST_LIBRARY names the sample library generated for the tests"
#endif

namespace tooltest {

namespace fs = std::filesystem;

using twtest::TempDir;
using twtest::listFolder;
using twtest::ProcessResult;

// Runs the tool with `args`; HOME and the config and documents folders point into `home`, the
// library root at the test library and $OCIO nowhere unless `environment` says otherwise (an
// empty value unsets).
ProcessResult runTool(const std::vector<std::string>& args, const fs::path& home,
                      const std::map<std::string, std::string>& environment = {});
// runTool under an address-space limit of `kibibytes` (`ulimit -v`), set by a shell that then
// becomes the tool: what a machine without that much memory does.
ProcessResult runToolWithAddressLimit(const std::vector<std::string>& args, const fs::path& home,
                                      std::uint64_t kibibytes);

// Runs another program (argv[0] is looked up in PATH) with the environment changed by
// `environment` (an empty value unsets).
ProcessResult runProgram(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment = {});

// A copy of the sample library in `dir` ("library"), for a test that changes it.
fs::path copyTestLibrary(const TempDir& dir);

// Pixels as RGBA floats (integer files scaled to 0..1), plus what the file says about itself.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;            // in the file
    OIIO::TypeDesc type;         // of the file
    int bitsPerSample = 0;
    std::vector<float> rgba;     // alpha 1 where the file has none
    float at(int x, int y, int c) const { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c]; }
};

// Writes `channels` (3 or 4) of `rgba` as `type`; `bits` sets oiio:BitsPerSample (10-bit DPX).
void writePicture(const fs::path& file, int width, int height, const std::vector<float>& rgba, int channels,
                  OIIO::TypeDesc type, int bits = 0);
Picture readPicture(const fs::path& file);

// One part and level of a file as stored: its spec and its pixels in their own data types.
struct StoredImage {
    OIIO::ImageSpec spec;
    std::vector<unsigned char> bytes;  // native pixels, channels in the spec's order
    int channel(const std::string& name) const;  // index of a named channel; throws when missing
    // The stored bytes of one channel, pixel after pixel.
    std::vector<unsigned char> channelBytes(const std::string& name) const;
    // One channel as floats (integers scaled to 0..1).
    std::vector<float> channelValues(const std::string& name) const;
};
// Throws std::runtime_error when the part or level does not exist.
StoredImage readStored(const fs::path& file, int subimage = 0, int miplevel = 0);
// Number of parts, and of MIP levels of a part.
int countParts(const fs::path& file);
int countLevels(const fs::path& file, int subimage);

// A look document's main LUT payload.
struct Payload {
    int dimensions = 0;
    int size = 0;
    std::vector<float> values;  // red, green, blue of every entry
};
// Throws std::runtime_error when the document or its payload cannot be read.
Payload readPayload(const fs::path& document);

// A smooth, colourful test pattern with varying alpha, RGBA in 0..1.
std::vector<float> pattern(int width, int height);

// Lines of a text.
std::vector<std::string> lines(const std::string& text);

// ---- JSON ----
struct Json;
using JsonArray = std::vector<Json>;
using JsonObject = std::map<std::string, Json>;
struct Json {
    std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObject> value;
    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    double number() const { return std::get<double>(value); }
    const std::string& string() const { return std::get<std::string>(value); }
    bool boolean() const { return std::get<bool>(value); }
    const JsonArray& array() const { return std::get<JsonArray>(value); }
    const JsonObject& object() const { return std::get<JsonObject>(value); }
    const Json& operator[](const std::string& key) const { return object().at(key); }
    const Json& operator[](std::size_t i) const { return array().at(i); }
};
// Throws std::runtime_error on malformed text.
Json parseJson(const std::string& text);

} // namespace tooltest
