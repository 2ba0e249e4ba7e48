/*
 * Supports the tool's tests by running programs in a controlled environment, writing and reading
 * pictures through OpenImageIO, and parsing JSON output. A tool run starts from fixed settings
 * under a home folder chosen by the test, onto which the test's own changes are laid. Pictures can
 * be read in two ways: as float RGBA for comparing colours, or as the stored bytes of one part and
 * level, from which single channels are then cut out. Writing a picture reports problems as test
 * failures, while the readers and the JSON parser throw.
 */
#include "ToolTestSupport.h"

#include "lutlib/LibraryLayout.h"

#include "Shared/D01Doc.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace tooltest {

namespace {

// The environment overrides of runTool and runProgram as runProcess takes them: an empty value unsets.
std::map<std::string, std::optional<std::string>> overrides(const std::map<std::string, std::string>& environment)
{
    std::map<std::string, std::optional<std::string>> env;
    // An entry such as OCIO with an empty value becomes nullopt, so a variable cannot be set to
    // the empty string this way.
    for (const auto& [name, value] : environment)
        env[name] = value.empty() ? std::nullopt : std::optional<std::string>(value);
    return env;
}

// The environment the tool runs in for a test: HOME and the config and documents folders in
// `home`, the test library, no $OCIO; then `environment`'s changes.
std::map<std::string, std::optional<std::string>> toolEnvironment(const fs::path& home,
                                                                  const std::map<std::string, std::string>& environment)
{
    // Entries with nullopt are unset for the child, so settings of the machine running the tests
    // do not leak into the tool through them.
    std::map<std::string, std::optional<std::string>> env = {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DOCUMENTS_DIR", (home / "Documents").string()},
        {tw::kLibraryRootVariable, TINTWELL_TEST_LIBRARY},
        {"TINTWELL_DESKTOP_SCRIPT", std::nullopt},
        {"TINTWELL_DESKTOP_TRANSCRIPT", std::nullopt},
        {"OCIO", std::nullopt},
    };
    // Applied last, so a test's value replaces the default of the same name, and an empty one
    // unsets even HOME.
    for (const auto& [name, value] : overrides(environment))
        env[name] = value;
    return env;
}

} // namespace

ProcessResult runTool(const std::vector<std::string>& args, const fs::path& home,
                      const std::map<std::string, std::string>& environment)
{
    std::vector<std::string> argv = {TINTWELL_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return twtest::runProcess(argv, toolEnvironment(home, environment));
}

ProcessResult runToolWithAddressLimit(const std::vector<std::string>& args, const fs::path& home,
                                      std::uint64_t kibibytes)
{
    // The shell takes the tool's path as $0 and the later arguments as $@, and the quotes keep
    // arguments with spaces whole. The limit is set on the shell and survives exec, which puts the
    // tool in the shell's place, so the exit status is the tool's own. If the limit cannot be set,
    // && keeps the tool from running without it.
    std::vector<std::string> argv = {"sh", "-c", "ulimit -v " + std::to_string(kibibytes) + " && exec \"$0\" \"$@\"",
                                     TINTWELL_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return twtest::runProcess(argv, toolEnvironment(home, {}));
}

// Gives a test its own library to change, leaving the shared one alone. No overwrite option is
// passed, so a second copy into the same folder throws at the first file already there.
fs::path copyTestLibrary(const TempDir& dir)
{
    const fs::path library = dir / "library";
    fs::copy(TINTWELL_TEST_LIBRARY, library, fs::copy_options::recursive);
    return library;
}

// Unlike runTool, this adds no defaults: HOME and the rest are passed on only if the caller names
// them.
ProcessResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment)
{
    return twtest::runProcess(argv, overrides(environment));
}

// rgba holds four floats per pixel whatever `channels` is, so it needs width * height * 4 values.
// A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
// failure.
void writePicture(const fs::path& file, int width, int height, const std::vector<float>& rgba, int channels,
                  OIIO::TypeDesc type, int bits)
{
    auto out = OIIO::ImageOutput::create(file.string());
    ASSERT_TRUE(out) << OIIO::geterror();
    OIIO::ImageSpec imageSpec(width, height, channels, type);
    // Declares the colours as not multiplied by alpha, so the writer does not divide them by it
    // for formats that store them that way.
    imageSpec.attribute("oiio:UnassociatedAlpha", 1);
    if (bits > 0)
        imageSpec.attribute("oiio:BitsPerSample", bits);
    ASSERT_TRUE(out->open(file.string(), imageSpec)) << out->geterror();
    // The stride of four floats steps over values that are not written: with 3 channels, each
    // pixel's alpha is skipped.
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, rgba.data(), 4 * sizeof(float))) << out->geterror();
    // Closing is checked too, as a writer may put out its last data only then.
    ASSERT_TRUE(out->close());
}

Picture readPicture(const fs::path& file)
{
    OIIO::ImageSpec config;
    // Asks the reader to leave colours unmultiplied by alpha, matching what writePicture declares.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(file.string(), &config);
    if (!in)
        throw std::runtime_error("cannot read " + file.string() + ": " + OIIO::geterror());
    const OIIO::ImageSpec& imageSpec = in->spec();
    Picture p;
    p.width = imageSpec.width;
    p.height = imageSpec.height;
    p.channels = imageSpec.nchannels;
    p.type = imageSpec.format;
    p.bitsPerSample = imageSpec.get_int_attribute("oiio:BitsPerSample", 0);
    // The cast comes first so that the whole product is computed in size_t rather than int.
    std::vector<float> data(static_cast<std::size_t>(p.width) * p.height * p.channels);
    if (!in->read_image(0, 0, 0, p.channels, OIIO::TypeDesc::FLOAT, data.data()))
        throw std::runtime_error("cannot read pixels of " + file.string());
    p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(p.width) * p.height; ++i) {
        // A missing colour channel repeats the last one present, so a one-channel picture becomes
        // grey with R, G and B equal. Below four channels alpha is set to 1.
        for (int c = 0; c < 3; ++c)
            p.rgba[i * 4 + c] = data[i * p.channels + std::min(c, p.channels - 1)];
        p.rgba[i * 4 + 3] = p.channels >= 4 ? data[i * p.channels + 3] : 1.0f;
    }
    return p;
}

int StoredImage::channel(const std::string& name) const
{
    for (int c = 0; c < spec.nchannels; ++c)
        if (spec.channel_name(c) == name)
            return c;
    throw std::runtime_error("no channel " + name);
}

// Pixels are interleaved and channels may differ in size, so the offset is the sum of the sizes
// before the channel. With half R, G, B and float Z, Z starts at byte 6, takes 4 bytes and recurs
// every 10.
std::vector<unsigned char> StoredImage::channelBytes(const std::string& name) const
{
    const int c = channel(name);
    std::size_t offset = 0;
    for (int k = 0; k < c; ++k)
        offset += spec.channel_bytes(k, true);
    const std::size_t size = spec.channel_bytes(c, true);
    const std::size_t pixel = spec.pixel_bytes(true);
    std::vector<unsigned char> out;
    for (std::size_t at = offset; at < bytes.size(); at += pixel)
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return out;
}

std::vector<float> StoredImage::channelValues(const std::string& name) const
{
    const std::vector<unsigned char> raw = channelBytes(name);
    const OIIO::TypeDesc type = spec.channelformat(channel(name));
    std::vector<float> values(raw.size() / type.size());
    // Integer types are scaled to the unit range, so a uint8 of 255 becomes 1.0.
    OIIO::convert_pixel_values(type, raw.data(), OIIO::TypeFloat, values.data(), static_cast<int>(values.size()));
    return values;
}

StoredImage readStored(const fs::path& file, int subimage, int miplevel)
{
    auto in = OIIO::ImageInput::open(file.string());
    if (!in)
        throw std::runtime_error("cannot read " + file.string() + ": " + OIIO::geterror());
    if (!in->seek_subimage(subimage, miplevel))
        throw std::runtime_error(file.string() + " has no part " + std::to_string(subimage) + " level " +
                                 std::to_string(miplevel) + in->geterror());
    StoredImage image;
    // Taken after the seek, because spec() describes the part and level the reader currently
    // stands on.
    image.spec = in->spec();
    image.bytes.resize(image.spec.image_bytes(true));
    // TypeUnknown asks for the native data, each channel in its own type without conversion. This
    // is the layout channelBytes relies on, and the reason the buffer is sized with the native
    // image_bytes(true).
    if (!in->read_image(subimage, miplevel, 0, image.spec.nchannels, OIIO::TypeUnknown, image.bytes.data()))
        throw std::runtime_error("cannot read pixels of " + file.string() + ": " + in->geterror());
    return image;
}

int countParts(const fs::path& file)
{
    auto in = OIIO::ImageInput::open(file.string());
    if (!in)
        throw std::runtime_error("cannot read " + file.string() + ": " + OIIO::geterror());
    int parts = 0;
    // Indices start at 0, so the first one that cannot be reached equals the number of parts.
    while (in->seek_subimage(parts, 0))
        ++parts;
    // The loop ends on a failed seek, which leaves an error message behind. Fetching it clears it;
    // OpenImageIO complains when an input is destroyed with an uncollected error.
    in->geterror();
    return parts;
}

int countLevels(const fs::path& file, int subimage)
{
    auto in = OIIO::ImageInput::open(file.string());
    if (!in)
        throw std::runtime_error("cannot read " + file.string() + ": " + OIIO::geterror());
    int levels = 0;
    // Works as in countParts, but over the levels of one part. A part that does not exist gives 0.
    while (in->seek_subimage(subimage, levels))
        ++levels;
    in->geterror();
    return levels;
}

Payload readPayload(const fs::path& document)
{
    auto read = kst::D01Doc::fromFile(document, {}, false);
    // Gives null when the result holds something other than a document, so a failed read and a
    // document without a payload end in the same exception.
    auto* doc = std::get_if<kst::D01Doc>(&read);
    if (doc == nullptr || !doc->compressedLUT())
        throw std::runtime_error("no payload in " + document.string());
    Payload payload;
    payload.dimensions = doc->compressedLUT()->dimensions;
    payload.size = doc->compressedLUT()->size;
    // Joins the entries end to end in their stored order, giving one flat list.
    for (const auto& entry : doc->compressedLUT()->values)
        payload.values.insert(payload.values.end(), entry.begin(), entry.end());
    return payload;
}

// Makes a smooth test picture in the four-float layout writePicture takes. Sampling at pixel
// centres keeps u and v strictly between 0 and 1: at width 4, the first u is 0.125. Blue stays
// within 0.05 to 0.95 and alpha above 0.25, so no pixel is fully transparent.
std::vector<float> pattern(int width, int height)
{
    std::vector<float> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            float* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            p[0] = u;
            p[1] = v;
            p[2] = 0.5f + 0.45f * std::sin(6.0f * u + 3.0f * v);
            p[3] = 0.25f + 0.75f * (1.0f - u * v);
        }
    return rgba;
}

// A final newline adds no empty line, but blank lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// ---- JSON ----

namespace {

// A recursive descent parser whose methods share one cursor, `pos`, and leave it just behind what
// they consumed. It refers to the text without copying it, so the text must outlive the parser.
struct JsonParser {
    const std::string& text;
    std::size_t pos = 0;

    [[noreturn]] void fail(const char* what) const
    {
        throw std::runtime_error(std::string("JSON: ") + what + " at offset " + std::to_string(pos));
    }
    void skip()
    {
        // The cast matters because isspace is undefined for negative values, which bytes above 127
        // have where char is signed.
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
    }
    // Consumes the character only if it comes next. Leading whitespace is skipped even when the
    // answer is false.
    bool take(char c)
    {
        skip();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    std::string parseString()
    {
        if (!take('"'))
            fail("string expected");
        std::string out;
        while (pos < text.size() && text[pos] != '"') {
            char c = text[pos++];
            if (c == '\\') {
                if (pos >= text.size())
                    fail("bad escape");
                const char e = text[pos++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'u': c = static_cast<char>(std::stoi(text.substr(pos, 4), nullptr, 16)); pos += 4; break;
                // Quotes, backslashes and slashes stand for themselves once the backslash is
                // dropped.
                default: c = e;
                }
            }
            out += c;
        }
        if (pos >= text.size())
            fail("unterminated string");
        ++pos;
        return out;
    }
    Json parseValue()
    {
        skip();
        if (pos >= text.size())
            fail("value expected");
        const char c = text[pos];
        if (c == '{') {
            ++pos;
            JsonObject object;
            // The empty object is handled first, since the loop below requires a member. It also
            // requires one after each comma, so a trailing comma fails.
            if (take('}'))
                return {object};
            do {
                std::string key = parseString();
                if (!take(':'))
                    fail("':' expected");
                object.emplace(std::move(key), parseValue());
            } while (take(','));
            if (!take('}'))
                fail("'}' expected");
            return {object};
        }
        if (c == '[') {
            ++pos;
            JsonArray array;
            if (take(']'))
                return {array};
            do
                array.push_back(parseValue());
            while (take(','));
            if (!take(']'))
                fail("']' expected");
            return {array};
        }
        if (c == '"')
            return {parseString()};
        // compare() clips the length at the end of the text, so a short remainder just does not
        // match.
        if (text.compare(pos, 4, "true") == 0) {
            pos += 4;
            return {true};
        }
        if (text.compare(pos, 5, "false") == 0) {
            pos += 5;
            return {false};
        }
        if (text.compare(pos, 4, "null") == 0) {
            pos += 4;
            return {nullptr};
        }
        std::size_t used = 0;
        // stod takes the longest number at the start and reports its length, which moves the
        // cursor. If no number starts here it throws std::invalid_argument, without the offset
        // that fail() gives.
        const double number = std::stod(text.substr(pos), &used);
        pos += used;
        return {number};
    }
};

} // namespace

Json parseJson(const std::string& text)
{
    JsonParser parser{text};
    Json value = parser.parseValue();
    parser.skip();
    // Only whitespace may follow the one value: "{} x" fails with trailing text at offset 3.
    if (parser.pos != text.size())
        parser.fail("trailing text");
    return value;
}

} // namespace tooltest
