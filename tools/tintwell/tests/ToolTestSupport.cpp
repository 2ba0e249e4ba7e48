#include "ToolTestSupport.h"

#include "Shared/D01Doc.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tooltest {

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "tintwell-tool-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

namespace {

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

namespace {

std::map<std::string, std::string> currentEnvironment()
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            env[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return env;
}

// Runs argv[0] (a path, or a name looked up in PATH) with `env`; its output is collected through
// files in `scratch`.
RunResult spawn(std::vector<std::string> argText, const std::map<std::string, std::string>& env,
                const fs::path& scratch)
{
    std::vector<std::string> envText;
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path outFile = scratch / ".tool-stdout";
    const fs::path errFile = scratch / ".tool-stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    if (spawned != 0) {
        result.err = "cannot start " + argText[0] + ": " + std::strerror(spawned);
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readAll(outFile);
    result.err = readAll(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return result;
}

void applyOverrides(std::map<std::string, std::string>& env, const std::map<std::string, std::string>& overrides)
{
    for (const auto& [name, value] : overrides) {
        if (value.empty())
            env.erase(name);
        else
            env[name] = value;
    }
}

} // namespace

RunResult runTool(const std::vector<std::string>& args, const fs::path& home,
                  const std::map<std::string, std::string>& environment)
{
    std::map<std::string, std::string> env = currentEnvironment();
    env["HOME"] = home.string();
    env["XDG_CONFIG_HOME"] = (home / ".config").string();
    env["XDG_DOCUMENTS_DIR"] = (home / "Documents").string();
    env["TINTWELL_LIBRARY_ROOT"] = TINTWELL_TEST_LIBRARY;
    env.erase("TINTWELL_DESKTOP_SCRIPT");
    env.erase("TINTWELL_DESKTOP_TRANSCRIPT");
    env.erase("OCIO");
    applyOverrides(env, environment);
    std::vector<std::string> argv = {TINTWELL_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn(std::move(argv), env, home);
}

RunResult runProgram(const std::vector<std::string>& argv, const fs::path& scratch,
                     const std::map<std::string, std::string>& environment)
{
    std::map<std::string, std::string> env = currentEnvironment();
    applyOverrides(env, environment);
    return spawn(argv, env, scratch);
}

void writePicture(const fs::path& file, int width, int height, const std::vector<float>& rgba, int channels,
                  OIIO::TypeDesc type, int bits)
{
    auto out = OIIO::ImageOutput::create(file.string());
    ASSERT_TRUE(out) << OIIO::geterror();
    OIIO::ImageSpec imageSpec(width, height, channels, type);
    imageSpec.attribute("oiio:UnassociatedAlpha", 1);
    if (bits > 0)
        imageSpec.attribute("oiio:BitsPerSample", bits);
    ASSERT_TRUE(out->open(file.string(), imageSpec)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, rgba.data(), 4 * sizeof(float))) << out->geterror();
    ASSERT_TRUE(out->close());
}

Picture readPicture(const fs::path& file)
{
    OIIO::ImageSpec config;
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
    std::vector<float> data(static_cast<std::size_t>(p.width) * p.height * p.channels);
    if (!in->read_image(0, 0, 0, p.channels, OIIO::TypeDesc::FLOAT, data.data()))
        throw std::runtime_error("cannot read pixels of " + file.string());
    p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(p.width) * p.height; ++i) {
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
    image.spec = in->spec();
    image.bytes.resize(image.spec.image_bytes(true));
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
    while (in->seek_subimage(parts, 0))
        ++parts;
    in->geterror();
    return parts;
}

int countLevels(const fs::path& file, int subimage)
{
    auto in = OIIO::ImageInput::open(file.string());
    if (!in)
        throw std::runtime_error("cannot read " + file.string() + ": " + OIIO::geterror());
    int levels = 0;
    while (in->seek_subimage(subimage, levels))
        ++levels;
    in->geterror();
    return levels;
}

Payload readPayload(const fs::path& document)
{
    auto read = kst::D01Doc::fromFile(document, {}, false);
    auto* doc = std::get_if<kst::D01Doc>(&read);
    if (doc == nullptr || !doc->compressedLUT())
        throw std::runtime_error("no payload in " + document.string());
    Payload payload;
    payload.dimensions = doc->compressedLUT()->dimensions;
    payload.size = doc->compressedLUT()->size;
    for (const auto& entry : doc->compressedLUT()->values)
        payload.values.insert(payload.values.end(), entry.begin(), entry.end());
    return payload;
}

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

std::vector<std::string> listFolder(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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

struct JsonParser {
    const std::string& text;
    std::size_t pos = 0;

    [[noreturn]] void fail(const char* what) const
    {
        throw std::runtime_error(std::string("JSON: ") + what + " at offset " + std::to_string(pos));
    }
    void skip()
    {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
    }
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
    if (parser.pos != text.size())
        parser.fail("trailing text");
    return value;
}

} // namespace tooltest
