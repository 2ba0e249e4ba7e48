// look from-lut against OpenColorIO itself: LUT files of every dialect and format, made here, are
// read by the tool and applied by ocioconvert through a config made here; the document's table
// equals OpenColorIO's result at every one of its points, or the tool refuses the file, naming it
// and the problem, exactly when OpenColorIO cannot read it either. Then the families' dimensions:
// refused when the file does not fit, flagged by `library list` when a document does not.

#include "ToolTestSupport.h"

#include "pipeline/PixelMath.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>

namespace tooltest {
namespace {

// OpenColorIO's lossless optimisation (OPTIMIZATION_LOSSLESS), forced on ocioconvert so that it
// evaluates shapers and curves exactly, as the tool samples them, instead of approximating them.
const char* const kLosslessFlags = "144457667";

// A smooth 3D look with cross-talk and values a little outside 0..1, as real looks have.
std::array<float, 3> look3D(float r, float g, float b)
{
    // Black gives red -0.02 and white gives blue 1.05, so clamping to 0..1 anywhere on the way
    // would show. The r * g term makes the look non-linear, and between lattice points it is where
    // tetrahedral and trilinear interpolation give different results.
    return {0.9f * r + 0.15f * g - 0.02f, 0.8f * g + 0.15f * b + 0.05f, 0.7f * b + 0.25f * r + 0.1f * r * g};
}

// The three channels follow different curves, so a reader that swaps channels or uses one curve
// for all three is noticed. Callers pass x from 0 to 1, and the square root needs x not to be
// negative.
std::array<float, 3> curve(float x)
{
    return {x * x, std::sqrt(x), 0.5f * x + 0.25f * x * x};
}

std::string number(float v, bool scientific = false)
{
    std::ostringstream text;
    if (scientific)
        text << std::scientific << std::setprecision(8);
    else
        text << std::setprecision(9);  // every float reads back exactly
    text << v;
    return text.str();
}

// Keeps the text and its numbers together, so that a case can write the one to a file and compare
// the document's payload with the other.
struct Table {
    std::string text;           // data lines
    // Three floats per data line, in the order of the lines.
    std::vector<float> values;  // as written
};

// An n-point 3D table, red fastest; `lineBetween` is inserted after every data line but the last.
Table rows3D(int n, const std::string& separator = " ", const std::string& end = "\n", bool scientific = false,
             const std::string& lineBetween = "")
{
    Table t;
    const int entries = n * n * n;
    // The entry number is split into lattice coordinates: e % n is red, e / n % n green and e / n
    // / n blue. With n = 3, entry 5 is r = 2, g = 1, b = 0, the colour (1, 0.5, 0). The step
    // divides by n - 1, so n must be at least 2.
    for (int e = 0; e < entries; ++e) {
        const float step = 1.0f / static_cast<float>(n - 1);
        const auto v = look3D(static_cast<float>(e % n) * step, static_cast<float>(e / n % n) * step,
                              static_cast<float>(e / n / n) * step);
        for (int c = 0; c < 3; ++c) {
            // The number is parsed back from its printed form, so `values` holds what a reader of
            // the text gets.
            t.values.push_back(std::stof(number(v[c], scientific)));
            t.text += number(v[c], scientific) + (c == 2 ? end : separator);
        }
        if (e + 1 < entries)
            t.text += lineBetween;
    }
    return t;
}

// Row i is the curve at i / (n - 1), so the first row is at 0 and the last at 1. Seven points are
// 1/6 apart. As with the 3D table, n must be at least 2.
Table rows1D(int n)
{
    Table t;
    for (int i = 0; i < n; ++i) {
        const auto v = curve(static_cast<float>(i) / static_cast<float>(n - 1));
        for (int c = 0; c < 3; ++c) {
            t.values.push_back(std::stof(number(v[c])));
            t.text += number(v[c]) + (c == 2 ? "\n" : " ");
        }
    }
    return t;
}

// Relies on the text ending in a newline. The search starts one character before that newline and
// finds the end of the line above, which is kept: "a\nb\n" becomes "a\n". With a single line
// nothing is found, npos + 1 is 0, and the result is empty.
std::string withoutLastLine(const std::string& text)
{
    return text.substr(0, text.rfind('\n', text.size() - 2) + 1);
}

// Exact: the file's own table, equal to the values written. AsRead: the file's own table, as
// OpenColorIO reads it (a format that stores other numbers, such as 12-bit integers). Sampled:
// OpenColorIO's result on the sampling lattice. Refused: not read.
enum class Outcome { Exact, AsRead, Sampled, Refused };

struct LutCase {
    std::string name;
    std::string file;
    std::function<std::string(const fs::path& dir)> text;  // may run programs in `dir` to make it
    Outcome outcome;
    std::vector<float> values;  // Exact: the table as written
    std::string problem;        // Refused: part of the message
    int size = 0;               // Sampled: points of the table, when not the usual lattice
    std::string note;           // a line the tool writes besides "sampled" and "wrote"
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LutCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LutCase& c, std::ostream* os)
{
    *os << c.name;
}

// ociobakelut writes `format` from a plain .cube of the look.
std::function<std::string(const fs::path&)> baked(const std::string& format, const std::string& extension)
{
    // The strings are captured by value because the function is called long after baked() has
    // returned.
    return [format, extension](const fs::path& dir) {
        std::ofstream(dir / "source.cube") << "LUT_3D_SIZE 5\n" << rows3D(5).text;
        const fs::path out = dir / ("baked" + extension);
        // The cube size equals the size of the source table, so the baker evaluates the look at
        // the source's own lattice points.
        const ProcessResult r = runProgram({"ociobakelut", "--lut", (dir / "source.cube").string(), "--format", format,
                                            "--cubesize", "5", out.string()});
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function
        // returns a string. If the baker wrote nothing, the text is empty and the case fails in
        // the test body too.
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(out, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
}

// Gives fixed text the same signature as baked(); the directory is not needed.
std::function<std::string(const fs::path&)> literal(std::string text)
{
    return [text](const fs::path&) { return text; };
}

std::vector<LutCase> lutCases()
{
    const Table t3 = rows3D(3);
    const Table t1 = rows1D(7);
    const std::string size3 = "LUT_3D_SIZE 3\n";
    std::vector<LutCase> cases;
    const auto exact = [&](std::string name, std::string file, std::string text, const Table& table) {
        cases.push_back({std::move(name), std::move(file), literal(std::move(text)), Outcome::Exact, table.values, {}, 0, {}});
    };
    const auto sampled = [&](std::string name, std::string file, std::function<std::string(const fs::path&)> text) {
        cases.push_back({std::move(name), std::move(file), std::move(text), Outcome::Sampled, {}, {}, 0, {}});
    };
    const auto asRead = [&](std::string name, std::string file, std::function<std::string(const fs::path&)> text) {
        cases.push_back({std::move(name), std::move(file), std::move(text), Outcome::AsRead, {}, {}, 0, {}});
    };
    const auto refused = [&](std::string name, std::string file, std::string text, std::string problem) {
        cases.push_back({std::move(name), std::move(file), literal(std::move(text)), Outcome::Refused, {}, std::move(problem), 0, {}});
    };
    // Tables the effect would ignore or sample otherwise than OpenColorIO: resampled.
    const auto resampled = [&](std::string name, std::string file, std::string text, int size) {
        cases.push_back({std::move(name), std::move(file), literal(std::move(text)), Outcome::Sampled, {}, {}, size, {}});
    };
    // Tables with entries OpenColorIO applies as other numbers: NaN as 0, infinities as the
    // largest float of their sign.
    const auto replaced = [&](std::string name, std::string file, std::string text, std::vector<float> values,
                              std::string note) {
        cases.push_back({std::move(name), std::move(file), literal(std::move(text)), Outcome::Exact, std::move(values),
                         {}, 0, std::move(note)});
    };

    // .cube, both dialects.
    exact("TitleAndComments", "title.cube", "TITLE \"a look\"\n# made by hand\n" + size3 + t3.text, t3);
    exact("ScientificNotation", "scientific.cube", size3 + rows3D(3, " ", "\n", true).text, rows3D(3, " ", "\n", true));
    exact("DomainZeroToOne", "domain01.cube", size3 + "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n" + t3.text, t3);
    sampled("DomainZeroToTwo", "domain02.cube", literal(size3 + "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n" + t3.text));
    sampled("DomainPerChannel", "domainrgb.cube",
            literal(size3 + "DOMAIN_MIN -0.1 0 0.2\nDOMAIN_MAX 1 1.5 1.2\n" + t3.text));
    exact("InputRangeZeroToOne", "range01.cube", size3 + "LUT_3D_INPUT_RANGE 0 1\n" + t3.text, t3);
    sampled("InputRange", "range.cube", literal(size3 + "LUT_3D_INPUT_RANGE -0.25 1.25\n" + t3.text));
    sampled("ShaperAnd3D", "shaper.cube",
            literal("LUT_1D_SIZE 7\nLUT_1D_INPUT_RANGE 0 1\n" + size3 + t1.text + t3.text));
    sampled("ShaperWithInputRanges", "shaper-range.cube",
            literal("LUT_1D_SIZE 7\nLUT_3D_SIZE 3\nLUT_1D_INPUT_RANGE -0.1 1.2\nLUT_3D_INPUT_RANGE 0 1\n" + t1.text +
                    t3.text));
    exact("Plain1D", "curve.cube", "LUT_1D_SIZE 7\n" + t1.text, t1);
    sampled("OneDWithDomain", "curve-domain.cube",
            literal("LUT_1D_SIZE 7\nDOMAIN_MIN -0.5 -0.5 -0.5\nDOMAIN_MAX 1.5 1.5 1.5\n" + t1.text));
    sampled("OneDWithInputRange", "curve-range.cube", literal("LUT_1D_SIZE 7\nLUT_1D_INPUT_RANGE 0 4\n" + t1.text));
    const Table crlf = rows3D(3, " ", "\r\n");
    exact("CrlfLineEnds", "crlf.cube", "TITLE \"crlf\"\r\nLUT_3D_SIZE 3\r\n" + crlf.text, crlf);
    exact("BlankAndSpaceOnlyLines", "blank.cube", size3 + "\n" + rows3D(3, " ", "\n", false, "   \n\n").text, t3);
    exact("Tabs", "tabs.cube", "LUT_3D_SIZE\t3\n" + rows3D(3, "\t").text, t3);
    exact("TrailingBlanks", "trailing.cube", size3 + rows3D(3, " ", "  \n").text, t3);
    refused("ExtraRow", "extra.cube", size3 + t3.text + "0.5 0.5 0.5\n", "Found 28, expected 27");
    refused("MissingRow", "missing.cube", size3 + withoutLastLine(t3.text), "Found 26, expected 27");
    refused("RowOfTwoNumbers", "two.cube", size3 + withoutLastLine(t3.text) + "0.5 0.5\n", "Malformed color triples");
    refused("SizeNotANumber", "size-word.cube", "LUT_3D_SIZE three\n" + t3.text, "Malformed LUT_3D_SIZE tag");
    refused("SizeOfTwoNumbers", "size-two.cube", "LUT_3D_SIZE 3 3\n" + t3.text, "Malformed LUT_3D_SIZE tag");
    refused("SizeZero", "size-zero.cube", "LUT_3D_SIZE 0\n" + t3.text, "expected 0");
    refused("NoSize", "no-size.cube", t3.text, "unspecified");
    refused("Empty", "empty.cube", "", "unspecified");
    // Sizes no table has: the line that declares them, in words.
    refused("HugeSize", "huge.cube", "LUT_3D_SIZE 100000\n" + t3.text,
            "line 1 (\"LUT_3D_SIZE 100000\") declares a table of 100000 points per axis, too large to read");
    refused("NegativeSize3D", "minus.cube", "LUT_3D_SIZE -5\n" + t3.text,
            "line 1 (\"LUT_3D_SIZE -5\") declares a size that is not a positive whole number");
    refused("NegativeSize1D", "minus1d.cube", "TITLE \"x\"\nLUT_1D_SIZE -5\n" + t1.text,
            "line 2 (\"LUT_1D_SIZE -5\") declares a size that is not a positive whole number");
    {
        // The last corner (entry 7) of a 2-point cube: with NaN in it, every tetrahedral sample
        // reads it and would be NaN.
        const float largest = std::numeric_limits<float>::max();
        const std::string firstSeven = withoutLastLine(rows3D(2).text);
        std::vector<float> withNaN = rows3D(2).values;
        withNaN[21] = 0.5f, withNaN[22] = 0.5f, withNaN[23] = 0.0f;
        replaced("NanCorner", "nan.cube", "LUT_3D_SIZE 2\n" + firstSeven + "0.5 0.5 nan\n", withNaN,
                 "stored 1 NaN value as 0, as OpenColorIO applies them");
        std::vector<float> withInf = rows3D(2).values;
        withInf[21] = largest, withInf[22] = -largest, withInf[23] = 0.25f;
        replaced("InfiniteEntries", "inf.cube", "LUT_3D_SIZE 2\n" + firstSeven + "inf -inf 0.25\n", withInf,
                 "stored 2 infinite values as the largest float of their sign, as OpenColorIO applies them");
    }
    {
        std::string text = "LUT_1D_SIZE 70000\n";
        for (int i = 0; i < 70000; ++i)
            text += number(curve(static_cast<float>(i) / 69999.0f)[0]) + " 0.5 " + number(static_cast<float>(i) / 69999.0f) + "\n";
        resampled("LongerThanTheEffectReads", "long.cube", text, 65536);
    }
    resampled("OnePoint3D", "one.cube", "LUT_3D_SIZE 1\n0.2 0.3 0.4\n", 2);

    // Other formats: written by ociobakelut, or by hand where it writes none. One plain table is
    // stored as read whatever its format; a shaper or anything more is sampled.
    asRead("CubeFromOcioBakelut", "baked.cube", baked("resolve_cube", ".cube"));
    asRead("Flame3dl", "baked.3dl", baked("flame", ".3dl"));
    asRead("Lustre3dl", "lustre.3dl", baked("lustre", ".3dl"));
    asRead("Cinespace", "baked.csp", baked("cinespace", ".csp"));
    asRead("IridasItx", "baked.itx", baked("iridas_itx", ".itx"));
    asRead("Houdini", "baked.lut", baked("houdini", ".lut"));
    sampled("TruelightWithShaper", "baked.cub", baked("truelight", ".cub"));
    {
        std::string spi = "SPILUT 1.0\n3 3\n3 3 3\n";
        for (int e = 0; e < 27; ++e)
            spi += std::to_string(e % 3) + " " + std::to_string(e / 3 % 3) + " " + std::to_string(e / 9) + " " +
                   number(t3.values[e * 3]) + " " + number(t3.values[e * 3 + 1]) + " " + number(t3.values[e * 3 + 2]) +
                   "\n";
        exact("Spi3d", "look.spi3d", spi, t3);
    }
    {
        std::string body = "Length 7\nComponents 3\n{\n" + t1.text + "}\n";
        exact("Spi1d", "curve.spi1d", "Version 1\nFrom 0.0 1.0\n" + body, t1);
        sampled("Spi1dWideDomain", "wide.spi1d", literal("Version 1\nFrom -0.125 1.125\n" + body));
    }
    {
        // CLF lists 3D entries with blue fastest, the transposition of the .cube order.
        std::string clfOrder;
        for (int r = 0; r < 3; ++r)
            for (int g = 0; g < 3; ++g)
                for (int b = 0; b < 3; ++b) {
                    const std::size_t e = static_cast<std::size_t>((b * 3 + g) * 3 + r) * 3;
                    clfOrder += number(t3.values[e]) + " " + number(t3.values[e + 1]) + " " +
                                number(t3.values[e + 2]) + "\n";
                }
        exact("ClfLut1D", "curve.clf",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<ProcessList compCLFversion=\"3\" id=\"curve\">\n"
              "  <LUT1D inBitDepth=\"32f\" outBitDepth=\"32f\">\n    <Array dim=\"7 3\">\n" +
                  t1.text + "    </Array>\n  </LUT1D>\n</ProcessList>\n",
              t1);
        const auto clf3D = [&](const std::string& interpolation) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProcessList compCLFversion=\"3\" id=\"look\">\n"
                   "  <LUT3D inBitDepth=\"32f\" outBitDepth=\"32f\"" +
                   interpolation + ">\n    <Array dim=\"3 3 3 3\">\n" + clfOrder + "    </Array>\n  </LUT3D>\n</ProcessList>\n";
        };
        exact("ClfTetrahedral", "tetrahedral.clf", clf3D(" interpolation=\"tetrahedral\""), t3);
        exact("ClfNoInterpolation", "plain.clf", clf3D(""), t3);
        // Trilinear differs from tetrahedral wherever the axes interact: resampled on 129 points,
        // which keep the file's 3 (trilinearLatticeSize).
        resampled("ClfTrilinear", "trilinear.clf", clf3D(" interpolation=\"trilinear\""), 129);
        {
            // Without interaction the two agree: the table is kept.
            std::string additive;
            std::vector<float> values(81);
            for (int r = 0; r < 3; ++r)
                for (int g = 0; g < 3; ++g)
                    for (int b = 0; b < 3; ++b) {
                        const float v[3] = {0.5f * r + 0.25f * g, 0.125f * g * g + 0.5f * b, 0.25f * r * r};
                        additive += number(v[0]) + " " + number(v[1]) + " " + number(v[2]) + "\n";
                        std::copy(v, v + 3, values.begin() + ((b * 3 + g) * 3 + r) * 3);
                    }
            exact("ClfTrilinearWithoutInteraction", "additive.clf",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProcessList compCLFversion=\"3\" id=\"additive\">\n"
                  "  <LUT3D inBitDepth=\"32f\" outBitDepth=\"32f\" interpolation=\"trilinear\">\n"
                  "    <Array dim=\"3 3 3 3\">\n" +
                      additive + "    </Array>\n  </LUT3D>\n</ProcessList>\n",
                  Table{{}, values});
        }
        sampled("ClfMatrixAnd3D", "look.clf",
                literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<ProcessList compCLFversion=\"3\" id=\"look\">\n"
                        "  <Matrix inBitDepth=\"32f\" outBitDepth=\"32f\">\n"
                        "    <Array dim=\"3 3\">0.9 0.1 0 0.05 0.9 0.05 0 0.1 0.9</Array>\n  </Matrix>\n"
                        "  <LUT3D inBitDepth=\"32f\" outBitDepth=\"32f\" interpolation=\"tetrahedral\">\n"
                        "    <Array dim=\"3 3 3 3\">\n" +
                        clfOrder + "    </Array>\n  </LUT3D>\n</ProcessList>\n"));
    }
    refused("NotALut", "notes.txt", "these are notes\n", "not a LUT file");
    return cases;
}

// Holds no state: it only ties the parameter type to the test, and each case works in a TempDir of
// its own.
class LutFileTest : public testing::TestWithParam<LutCase> {};

// The document's table applied to nothing: each of its points, as an image, through OpenColorIO.
std::vector<float> applyThroughOcio(const fs::path& dir, const fs::path& lut, const Payload& payload)
{
    const int n = payload.size;
    // The image has one pixel per table entry, in payload order, so results can be compared index
    // by index. A 3D table has one row per blue value: size 65 gives 4225 by 65 pixels. A curve is
    // a single row.
    const int width = payload.dimensions == 3 ? n * n : n;
    const int height = payload.dimensions == 3 ? n : 1;
    // Four floats per pixel, filled with 1 so that the fourth needs no setting; the loop below
    // overwrites the first three.
    std::vector<float> lattice(static_cast<std::size_t>(width) * height * 4, 1.0f);
    const float step = 1.0f / static_cast<float>(n - 1);
    for (int e = 0; e < width * height; ++e) {
        float* p = lattice.data() + static_cast<std::size_t>(e) * 4;
        if (payload.dimensions == 3) {
            p[0] = static_cast<float>(e % n) * step;
            p[1] = static_cast<float>(e / n % n) * step;
            p[2] = static_cast<float>(e / n / n) * step;
        } else {
            // Dividing directly rounds once, while multiplying by the step would round twice. The
            // three channels get the same input, so one pixel reads the same row of each channel's
            // curve.
            p[0] = p[1] = p[2] = static_cast<float>(e) / static_cast<float>(n - 1);
        }
    }
    writePicture(dir / "lattice.exr", width, height, lattice, 3, OIIO::TypeDesc::FLOAT);
    // The space "raw" has no transform and so equals the reference. Converting from "raw" to "lut"
    // therefore applies the file, forwards, and nothing else.
    std::ofstream(dir / "config.ocio") << "ocio_profile_version: 2\n"
                                          "roles:\n  default: raw\n"
                                          "displays:\n  none:\n    - !<View> {name: raw, colorspace: raw}\n"
                                          "colorspaces:\n"
                                          "  - !<ColorSpace>\n    name: raw\n"
                                          "  - !<ColorSpace>\n    name: lut\n"
                                          "    from_scene_reference: !<FileTransform> {src: \""
                                       << lut.string() << "\", interpolation: tetrahedral}\n";
    // The config is passed through the environment of this one process, so a config set up on the
    // machine is not used.
    const ProcessResult r =
        runProgram({"ocioconvert", (dir / "lattice.exr").string(), "raw", (dir / "ocio.exr").string(), "lut"},
                   {{"OCIO", (dir / "config.ocio").string()}, {"OCIO_OPTIMIZATION_FLAGS", kLosslessFlags}});
    // This function returns a value, so ASSERT cannot be used here. After a failure the caller's
    // comparison of sizes still guards its loop.
    EXPECT_EQ(r.status, 0) << r.err;
    const Picture out = readPicture(dir / "ocio.exr");
    std::vector<float> rgb;
    // The picture comes back with four floats per pixel and the payload has three per entry, so
    // the fourth is dropped.
    for (std::size_t i = 0; i < out.rgba.size(); i += 4)
        rgb.insert(rgb.end(), {out.rgba[i], out.rgba[i + 1], out.rgba[i + 2]});
    return rgb;
}

TEST_P(LutFileTest, ReadLikeOpenColorIOOrRefusedNamingTheProblem)
{
    const LutCase& c = GetParam();
    TempDir dir;
    const fs::path lut = dir / c.file;
    const std::string text = c.text(dir.path());
    std::ofstream(lut, std::ios::binary) << text;
    const fs::path document = dir / "look.d01";
    const ProcessResult made =
        runTool({"look", "from-lut", lut.string(), document.string(), "--name", "Case", "--category", "Test"}, dir.path());

    if (c.outcome == Outcome::Refused) {
        EXPECT_EQ(made.status, 1);
        const std::vector<std::string> errLines = lines(made.err);
        ASSERT_EQ(errLines.size(), 1u) << made.err;
        EXPECT_NE(errLines[0].find(lut.string()), std::string::npos) << errLines[0];
        EXPECT_NE(errLines[0].find(c.problem), std::string::npos) << errLines[0];
        for (const char* jargon : {"vector::", "bad_alloc", "std::"})
            EXPECT_EQ(errLines[0].find(jargon), std::string::npos) << errLines[0];
        EXPECT_FALSE(fs::exists(document));
        // OpenColorIO cannot read it either.
        std::ofstream(dir / "config.ocio") << "ocio_profile_version: 2\nroles:\n  default: raw\n"
                                              "displays:\n  none:\n    - !<View> {name: raw, colorspace: raw}\n"
                                              "colorspaces:\n  - !<ColorSpace>\n    name: raw\n"
                                              "  - !<ColorSpace>\n    name: lut\n"
                                              "    from_scene_reference: !<FileTransform> {src: \""
                                           << lut.string() << "\"}\n";
        writePicture(dir / "pixel.exr", 1, 1, {0.5f, 0.5f, 0.5f, 1.0f}, 3, OIIO::TypeDesc::FLOAT);
        const ProcessResult ocio = runProgram({"ocioconvert", (dir / "pixel.exr").string(), "raw",
                                               (dir / "ocio.exr").string(), "lut"},
                                              {{"OCIO", (dir / "config.ocio").string()}});
        EXPECT_NE(ocio.status, 0);
        return;
    }

    ASSERT_EQ(made.status, 0) << made.err;
    const bool saidSampled = made.out.find("sampled " + lut.string() + " through OpenColorIO") != std::string::npos;
    EXPECT_EQ(saidSampled, c.outcome == Outcome::Sampled) << made.out;
    const Payload payload = readPayload(document);
    if (c.outcome == Outcome::Exact) {
        EXPECT_EQ(payload.values, c.values);
    }
    if (c.outcome == Outcome::Sampled) {
        EXPECT_EQ(payload.size, c.size != 0 ? c.size : payload.dimensions == 3 ? 65 : 4096);
        EXPECT_EQ(std::count(made.out.begin(), made.out.end(), '\n'), 2) << made.out;  // the note and "wrote"
    }
    if (!c.note.empty()) {
        EXPECT_NE(made.out.find(c.note), std::string::npos) << made.out;
    }
    for (const float v : payload.values)
        ASSERT_TRUE(std::isfinite(v));
    const std::vector<float> expected = applyThroughOcio(dir.path(), lut, payload);
    ASSERT_EQ(expected.size(), payload.values.size());
    float worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(expected[i] - payload.values[i]));
    // Both are OpenColorIO's single-precision evaluation of the same operators (for a plain table,
    // its entries): they differ by the rounding of the renderers' weights alone.
    EXPECT_LE(worst, 1e-5f);
}

// The lambda names each test after its case, so a single one can be picked with a filter;
// otherwise they would be numbered by position and renumbered whenever a case is inserted.
INSTANTIATE_TEST_SUITE_P(Tool, LutFileTest, testing::ValuesIn(lutCases()),
                         [](const testing::TestParamInfo<LutCase>& info) { return info.param.name; });

TEST(ToolLut, TheFamilyDecidesTheDimension)
{
    TempDir dir;
    const fs::path library = copyTestLibrary(dir);
    std::ofstream(dir / "curve.cube") << "LUT_1D_SIZE 7\n" << rows1D(7).text;
    std::ofstream(dir / "wide-curve.cube") << "LUT_1D_SIZE 7\nLUT_1D_INPUT_RANGE -0.5 1.5\n" << rows1D(7).text;
    std::ofstream(dir / "look.cube") << "LUT_3D_SIZE 3\n" << rows3D(3).text;
    struct Row {
        const char* lut;
        const char* document;  // below the library
        const char* category;
        const char* refusal;   // part of the message; empty when made
        int dimensions;
    };
    const Row rows[] = {
        {"curve.cube", "tintwell_print_gamut/Curve.d01", "Print",
         "the print stock family (tintwell_print_gamut) needs a 3D LUT and curve.cube is a 1D LUT", 0},
        {"curve.cube", "tintwell_negative_gamut/Curve.d01", "Major",
         "the negative stock family (tintwell_negative_gamut.Major) needs a 3D LUT", 0},
        {"curve.cube", "IDT/sub/Curve.d01", "Input", "the input profile family (IDT) needs a 3D LUT", 0},
        {"look.cube", "tintwell_contrast/Look.d01", "Contrast",
         "the contrast family (tintwell_contrast) needs a 1D LUT (one curve per channel) and look.cube is a 3D LUT", 0},
        {"curve.cube", "tintwell_contrast/Curve.d01", "Contrast", "", 1},
        {"wide-curve.cube", "tintwell_contrast/Wide.d01", "Contrast", "", 1},
        {"look.cube", "tintwell_print_gamut/Look.d01", "Print", "", 3},
        // A folder that files by category files nothing else: the document would appear nowhere.
        {"look.cube", "tintwell_negative_gamut/Look.d01", "Test",
         "by its category (Negative, Major, Minor, Radirozer, Zoruvavi) and \"Test\" is none of them, so the effect "
         "would never list it",
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.lut) + " -> " + row.document);
        const fs::path document = library / row.document;
        fs::create_directories(document.parent_path());
        const ProcessResult made = runTool({"look", "from-lut", (dir / row.lut).string(), document.string(), "--name",
                                            document.stem().string(), "--category", row.category},
                                           dir.path());
        if (*row.refusal != '\0') {
            EXPECT_EQ(made.status, 1);
            EXPECT_EQ(lines(made.err).size(), 1u) << made.err;
            EXPECT_NE(made.err.find(row.refusal), std::string::npos) << made.err;
            EXPECT_FALSE(fs::exists(document));
        } else {
            ASSERT_EQ(made.status, 0) << made.err;
            EXPECT_EQ(readPayload(document).dimensions, row.dimensions);
        }
    }
}

TEST(ToolLut, LibraryListFlagsADocumentOfTheWrongDimension)
{
    TempDir dir;
    const fs::path library = copyTestLibrary(dir);
    // Made outside any family (its own dimension), then moved into the print family by hand.
    std::ofstream(dir / "curve.cube") << "LUT_1D_SIZE 7\n" << rows1D(7).text;
    ASSERT_EQ(runTool({"look", "from-lut", (dir / "curve.cube").string(), (dir / "Curve Print.d01").string(), "--name",
                       "Curve Print", "--category", "Print"},
                      dir.path())
                  .status,
              0);
    fs::rename(dir / "Curve Print.d01", library / "tintwell_print_gamut" / "Curve Print.d01");

    const ProcessResult listed = runTool({"library", "list", "--json", "--library", library.string()}, dir.path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    int flagged = 0, fine = 0;
    const Json listing = parseJson(listed.out);
    for (const Json& category : listing["categories"].array())
        for (const Json& entry : category["entries"].array()) {
            if (entry["problem"].isNull()) {
                ++fine;
                continue;
            }
            ++flagged;
            EXPECT_EQ(entry["name"].string(), "Curve Print");
            EXPECT_EQ(entry["problem"].string(),
                      "the print stock family (tintwell_print_gamut) needs a 3D LUT and this document holds a 1D LUT");
        }
    EXPECT_EQ(flagged, 1);
    EXPECT_GT(fine, 20);  // the sample library's documents all fit

    const ProcessResult text = runTool({"library", "list", "--library", library.string()}, dir.path());
    ASSERT_EQ(text.status, 0) << text.err;
    int flaggedLines = 0;
    for (const std::string& line : lines(text.out))
        if (line.find("! does not fit") != std::string::npos) {
            ++flaggedLines;
            EXPECT_NE(line.find("Curve Print"), std::string::npos) << line;
        }
    EXPECT_EQ(flaggedLines, 1);
}

TEST(ToolLut, ASizeBeyondMemoryIsRefusedInWords)
{
    // The reader reserves the declared table before reading it: 12 GB here, beyond the limit.
#ifdef TINTWELL_SANITIZE_BUILD
    GTEST_SKIP() << "a sanitized tool cannot reserve its shadow memory under an address-space limit";
#endif
    TempDir dir;
    const fs::path lut = dir / "big.cube";
    std::ofstream(lut) << "LUT_3D_SIZE 1000\n" << rows3D(3).text;
    const fs::path document = dir / "big.d01";
    const ProcessResult made = runProgram({"prlimit", "--as=4000000000", TINTWELL_TOOL, "look", "from-lut", lut.string(),
                                           document.string(), "--name", "Big", "--category", "Test"});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, "tintwell: cannot read LUT file " + lut.string() +
                            ": line 1 (\"LUT_3D_SIZE 1000\") declares a table of 1000 points per axis, too large to read\n");
    EXPECT_FALSE(fs::exists(document));
}

// Where the effect samples a trilinear file's document between its points, it follows what
// OpenColorIO does with the file.
TEST(ToolLut, ATrilinearFileIsSampledByTheEffectAsOpenColorIOAppliesIt)
{
    TempDir dir;
    // Strong interaction between the axes, where trilinear and tetrahedral differ most.
    const auto look = [](float r, float g, float b) { return std::array<float, 3>{r * g, g * b, 1.0f - b * r}; };
    std::string rows;
    std::vector<float> own(81);  // the file's table, red fastest
    for (int r = 0; r < 3; ++r)
        for (int g = 0; g < 3; ++g)
            for (int b = 0; b < 3; ++b) {
                const auto v = look(r * 0.5f, g * 0.5f, b * 0.5f);
                rows += number(v[0]) + " " + number(v[1]) + " " + number(v[2]) + "\n";
                std::copy(v.begin(), v.end(), own.begin() + ((b * 3 + g) * 3 + r) * 3);
            }
    const fs::path lut = dir / "trilinear.clf";
    std::ofstream(lut) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProcessList compCLFversion=\"3\" id=\"t\">\n"
                          "  <LUT3D inBitDepth=\"32f\" outBitDepth=\"32f\" interpolation=\"trilinear\">\n"
                          "    <Array dim=\"3 3 3 3\">\n"
                       << rows << "    </Array>\n  </LUT3D>\n</ProcessList>\n";
    const fs::path document = dir / "look.d01";
    const ProcessResult made = runTool(
        {"look", "from-lut", lut.string(), document.string(), "--name", "Trilinear", "--category", "Test"}, dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const Payload payload = readPayload(document);
    ASSERT_EQ(payload.size, 129);

    // Points off both lattices, through OpenColorIO with the file.
    const int count = 4096;
    std::vector<float> points(static_cast<std::size_t>(count) * 4, 1.0f);
    std::uint32_t state = 12345;
    for (int i = 0; i < count * 4; ++i) {
        state = state * 1664525u + 1013904223u;
        if (i % 4 != 3)
            points[static_cast<std::size_t>(i)] = static_cast<float>(state >> 8) / 16777216.0f;
    }
    writePicture(dir / "points.exr", count, 1, points, 3, OIIO::TypeDesc::FLOAT);
    std::ofstream(dir / "config.ocio") << "ocio_profile_version: 2\nroles:\n  default: raw\n"
                                          "displays:\n  none:\n    - !<View> {name: raw, colorspace: raw}\n"
                                          "colorspaces:\n  - !<ColorSpace>\n    name: raw\n"
                                          "  - !<ColorSpace>\n    name: lut\n"
                                          "    from_scene_reference: !<FileTransform> {src: \""
                                       << lut.string() << "\", interpolation: tetrahedral}\n";
    const ProcessResult ocio = runProgram(
        {"ocioconvert", (dir / "points.exr").string(), "raw", (dir / "ocio.exr").string(), "lut"},
        {{"OCIO", (dir / "config.ocio").string()}});
    ASSERT_EQ(ocio.status, 0) << ocio.err;
    const Picture expected = readPicture(dir / "ocio.exr");

    // The effect's sampler on the document's table, and on the file's own table as it was stored before.
    float worst = 0.0f, worstAsRead = 0.0f;
    for (int i = 0; i < count; ++i) {
        const rgba in{points[i * 4], points[i * 4 + 1], points[i * 4 + 2], 1.0f};
        const rgba stored = pixelmath::lut3D(payload.values.data(), 129, in);
        const rgba asRead = pixelmath::lut3D(own.data(), 3, in);
        const float got[3] = {stored.red, stored.green, stored.blue}, was[3] = {asRead.red, asRead.green, asRead.blue};
        for (int c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(got[c] - expected.at(i, 0, c)));
            worstAsRead = std::max(worstAsRead, std::abs(was[c] - expected.at(i, 0, c)));
        }
    }
    // On the file's 3 points the two interpolations differ by up to a quarter of a cell's
    // interaction (1/16 here); 64 lattice steps per cell shrink that by 64^2, to about 1.5e-5.
    EXPECT_GT(worstAsRead, 0.03f);
    EXPECT_LE(worst, 1e-4f);
}

} // namespace
} // namespace tooltest
