// grade on files as they come from real productions and real machines: tiled and CMYK TIFFs,
// stereo EXRs with depth parts, a full disk, a damaged header declaring more pixels than memory
// holds, and files cut short. Each row is a small file made here and its one outcome: an exact
// copy, the chosen part graded, or a one-line refusal that leaves no file behind.

#include "ToolTestSupport.h"

#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tooltest {
namespace {

const std::vector<std::string> kLook = {"--set", "Saturation=0.5", "--set", "Print Stock=Fuji CP 3510"};
// Every default is neutral except the preselected output profile.
const std::vector<std::string> kNeutral = {"--set", "Output Profile=Select Output"};

// Channel values in 0..1 that no codec compresses much (a full disk must be reached), different
// for every seed.
void fillNoise(std::vector<float>& values, int seed)
{
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(seed) * 7919u;
    for (float& v : values) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = static_cast<float>(state % 65536u) / 65535.0f;
    }
}

// One part per spec, written with every channel, tiling and attribute the spec declares.
void writeParts(const fs::path& file, const std::vector<OIIO::ImageSpec>& parts)
{
    auto out = OIIO::ImageOutput::create(file.string());
    ASSERT_TRUE(out) << OIIO::geterror();
    ASSERT_TRUE(out->open(file.string(), static_cast<int>(parts.size()), parts.data())) << out->geterror();
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (p > 0) {
            ASSERT_TRUE(out->open(file.string(), parts[p], OIIO::ImageOutput::AppendSubimage)) << out->geterror();
        }
        std::vector<float> values(parts[p].image_pixels() * static_cast<std::size_t>(parts[p].nchannels));
        fillNoise(values, static_cast<int>(p));
        ASSERT_TRUE(out->write_image(OIIO::TypeFloat, values.data())) << out->geterror();
    }
    ASSERT_TRUE(out->close()) << out->geterror();
}

OIIO::ImageSpec rgbSpec(int width, int height, OIIO::TypeDesc type, int tile = 0)
{
    OIIO::ImageSpec spec(width, height, 3, type);
    spec.tile_width = spec.tile_height = tile;
    return spec;
}

template <int Width, int Height, OIIO::TypeDesc::BASETYPE Type, int Tile>
void tiledTiff(const fs::path& file)
{
    writeParts(file, {rgbSpec(Width, Height, Type, Tile)});
}

void cmykTiff(const fs::path& file)
{
    OIIO::ImageSpec spec(16, 8, 4, OIIO::TypeDesc::UINT16);
    spec.channelnames = {"C", "M", "Y", "K"};
    spec.alpha_channel = -1;
    spec.attribute("tiff:ColorSpace", "CMYK");
    writeParts(file, {spec});
}

// Left and right pictures, each with a depth part before it (depth first, so that the first part
// of a view is not its picture).
void stereoExr(const fs::path& file)
{
    std::vector<OIIO::ImageSpec> parts;
    for (const char* view : {"left", "right"}) {
        OIIO::ImageSpec depth(16, 8, 1, OIIO::TypeDesc::FLOAT);
        depth.channelnames = {"Z"};
        depth.z_channel = 0;
        depth.alpha_channel = -1;
        depth.attribute("oiio:subimagename", std::string("depth_") + view);
        depth.attribute("view", view);
        OIIO::ImageSpec rgba(16, 8, 4, OIIO::TypeDesc::HALF);
        rgba.attribute("oiio:subimagename", std::string("rgba_") + view);
        rgba.attribute("view", view);
        parts.push_back(depth);
        parts.push_back(rgba);
    }
    writeParts(file, parts);
}

// Large enough in every format that a 64 KiB disk cannot hold it.
template <OIIO::TypeDesc::BASETYPE Type, int Bits>
void noise(const fs::path& file)
{
    OIIO::ImageSpec spec = rgbSpec(256, 256, Type);
    if (Bits > 0)
        spec.attribute("oiio:BitsPerSample", Bits);
    writeParts(file, {spec});
}

void smallExr(const fs::path& file)
{
    writeParts(file, {rgbSpec(32, 16, OIIO::TypeDesc::HALF)});
}

// Overwrites the four 32-bit fields of a box2i header attribute of an EXR.
void patchWindow(std::string& bytes, const std::string& attribute, const std::array<std::int32_t, 4>& box)
{
    const std::string key = attribute + std::string(1, '\0') + "box2i" + std::string(1, '\0');
    const auto at = bytes.find(key);
    ASSERT_NE(at, std::string::npos) << attribute;
    const std::size_t values = at + key.size() + 4;  // after the attribute's size field
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t b = 0; b < 4; ++b)  // little-endian
            bytes[values + i * 4 + b] =
                static_cast<char>((static_cast<std::uint32_t>(box[i]) >> (8 * b)) & 0xffu);
}

// A one-pixel EXR whose header then claims 100,663,297 x 1 pixels (as damaged files do): 1.6 GB
// of half RGB to decode and several times that to grade.
void hugeHeaderExr(const fs::path& file)
{
    OIIO::ImageSpec spec = rgbSpec(1, 1, OIIO::TypeDesc::HALF);
    spec.attribute("compression", "none");
    writeParts(file, {spec});
    std::string bytes = twtest::readFile(file);
    const std::array<std::int32_t, 4> huge = {0, 0, 100663296, 0};
    patchWindow(bytes, "dataWindow", huge);
    patchWindow(bytes, "displayWindow", huge);
    twtest::writeFile(file, bytes);
}

// A file of `Percent` percent of its bytes, as a copy stopped part way leaves it.
template <int Percent>
void cutShort(const fs::path& file)
{
    const bool dpx = file.extension() == ".dpx";
    OIIO::ImageSpec spec = rgbSpec(64, 48, dpx ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8);
    if (dpx)
        spec.attribute("oiio:BitsPerSample", 10);
    writeParts(file, {spec});
    const std::string bytes = twtest::readFile(file);
    twtest::writeFile(file, bytes.substr(0, bytes.size() * Percent / 100));
}

enum class Outcome {
    Copy,     // every part and level byte for byte, tiling and types kept (through a neutral grade)
    Graded,   // the part `gradedPart` as that part alone grades in a plain file; every other part kept
    Refused,  // status 1, one line, no output and no temporary file
};

enum class Target {
    File,       // -o into a folder of the disk
    FullDisk,   // -o into a 64 KiB file system
    NewOutDir,  // --out-dir naming a folder that does not exist yet
};

struct RealFile {
    const char* name;
    void (*make)(const fs::path& file);
    const char* input;                   // the input's name; the output has the same
    std::vector<std::string> selection;  // --view and the like
    Outcome outcome;
    const char* text;  // Graded: part of the summary line; Refused: part of the error line
    int gradedPart = 0;
    Target target = Target::File;
    bool memoryLimit = false;  // run under kAddressLimit
};

void PrintTo(const RealFile& row, std::ostream* os)
{
    *os << row.name;
}

// Half again what the tool needs for a small file (about 0.3 GiB of address space, mostly the
// libraries it maps), and far less than the damaged header declares.
constexpr std::uint64_t kAddressLimitKiB = 1024 * 1024;

// A tmpfs of 64 KiB mounted on `folder` while alive; only the superuser can make one.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& folder)
        : m_folder(folder)
    {
        if (::geteuid() != 0) {
            m_problem = "mounting a small file system needs the superuser";
            return;
        }
        if (::mount("tintwell-test", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            m_problem = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (m_problem.empty())
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    const std::string& problem() const { return m_problem; }

private:
    fs::path m_folder;
    std::string m_problem;
};

void expectSameStored(const StoredImage& out, const StoredImage& in)
{
    EXPECT_EQ(out.spec.nchannels, in.spec.nchannels);
    EXPECT_EQ(out.spec.channelnames, in.spec.channelnames);
    EXPECT_EQ(out.spec.format, in.spec.format);
    EXPECT_EQ(out.spec.tile_width, in.spec.tile_width);
    EXPECT_EQ(out.spec.tile_height, in.spec.tile_height);
    EXPECT_TRUE(out.bytes == in.bytes);
}

// The input's part alone in a plain file (one part, no tiles, no view), graded with `args`.
StoredImage gradedAlone(const TempDir& dir, const fs::path& input, int part, const std::vector<std::string>& settings)
{
    StoredImage stored = readStored(input, part);
    OIIO::ImageSpec plain = stored.spec;
    plain.tile_width = plain.tile_height = plain.tile_depth = 0;
    plain.erase_attribute("view");
    plain.erase_attribute("oiio:subimagename");
    plain.erase_attribute("oiio:subimages");
    const fs::path file = dir / ("alone" + input.extension().string());
    const fs::path graded = dir / ("alone-graded" + input.extension().string());
    auto out = OIIO::ImageOutput::create(file.string());
    EXPECT_TRUE(out && out->open(file.string(), plain) &&
                out->write_image(plain.format, stored.bytes.data()) && out->close());
    std::vector<std::string> args = {"grade", file.string(), "-o", graded.string()};
    args.insert(args.end(), settings.begin(), settings.end());
    const ProcessResult result = runTool(args, dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
    return readStored(graded);
}

class RealFileTest : public testing::TestWithParam<RealFile> {};

TEST_P(RealFileTest, HasItsOneOutcome)
{
    const RealFile& row = GetParam();
    TempDir dir;
    const fs::path input = dir / "in" / row.input;
    fs::create_directories(input.parent_path());
    fs::create_directories(dir / "out");
    row.make(input);
    std::optional<SmallDisk> disk;
    if (row.target == Target::FullDisk) {
        disk.emplace(dir / "out");
        if (!disk->problem().empty())
            GTEST_SKIP() << disk->problem();
    }
#ifdef TINTWELL_SANITIZE_BUILD
    if (row.memoryLimit)
        GTEST_SKIP() << "a sanitized tool cannot reserve its shadow memory under an address-space limit";
#endif
    const fs::path output = (row.target == Target::NewOutDir ? dir / "new" : dir / "out") / row.input;
    const std::vector<std::string>& settings = row.outcome == Outcome::Copy ? kNeutral : kLook;

    std::vector<std::string> args = {"grade", input.string()};
    if (row.target == Target::NewOutDir)
        args.insert(args.end(), {"--out-dir", output.parent_path().string()});
    else
        args.insert(args.end(), {"-o", output.string()});
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), row.selection.begin(), row.selection.end());
    const ProcessResult result =
        row.memoryLimit ? runToolWithAddressLimit(args, dir.path(), kAddressLimitKiB) : runTool(args, dir.path());

    switch (row.outcome) {
    case Outcome::Refused: {
        EXPECT_EQ(result.status, 1);
        const std::vector<std::string> errLines = lines(result.err);
        ASSERT_EQ(errLines.size(), 1u) << result.err;
        EXPECT_NE(errLines[0].find(row.text), std::string::npos) << errLines[0];
        // A file refused before grading starts leaves standard output empty; one that fails while
        // grading leaves only the run's summary, which counts it as failed.
        const std::vector<std::string> outLines = lines(result.out);
        ASSERT_LE(outLines.size(), 1u) << result.out;
        if (!outLines.empty()) {
            EXPECT_NE(outLines[0].find("0 graded"), std::string::npos) << outLines[0];
            EXPECT_NE(outLines[0].find("1 failed"), std::string::npos) << outLines[0];
        }
        EXPECT_EQ(listFolder(dir / "out"), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "new"));
        EXPECT_EQ(listFolder(input.parent_path()), std::vector<std::string>{row.input});
        break;
    }
    case Outcome::Copy: {
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_EQ(countParts(output), countParts(input));
        for (int p = 0; p < countParts(input); ++p) {
            ASSERT_EQ(countLevels(output, p), countLevels(input, p));
            for (int m = 0; m < countLevels(input, p); ++m) {
                SCOPED_TRACE("part " + std::to_string(p) + " level " + std::to_string(m));
                expectSameStored(readStored(output, p, m), readStored(input, p, m));
            }
        }
        break;
    }
    case Outcome::Graded: {
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(row.text), std::string::npos) << result.out;
        ASSERT_EQ(countParts(output), countParts(input));
        for (int p = 0; p < countParts(input); ++p) {
            SCOPED_TRACE("part " + std::to_string(p));
            const StoredImage out = readStored(output, p);
            if (p != row.gradedPart) {
                expectSameStored(out, readStored(input, p));
                continue;
            }
            const StoredImage in = readStored(input, p);
            EXPECT_EQ(out.spec.tile_width, in.spec.tile_width);
            EXPECT_EQ(out.spec.format, in.spec.format);
            const StoredImage alone = gradedAlone(dir, input, p, settings);
            ASSERT_EQ(out.spec.channelnames, alone.spec.channelnames);
            EXPECT_TRUE(out.bytes == alone.bytes);
        }
        break;
    }
    }
}

constexpr auto kUint8 = OIIO::TypeDesc::UINT8;
constexpr auto kUint16 = OIIO::TypeDesc::UINT16;
constexpr auto kHalf = OIIO::TypeDesc::HALF;
constexpr auto kFloat = OIIO::TypeDesc::FLOAT;

const RealFile kRealFiles[] = {
    // Tiles at the right and bottom edges hold part of a tile.
    {"TiledTiff8BitIsCopied", tiledTiff<100, 70, kUint8, 64>, "in.tif", {}, Outcome::Copy, ""},
    {"TiledTiff16BitIsCopied", tiledTiff<100, 70, kUint16, 32>, "in.tif", {}, Outcome::Copy, ""},
    {"TiledFloatTiffIsGraded", tiledTiff<100, 70, kFloat, 64>, "in.tif", {}, Outcome::Graded, "graded"},
    {"OnePixelFloatTiffIn16x16TilesIsGraded", tiledTiff<1, 1, kFloat, 16>, "in.tif", {}, Outcome::Graded, "graded"},
    {"CmykTiffIsRefused", cmykTiff, "in.tif", {}, Outcome::Refused, "CMYK"},
    {"StereoLeftIsItsPictureNotItsDepth", stereoExr, "in.exr", {"--view", "left"}, Outcome::Graded,
     "(part 1 (\"rgba_left\"), view left)", 1},
    {"StereoRightIsItsPictureNotItsDepth", stereoExr, "in.exr", {"--view", "right"}, Outcome::Graded,
     "(part 3 (\"rgba_right\"), view right)", 3},
    {"StereoDepthPartAskedByName", stereoExr, "in.exr", {"--subimage", "depth_left"}, Outcome::Refused,
     "no red, green and blue channels"},
    {"FullDiskExr", noise<kHalf, 0>, "in.exr", {}, Outcome::Refused, "No space left on device", 0, Target::FullDisk},
    {"FullDiskTiff", noise<kUint16, 0>, "in.tif", {}, Outcome::Refused, "No space left on device", 0,
     Target::FullDisk},
    {"FullDiskDpx", noise<kUint16, 10>, "in.dpx", {}, Outcome::Refused, "No space left on device", 0,
     Target::FullDisk},
    {"FullDiskPng", noise<kUint8, 0>, "in.png", {}, Outcome::Refused, "No space left on device", 0, Target::FullDisk},
    {"FullDiskJpeg", noise<kUint8, 0>, "in.jpg", {}, Outcome::Refused, "No space left on device", 0,
     Target::FullDisk},
    {"HugeHeaderUnderAMemoryLimit", hugeHeaderExr, "in.exr", {}, Outcome::Refused, "100663297x1", 0, Target::File,
     true},
    {"SmallExrUnderTheSameLimit", smallExr, "in.exr", {}, Outcome::Graded, "graded", 0, Target::File, true},
    {"DpxCutAt2Percent", cutShort<2>, "in.dpx", {}, Outcome::Refused, "cannot read image"},
    {"DpxCutAt30Percent", cutShort<30>, "in.dpx", {}, Outcome::Refused, "cannot read image"},
    {"DpxCutAt60Percent", cutShort<60>, "in.dpx", {}, Outcome::Refused, "cannot read image"},
    {"DpxCutAt99Percent", cutShort<99>, "in.dpx", {}, Outcome::Refused, "cannot read image"},
    {"JpegCutAt2Percent", cutShort<2>, "in.jpg", {}, Outcome::Refused, "cannot read image"},
    {"JpegCutAt30Percent", cutShort<30>, "in.jpg", {}, Outcome::Refused, "cannot read image"},
    {"JpegCutAt60Percent", cutShort<60>, "in.jpg", {}, Outcome::Refused, "cannot read image"},
    {"JpegCutAt99Percent", cutShort<99>, "in.jpg", {}, Outcome::Refused, "cannot read image"},
    {"OutDirMadeForAFailedInputIsRemoved", cutShort<60>, "in.jpg", {}, Outcome::Refused, "cannot read image", 0,
     Target::NewOutDir},
};

INSTANTIATE_TEST_SUITE_P(Tool, RealFileTest, testing::ValuesIn(kRealFiles),
                         [](const testing::TestParamInfo<RealFile>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tooltest
