// Bad input: one line on standard error, a non-zero status, and no output file, partial or
// temporary, left behind.

#include "ToolTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace tooltest {
namespace {

// One row of the table below: a command line that must fail and the traces it must not leave. The
// rows are aggregate-initialised, so the order of the members is the order of the values in each
// row.
struct BadInput {
    const char* name;
    std::vector<std::string> args;  // "{dir}" stands for the test's folder, "{ro}" for a read-only one
    const char* message;            // part of the error line
    const char* output;             // must not exist afterwards (relative to the folder); may be empty
    // Rows that leave this out expect 1. The rows that give 2 are refused for the command line
    // itself, such as an unknown option or two options that exclude each other.
    int status = 1;
};

// Rows print as their names, not as their bytes.
void PrintTo(const BadInput& row, std::ostream* os)
{
    *os << row.name;
}

void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// Inputs every case may use: a good PNG, a BMP, garbage with an image extension, look documents
// that are malformed, an archive, a plain file where a folder is expected.
void writeFixtures(const TempDir& dir)
{
    // One 8x8 pattern serves both pictures. The BMP is a real picture, so its row fails on the
    // format and not on damaged content.
    const std::vector<float> rgba = pattern(8, 8);
    writePicture(dir / "in.png", 8, 8, rgba, 4, OIIO::TypeDesc::UINT8);
    writePicture(dir / "in.bmp", 8, 8, rgba, 3, OIIO::TypeDesc::UINT8);
    // The extension is a supported one, so the failure has to come from reading the content.
    writeText(dir / "garbage.png", "this is not a PNG file\n");
    // Four documents that go wrong at different depths: bad-intent is well-formed XML with text
    // that does not convert, truncated stops inside an element, no-root is well-formed with
    // another root element, and plain has the right root but carries no LUT payload for recompress
    // to work on.
    writeText(dir / "bad-intent.d01", "<?xml version=\"1.0\"?>\n<d01Doc><NAME>x</NAME><INTENT>x</INTENT></d01Doc>\n");
    writeText(dir / "truncated.d01", "<?xml version=\"1.0\"?>\n<d01Doc><NAME>trunc");
    writeText(dir / "no-root.d01", "<?xml version=\"1.0\"?>\n<look/>\n");
    writeText(dir / "plain.d01", "<?xml version=\"1.0\"?>\n<d01Doc><NAME>plain</NAME></d01Doc>\n");
    // Not a picture on purpose: the test compares these exact bytes afterwards, so any write to
    // the file is noticed.
    writeText(dir / "existing.png", "previous content");
    fs::create_directories(dir / "folder");
    fs::create_directories(dir / "readonly");
    ::chmod((dir / "readonly").c_str(), 0555);
}

// A folder nobody may create files in. Permission bits do not stop root, whom sysfs refuses.
fs::path readOnlyFolder(const fs::path& dir)
{
    return ::geteuid() == 0 ? fs::path("/sys") : dir / "readonly";
}

// Fills in the placeholders of one argument. For a test folder /tmp/t, "{dir}/in.png" becomes
// "/tmp/t/in.png", and "{ro}/out.cube" becomes "/tmp/t/readonly/out.cube", or "/sys/out.cube" when
// run as root.
std::string expand(const std::string& arg, const fs::path& dir)
{
    std::string out = arg;
    // The 5 is the length of "{dir}", as the 4 below is that of "{ro}". Each search starts again
    // from the front, so the folder's own path must not contain a placeholder or the loop would
    // not end.
    for (std::size_t at; (at = out.find("{dir}")) != std::string::npos;)
        out.replace(at, 5, dir.string());
    for (std::size_t at; (at = out.find("{ro}")) != std::string::npos;)
        out.replace(at, 4, readOnlyFolder(dir).string());
    return out;
}

class BadInputTest : public testing::TestWithParam<BadInput> {};

// Runs the tool once per row in a fresh folder with the same fixtures, so rows cannot affect one
// another, then checks the status, the single error line and the state of the folder.
TEST_P(BadInputTest, OneLineErrorNonZeroStatusNoOutput)
{
    const BadInput& row = GetParam();
    TempDir dir;
    writeFixtures(dir);
    // Taken after the fixtures are written and before the tool runs, so any difference later is
    // the tool's doing.
    const std::vector<std::string> before = listFolder(dir.path());
    std::vector<std::string> args;
    for (const std::string& a : row.args)
        args.push_back(expand(a, dir.path()));

    const ProcessResult result = runTool(args, dir.path());
    EXPECT_EQ(result.status, row.status);
    const std::vector<std::string> errLines = lines(result.err);
    // Has to be an ASSERT: the next checks read errLines[0], which does not exist when the tool
    // printed nothing.
    ASSERT_EQ(errLines.size(), 1u) << result.err;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(errLines[0].rfind("tintwell: ", 0), 0u) << errLines[0];
    EXPECT_NE(errLines[0].find(row.message), std::string::npos) << errLines[0];
    // Rows leave the output empty when there is no new file to look for, or when the target must
    // survive, as existing.png must. The checks below still cover them.
    if (*row.output != '\0') {
        EXPECT_FALSE(fs::exists(dir / row.output)) << row.output;
    }
    // Nothing else appeared (no temporary files) and nothing changed.
    EXPECT_EQ(listFolder(dir.path()), before);
    // The folder starts empty, so a single entry here means that something was written into it.
    EXPECT_TRUE(listFolder(dir / "readonly").empty());
    // FailedGradeKeepsTheExistingOutput points -o at this file and then fails on a setting. A tool
    // that opened its output before checking the settings would leave the file empty or partly
    // written.
    std::ifstream existing(dir / "existing.png");
    std::string content((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "previous content");
}

// Some rows also pin the order of checks. The two Extract rows pass in.png, which is no archive,
// yet expect the complaint about the entry name, so the name must be checked before the archive is
// opened. OutDirMadeForNothingIsRemoved expects the folder "new" to be gone once the setting is
// refused.
const BadInput kBadInputs[] = {
    {"MissingInput", {"grade", "{dir}/missing.exr", "-o", "{dir}/out.exr"}, "does not exist", "out.exr"},
    {"InputIsAFolder", {"grade", "{dir}/folder", "-o", "{dir}/out.exr"}, "is a folder", "out.exr"},
    {"UnreadableImage", {"grade", "{dir}/garbage.png", "-o", "{dir}/out.png"}, "cannot read image", "out.png"},
    {"UnsupportedInputFormat", {"grade", "{dir}/in.bmp", "-o", "{dir}/out.png"}, "not supported", "out.png"},
    {"UnsupportedOutputFormat", {"grade", "{dir}/in.png", "-o", "{dir}/out.gif"}, "no supported format", "out.gif"},
    {"UnknownParameter", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--set", "Sparkle=1"},
     "unknown parameter \"Sparkle\"", "out.png"},
    {"SliderOutOfRange", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--set", "Gamma=5"},
     "out of range (0.1 to 2)", "out.png"},
    {"IntegerSliderOutOfRange", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--set", "Temperature=-2000"},
     "out of range (-1500 to 1500)", "out.png"},
    {"NotANumber", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--set", "Gain=nan"}, "takes a number",
     "out.png"},
    {"PopupTextNotInTheLibrary", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--set", "Print Stock=Kodak 9999"},
     "has no entry \"Kodak 9999\"", "out.png"},
    {"SettingWithoutValue", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--set", "Gamma"}, "NAME=VALUE",
     "out.png"},
    {"FailedGradeKeepsTheExistingOutput",
     {"grade", "{dir}/in.png", "-o", "{dir}/existing.png", "--set", "Print Stock=none such"}, "has no entry", ""},
    {"OutputFolderIsAFile", {"grade", "{dir}/in.png", "-o", "{dir}/in.png/out.png"}, "is not a folder", ""},
    {"OutputFolderNotWritable", {"grade", "{dir}/in.png", "-o", "{ro}/out.png"}, "cannot write to output folder", ""},
    {"OutDirNotWritable", {"grade", "{dir}/in.png", "--out-dir", "{ro}"}, "cannot write to output folder", ""},
    {"BakeIntoReadOnlyFolder", {"bake", "{ro}/out.cube"}, "cannot write to output folder", ""},
    {"OutputFolderMissing", {"grade", "{dir}/in.png", "-o", "{dir}/missing/out.png"}, "does not exist",
     "missing"},
    {"OutDirMadeForNothingIsRemoved", {"grade", "{dir}/in.png", "--out-dir", "{dir}/new", "--set", "Nope=1"},
     "unknown parameter", "new"},
    {"OutputReplacesInput", {"grade", "{dir}/in.png", "-o", "{dir}/in.png"}, "would replace its input", ""},
    {"LibraryMissing", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--library", "{dir}/no-library"},
     "library folder", "out.png"},
    {"CorruptLookValue", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--look", "{dir}/bad-intent.d01"},
     "XML_CAN_NOT_CONVERT_TEXT", "out.png"},
    {"TruncatedLook", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--look", "{dir}/truncated.d01"},
     "is not valid", "out.png"},
    {"LookWithoutRoot", {"bake", "{dir}/out.cube", "--look", "{dir}/no-root.d01"}, "No <d01Doc> element",
     "out.cube"},
    {"BakeWrongExtension", {"bake", "{dir}/out.lut"}, "must end in .cube", "out.lut"},
    {"BakeUnknownParameter", {"bake", "{dir}/out.cube", "--set", "Nope=1"}, "unknown parameter", "out.cube"},
    {"ShowCorruptLook", {"look", "show", "{dir}/truncated.d01"}, "is not valid", ""},
    {"ImportCorruptLook", {"look", "import", "{dir}/bad-intent.d01", "--json"}, "XML_CAN_NOT_CONVERT_TEXT", ""},
    {"ExportWithCorruptLook", {"look", "export", "{dir}/out.d01", "--look", "{dir}/truncated.d01"}, "is not valid",
     "out.d01"},
    {"ExportNoteOfTwoLines", {"look", "export", "{dir}/out.d01", "--note", "one\ntwo"}, "the note must be one line",
     "out.d01"},
    {"RecompressWithoutPayload", {"look", "recompress", "{dir}/plain.d01", "--codec", "xz"}, "no LUT payload", ""},
    {"FromLutOfAnImage", {"look", "from-lut", "{dir}/in.png", "{dir}/out.d01", "--name", "A", "--category", "B"},
     "cannot read LUT file", "out.d01"},
    {"UnknownColourSpace", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--iscolorspace", "Nope"},
     "no colour space \"Nope\"", "out.png"},
    {"WorkingSpaceAlone", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--workingspace", "ACEScct"},
     "--workingspace needs --iscolorspace or --tocolorspace", "out.png", 2},
    {"ExtractClimbingName", {"archive", "extract", "{dir}/in.png", "../escape", "-o", "{dir}/out.bin"},
     "contains \"..\"", "out.bin"},
    {"ExtractAbsoluteName", {"archive", "extract", "{dir}/in.png", "/etc/passwd", "-o", "{dir}/out.bin"},
     "starts with \"/\"", "out.bin"},
    {"ListNotAnArchive", {"archive", "list", "{dir}/in.png"}, "cannot open archive", ""},
    {"OneOutputForTwoInputs", {"grade", "{dir}/in.png", "{dir}/in.png", "-o", "{dir}/out.png"}, "-o takes one input",
     "out.png", 2},
    {"GpuAtEightBits", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--gpu", "--depth", "8"}, "--gpu",
     "out.png", 2},
    {"CpuAndGpu", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--cpu", "--gpu"}, "either --cpu or --gpu",
     "out.png", 2},
    {"UnknownOption", {"grade", "{dir}/in.png", "-o", "{dir}/out.png", "--sparkle"}, "sparkle", "out.png", 2},
};

// The row names become part of the test names, so they must be unique and made only of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Tool, BadInputTest, testing::ValuesIn(kBadInputs),
                         [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tooltest
