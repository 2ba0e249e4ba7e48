// grade on the image layouts of real files: the colour channels of one part and view are graded
// (at every MIP level), exactly as the same pixels in a plain RGBA file are; every other channel,
// part and view comes back byte for byte; what cannot be graded or carried is refused in one line.

#include "ToolTestSupport.h"

#include <OpenImageIO/deepdata.h>

#include <cmath>
#include <cstdlib>
#include <map>

namespace tooltest {
namespace {

// One fixed look for both sides of each comparison. The colour assertions compare a file graded
// inside a complex layout with the same pixels graded as a plain file, so both runs must receive
// identical settings or the bytes could not match.
const std::vector<std::string> kLook = {"--set", "Saturation=0.5", "--set", "Print Stock=Fuji CP 3510"};

// Puts the shared look before the extra options, so a test adds only what selects its part or
// view. With no extra arguments the tool has to choose by itself.
std::vector<std::string> gradeArgs(const fs::path& in, const fs::path& out, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {"grade", in.string(), "-o", out.string()};
    args.insert(args.end(), kLook.begin(), kLook.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A value for every channel of every pixel, different per part and channel; colours in 0..1.
std::vector<float> fill(const OIIO::ImageSpec& spec, int seed)
{
    // The cast on the first factor makes the whole product std::size_t arithmetic instead of int.
    std::vector<float> values(static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Values are interleaved, so the quotient is the pixel and the remainder the channel: with
        // 4 channels, i = 6 is channel 2 of pixel 1.
        const auto pixel = static_cast<float>(i / spec.nchannels), channel = static_cast<float>(i % spec.nchannels);
        // The sine keeps every value between 0.05 and 0.95, so integer formats do not clip it.
        // There is no randomness: seed 1 starts at 0.5 + 0.45 * sin(0.7), about 0.79, on each run,
        // which lets a test write the same pixels into several files.
        values[i] = 0.5f + 0.45f * std::sin(0.37f * pixel + 1.3f * channel + 0.7f * static_cast<float>(seed));
    }
    return values;
}

// One part of a file before it is written. The values are interleaved floats in the order of
// spec.channelnames, whatever type each channel will have on disk.
struct Part {
    OIIO::ImageSpec spec;
    std::vector<float> values;
};

// Takes either one type for all channels or one type per channel in the order of the names. The
// list of types must not be empty, because its first entry also becomes the format of the spec.
Part makePart(int width, int height, const std::vector<std::string>& names, const std::vector<OIIO::TypeDesc>& types,
              const std::string& name, int seed)
{
    Part p;
    p.spec = OIIO::ImageSpec(width, height, static_cast<int>(names.size()), types.front());
    p.spec.channelnames = names;
    // An empty channelformats tells OpenImageIO that every channel has spec.format, so a single
    // type must not be stored here as a list of one.
    p.spec.channelformats = types.size() > 1 ? types : std::vector<OIIO::TypeDesc>{};
    // The ImageSpec constructor marks the fourth of four channels as alpha by default. Since the
    // names are replaced, the index is cleared and searched for again; only the exact name "A"
    // counts, so "right.A" does not, and X, Y, Z leaves it at -1.
    p.spec.alpha_channel = -1;
    for (int c = 0; c < p.spec.nchannels; ++c)
        if (names[static_cast<std::size_t>(c)] == "A")
            p.spec.alpha_channel = c;
    // Single-part files pass an empty name and get no attribute at all, rather than an empty one.
    if (!name.empty())
        p.spec.attribute("oiio:subimagename", name);
    p.values = fill(p.spec, seed);
    return p;
}

// Writes the parts in the given order, so an index in the vector is the part number in the file.
// It returns void because the ASSERT macros need that; a failed one leaves this helper, not the
// test that called it.
void writeParts(const fs::path& file, const std::vector<Part>& parts)
{
    auto out = OIIO::ImageOutput::create(file.string());
    ASSERT_TRUE(out) << OIIO::geterror();
    std::vector<OIIO::ImageSpec> specs;
    for (const Part& p : parts)
        specs.push_back(p.spec);
    // A multi-part EXR stores all its headers ahead of the pixels, so every spec has to be known
    // at the first open. This call also makes part 0 current, which is why the loop appends only
    // from the second part on.
    ASSERT_TRUE(out->open(file.string(), static_cast<int>(specs.size()), specs.data())) << out->geterror();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            ASSERT_TRUE(out->open(file.string(), specs[i], OIIO::ImageOutput::AppendSubimage)) << out->geterror();
        }
        // The buffer is declared as float for all channels; OpenImageIO converts each one to its
        // type on disk, here half, float or integer.
        ASSERT_TRUE(out->write_image(OIIO::TypeFloat, parts[i].values.data())) << out->geterror();
    }
    // Closing finishes the file, so a write error can still show up here.
    ASSERT_TRUE(out->close());
}

// The named channels of a part, as a plain RGB(A) file of `type`: what grading them alone gives.
void writePlain(const fs::path& file, const Part& part, const std::vector<std::string>& channels, OIIO::TypeDesc type)
{
    const int n = part.spec.nchannels;
    // Four floats per pixel even when three channels are asked for. The slots start at 1.0, so a
    // missing alpha stays opaque.
    std::vector<float> rgba(static_cast<std::size_t>(part.spec.width) * part.spec.height * 4, 1.0f);
    for (std::size_t c = 0; c < channels.size(); ++c) {
        int index = 0;
        // The search relies on each requested name being one of the part's channels; it has no
        // other end.
        while (part.spec.channelnames[static_cast<std::size_t>(index)] != channels[c])
            ++index;
        // Moves one channel from the part's stride to a stride of 4. For "right.R" at index 4 of 8
        // channels, pixel 2 goes from values[20] to rgba[8].
        for (std::size_t p = 0; p < rgba.size() / 4; ++p)
            rgba[p * 4 + c] = part.values[p * static_cast<std::size_t>(n) + static_cast<std::size_t>(index)];
    }
    writePicture(file, part.spec.width, part.spec.height, rgba, static_cast<int>(channels.size()), type);
}

// Checks the stored type and then the stored bytes, so a channel that came back in another data
// type fails even if its pixels look alike. Two names are taken because a channel such as
// "right.R" is compared with the "R" of a plain file.
void expectSameChannel(const StoredImage& a, const std::string& channelA, const StoredImage& b,
                       const std::string& channelB)
{
    EXPECT_EQ(a.spec.channelformat(a.channel(channelA)), b.spec.channelformat(b.channel(channelB))) << channelA;
    EXPECT_EQ(a.channelBytes(channelA), b.channelBytes(channelB)) << channelA << " / " << channelB;
}

// Having four entries, this list goes through makePart as per-channel formats, and it also serves
// as the start of a longer list of mixed types.
const std::vector<OIIO::TypeDesc> kHalf4 = {OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF,
                                            OIIO::TypeDesc::HALF};

// Two references are used: colour and alpha must equal the separately graded plain file, and the
// remaining channels must equal the input.
TEST(ToolLayouts, EveryOtherChannelComesBackByteForByte)
{
    TempDir dir;
    // Twenty channels of three data types: colour, depth, normals, an id and a row of AOVs.
    std::vector<std::string> names = {"R", "G", "B", "A", "Z", "N.x", "N.y", "N.z", "id"};
    std::vector<OIIO::TypeDesc> types = kHalf4;
    // This must stay in step with the names above: Z is float, the three normals are half and id
    // is a 32-bit integer.
    types.insert(types.end(), {OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF,
                               OIIO::TypeDesc::HALF, OIIO::TypeDesc::UINT32});
    for (int i = 0; i < 11; ++i) {
        names.push_back("aov" + std::to_string(i) + ".Y");
        // Alternating types put half and float channels side by side; these 11 and the 9 before
        // them make the 20 checked below.
        types.push_back(i % 2 ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::HALF);
    }
    const Part part = makePart(16, 8, names, types, "", 1);
    writeParts(dir / "in.exr", {part});
    writePlain(dir / "plain.exr", part, {"R", "G", "B", "A"}, OIIO::TypeDesc::HALF);
    const ProcessResult graded = runTool(gradeArgs(dir / "in.exr", dir / "out.exr"), dir.path());
    ASSERT_EQ(graded.status, 0) << graded.err;
    ASSERT_EQ(runTool(gradeArgs(dir / "plain.exr", dir / "plain-out.exr"), dir.path()).status, 0);

    const StoredImage in = readStored(dir / "in.exr"), out = readStored(dir / "out.exr");
    const StoredImage plain = readStored(dir / "plain-out.exr");
    ASSERT_EQ(out.spec.nchannels, 20);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        if (name == "R" || name == "G" || name == "B" || name == "A")
            expectSameChannel(out, name, plain, name);
        else
            expectSameChannel(out, name, in, name);
    }
    // Without this check a tool that merely copied its input would pass, since the plain reference
    // would then be an ungraded copy too.
    EXPECT_NE(out.channelBytes("R"), in.channelBytes("R"));  // the look did grade it
}

// The two colour parts are first graded alone as plain files. Each row then grades one part of the
// three-part file and expects the other two unchanged.
TEST(ToolLayouts, EveryOtherPartComesBackByteForByte)
{
    TempDir dir;
    std::vector<Part> parts = {
        makePart(16, 8, {"R", "G", "B", "A"}, kHalf4, "beauty", 1),
        makePart(16, 8, {"Z"}, {OIIO::TypeDesc::FLOAT}, "depth", 2),
        makePart(8, 4, {"R", "G", "B"}, {OIIO::TypeDesc::FLOAT}, "extra", 3),
    };
    // Parts share the display window; the last covers a corner of it.
    parts[2].spec.full_width = 16;
    // The 8x4 part now lies in a 16x8 display window like the others. This has to be set before
    // writeParts copies the specs.
    parts[2].spec.full_height = 8;
    writeParts(dir / "in.exr", parts);
    writePlain(dir / "beauty.exr", parts[0], {"R", "G", "B", "A"}, OIIO::TypeDesc::HALF);
    writePlain(dir / "extra.exr", parts[2], {"R", "G", "B"}, OIIO::TypeDesc::FLOAT);
    ASSERT_EQ(runTool(gradeArgs(dir / "beauty.exr", dir / "beauty-out.exr"), dir.path()).status, 0);
    ASSERT_EQ(runTool(gradeArgs(dir / "extra.exr", dir / "extra-out.exr"), dir.path()).status, 0);

    struct Row {
        std::vector<std::string> selection;
        int graded;
        const char* plainOutput;
        const char* said;  // how the result line names the graded part
    };
    // Without a selection part 0 is graded. The name "extra" and the number 2 must lead to the
    // same part, and the result line gives both number and name in either case.
    const Row rows[] = {
        {{}, 0, "beauty-out.exr", "(part 0 (\"beauty\"))"},
        {{"--subimage", "extra"}, 2, "extra-out.exr", "(part 2 (\"extra\"))"},
        {{"--subimage", "2"}, 2, "extra-out.exr", "(part 2 (\"extra\"))"},
    };
    // Each row writes out.exr again, over the result of the row before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.said);
        const ProcessResult graded = runTool(gradeArgs(dir / "in.exr", dir / "out.exr", row.selection), dir.path());
        ASSERT_EQ(graded.status, 0) << graded.err;
        EXPECT_NE(graded.out.find(row.said), std::string::npos) << graded.out;
        ASSERT_EQ(countParts(dir / "out.exr"), 3);
        for (int p = 0; p < 3; ++p) {
            const StoredImage in = readStored(dir / "in.exr", p), out = readStored(dir / "out.exr", p);
            EXPECT_EQ(out.spec.get_string_attribute("oiio:subimagename"), in.spec.get_string_attribute("oiio:subimagename"));
            EXPECT_EQ(out.spec.width, in.spec.width);
            // A part that was not selected is compared as one block of bytes, so no channel of it
            // can be missed.
            if (p != row.graded) {
                EXPECT_EQ(out.bytes, in.bytes) << "part " << p;
                continue;
            }
            const StoredImage plain = readStored(dir / row.plainOutput);
            // Channels are paired by position, since the part and its plain copy hold the same
            // channels in the same order.
            for (int c = 0; c < in.spec.nchannels; ++c)
                expectSameChannel(out, in.spec.channel_name(c), plain, plain.spec.channel_name(c));
        }
    }
}

// Both views lie in one part and differ only by channel prefix: the left view, first in multiView,
// has none, and the other uses "right.". Each view is also written and graded as a plain file for
// reference.
TEST(ToolLayouts, TheChosenViewIsGradedAndTheOtherKept)
{
    TempDir dir;
    Part part = makePart(16, 8, {"R", "G", "B", "A", "right.R", "right.G", "right.B", "right.A"},
                         {OIIO::TypeDesc::HALF}, "", 4);
    // The attribute is an array of two strings, passed as ustrings. The temporary vector lives
    // until the end of this statement, and the spec keeps its own copy.
    part.spec.attribute("multiView", OIIO::TypeDesc(OIIO::TypeDesc::STRING, 2),
                        std::vector<OIIO::ustring>{OIIO::ustring("left"), OIIO::ustring("right")}.data());
    writeParts(dir / "in.exr", {part});
    writePlain(dir / "left.exr", part, {"R", "G", "B", "A"}, OIIO::TypeDesc::HALF);
    writePlain(dir / "right.exr", part, {"right.R", "right.G", "right.B", "right.A"}, OIIO::TypeDesc::HALF);
    ASSERT_EQ(runTool(gradeArgs(dir / "left.exr", dir / "left-out.exr"), dir.path()).status, 0);
    ASSERT_EQ(runTool(gradeArgs(dir / "right.exr", dir / "right-out.exr"), dir.path()).status, 0);
    const StoredImage in = readStored(dir / "in.exr");

    struct Row {
        std::vector<std::string> selection;
        const char* gradedPrefix;
        const char* keptPrefix;
        const char* plainOutput;
    };
    // The default row grades the unprefixed channels and keeps "right."; the second row swaps the
    // two.
    const Row rows[] = {{{}, "", "right.", "left-out.exr"}, {{"--view", "right"}, "right.", "", "right-out.exr"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.plainOutput);
        const ProcessResult graded = runTool(gradeArgs(dir / "in.exr", dir / "out.exr", row.selection), dir.path());
        ASSERT_EQ(graded.status, 0) << graded.err;
        const StoredImage out = readStored(dir / "out.exr");
        const StoredImage plain = readStored(dir / row.plainOutput);
        ASSERT_EQ(out.spec.nchannels, 8);
        // The plain file always has unprefixed names. With "--view right", out "right.R" is
        // compared with plain "R", and out "R" with the input's "R".
        for (const char* c : {"R", "G", "B", "A"}) {
            expectSameChannel(out, row.gradedPrefix + std::string(c), plain, c);
            expectSameChannel(out, row.keptPrefix + std::string(c), in, row.keptPrefix + std::string(c));
        }
    }
    // An unknown view must end in an error that lists the existing ones, not fall back to the
    // default view.
    const ProcessResult missing = runTool(gradeArgs(dir / "in.exr", dir / "out2.exr", {"--view", "middle"}), dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(lines(missing.err).size(), 1u) << missing.err;
    EXPECT_NE(missing.err.find("no view \"middle\" (its views: left, right)"), std::string::npos) << missing.err;
}

TEST(ToolLayouts, TilesAndEveryMipLevelAreKeptAndGraded)
{
    TempDir dir;
    writePicture(dir / "flat.exr", 32, 16, pattern(32, 16), 4, OIIO::TypeDesc::HALF);
    // oiiotool makes the texture: tiled, with every MIP level down to one pixel.
    const ProcessResult made = runProgram({"oiiotool", (dir / "flat.exr").string(), "--tile", "16", "16", "-otex",
                                           (dir / "in.exr").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const int levels = countLevels(dir / "in.exr", 0);
    // Halving 32x16 down to 1x1 gives six levels. The check makes sure the loop below really
    // covers smaller levels and not just the full image.
    ASSERT_GT(levels, 3);
    const ProcessResult graded = runTool(gradeArgs(dir / "in.exr", dir / "out.exr"), dir.path());
    ASSERT_EQ(graded.status, 0) << graded.err;
    ASSERT_EQ(countLevels(dir / "out.exr", 0), levels);
    for (int m = 0; m < levels; ++m) {
        SCOPED_TRACE("level " + std::to_string(m));
        const StoredImage in = readStored(dir / "in.exr", 0, m), out = readStored(dir / "out.exr", 0, m);
        EXPECT_EQ(out.spec.tile_width, in.spec.tile_width);
        EXPECT_EQ(out.spec.tile_height, in.spec.tile_height);
        EXPECT_EQ(out.spec.width, in.spec.width);
        // The level alone, as a plain file, grades to the same pixels.
        Part level{in.spec, {}};
        // Rebuilds the level as an interleaved Part from single channels. Each goes to its index
        // in the stored spec, because writePlain looks it up by that spec's names: with B at index
        // 2, pixel 5 lands in slot 22. The first resize allocates and the later ones change
        // nothing.
        for (const char* c : {"R", "G", "B", "A"}) {
            const std::vector<float> v = in.channelValues(c);
            level.values.resize(v.size() * 4);
            const int k = in.channel(c);
            for (std::size_t p = 0; p < v.size(); ++p)
                level.values[p * 4 + static_cast<std::size_t>(k)] = v[p];
        }
        const fs::path plain = dir / ("level" + std::to_string(m) + ".exr");
        // Every half value fits exactly in a float, so going through floats and back to half gives
        // the reference the same pixels as the level.
        writePlain(plain, level, {"R", "G", "B", "A"}, OIIO::TypeDesc::HALF);
        ASSERT_EQ(runTool(gradeArgs(plain, dir / "level-out.exr"), dir.path()).status, 0);
        const StoredImage expected = readStored(dir / "level-out.exr");
        for (const char* c : {"R", "G", "B", "A"})
            expectSameChannel(out, c, expected, c);
    }
}

// The reference is an RGB(A) file whose three colours all equal the grey, in the same file format
// and data type, so both runs meet the same conversions on reading and writing.
TEST(ToolLayouts, GreyscaleIsGradedAndWrittenAsRgb)
{
    TempDir dir;
    struct Row {
        const char* file;
        std::vector<std::string> channels;  // of the greyscale input
        OIIO::TypeDesc type;
    };
    const Row rows[] = {{"grey.tif", {"Y"}, OIIO::TypeDesc::UINT16},
                        {"grey-alpha.png", {"Y", "A"}, OIIO::TypeDesc::UINT8},
                        {"grey.exr", {"Y"}, OIIO::TypeDesc::HALF}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // One entry per channel, all alike: grey with alpha gets a list of two, plain grey a
        // single type.
        std::vector<OIIO::TypeDesc> types(row.channels.size(), row.type);
        Part grey = makePart(16, 8, row.channels, types, "", 5);
        writeParts(dir / row.file, {grey});
        // The same pixels as RGB(A) with three equal channels.
        Part rgb = grey;
        const bool alpha = row.channels.size() == 2;
        // A fresh spec replaces the copied one, so the Y name goes and OpenImageIO's default names
        // and alpha index for 3 or 4 channels apply.
        rgb.spec = OIIO::ImageSpec(16, 8, alpha ? 4 : 3, row.type);
        rgb.values.clear();
        for (std::size_t p = 0; p < grey.values.size() / row.channels.size(); ++p) {
            // Points at one grey pixel: g[0] is the grey, and g[1] exists only with alpha. A pixel
            // (0.3, 0.8) becomes (0.3, 0.3, 0.3, 0.8).
            const float* g = grey.values.data() + p * row.channels.size();
            rgb.values.insert(rgb.values.end(), {g[0], g[0], g[0]});
            if (alpha)
                rgb.values.push_back(g[1]);
        }
        const std::string rgbFile = std::string("rgb-") + row.file;
        writeParts(dir / rgbFile, {rgb});
        ASSERT_EQ(runTool(gradeArgs(dir / rgbFile, dir / ("out-" + rgbFile)), dir.path()).status, 0);
        const ProcessResult graded = runTool(gradeArgs(dir / row.file, dir / (std::string("out-") + row.file)), dir.path());
        ASSERT_EQ(graded.status, 0) << graded.err;
        const StoredImage out = readStored(dir / (std::string("out-") + row.file));
        const StoredImage expected = readStored(dir / ("out-" + rgbFile));
        // Even a one-channel input comes back with three colours, because a look may tint grey.
        ASSERT_EQ(out.spec.nchannels, alpha ? 4 : 3);
        for (int c = 0; c < out.spec.nchannels; ++c)
            expectSameChannel(out, out.spec.channel_name(c), expected, expected.spec.channel_name(c));
    }
}

// Does not use gradeArgs, because the shared look would change the pixels; the only setting here
// is the output profile. What remains is the loss from reading, converting and writing.
TEST(ToolLayouts, IntegerTiffsKeepTheirWidthAndANeutralGradeKeepsTheirValues)
{
    TempDir dir;
    struct Row {
        const char* file;
        OIIO::TypeDesc type;
        int bits;         // oiio:BitsPerSample, 0 for the type's own
        double tolerance;  // in steps of the file
    };
    // 8 and 16 bits are exact (8-bit world, float world). 32-bit integers have more steps than
    // float's 24-bit mantissa holds: the float world keeps them to half a float step, 2^-25 of
    // full scale, 128 steps of the file; 24 bits lie at the edge of the mantissa, within a step.
    const Row rows[] = {{"in8.tif", OIIO::TypeDesc::UINT8, 0, 0},
                        {"in16.tif", OIIO::TypeDesc::UINT16, 0, 0},
                        {"in24.tif", OIIO::TypeDesc::UINT32, 24, 1},
                        {"in32.tif", OIIO::TypeDesc::UINT32, 0, 128}};
    std::vector<float> rgba = pattern(64, 32);
    // The added ramp reaches about 5.99 at the last of the 8192 values, and fmod wraps it back
    // below 1, so it sweeps the full range about six times.
    for (std::size_t i = 0; i < rgba.size(); ++i)  // every value, not only the pattern's few
        rgba[i] = std::fmod(rgba[i] + 0.000731f * static_cast<float>(i), 1.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        writePicture(dir / row.file, 64, 32, rgba, 4, row.type, row.bits);
        const ProcessResult graded = runTool({"grade", (dir / row.file).string(), "-o", (dir / "out.tif").string(), "--set",
                                              "Output Profile=Select Output"},
                                             dir.path());
        ASSERT_EQ(graded.status, 0) << graded.err;
        const StoredImage in = readStored(dir / row.file), out = readStored(dir / "out.tif");
        EXPECT_EQ(out.spec.format, row.type);
        // The 24-bit file is held in a 32-bit type, so the format alone would not reveal a change
        // of width; the bit count has to match as well.
        EXPECT_EQ(out.spec.get_int_attribute("oiio:BitsPerSample"), in.spec.get_int_attribute("oiio:BitsPerSample"));
        // The largest code of the file, such as 255 for 8 bits. It turns a difference between two
        // fractions of full scale into file steps: 1/255 becomes 1.
        const double steps = std::pow(2.0, in.spec.get_int_attribute("oiio:BitsPerSample")) - 1;
        double worst = 0;
        for (const char* c : {"R", "G", "B", "A"}) {
            const std::vector<float> a = in.channelValues(c), b = out.channelValues(c);
            for (std::size_t i = 0; i < a.size(); ++i)
                worst = std::max(worst, std::abs(static_cast<double>(a[i]) - b[i]) * steps);
        }
        EXPECT_LE(worst, row.tolerance);
        // Where no error is allowed, the stored bytes must match too, not only the values read as
        // floats.
        if (row.tolerance == 0) {
            EXPECT_EQ(out.bytes, in.bytes);
        }
    }
}

// Each case must exit with status 1, print a single line that says why, and leave no output file.
TEST(ToolLayouts, WhatCannotBeCarriedIsRefusedInOneLine)
{
    TempDir dir;
    {
        OIIO::ImageSpec spec(4, 4, 5, OIIO::TypeDesc::FLOAT);
        spec.channelnames = {"R", "G", "B", "A", "Z"};
        spec.alpha_channel = 3;
        spec.z_channel = 4;
        // The deep flag and the channels must be complete before DeepData is built, as it takes
        // its layout from the spec.
        spec.deep = true;
        OIIO::DeepData deep(spec);
        // Two samples for each of the 4x4 pixels. Their values are not set, since the refusal
        // depends on the kind of image and not on its content.
        for (int p = 0; p < 16; ++p)
            deep.set_samples(p, 2);
        auto out = OIIO::ImageOutput::create((dir / "deep.exr").string());
        ASSERT_TRUE(out->open((dir / "deep.exr").string(), spec)) << out->geterror();
        ASSERT_TRUE(out->write_deep_image(deep)) << out->geterror();
        ASSERT_TRUE(out->close());
    }
    // Used by three rows: once for an output that cannot hold a second part, and twice for a part
    // that does not exist.
    writeParts(dir / "parts.exr", {makePart(8, 4, {"R", "G", "B", "A"}, kHalf4, "beauty", 1),
                                   makePart(8, 4, {"Z"}, {OIIO::TypeDesc::FLOAT}, "depth", 2)});
    writeParts(dir / "aovs.exr", {makePart(8, 4, {"R", "G", "B", "Z"}, {OIIO::TypeDesc::FLOAT}, "", 3)});
    // Three channels, one of them named Y, must be taken neither for RGB by position nor for
    // greyscale.
    writeParts(dir / "vectors.exr", {makePart(8, 4, {"X", "Y", "Z"}, {OIIO::TypeDesc::FLOAT}, "", 3)});
    // A PNG cut off halfway, and one with a byte of its compressed pixels changed (libpng would
    // print its own error line for either).
    writePicture(dir / "whole.png", 64, 64, pattern(64, 64), 4, OIIO::TypeDesc::UINT8);
    fs::copy_file(dir / "whole.png", dir / "truncated.png");
    fs::resize_file(dir / "truncated.png", fs::file_size(dir / "whole.png") / 2);
    {
        std::string bytes = twtest::readFile(dir / "whole.png");
        // XOR with a nonzero constant always changes the byte, and the length stays the same, so
        // the chunks keep their places and only the content of one is wrong.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
        twtest::writeFile(dir / "damaged.png", bytes);
    }

    // The message is a fragment that the error line must contain, not the whole line.
    struct Row {
        const char* input;
        const char* output;
        std::vector<std::string> extra;
        const char* message;
    };
    const Row rows[] = {
        {"deep.exr", "out.exr", {}, "it is a deep image (samples per pixel)"},
        {"parts.exr", "out.tif", {}, "holds its 2 parts besides the graded image"},
        {"aovs.exr", "out.png", {}, "holds its channel Z besides the graded image"},
        {"vectors.exr", "out.exr", {}, "no red, green and blue channels to grade (its channels: X, Y, Z)"},
        {"parts.exr", "out.exr", {"--subimage", "3"}, "it has no part 3 (it has 2 parts, from 0)"},
        {"parts.exr", "out.exr", {"--subimage", "diffuse"}, "no part named \"diffuse\" (its parts: \"beauty\", \"depth\")"},
        {"truncated.png", "out.png", {}, "truncated.png"},
        {"damaged.png", "out.png", {}, "damaged.png: its IDAT chunk is damaged"},
    };
    // OpenImageIO's PNG reader leaves libpng's error through longjmp, past the destructor of one
    // message string: in a sanitizer build the leak check at exit would replace the tool's status.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    // Options already in the environment are kept and the leak setting is appended after them,
    // because the sanitizer lets a later value override an earlier one. If the variable is unset,
    // only a leading colon remains, which is just a separator.
    const std::map<std::string, std::string> withoutLeakCheck = {
        {"ASAN_OPTIONS", std::string(sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const bool png = fs::path(row.input).extension() == ".png";
        // Only the PNG rows switch the leak check off; the others still run with it in a sanitizer
        // build.
        const ProcessResult result = runTool(gradeArgs(dir / row.input, dir / row.output, row.extra), dir.path(),
                                             png ? withoutLeakCheck : std::map<std::string, std::string>{});
        EXPECT_EQ(result.status, 1);
        ASSERT_EQ(lines(result.err).size(), 1u) << result.err;
        // A search from the back limited to position 0 finds the text only at the very start, so
        // this tests for the tool's prefix.
        EXPECT_EQ(result.err.rfind("tintwell: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        // Rows share output names, so a file left behind by one row would also fail the later rows
        // that use the same name.
        EXPECT_FALSE(fs::exists(dir / row.output));
    }
}

} // namespace
} // namespace tooltest
