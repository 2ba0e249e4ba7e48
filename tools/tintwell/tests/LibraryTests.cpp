// The library as a colourist keeps it: documents the effect would ignore are flagged by `library
// list`, a file that stops the scan is named with the way out, and a missing or damaged resource
// archive is said once when a stage that reads it is on.

#include "ToolTestSupport.h"

#include "Shared/D01Doc.h"

#include <array>
#include <functional>
#include <cmath>
#include <fstream>
#include <limits>

namespace tooltest {
namespace {

// A document whose payload declares `dimensions` and `size` and holds `entries` entries.
void writeDocument(const fs::path& file, int dimensions, int size, std::size_t entries, float firstValue = 0.5f)
{
    // The three counts are set independently, so a caller can build a payload that contradicts
    // itself, such as size 3 with 26 entries. entries must be at least 1, because front() is
    // written to below.
    kst::D01CompressedLUT payload;
    payload.values.assign(entries, {0.25f, 0.5f, 0.75f});
    payload.values.front()[0] = firstValue;
    payload.dimensions = dimensions;
    payload.size = size;
    payload.algorithm = kst::CompressionAlgorithm::LZ4;
    // Runs once the values, dimensions, size and codec are all set, and before the payload is
    // moved into the document. ASSERT_TRUE returns from the enclosing function when it fails, so
    // this helper has to return void.
    ASSERT_TRUE(payload.processUncompressedData());
    kst::D01Doc doc;
    // The listing reports this name, so a test can look a document up by its file stem.
    doc.name = file.stem().string();
    doc.categories = {"Test"};
    doc.compressedLUT() = std::move(payload);
    doc.exportToFile(file);
}

// Reads the file as bytes, without newline translation, so that a document can be edited or cut
// and written back otherwise unchanged. A file that cannot be opened gives an empty string.
std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Plants one document per kind of misfit among the sample library's own, lists the library as JSON
// and compares the reported problems as a map from document name to message.
TEST(ToolLibrary, ListFlagsEveryDocumentTheEffectIgnores)
{
    TempDir dir;
    const fs::path library = copyTestLibrary(dir);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* document;  // below the library
        int dimensions;
        int size;
        std::size_t entries;
        float firstValue;
        const char* problem;  // empty: fits
    };
    // One Point, Long Curve and Two D hold as many entries as their size asks for (1, 70000 and 3
    // x 3 = 9), so nothing but the size or dimension is wrong; Short has 26 of 3^3 = 27. Too Fine
    // holds 8 entries rather than 300^3, yet the expected message names the size, so the range
    // problem is the one reported.
    const Row rows[] = {
        {"tintwell_print_gamut/Two Points.d01", 3, 2, 8, 0.5f, ""},
        {"tintwell_print_gamut/One Point.d01", 3, 1, 1, 0.5f,
         "the effect reads 3D LUTs of 2 to 256 points per axis and this document holds one of 1"},
        {"tintwell_print_gamut/Too Fine.d01", 3, 300, 8, 0.5f,
         "the effect reads 3D LUTs of 2 to 256 points per axis and this document holds one of 300"},
        {"tintwell_contrast/Long Curve.d01", 1, 70000, 70000, 0.5f,
         "the effect reads 1D LUTs of 2 to 65536 entries and this document holds one of 70000"},
        {"tintwell_print_gamut/Short.d01", 3, 3, 26, 0.5f,
         "its LUT holds 26 entries where 3 points per axis need 27, so the effect ignores it"},
        {"tintwell_print_gamut/Two D.d01", 2, 3, 9, 0.5f,
         "the effect reads 1D and 3D LUTs and this document holds a 2D LUT"},
        {"tintwell_print_gamut/Nan Corner.d01", 3, 2, 8, nan,
         "its LUT holds 1 NaN or infinite value, which the effect passes into the picture"},
    };
    // Stems serve as keys, so they have to differ from one another and from the names in the
    // sample library; a shared name would overwrite a row or draw a sample document into the
    // comparison.
    std::map<std::string, std::string> expected;  // document name -> problem
    for (const Row& row : rows) {
        writeDocument(library / row.document, row.dimensions, row.size, row.entries, row.firstValue);
        expected[fs::path(row.document).stem().string()] = row.problem;
    }
    {
        // A payload whose compressed bytes are not the codec's.
        const fs::path file = library / "tintwell_print_gamut" / "Garbled.d01";
        writeDocument(file, 3, 2, 8);
        std::string text = readText(file);
        // Adding 7, the length of the opening tag, moves past it to the payload text. If the tag
        // is not found, npos + 7 wraps round to 6, and the assertion compares with that same
        // wrapped value.
        const auto begin = text.find("<XL_TW>") + 7;
        ASSERT_NE(begin, std::string::npos + 7);
        // Replaces just the text between the tags, so the XML stays well formed: the scan accepts
        // the file and the problem appears when the LUT is decoded.
        text.replace(begin, text.find("</XL_TW>") - begin, "AAAAAAAAAAAAAAAAAAAAAAAA");
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the tool reads it.
        std::ofstream(file, std::ios::binary) << text;
        expected["Garbled"] = "its LUT does not decode, so the effect ignores it";
    }

    const ProcessResult listed = runTool({"library", "list", "--json", "--library", library.string()}, dir.path());
    // Flagged documents do not make the command fail; the problems are part of its normal output.
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, std::string> found;
    const Json listing = parseJson(listed.out);
    for (const Json& category : listing["categories"].array())
        for (const Json& entry : category["entries"].array()) {
            // A document that fits has a null problem, mapped here to the empty string that the
            // Two Points row expects.
            const std::string problem = entry["problem"].isNull() ? "" : entry["problem"].string();
            if (expected.count(entry["name"].string()) != 0)
                found[entry["name"].string()] = problem;
            else
                EXPECT_EQ(problem, "") << entry["name"].string();  // the sample library's documents fit
        }
    // Comparing whole maps also catches a document that the listing leaves out, since its key
    // would be missing from found.
    EXPECT_EQ(found, expected);
}

// Adds one unreadable file to a fresh library copy per row and checks that both commands fail with
// a single line giving the file's path, the reason and the remedy.
TEST(ToolLibrary, AFileThatStopsTheScanIsNamedWithTheWayOut)
{
    struct Row {
        const char* name;
        const char* file;  // below the library
        // A function rather than a string, because the Truncated row cuts its content out of a
        // document in the library copy made for that row.
        std::function<std::string(const fs::path& library)> content;
        const char* problem;  // follows the file's path
    };
    // The explicit length of 26 in the first row is needed because the bytes contain zeros, at
    // which a plain C string would end: 8 header bytes, 16 of padded name and 2 more.
    const Row rows[] = {
        // The AppleDouble header a Mac writes into "._" files on drives without its metadata.
        {"MacSidecar", "tintwell_print_gamut/._Fuji CP 3510.d01",
         [](const fs::path&) { return std::string("\0\5\026\7\0\2\0\0Mac OS X        \0\2", 26); },
         " is not a look document but the sidecar file a Mac leaves beside a file on a shared drive (\"._\" "
         "AppleDouble data); the effect reads every .d01 file in the library, so delete it or move it out of the "
         "library"},
        {"Truncated", "tintwell_contrast/F1 copy.d01",
         [](const fs::path& library) {
             // Half of a valid document leaves its XML elements unclosed, which gives a parser
             // error rather than a LUT that does not decode.
             const std::string whole = readText(library / "tintwell_contrast" / "F1.d01");
             return whole.substr(0, whole.size() / 2);
         },
         " cannot be read (XML_ERROR_"},
        {"Empty", "IDT/deep/Empty.d01", [](const fs::path&) { return std::string(); }, " cannot be read ("},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new directory per row keeps one row's bad file from stopping the scan in the next.
        TempDir dir;
        const fs::path library = copyTestLibrary(dir);
        const fs::path file = library / row.file;
        // The stream below does not create folders, and IDT/deep may not be in the sample library.
        // The nested path also checks that the scan descends into subfolders.
        fs::create_directories(file.parent_path());
        const std::string content = row.content(library);
        std::ofstream(file, std::ios::binary) << content;
        // The library listing and every command that loads the effect.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"library", "list"}, std::vector<std::string>{"params"}}) {
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--library", library.string()});
            const ProcessResult result = runTool(args, dir.path());
            EXPECT_EQ(result.status, 1);
            ASSERT_EQ(lines(result.err).size(), 1u) << result.err;
            // Path and problem are searched for as one string, so the reason must follow directly
            // after the path of the offending file.
            EXPECT_NE(result.err.find(file.string() + row.problem), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("move it out of the library"), std::string::npos) << result.err;
        }
    }
}

// Grades two pictures for each pairing of archive state and settings: the tool must name the
// stages left without effect, or stay silent when no active stage needs what is absent.
TEST(ToolLibrary, AMissingOrDamagedArchiveIsSaidOnceWhenAStageReadsIt)
{
    enum class Archive { Complete, Missing, Truncated, WithoutTheCurves };
    struct Row {
        const char* name;
        Archive archive;
        std::vector<std::string> settings;
        const char* warning;  // empty: none
    };
    // The limit needs both its switch and a value below 100 to act. MissingWithTheLimitAtFull sets
    // the switch alone and relies on the default value.
    const std::vector<std::string> redHalf = {"Gamut Limit Red enabled=on", "Gamut Limit Red=50"};
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The messages list the affected stages, so they depend on the settings as well as on the
    // archive. WithoutTheCurves expects no mention of the output profile, unlike Missing and
    // Truncated.
    const Row rows[] = {
        // Without the archive the effect serves no LUT: the default output profile goes too.
        {"Missing", Archive::Missing, with(redHalf, {"Print Stock=Fuji CP 3510"}),
         "is missing, so the red gamut limit, the output profile and the print stock do nothing"},
        {"Truncated", Archive::Truncated, {"Gamut Limit Blue enabled=on", "Gamut Limit Blue=0"},
         "is damaged, so the blue gamut limit and the output profile do nothing"},
        {"WithoutTheCurves", Archive::WithoutTheCurves, with(redHalf, {"Gamut Limit Green enabled=on", "Gamut Limit Green=0"}),
         "lacks entries the effect reads, so the red and green gamut limits do nothing"},
        {"MissingButNothingReadsIt", Archive::Missing, {"Output Profile=Select Output"}, ""},
        // At 100 % a gamut limit leaves the picture as it is, curve or not.
        {"MissingWithTheLimitAtFull", Archive::Missing, {"Output Profile=Select Output", "Gamut Limit Red enabled=on"}, ""},
        {"Complete", Archive::Complete, with(redHalf, {"Print Stock=Fuji CP 3510"}), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const fs::path library = copyTestLibrary(dir);
        const fs::path archive = library / "data.bin";
        switch (row.archive) {
        case Archive::Complete:
            break;
        case Archive::Missing:
            fs::remove(archive);
            break;
        case Archive::Truncated:
            fs::resize_file(archive, fs::file_size(archive) / 2);
            break;
        case Archive::WithoutTheCurves:
            // Puts a well-formed archive with a single text file in place of the sample one, so it
            // can be opened but holds none of the curves. The build is asserted, since a failed
            // one would leave the row testing some other state.
            std::ofstream(dir / "note.txt") << "no curves here\n";
            ASSERT_EQ(runTool({"archive", "build", archive.string(), "note.txt=" + (dir / "note.txt").string()},
                              dir.path())
                          .status,
                      0);
            break;
        }
        for (const char* name : {"a.exr", "b.exr"})
            writePicture(dir / name, 2, 2, pattern(2, 2), 3, OIIO::TypeDesc::FLOAT);
        std::vector<std::string> args = {"grade", (dir / "a.exr").string(), (dir / "b.exr").string(), "--out-dir",
                                         (dir / "out").string(), "--library", library.string()};
        for (const std::string& setting : row.settings)
            args.insert(args.end(), {"--set", setting});
        const ProcessResult graded = runTool(args, dir.path());
        ASSERT_EQ(graded.status, 0) << graded.err;
        // b.exr is the second input, so its output shows that the run went on past the warning and
        // the first picture.
        EXPECT_TRUE(fs::exists(dir / "out" / "b.exr"));
        // Rows without a warning demand an entirely empty stderr, so an unrelated message fails
        // them too.
        if (*row.warning == '\0') {
            EXPECT_EQ(graded.err, "");
            continue;
        }
        // Once for the command, not once per image.
        ASSERT_EQ(lines(graded.err).size(), 1u) << graded.err;
        // rfind with start position 0 can match at the very beginning alone, so a result of 0
        // means that the line starts with this text.
        EXPECT_EQ(graded.err.rfind("tintwell: warning: the library's resource archive " + archive.string(), 0), 0u)
            << graded.err;
        EXPECT_NE(graded.err.find(row.warning), std::string::npos) << graded.err;
    }
}

} // namespace
} // namespace tooltest
