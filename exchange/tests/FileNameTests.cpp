/*
 * Checks the 3D LUT export from the proposed file name to the bytes on disk. Pure functions are
 * tested directly: the name built from a record, the lattice of input points and the table baked
 * from it. The other tests run the export on a headless desktop whose scripted answers must be
 * queued before the call that opens the save panel. Neutral records are used because their chain
 * is the identity, so the lattice itself serves as the expected table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "ExchangeTestSupport.h"
#include "exchange/LUTExport.h"
#include "twtest/Process.h"

using namespace exchange;
using exchange_test::neutralRecord;
using exchange_test::TestDesktop;
namespace fs = std::filesystem;

TEST(DefaultFilename, FollowsTheNamingRules)
{
    struct Row {
        std::string idt, contrast, negative, print, odt;
        int number;
        std::string expected;
    };
    // Parts are joined by dashes in the order input, contrast, negative, print, output, then the
    // number. An empty part takes its dash with it, spaces become underscores, dots stay, and
    // "Untitled" stands in when all five are empty. The rows are filled by position, so reordering
    // the fields of Row would silently swap names.
    const std::vector<Row> rows = {
        {"ARRI Log C", "", "", "2383", "Rec709", 33, "ARRI_Log_C-2383-Rec709-33"},
        {"", "", "", "", "", 65, "Untitled-65"},
        {"", "", "", "", "Rec 709 Gamma 2.4", 65, "Rec_709_Gamma_2.4-65"},
        {"ARRI Log C", "", "", "", "", 33, "ARRI_Log_C-33"},  // trailing dash dropped
        {"A", "Soft Contrast", "Major 5219", "Print 2383", "sRGB", 1, "A-Soft_Contrast-Major_5219-Print_2383-sRGB-1"},
        {"", "", "", "", "", 1, "Untitled-1"},
    };
    for (const auto& row : rows) {
        PluginParams r;
        r.idtName = row.idt;
        r.contrastName = row.contrast;
        r.negativeName = row.negative;
        r.printName = row.print;
        r.odtName = row.odt;
        const std::string name = getDefaultFilename(r, row.number);
        EXPECT_EQ(name, row.expected);
        EXPECT_EQ(name.find(' '), std::string::npos);
    }
}

TEST(LUTExportLattice, CornersAreExactAndRedVariesFastest)
{
    for (const unsigned N : {2u, 33u, 65u}) {
        const auto lattice = makeLattice(N);
        const std::size_t n = N;
        ASSERT_EQ(lattice.size(), n * n * n * 3);
        // Entry e occupies floats 3e to 3e + 2, in the order red, green, blue.
        const auto entry = [&](std::size_t e) {
            return std::array<float, 3>{lattice[3 * e], lattice[3 * e + 1], lattice[3 * e + 2]};
        };
        EXPECT_EQ(entry(0), (std::array<float, 3>{0, 0, 0}));
        // Steps of 1, n and n * n move along red, green and blue. For N = 33 the pure red, green
        // and blue corners are entries 32, 1056 and 34848.
        EXPECT_EQ(entry(n - 1), (std::array<float, 3>{1, 0, 0}));
        EXPECT_EQ(entry(n * (n - 1)), (std::array<float, 3>{0, 1, 0}));
        EXPECT_EQ(entry(n * n * (n - 1)), (std::array<float, 3>{0, 0, 1}));
        EXPECT_EQ(entry(n * n * n - 1), (std::array<float, 3>{1, 1, 1}));
        // Point (i, j, k) holds single-precision divisions by N - 1.
        const std::size_t i = n / 3, j = n / 2, k = n - 2;
        EXPECT_EQ(entry(i + j * n + k * n * n),
                  (std::array<float, 3>{float(i) / float(N - 1), float(j) / float(N - 1), float(k) / float(N - 1)}));
    }
    // A single point per axis would make the divisor N - 1 zero.
    EXPECT_THROW(makeLattice(1), std::invalid_argument);
}

namespace {

// The data lines of a .cube text after its two header lines.
std::vector<std::string> cubeLines(const std::string& text, std::string* header)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    *header = first + "\n" + second + "\n";
    // A final newline yields no extra element, but a blank line inside the table is kept and would
    // upset the entry count.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(CubeExport, NeutralLookWritesAnIdentityTableInTheDocumentedForm)
{
    TestDesktop desktop;
    desktop->pushScript("save ok");
    ASSERT_TRUE(exportLUT(neutralRecord(), 33, desktop.documents()));

    // The Documents folder is created for the panel, and the panel proposed the default name.
    const auto requests = desktop->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, desktop::Request::Kind::Save);
    EXPECT_EQ(requests[0].title, "Specify a .cube file to save current settings as a 3D LUT to");
    EXPECT_EQ(requests[0].folder, desktop.documents());
    EXPECT_EQ(requests[0].name, "Untitled-33");
    EXPECT_EQ(requests[0].extension, "cube");
    const fs::path file = desktop.documents() / "Untitled-33.cube";
    ASSERT_TRUE(fs::exists(file));

    std::string header;
    const auto lines = cubeLines(exchange_test::readFile(file), &header);
    EXPECT_EQ(header, "LUT_3D_SIZE 33\n\n");
    ASSERT_EQ(lines.size(), 33u * 33 * 33);
    EXPECT_EQ(lines.front(), "0.0000000000 0.0000000000 0.0000000000");
    EXPECT_EQ(lines[32], "1.0000000000 0.0000000000 0.0000000000");
    // One red step is 1/32 = 0.03125, and it is already the second line because red varies
    // fastest.
    EXPECT_EQ(lines[1], "0.0312500000 0.0000000000 0.0000000000");
    EXPECT_EQ(lines.back(), "1.0000000000 1.0000000000 1.0000000000");

    // Every entry equals its lattice point: the neutral chain is the identity (exact for stages
    // switched off; the printed form keeps 10 decimals, hence the 5e-11 rounding allowance).
    const auto lattice = makeLattice(33);
    for (std::size_t e = 0; e < lines.size(); ++e) {
        float r = 0, g = 0, b = 0;
        ASSERT_EQ(std::sscanf(lines[e].c_str(), "%f %f %f", &r, &g, &b), 3);
        // The 1e-7 leaves room for one step of single precision, about 6e-8 just below 1, when the
        // text is parsed back.
        ASSERT_NEAR(r, lattice[3 * e], 5e-11 + 1e-7) << e;
        ASSERT_NEAR(g, lattice[3 * e + 1], 5e-11 + 1e-7) << e;
        ASSERT_NEAR(b, lattice[3 * e + 2], 5e-11 + 1e-7) << e;
    }
}

TEST(CubeExport, BakedTableIsExactlyTheLatticeForANeutralLook)
{
    const auto table = bakeLUT(neutralRecord(), 17);
    // Compared without tolerance, as no text rounding lies between the two tables.
    EXPECT_EQ(table, makeLattice(17));
}

TEST(CubeExport, ProposedNameAndChosenPath)
{
    TestDesktop desktop;
    PluginParams record = neutralRecord();
    record.odtName = "Rec 709";
    // One line answers one save request, in order: accept the proposal, type another name, choose
    // a path whose folder does not exist.
    desktop->pushScript("save ok\nsave ok \"my look\"\nsave ok /nonexistent-root-folder/x.cube\n");
    EXPECT_TRUE(exportLUT(record, 2, desktop.documents()));
    EXPECT_TRUE(fs::exists(desktop.documents() / "Rec_709-2.cube"));
    EXPECT_TRUE(exportLUT(record, 2, desktop.documents()));
    EXPECT_TRUE(fs::exists(desktop.documents() / "my look.cube"));
    EXPECT_THROW(exportLUT(record, 2, desktop.documents()), std::runtime_error);
    // The request keeps the name proposed from the record, not the "my look" that answered it.
    EXPECT_EQ(desktop->requests()[1].name, "Rec_709-2");
}

TEST(CubeExport, CancelWritesNothing)
{
    TestDesktop desktop;
    desktop->pushScript("save cancel");
    // Cancelling is reported as false, whereas a failed write throws.
    EXPECT_FALSE(exportLUT(neutralRecord(), 33, desktop.documents()));
    EXPECT_TRUE(fs::is_directory(desktop.documents()));
    EXPECT_TRUE(fs::is_empty(desktop.documents()));
}

TEST(CubeExport, SaveLUTStartsInTheDocumentsFolderWithTheLoadedRecord)
{
    TestDesktop desktop;
    desktop->pushScript("save ok");
    int loads = 0;
    SaveLUT(nullptr, 2, [&](PF_InData* in, PluginParams& r) {
        // The null handle given to SaveLUT must reach the loader unchanged.
        EXPECT_EQ(in, nullptr);
        ++loads;
        r = neutralRecord();
        r.idtName = "Cam";
    });
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(fs::exists(desktop.documents() / "Cam-2.cube"));
}

TEST(CubeExport, FailedWriteLeavesTheExistingFileWhole)
{
    TestDesktop desktop;
    fs::create_directories(desktop.documents());
    const fs::path file = desktop.documents() / "Untitled-33.cube";
    exchange_test::writeFile(file, "previous\n");
    // A file size limit makes the write fail even for root; the forked child carries the limit.
    const int status = twtest::runInChild(
        [&] {
            // Queued inside the child, so the parent's copy of the desktop keeps no unused answer.
            desktop->pushScript("save ok");
            try {
                // The size matters: 35937 lines of 39 bytes far exceed the limit of 1000, while a
                // 2-point table of about 330 bytes would fit and the write would succeed.
                exportLUT(neutralRecord(), 33, desktop.documents());
            } catch (const std::runtime_error&) {
                // The exit status carries the result, since an exception caught in the child is
                // invisible to the parent.
                return 0;
            }
            return 1;
        },
        /*fileSizeLimit=*/1000);
    EXPECT_EQ(status, 0) << "the failed write was not reported";
    EXPECT_EQ(exchange_test::readFile(file), "previous\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop.documents()), {}), 1) << "temporary file left behind";
}
