#include "lutlib/LUTLoader.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/FileArchive.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

using lutlib_test::bytesOf;
using lutlib_test::TempDir;

namespace {

std::string identity2(const std::string& eol)
{
    std::string s;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                s += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + eol;
    return s;
}

struct CubeCase {
    const char* what;
    std::string text;
    bool ok;
    std::uint32_t dimension;       // when ok
    ELUTType type;                 // when ok
    std::string output;            // exact standard output
};

TEST(CubeReader, Cases)
{
    const std::string lf = identity2("\n");
    const CubeCase cases[] = {
        {"title, comment and 2-point 3D", "TITLE \"x\"\n# comment\nLUT_3D_SIZE 2\n" + lf, true, 2,
         ELUTType::Lut3D, ""},
        {"carriage returns only", "LUT_3D_SIZE 2\r" + identity2("\r"), true, 2, ELUTType::Lut3D,
         "Use linefeed as delim\n"},
        {"CR LF pairs", "LUT_3D_SIZE 2\r\n" + identity2("\r\n"), true, 2, ELUTType::Lut3D, ""},
        {"lower-case keywords and exponents", "lut_3d_size 2\nDOMAIN_MIN 0 0 0\n1e-3 0 0\n" +
                                                  identity2("\n").substr(6), true, 2, ELUTType::Lut3D, ""},
        {"1D", "LUT_1D_SIZE 3\n0 0 0\n0.5 0.5 0.5\n1 1 1\n", true, 3, ELUTType::Lut1D, ""},
        {"largest 1D header, data cut short", "LUT_1D_SIZE 65536\n0 0 0\n", false, 0, ELUTType::Lut1D,
         "Unexpected end of file during parsing - "},
        {"1D then 3D size", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + lf, false, 0, ELUTType::Lut3D,
         "Duplicated keyword LUT_3D_SIZE - "},
        {"3D then 1D size", "LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n" + lf, false, 0, ELUTType::Lut3D,
         "Duplicated keyword LUT_1D_SIZE - "},
        {"tab separated data", "LUT_3D_SIZE 2\n0 0 0\n0\t0\t0\n", false, 0, ELUTType::Lut3D,
         "The line must contain only digits, file is corrupted (0\t0\t0)\n"},
        {"NaN in data", "LUT_3D_SIZE 2\n0 0 0\nnan 0 0\n" + lf, false, 0, ELUTType::Lut3D,
         "The line must contain only digits, file is corrupted (NAN 0 0)\n"},
        {"too few data lines", "LUT_3D_SIZE 2\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n", false, 0,
         ELUTType::Lut3D, "Unexpected end of file during parsing - "},
        {"no size", "TITLE \"x\"\n0 0 0\n", false, 0, ELUTType::Lut3D, "m_dims == 0, .cube file is corrupted\n"},
        {"empty text", "", false, 0, ELUTType::Lut3D, "Unexpected end of file "},
        {"header only", "TITLE \"x\"\n", false, 0, ELUTType::Lut3D, "Unexpected end of file "},
        // Sizes that cannot be a real LUT fail before the table is allocated.
        {"3D above 256", "LUT_3D_SIZE 257\n" + lf, false, 0, ELUTType::Lut3D,
         "Invalid size in \"LUT_3D_SIZE 257\" (expected 2..256), .cube file is corrupted - "},
        {"3D of 2^32-1", "LUT_3D_SIZE 4294967295\n" + lf, false, 0, ELUTType::Lut3D,
         "Invalid size in \"LUT_3D_SIZE 4294967295\" (expected 2..256), .cube file is corrupted - "},
        {"negative 3D size", "LUT_3D_SIZE -1\n" + lf, false, 0, ELUTType::Lut3D,
         "Invalid size in \"LUT_3D_SIZE -1\" (expected 2..256), .cube file is corrupted - "},
        {"3D size 1", "LUT_3D_SIZE 1\n0 0 0\n", false, 0, ELUTType::Lut3D,
         "Invalid size in \"LUT_3D_SIZE 1\" (expected 2..256), .cube file is corrupted - "},
        {"3D size without number", "LUT_3D_SIZE\n" + lf, false, 0, ELUTType::Lut3D,
         "Invalid size in \"LUT_3D_SIZE\" (expected 2..256), .cube file is corrupted - "},
        {"1D above 65536", "LUT_1D_SIZE 65537\n0 0 0\n", false, 0, ELUTType::Lut1D,
         "Invalid size in \"LUT_1D_SIZE 65537\" (expected 2..65536), .cube file is corrupted - "},
        {"size read like a stream number", "LUT_3D_SIZE +2x\n" + lf, true, 2, ELUTType::Lut3D, ""},
    };
    for (const CubeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> text = bytesOf(c.text);
        LUTLoader loader;
        twtest::StdoutCapture captured;
        const bool ok = loader.load(text);
        EXPECT_EQ(captured.take(), c.output);
        ASSERT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(loader.getDimensions(), c.dimension);
            EXPECT_EQ(loader.getLUTType(), c.type);
            const std::size_t n = c.type == ELUTType::Lut3D ? c.dimension * c.dimension * c.dimension : c.dimension;
            EXPECT_EQ(loader.getDataSize(), 3 * n);
        }
    }
}

TEST(CubeReader, ValuesKeepFileOrderAndAreNotClamped)
{
    // Red varies fastest; values outside 0..1 are kept; unreadable numbers read as 0.
    std::vector<char> text = bytesOf("LUT_3D_SIZE 2\n"
                                     "-0.25 0 0\n"
                                     "1.5 0 0\n"
                                     "0 1 0\n"
                                     "1 1 0\n"
                                     ". 2E1 0\n"  // lone point
                                     "7\n"        // one number only
                                     "0,5 1 1\n"  // comma stops the first number
                                     "1 1 1\n"
                                     "these lines after the table are never read\n");
    LUTLoader loader;
    ASSERT_TRUE(loader.load(text));
    const float* d = loader.getPtr();
    const float expected[24] = {-0.25f, 0, 0, 1.5f, 0, 0, 0, 1, 0, 1, 1, 0,
                                0,      0, 0, 7,    0, 0, 0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(d[i], expected[i]) << i;
}

TEST(CubeReader, TextEndsAtFirstNul)
{
    std::string s = "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
    s.push_back('\0');
    s += "garbage\tthat would fail\n";
    std::vector<char> text = bytesOf(s);
    LUTLoader loader;
    EXPECT_TRUE(loader.load(text));
    EXPECT_EQ(loader.getDimensions(), 2u);
}

TEST(CubeReader, ReadLineSkipsCommentsAndBlankLines)
{
    std::istringstream in("# a\n\n\r\nabc\r\n#b\nx y\n");
    std::string line;
    ASSERT_TRUE(LUTLoader::readLine(in, line, '\n'));
    EXPECT_EQ(line, "ABC");
    ASSERT_TRUE(LUTLoader::readLine(in, line, '\n'));
    EXPECT_EQ(line, "X Y");
    EXPECT_FALSE(LUTLoader::readLine(in, line, '\n'));
}

TEST(CubeReader, ArchiveEntryLoadsOnceAndNamesFailures)
{
    TempDir dir;
    FileArchive archive;
    ASSERT_TRUE(archive.addData(bytesOf("LUT_3D_SIZE 2\n" + identity2("\n")), "VN/good"));
    ASSERT_TRUE(archive.addData(bytesOf("LUT_3D_SIZE 2\n0 0 0\n"), "VN/short"));
    const std::string path = (dir / tw::kArchiveFileName).string();
    ASSERT_TRUE(archive.writeArchive(path));
    ASSERT_TRUE(archive.openArchive(path));

    LUTLoader loader;
    EXPECT_TRUE(loader.load(&archive, "VN/good"));
    archive.closeArchive();
    // Same entry again: the loader already holds it and does not touch the (closed) archive.
    twtest::StdoutCapture captured;
    EXPECT_TRUE(loader.load(&archive, "VN/good"));
    EXPECT_EQ(captured.take(), "");

    ASSERT_TRUE(archive.openArchive(path));
    LUTLoader other;
    twtest::StdoutCapture captured2;
    EXPECT_FALSE(other.load(&archive, "VN/short"));
    EXPECT_EQ(captured2.take(), "Unexpected end of file during parsing - VN/short\n");
    twtest::StdoutCapture captured3;
    EXPECT_FALSE(other.load(&archive, "VN/missing"));
    EXPECT_EQ(captured3.take(), "fileName not found VN/missing\n");
}

TEST(CubeWriter, WritesHeaderAndFixedPointValues)
{
    TempDir dir;
    const std::vector<float> data = {0.5f, 0, 1, -0.25f, 2, 1e-11f, 0.1f, 0.2f, 0.3f, 1, 1, 1,
                                     0,    0, 0, 0,      0, 0,      0,    0,    0,    0, 0, 0.75f};
    ASSERT_TRUE(LUTLoader::save((dir / "look").string(), data, 2, ELUTType::Lut3D));
    std::ifstream in(dir / "look.cube");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "LUT_3D_SIZE 2\n\n"
                    "0.5000000000 0.0000000000 1.0000000000\n"
                    "-0.2500000000 2.0000000000 0.0000000000\n"
                    "0.1000000015 0.2000000030 0.3000000119\n"  // float values, printed exactly
                    "1.0000000000 1.0000000000 1.0000000000\n"
                    "0.0000000000 0.0000000000 0.0000000000\n"
                    "0.0000000000 0.0000000000 0.0000000000\n"
                    "0.0000000000 0.0000000000 0.0000000000\n"
                    "0.0000000000 0.0000000000 0.7500000000\n");
    // Only the target remains: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(CubeWriter, PathsSizesAndRoundTrip)
{
    TempDir dir;
    const unsigned n = 33;
    std::vector<float> data(3 * n * n * n);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<float>(i % 97) / 96.0f * 1.25f - 0.125f;
    const auto target = dir / "bake.cube";
    ASSERT_TRUE(LUTLoader::save(target.string(), data, n, ELUTType::Lut3D));
    EXPECT_FALSE(std::filesystem::exists(dir / "bake.cube.cube"));

    std::vector<char> text = lutlib_test::readBytes(target);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 35937 + 2);
    LUTLoader loader;
    ASSERT_TRUE(loader.load(text));
    ASSERT_EQ(loader.getDimensions(), n);
    // 10 decimals of a float in -0.125..1.125 read back to the same float or its neighbour.
    for (std::size_t i = 0; i < data.size(); ++i)
        ASSERT_NEAR(loader.getPtr()[i], data[i], 1.2e-7) << i;

    // Replacing an existing file; size 0 writes the header alone.
    ASSERT_TRUE(LUTLoader::save(target.string(), {}, 0, ELUTType::Lut3D));
    std::vector<char> header = lutlib_test::readBytes(target);
    EXPECT_EQ(std::string(header.begin(), header.end()), "LUT_3D_SIZE 0\n\n");
}

TEST(CubeWriter, Failures)
{
    TempDir dir;
    twtest::StdoutCapture captured;
    EXPECT_FALSE(LUTLoader::save((dir / "missing" / "x").string(), std::vector<float>(24), 2, ELUTType::Lut3D));
    EXPECT_NE(captured.take().find("Could not open file " + (dir / "missing" / "x.cube").string() +
                                                          " for writing"),
              std::string::npos);
    // Too few values for the size: refused instead of reading past the table.
    twtest::StdoutCapture captured2;
    EXPECT_FALSE(LUTLoader::save((dir / "short").string(), std::vector<float>(23), 2, ELUTType::Lut3D));
    captured2.take();
    EXPECT_FALSE(std::filesystem::exists(dir / "short.cube"));

    // Non-finite values have no .cube form: refused, and the previous file stays as it was.
    const std::string previous = "LUT_3D_SIZE 2\n";
    lutlib_test::writeText(dir / "nan.cube", previous);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        std::vector<float> table(24, 0.5f);
        table[13] = bad;
        twtest::StdoutCapture captured;
        EXPECT_FALSE(LUTLoader::save((dir / "nan").string(), table, 2, ELUTType::Lut3D)) << bad;
        EXPECT_NE(captured.take().find("of entry 4 is not a finite number"), std::string::npos);
        const std::vector<char> kept = lutlib_test::readBytes(dir / "nan.cube");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), previous);
    }
}

} // namespace
