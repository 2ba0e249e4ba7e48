// look export / show / import / from-lut (through its alias from-cube) / recompress.

#include "ToolTestSupport.h"

#include <cmath>
#include <fstream>
#include <iomanip>

namespace tooltest {
namespace {

// Searches by the index field, which counts from 1 and is not the position in the list. The
// returned reference points into list, which therefore has to outlive it. A missing index throws,
// as there is no element to return, and GoogleTest reports that as a failure of the running test.
const Json& findParam(const Json& list, int index)
{
    for (const Json& p : list.array())
        if (static_cast<int>(p["index"].number()) == index)
            return p;
    throw std::runtime_error("parameter " + std::to_string(index) + " not written");
}

// Takes one look through export, show and import, so the values are checked both as the document
// stores them and as the parameters that import writes.
TEST(ToolLook, ExportedLookShowsItsMetadataAndImportsBack)
{
    TempDir dir;
    const fs::path look = dir / "warm.d01";
    const ProcessResult exported =
        runTool({"look", "export", look.string(), "--name", "Warm Film", "--note", "for tests", "--categories",
                 "Warm,Film", "--tags", "b,a", "--set", "Gamma=0.55", "--set", "Gain=1.25", "--set",
                 "Print Stock=Kodak Vision Color Print 2383", "--set", "Temperature=-750"},
                dir.path());
    ASSERT_EQ(exported.status, 0) << exported.err;

    const ProcessResult shown = runTool({"look", "show", look.string(), "--json"}, dir.path());
    ASSERT_EQ(shown.status, 0) << shown.err;
    const Json doc = parseJson(shown.out);
    EXPECT_EQ(doc["name"].string(), "Warm Film");
    EXPECT_EQ(doc["note"].string(), "for tests");
    ASSERT_EQ(doc["categories"].array().size(), 2u);
    EXPECT_EQ(doc["categories"][0].string(), "Film");  // tokens are sorted
    EXPECT_EQ(doc["tags"][0].string(), "a");
    EXPECT_TRUE(doc["madeWithTintwell"].boolean());
    EXPECT_EQ(doc["uid"].string().size(), 36u);
    // Gamma 0.55 is stored as -0.5, gain 1.25 as 0.25 (the document's neutral is 0).
    EXPECT_NEAR(doc["parameters"]["gamma"]["master"].number(), -0.5, 1e-9);
    EXPECT_NEAR(doc["parameters"]["gain"]["master"].number(), 0.25, 1e-9);
    EXPECT_TRUE(doc["parameters"]["print"]["enabled"].boolean());
    // The stock chosen by name on the command line is stored with a uid, and the import below has
    // to lead back to the same menu entry.
    EXPECT_EQ(doc["parameters"]["print"]["uid"].string().size(), 36u);
    // A look exported from settings carries no table of its own, so show reports a null LUT.
    EXPECT_TRUE(doc["lut"].isNull());

    const ProcessResult imported = runTool({"look", "import", look.string(), "--json"}, dir.path());
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Json written = parseJson(imported.out);
    // Five significant digits in the document.
    EXPECT_NEAR(findParam(written, 28)["value"].number(), 0.55, 1e-5);
    EXPECT_EQ(findParam(written, 28)["name"].string(), "Gamma");
    EXPECT_NEAR(findParam(written, 35)["value"].number(), 1.25, 1e-5);
    // -750 fits within five significant digits, so it must come back exactly, with no tolerance.
    EXPECT_EQ(findParam(written, 53)["value"].number(), -750);
    // "Print Stock" back on the stock it named: the header and separator come first.
    const ProcessResult params = runTool({"params", "--json"}, dir.path());
    ASSERT_EQ(params.status, 0) << params.err;
    const Json allParams = parseJson(params.out);
    // Array positions count from 0 and parameter indices from 1, so element 76 is the parameter
    // that import lists as 77. Its name is asserted to catch a shift in the parameter order before
    // the choices are read.
    const Json& printStock = allParams[76];
    ASSERT_EQ(printStock["name"].string(), "Print Stock");
    const auto position = static_cast<std::size_t>(findParam(written, 77)["value"].number());
    // Choice values count from 1 too: header and separator take 1 and 2, so the first real stock
    // is 3, found at choices[2]. The assertion also stops a value of 0 before position - 1 can
    // wrap round.
    ASSERT_GE(position, 3u);
    EXPECT_EQ(printStock["choices"][position - 1].string(), "Kodak Vision Color Print 2383");
}

// A user's own .cube: a 5-point table with cross-talk between channels.
void writeCube(const fs::path& file, std::vector<float>& values)
{
    // The table is also handed back through values, in the order written to the file, so callers
    // can compare a decoded payload for exact equality. The 5 x 5 x 5 points give 125 entries, or
    // 375 floats.
    std::ofstream out(file);
    out << std::setprecision(9);  // every float written reads back exactly
    out << "TITLE \"user look\"\n# a comment\nLUT_3D_SIZE 5\n";
    values.clear();
    // Red runs fastest, as the .cube format demands, which puts the entry of (r, g, b) at (b * 25
    // + g * 5 + r) * 3 in values.
    for (int b = 0; b < 5; ++b)
        for (int g = 0; g < 5; ++g)
            for (int r = 0; r < 5; ++r) {
                const float R = r / 4.0f, G = g / 4.0f, B = b / 4.0f;
                // The mix differs per output channel, so swapped axes or channels change the
                // numbers. The largest sums are about 1, 1 and 0.9, which keeps the table within
                // the normal range.
                const float v[3] = {0.9f * R + 0.1f * G, 0.8f * G + 0.15f * B + 0.05f, 0.7f * B + 0.2f * R};
                for (int c = 0; c < 3; ++c) {
                    values.push_back(v[c]);
                    out << v[c] << (c == 2 ? "\n" : " ");
                }
            }
}

std::vector<float> payloadValues(const fs::path& document)
{
    return readPayload(document).values;
}

TEST(ToolLook, FromCubeMakesALibraryDocumentThatGradesAndRecompresses)
{
    TempDir dir;
    // A library of our own: the sample library plus the user's print stock.
    const fs::path library = copyTestLibrary(dir);
    std::vector<float> values;
    writeCube(dir / "user.cube", values);
    // The folder makes this document a print stock, which is how the grade below can select it by
    // name under Print Stock.
    const fs::path document = library / "tintwell_print_gamut" / "User Print.d01";
    // zlib is requested explicitly so that the later change to xz is a real one.
    const ProcessResult made = runTool({"look", "from-cube", (dir / "user.cube").string(), document.string(), "--name",
                                    "User Print", "--category", "Print", "--codec", "zlib"},
                                   dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(payloadValues(document), values);

    const ProcessResult shown = runTool({"look", "show", document.string(), "--json"}, dir.path());
    ASSERT_EQ(shown.status, 0) << shown.err;
    const Json doc = parseJson(shown.out);
    EXPECT_EQ(doc["name"].string(), "User Print");
    EXPECT_EQ(doc["categories"][0].string(), "Print");
    EXPECT_EQ(doc["lut"]["dimensions"].number(), 3);
    EXPECT_EQ(doc["lut"]["size"].number(), 5);
    EXPECT_EQ(doc["lut"]["codec"].string(), "zlib");
    EXPECT_EQ(doc["lut"]["entries"].number(), 125);

    const ProcessResult recompressed = runTool({"look", "recompress", document.string(), "--codec", "xz"}, dir.path());
    ASSERT_EQ(recompressed.status, 0) << recompressed.err;
    const Json after = parseJson(runTool({"look", "show", document.string(), "--json"}, dir.path()).out);
    EXPECT_EQ(after["lut"]["codec"].string(), "xz");
    // Recompressing rewrites the document in place and must keep its identity; just the codec may
    // differ, while the decoded values stay exactly equal.
    EXPECT_EQ(after["uid"].string(), doc["uid"].string());
    EXPECT_EQ(payloadValues(document), values);

    // The library now offers it, and grading with it at full intensity samples the table:
    // a lattice point of the table comes back as the table's entry.
    const std::vector<float> point = {0.25f, 0.5f, 0.75f, 1.0f};
    // 0.25, 0.5 and 0.75 are points 1, 2 and 3 on the table's axes, so no interpolation between
    // entries enters the result.
    writePicture(dir / "point.exr", 1, 1, point, 4, OIIO::TypeDesc::FLOAT);
    // Select Output turns the output profile off; left at its default, the profile would alter the
    // colours as well and hide the table's own entry.
    const ProcessResult graded = runTool({"grade", (dir / "point.exr").string(), "-o", (dir / "graded.exr").string(),
                                      "--library", library.string(), "--set", "Output Profile=Select Output", "--set",
                                      "Print Stock=User Print", "--set", "Print Intensity=1"},
                                     dir.path());
    ASSERT_EQ(graded.status, 0) << graded.err;
    const Picture out = readPicture(dir / "graded.exr");
    // (75 + 10 + 1) * 3 = 258, where values holds 0.9 * 0.25 + 0.1 * 0.5 = 0.275 for red, followed
    // by 0.5625 for green and 0.575 for blue.
    const std::size_t entry = (3 * 25 + 2 * 5 + 1) * 3;  // r = 1, g = 2, b = 3 of 0..4
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out.rgba[static_cast<std::size_t>(c)], values[entry + static_cast<std::size_t>(c)], 1e-4)
            << "channel " << c;
}

// Binary mode keeps line ends as they are, which the byte comparison at the end of the next test
// depends on.
std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Changes the codec code in an otherwise valid document, then checks that show still describes it
// and that recompress leaves it alone.
TEST(ToolLook, APayloadThatDoesNotDecodeIsReportedAndNeverDropped)
{
    TempDir dir;
    std::vector<float> values;
    writeCube(dir / "user.cube", values);
    const fs::path document = dir / "user.d01";
    ASSERT_EQ(runTool({"look", "from-cube", (dir / "user.cube").string(), document.string(), "--name", "User",
                       "--category", "Print"},
                      dir.path())
                  .status,
              0);
    // Codec code 2 names no codec: the payload stays in the file but cannot be decoded.
    std::string text = readText(document);
    // No codec was given above, so this relies on the default being stored as code 1. Should that
    // change, the assertion stops the test before replace is called with npos, which would throw.
    const auto at = text.find("<XL_C>1</XL_C>");
    ASSERT_NE(at, std::string::npos) << text;
    // 14 is the length of the old element (6 + 1 + 7). The new text is equally long, so nothing
    // else in the file moves.
    text.replace(at, 14, "<XL_C>2</XL_C>");
    std::ofstream(document, std::ios::binary | std::ios::trunc) << text;

    const ProcessResult shown = runTool({"look", "show", document.string(), "--json"}, dir.path());
    // A payload that does not decode is something for show to report, inside the lut object, and
    // not a reason to fail.
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(parseJson(shown.out)["lut"]["error"].string(), "the payload does not decode");

    const ProcessResult recompressed = runTool({"look", "recompress", document.string(), "--codec", "xz"}, dir.path());
    EXPECT_EQ(recompressed.status, 1);
    EXPECT_NE(recompressed.err.find("does not decode"), std::string::npos) << recompressed.err;
    // The file must still hold the edited text byte for byte: a failed recompress that rewrote it
    // could lose the payload.
    EXPECT_EQ(readText(document), text);
}

} // namespace
} // namespace tooltest
