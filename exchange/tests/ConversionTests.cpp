/*
 * Checks how a PluginParams grade travels to a kst::TWParams document, to an XML .d01 file and
 * back, and how an imported grade is written into the host's parameter list. The first tests call
 * the conversion functions on their own; sampleRecord supplies a non-neutral grade and importOf
 * sends hand-made documents through a real file. The flow tests then run whole exports and imports
 * against a scripted desktop, where each script step answers the next dialog or panel in order.
 * The remembered folder is state shared between flows, so each flow test sets up its own desktop
 * or configuration directory first. Two tests run the flow in a child process and look at its exit
 * status, output and files.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <regex>

#include "ExchangeTestSupport.h"
#include "exchange/LookExchange.h"
#include "twtest/Process.h"

using namespace exchange;
using exchange_test::FakeParams;
using exchange_test::neutralRecord;
using exchange_test::TestDesktop;
namespace fs = std::filesystem;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A grade with every control away from neutral.
PluginParams sampleRecord()
{
    // Fields not assigned below keep the neutral values. One of them is lookName, which the import
    // tests later expect to be empty when an import fails.
    PluginParams r = neutralRecord();
    r.printerLights[0] = 0.1f;
    r.printerLights[1] = -0.2f;
    r.printerLights[2] = 0.05f;
    r.printerLights[3] = 0.3f;
    r.printerLightsEnabled = true;
    // Index 0 is the master and 1 to 3 are red, green and blue, as the export test shows: lift[0]
    // becomes lift.master and lift[1] becomes channels.r.
    r.lift[0] = 0.02f;
    r.lift[1] = -0.1f;
    r.lift[2] = 0.2f;
    r.lift[3] = 0.0f;
    r.liftEnabled = true;
    r.gammaEnabled = true;
    r.gainEnabled = true;
    r.gamma[0] = 0.55f;
    r.gamma[1] = 1.5f;
    r.gamma[2] = 1.0f;
    r.gamma[3] = 0.1f;
    r.gain[0] = 1.25f;
    r.gain[1] = 0.5f;
    r.gain[2] = 2.0f;
    r.gain[3] = 1.0f;
    // The master in cmy[0] multiplies the three densities on export, so these become 0.6, 0.5 and
    // 0.75.
    r.cmy[0] = 0.5f;
    r.cmy[1] = 1.2f;
    r.cmy[2] = 1.0f;
    r.cmy[3] = 1.5f;
    r.cmyEnabled = true;
    r.pushPull = 1.5f;
    r.pushPullEnabled = true;
    r.temperature = -300;
    r.temperatureEnabled = true;
    r.saturation = -0.25f;
    r.saturationEnabled = true;
    r.crunch = 0.4f;
    r.crunchEnabled = true;
    r.negativeUID = "NEG-UID";
    r.negativeIntensity = 0.7f;
    r.negativeEnabled = true;
    // An empty uid with an intensity of 0.5 stands for a stage with no LUT selected. The post
    // stage below is the other case: a uid is chosen but the stage is off.
    r.contrastUID = "";
    r.contrastIntensity = 0.5f;
    r.contrastEnabled = false;
    r.printUID = "PRINT-UID";
    r.printIntensity = 0.9f;
    r.printEnabled = true;
    r.postUID = "POST-UID";
    r.postIntensity = 0.3f;
    r.postEnabled = false;
    r.globalBlend = 0.8f;
    r.globalBlendEnabled = true;
    return r;
}

// Writes a document with the given parameters and reads it back through the import.
PluginParams importOf(const kst::TWParams& p, const exchange_test::TempDir& dir, std::string name = "Foreign")
{
    // Each call writes the same file name, so calls that share a directory replace the previous
    // document. The record starts default-constructed, and an import error leaves through this
    // function as an exception.
    kst::D01Doc doc;
    doc.name = std::move(name);
    doc.setTWParams(p);
    const fs::path file = dir / "foreign.d01";
    doc.exportToFile(file);
    PluginParams r;
    importD01File(file, r);
    return r;
}

}  // namespace

// The mapping has two straight pieces that meet at neutral, 1 to 0. Below it the document value is
// (g - 1) / 0.9, so 0.55 gives -0.45 / 0.9 = -0.5; above it the value is g - 1, so 1.5 gives 0.5.
TEST(GammaMapping, BetweenEffectAndDocumentRanges)
{
    struct Row {
        double effect, document;
    };
    // Exact pairs of both directions (double arithmetic; 1e-12 allows for the divisions).
    for (const Row& row : std::vector<Row>{{0.55, -0.5}, {1.5, 0.5}, {1, 0}, {0.1, -1}, {2, 1}, {0.775, -0.25}}) {
        EXPECT_NEAR(gammaToDocument(row.effect), row.document, 1e-12) << row.effect;
        EXPECT_NEAR(gammaFromDocument(row.document), row.effect, 1e-12) << row.document;
    }
    // Out of range is clamped in both directions.
    EXPECT_NEAR(gammaToDocument(0.01), -1, 1e-12);
    EXPECT_NEAR(gammaToDocument(3), 1, 1e-12);
    EXPECT_NEAR(gammaFromDocument(-4), 0.1, 1e-12);
    EXPECT_NEAR(gammaFromDocument(4), 2, 1e-12);
    // NaN compares false with every bound, so a plain clamp would let it through. It has to be
    // caught separately and turned into the neutral gamma.
    EXPECT_EQ(gammaFromDocument(kNaN), 1);
}

// toTWParams is checked without any file in between, so exact comparisons hold except where the
// gamma division leaves a small error.
TEST(ExportTable, EveryMemberFromTheRecord)
{
    const PluginParams r = sampleRecord();
    const kst::TWParams p = toTWParams(r);
    EXPECT_TRUE(p.crunchEnabled);
    EXPECT_EQ(p.crunch, 0.4f);
    EXPECT_TRUE(p.printerLightsEnabled);
    // The document has one flag for lift, gamma and gain together, while the record has three.
    EXPECT_TRUE(p.lggEnabled);
    EXPECT_FALSE(p.cdlContrastEnabled);
    EXPECT_FALSE(p.cdlPivotEnabled);
    EXPECT_EQ(p.lift.channels.r, -0.1f);
    EXPECT_EQ(p.lift.channels.g, 0.2f);
    EXPECT_EQ(p.lift.channels.b, 0.0f);
    EXPECT_EQ(p.lift.master, 0.02f);
    EXPECT_EQ(p.lift.channels.c, 0.0f);
    // G in double of the float slider value, channels narrowed to float.
    EXPECT_NEAR(p.gamma.master, -0.5, 1e-7);
    EXPECT_EQ(p.gamma.channels.r, static_cast<float>(gammaToDocument(1.5f)));
    EXPECT_EQ(p.gamma.channels.g, 0.0f);
    // 0.1f is slightly above 0.1, which gives about -0.9999999983 in double; narrowing to float
    // rounds that to exactly -1, so equality is correct here.
    EXPECT_EQ(p.gamma.channels.b, -1.0f);
    // Gain is shifted by one without scaling: 1.25 becomes 0.25, 0.5 becomes -0.5 and the neutral
    // 1 becomes 0.
    EXPECT_EQ(p.gain.master, 0.25);
    EXPECT_EQ(p.gain.channels.r, -0.5f);
    EXPECT_EQ(p.gain.channels.g, 1.0f);
    EXPECT_EQ(p.gain.channels.b, 0.0f);
    EXPECT_EQ(p.cdl.plo.l, 0.1f);
    EXPECT_EQ(p.cdl.plo.r, -0.2f);
    EXPECT_EQ(p.cdl.plo.g, 0.05f);
    EXPECT_EQ(p.cdl.plo.b, 0.3f);
    // The two CDL flags are false, so con and piv have no effect on import: the round trip below
    // gets its gain master of 1.25 back without any tilt.
    EXPECT_EQ(p.cdl.con, 1);
    EXPECT_EQ(p.cdl.piv, 0.4);
    EXPECT_TRUE(p.temperatureEnabled);
    EXPECT_EQ(p.temperature, -300);
    EXPECT_EQ(p.pushPull, 1.5);
    EXPECT_TRUE(p.subtractiveEnabled);
    EXPECT_EQ(p.subtractive.cyan, 0.6f);    // 1.2 x 0.5
    EXPECT_EQ(p.subtractive.magenta, 0.5);
    EXPECT_EQ(p.subtractive.yellow, 0.75);
    EXPECT_EQ(p.saturation, -0.25);
    // A stage holds its enabled flag, uid and intensity. Export keeps the uid and intensity of a
    // stage that is switched off, as postProcess shows; import drops both.
    EXPECT_EQ(p.negative, (kst::LUTStage{true, "NEG-UID", 0.7f}));
    EXPECT_EQ(p.printContrast, (kst::LUTStage{false, "", 0.5}));  // no selection: empty uid, still set
    EXPECT_EQ(p.print, (kst::LUTStage{true, "PRINT-UID", 0.9f}));
    EXPECT_EQ(p.postProcess, (kst::LUTStage{false, "POST-UID", 0.3f}));
    EXPECT_FALSE(p.preProcess.enabled);
    EXPECT_EQ(p.globalBlend, 0.8f);
    EXPECT_TRUE(p.globalBlendEnabled);

    // Clamps: push/pull to 0.01..3, densities to 0..1.5; any one of the three trims switches LGG on.
    PluginParams extreme = neutralRecord();
    // Only gain is enabled in this record, to show that one trim is enough for lggEnabled. The
    // cyan product 1.5 x 1.5 = 2.25 exceeds the range and is cut to 1.5.
    extreme.pushPull = 0;
    extreme.cmy[0] = 1.5f;
    extreme.cmy[1] = 1.5f;
    extreme.gainEnabled = true;
    const auto q = toTWParams(extreme);
    EXPECT_EQ(q.pushPull, 0.01);
    EXPECT_EQ(q.subtractive.cyan, 1.5);
    EXPECT_TRUE(q.lggEnabled);
    EXPECT_FALSE(toTWParams(neutralRecord()).lggEnabled);
}

// The file is checked at three levels: its literal text, the document parsed from it, and the
// record imported from it. An error made the same way by writer and reader would pass the last two
// but not the first.
TEST(LookDocumentFile, ExportWritesTheDocumentAndImportGivesTheGradeBack)
{
    exchange_test::TempDir dir;
    const fs::path file = dir / "look.d01";
    const PluginParams r = sampleRecord();
    // The name contains XML special characters to test escaping. Categories and tags arrive
    // unsorted and with a space after a comma; the file must hold them sorted and trimmed, so
    // "Warm, Film" becomes "Film,Warm".
    exportD01File(file, r, "Warm & <Bright>", "a note", "Warm, Film", "b,A");

    const std::string text = exchange_test::readFile(file);
    // Rounding to five significant digits hides the float noise: a gamma master of about
    // -0.49999999 is written as -0.5. The contrast stage without a selection still gets its P_C_N
    // element, with no text in it.
    for (const char* element : {"<GAMMA_MASTER>-0.5</GAMMA_MASTER>", "<GAIN_MASTER>0.25</GAIN_MASTER>",
                                "<GAMMA_R>0.5</GAMMA_R>", "<SUB_C>0.6</SUB_C>", "<HOST>Created with Tintwell 3.1.1</HOST>",
                                "<MWTW>1</MWTW>", "<INTENT>0</INTENT>", "<CATS>Film,Warm</CATS>", "<TAGS>A,b</TAGS>",
                                "<P_C_N></P_C_N>", "<N_G_N>NEG-UID</N_G_N>", "<OFF_RGB>0.1</OFF_RGB>",
                                "<CONTRAST_F>0</CONTRAST_F>", "<PIVOT_F>0</PIVOT_F>", "<PP>1.5</PP>"})
        EXPECT_NE(text.find(element), std::string::npos) << element;

    auto read = kst::D01Doc::fromFile(file, {}, true);
    // fromFile returns either a document or an error text. The assertion must stop the test on an
    // error, because std::get for the document would then throw.
    ASSERT_TRUE(std::holds_alternative<kst::D01Doc>(read)) << std::get<std::string>(read);
    auto& doc = std::get<kst::D01Doc>(read);
    EXPECT_EQ(doc.name, "Warm & <Bright>");
    EXPECT_EQ(doc.note, "a note");
    // The exported file must carry a uid in the 8-4-4-4-12 form with uppercase hex digits; no uid
    // is passed in.
    EXPECT_TRUE(std::regex_match(doc.uid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << doc.uid;
    EXPECT_TRUE(doc.madeWithTintwell);
    EXPECT_FALSE(doc.compressedLUT().has_value());

    PluginParams back;
    importD01File(file, back);
    EXPECT_EQ(back.lookName, "Warm & <Bright>");
    // Values come back through five significant digits.
    const float digits = 1e-5f;
    EXPECT_NEAR(back.gamma[0], 0.55f, digits);
    EXPECT_NEAR(back.gamma[1], 1.5f, digits);
    // Values whose document form is short, such as 0 here or 0.25 for the gain master, survive the
    // text unchanged and are compared exactly. The others need the tolerance.
    EXPECT_EQ(back.gamma[2], 1.0f);
    EXPECT_NEAR(back.gamma[3], 0.1f, digits);
    EXPECT_EQ(back.gain[0], 1.25f);
    EXPECT_EQ(back.gain[1], 0.5f);
    EXPECT_EQ(back.gain[2], 2.0f);
    // CMY folding: the density carries the master; the imported master is 1.
    EXPECT_NEAR(back.cmy[1], 0.6f, digits);
    EXPECT_EQ(back.cmy[0], 1.0f);
    // What must survive is the product of density and master, not the two factors: 1.2 x 0.5 went
    // out and 0.6 x 1 came back.
    EXPECT_NEAR(back.cmy[1] * back.cmy[0], r.cmy[1] * r.cmy[0], digits);
    EXPECT_NEAR(back.lift[0], 0.02f, digits);
    EXPECT_NEAR(back.lift[1], -0.1f, digits);
    EXPECT_NEAR(back.printerLights[3], 0.3f, digits);
    // The document's single LGG flag comes back as all three trim flags.
    EXPECT_TRUE(back.liftEnabled && back.gammaEnabled && back.gainEnabled && back.printerLightsEnabled);
    EXPECT_EQ(back.temperature, -300);
    EXPECT_EQ(back.negativeUID, "NEG-UID");
    EXPECT_NEAR(back.negativeIntensity, 0.7f, digits);
    EXPECT_TRUE(back.contrastUID.empty());
    EXPECT_EQ(back.contrastIntensity, 0);  // a stage that is off imports no uid and intensity 0
    // The post stage went out as POST-UID at 0.3 but was off, so its selection is lost. A round
    // trip does not restore a stage that is switched off.
    EXPECT_EQ(back.postUID, "");
    EXPECT_EQ(back.printUID, "PRINT-UID");
    EXPECT_NEAR(back.globalBlend, 0.8f, digits);
}

// These documents use fields that toTWParams leaves at neutral or switched off, so the import
// rules for them can't be reached by a round trip.
TEST(ImportTable, ForeignDocuments)
{
    exchange_test::TempDir dir;
    {
        // Another tool's lift with cyan and red: red = r + m + y, green = g + c + y, blue = b + c + m.
        kst::TWParams p;
        p.lggEnabled = true;
        // Cyan feeds green and blue, so both become 0.1, while red keeps its own 0.2. In the same
        // way, magenta gamma of -0.5 moves red and blue to 0.55 and leaves green at 1.
        p.lift.channels.c = 0.1f;
        p.lift.channels.r = 0.2f;
        p.gamma.channels.m = -0.5f;
        p.gain.channels.y = 0.25f;
        p.gain.channels.g = 0.9f;  // green sum 1.15 is clamped to 1
        const auto r = importOf(p, dir);
        EXPECT_FLOAT_EQ(r.lift[1], 0.2f);
        EXPECT_FLOAT_EQ(r.lift[2], 0.1f);
        EXPECT_FLOAT_EQ(r.lift[3], 0.1f);
        EXPECT_FLOAT_EQ(r.gamma[1], 0.55f);
        EXPECT_FLOAT_EQ(r.gamma[2], 1.0f);
        EXPECT_FLOAT_EQ(r.gamma[3], 0.55f);
        EXPECT_FLOAT_EQ(r.gain[1], 1.25f);
        EXPECT_FLOAT_EQ(r.gain[2], 2.0f);
        EXPECT_FLOAT_EQ(r.gain[3], 1.0f);
        EXPECT_EQ(r.lookName, "Foreign");
    }
    {
        // CDL contrast tilts the gain master by tan(con x pi/4); the pivot shifts the master light.
        kst::TWParams p;
        p.cdlContrastEnabled = true;
        p.cdl.con = 1;  // tan(pi/4) = 1
        // The tilt is added in document units before the shift to the effect's range: -0.5 + 1 =
        // 0.5, which becomes a gain of 1.5.
        p.gain.master = -0.5;
        p.cdlPivotEnabled = true;
        p.cdl.piv = 0.4;
        p.cdl.plo.l = 0.3;
        const auto r = importOf(p, dir);
        EXPECT_FLOAT_EQ(r.gain[0], 1.5f);
        // The pivot uses the gain after the tilt: 0.3 + (1 - 1.5) x 0.4 = 0.1. Using the gain
        // before the tilt, 0.5, would give 0.5 instead.
        EXPECT_FLOAT_EQ(r.printerLights[0], 0.3f + (1 - 1.5f) * 0.4f);
    }
    {
        kst::TWParams p;
        p.temperatureEnabled = true;
        // The record keeps the fraction; it is dropped only when the value is written to the host
        // parameter.
        p.temperature = 749.9;
        // Import limits push/pull to 2, although export lets values up to 3 into a document.
        p.pushPull = 2.5;
        // Without a uid the stage stays enabled, but its intensity becomes 0 and the 0.8 is
        // discarded.
        p.negative = {true, std::nullopt, 0.8};         // enabled without a uid
        p.print = {false, std::string("P-UID"), 0.8};   // off: no uid
        p.postProcess = {true, std::string("PP"), 0.6};
        const auto r = importOf(p, dir);
        EXPECT_FLOAT_EQ(r.temperature, 749.9f);
        EXPECT_EQ(r.pushPull, 2.0f);
        EXPECT_TRUE(r.negativeEnabled);
        EXPECT_EQ(r.negativeUID, "");
        EXPECT_EQ(r.negativeIntensity, 0);
        EXPECT_FALSE(r.printEnabled);
        EXPECT_EQ(r.printUID, "");
        EXPECT_EQ(r.postUID, "PP");
        EXPECT_FLOAT_EQ(r.postIntensity, 0.6f);
    }
    {
        // NaN read from a document never reaches the record: neutral values instead.
        kst::TWParams p;
        // Neutral is not the same number for every control: gamma and global blend fall back to 1,
        // temperature, saturation and lift to 0.
        p.temperature = kNaN;
        p.gamma.master = kNaN;
        p.saturation = kNaN;
        p.globalBlend = kNaN;
        p.lift.channels.r = std::numeric_limits<float>::quiet_NaN();
        const auto r = importOf(p, dir);
        EXPECT_EQ(r.temperature, 0);
        EXPECT_EQ(r.gamma[0], 1);
        EXPECT_EQ(r.saturation, 0);
        EXPECT_EQ(r.globalBlend, 1);
        EXPECT_EQ(r.lift[1], 0);
    }
}

// Import must succeed completely or change nothing. The rows cover a missing file, an empty one, a
// wrong root element, a value the parser rejects, text where a number belongs, and a directory in
// place of a file.
TEST(ImportFailures, UnreadableOrInvalidDocumentsLeaveTheRecordAlone)
{
    exchange_test::TempDir dir;
    exchange_test::writeFile(dir / "empty.d01", "");
    exchange_test::writeFile(dir / "other.d01", "<?xml version=\"1.0\"?><other/>");
    exchange_test::writeFile(dir / "bad.d01", "<d01Doc><INTENT>9</INTENT></d01Doc>");
    exchange_test::writeFile(dir / "text.d01", "<d01Doc><TMP>warm</TMP></d01Doc>");
    struct Row {
        fs::path file;
        std::string reason;
    };
    // The directory row has an empty reason, which is found in any string, so for that row only
    // the path in the message is checked.
    const std::vector<Row> rows = {
        {dir / "missing.d01", "Failed to open file"},
        {dir / "empty.d01", "XML_ERROR_EMPTY_DOCUMENT"},
        {dir / "other.d01", "No <d01Doc> element."},
        {dir / "bad.d01", "XML_ERROR_PARSING_ELEMENT"},
        {dir / "text.d01", "XML_CAN_NOT_CONVERT_TEXT"},
        {dir.path(), ""},
    };
    for (const auto& row : rows) {
        // Each row gets a fresh record, so a change made by one failed import can't be blamed on
        // the next. ADD_FAILURE lets the remaining rows run.
        PluginParams r = sampleRecord();
        try {
            importD01File(row.file, r);
            ADD_FAILURE() << "accepted " << row.file;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(row.file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(r.gamma[0], sampleRecord().gamma[0]);
        EXPECT_EQ(r.negativeUID, "NEG-UID");
        EXPECT_EQ(r.lookName, "");
    }
}

// Each parameter starts at a sentinel value, so a parameter that was never written can be told
// from one that was written with its default.
TEST(WriteBack, ValuesFlagsAndUntouchedParameters)
{
    PluginParams r = sampleRecord();
    r.temperature = 749.9f;
    FakeParams params;
    // No library is scanned in this process: every LUT reference is unknown.
    writeImportedParams(params.list(), r);

    struct Row {
        int index;
        double value;
    };
    // Many switches are written inverted: liftEnabled true puts 0 at index 25 and contrastEnabled
    // false puts 1 at 74. Index 93 is not inverted, since globalBlendEnabled true gives 1. The f
    // suffixes matter, because 0.02f widened to double differs from 0.02. Index 42 gets 1 rather
    // than the record's cmy[0] of 0.5; a record that comes from an import already has its master
    // at 1.
    const std::vector<Row> rows = {
        {25, 0}, {21, 0.02f}, {22, -0.1f}, {23, 0.2f}, {24, 0},
        {32, 0}, {28, 0.55f}, {29, 1.5f}, {30, 1}, {31, 0.1f},
        {39, 0}, {35, 1.25f}, {36, 0.5f}, {37, 2}, {38, 1},
        {18, 0}, {14, 0.1f}, {15, -0.2f}, {16, 0.05f}, {17, 0.3f},
        {76, 0}, {75, 0.4f}, {58, 0}, {57, -0.25f}, {50, 0}, {49, 1.5f},
        {46, 0}, {42, 1}, {43, 1.2f}, {44, 1}, {45, 1.5f},
        {54, 0}, {53, 749}, {93, 1}, {94, 0.8f},
        {61, 1}, {68, 0.7f}, {69, 0},
        {77, 1}, {78, 0.9f}, {79, 0},
        {72, 1}, {73, 0.5f}, {74, 1},
        {83, 1}, {82, 0}, {84, 0.3f},
    };
    std::vector<int> expectedChanged;
    for (const auto& row : rows) {
        EXPECT_EQ(params.value(row.index), row.value) << "parameter " << row.index;
        expectedChanged.push_back(row.index);
    }
    // The rows are grouped by control, so they are sorted before the comparison. Comparing the
    // whole list also catches a parameter that was written without having a row here.
    std::sort(expectedChanged.begin(), expectedChanged.end());
    EXPECT_EQ(params.changedIndices(), expectedChanged);
    for (const int untouched : {2, 3, 6, 7, 8, 9, 10, 11, 62, 63, 64, 65, 66, 67, 87, 88, 89, 90, 91})
        EXPECT_EQ(params.value(untouched), FakeParams::kSentinel) << untouched;

    // Temperature truncates toward zero on both sides.
    r.temperature = -749.9f;
    writeImportedParams(params.list(), r);
    EXPECT_EQ(params.value(53), -749);
}

TEST(WriteBack, AParameterOfAnotherKindChangesNothing)
{
    FakeParams params;
    // Only the global blend parameter has the wrong kind. Index 21 must still hold its sentinel
    // afterwards, so the kinds have to be checked before the first value is written.
    params[94].param_type = PF_Param_SLIDER;
    EXPECT_THROW(writeImportedParams(params.list(), sampleRecord()), std::invalid_argument);
    EXPECT_TRUE(params.changedIndices().empty());
    EXPECT_EQ(params.value(21), FakeParams::kSentinel);
    EXPECT_THROW(writeImportedParams(nullptr, sampleRecord()), std::invalid_argument);
}

// ---- the Export D01 and Import D01 flows ----------------------------------------------------

namespace {

std::optional<std::string> remembered()
{
    // A store is created on each call, so a test can ask again after a flow or a child process has
    // changed the folder. The result is empty while nothing has been remembered.
    return desktop::PreferencesStore(kPreferencesStoreName).stringForKey(kLastOpenedFolderKey);
}

}  // namespace

TEST(ExportFlow, DialogPanelDocumentAndRememberedFolder)
{
    TestDesktop desktop;
    // The first step answers the name dialog and the second the save panel. "save ok" without a
    // path accepts the proposed folder and name.
    desktop->pushScript(
        "dialog ok nameField=\"Golden Hour\" noteField=warm categoriesField=\"Film, Warm\" tagsField=dusk\n"
        "save ok\n");
    exportD01(sampleRecord());

    const auto requests = desktop->requests();
    // The size must be asserted before the requests are indexed, since a missing save panel would
    // otherwise be an out-of-range access.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, desktop::Request::Kind::Dialog);
    EXPECT_TRUE(requests[0].onMainThread);
    EXPECT_EQ(requests[1].title, "Specify an .d01 file to save current settings to");
    EXPECT_EQ(requests[1].folder, desktop.documents());  // nothing remembered yet
    EXPECT_EQ(requests[1].name, "Golden Hour");
    EXPECT_EQ(requests[1].extension, "d01");

    const fs::path file = desktop.documents() / "Golden Hour.d01";
    auto read = kst::D01Doc::fromFile(file, {}, true);
    ASSERT_TRUE(std::holds_alternative<kst::D01Doc>(read));
    const auto& doc = std::get<kst::D01Doc>(read);
    EXPECT_EQ(doc.name, "Golden Hour");
    EXPECT_EQ(doc.note, "warm");
    EXPECT_EQ(doc.categories, (std::vector<std::string>{"Film", "Warm"}));
    EXPECT_EQ(doc.tags, (std::vector<std::string>{"dusk"}));
    EXPECT_EQ(remembered(), desktop.documents().string());

    // The next export starts in the remembered folder; an empty name proposes Untitled-1.
    fs::create_directories(desktop.dir() / "looks");
    // The preference is written straight into the store's file as a key=value line, so the folder
    // comes from disk and not from the export above.
    exchange_test::writeFile(desktop.dir() / "config" / (std::string(kPreferencesStoreName) + ".prefs"),
                             std::string(kLastOpenedFolderKey) + "=" + (desktop.dir() / "looks").string() + "\n");
    // Clearing the list makes index 1 mean the save panel of this second export.
    desktop->clearRequests();
    desktop->pushScript("dialog ok\nsave ok\n");
    exportD01(neutralRecord());
    EXPECT_EQ(desktop->requests()[1].folder, desktop.dir() / "looks");
    EXPECT_EQ(desktop->requests()[1].name, "Untitled-1");
    EXPECT_TRUE(fs::exists(desktop.dir() / "looks" / "Untitled-1.d01"));
}

TEST(ExportFlow, CancelPathsChangeNothing)
{
    // The cases are a cancelled dialog, a closed one, an empty script and a confirmed dialog whose
    // save panel is cancelled. With an empty script the dialog still appears once and counts as
    // not confirmed.
    for (const char* script : {"dialog cancel nameField=x\n", "dialog close\n", "", "dialog ok\nsave cancel\n"}) {
        TestDesktop desktop;
        desktop->pushScript(script);
        exportD01(sampleRecord());
        EXPECT_FALSE(remembered()) << script;
        // The documents folder may not exist, and is_empty would throw on a missing path, so
        // existence is tested first.
        EXPECT_FALSE(fs::exists(desktop.documents()) && !fs::is_empty(desktop.documents())) << script;
        // A dialog that is not confirmed asks for no file.
        const auto requests = desktop->requests();
        EXPECT_EQ(requests.size(), std::string(script).find("save") == std::string::npos ? 1u : 2u) << script;
    }
}

TEST(ExportFlow, FailedWriteKeepsTheFileAndTheRememberedFolder)
{
    // The flow runs in a process of its own whose file size limit makes the write fail.
    exchange_test::TempDir dir;
    // The child process inherits these variables, and remembered() in this process reads the same
    // configuration directory, so both see one preference store.
    const exchange_test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    const exchange_test::ScopedEnv docs("XDG_DOCUMENTS_DIR", (dir / "Documents").string());
    const exchange_test::ScopedEnv script(desktop::kScriptVariable, (dir / "script").string());
    fs::create_directories(dir / "Documents");
    const fs::path file = dir / "Documents" / "Keep.d01";
    exchange_test::writeFile(file, "old document");
    exchange_test::writeFile(dir / "script", "dialog ok nameField=Keep\nsave ok\n");

    const twtest::ProcessResult probe = twtest::runProcess({EXCHANGE_PROBE, "export", "64"});
    EXPECT_EQ(probe.status, 3) << "the failed write was not reported";
    EXPECT_EQ(exchange_test::readFile(file), "old document");
    // Keep.d01 must be the only entry, so a partly written temporary file would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Documents"), {}), 1) << "temporary file left behind";
    EXPECT_FALSE(remembered());
    // Steps are removed from the script file as they are used. An empty script proves that the
    // flow got past the save panel; without this check, an early stop would also leave the old
    // document in place.
    EXPECT_EQ(exchange_test::readFile(dir / "script"), "") << "both steps were taken";
}

TEST(ImportFlow, OpenPanelRecordAndRememberedFolder)
{
    TestDesktop desktop;
    const fs::path folder = desktop.dir() / "shared looks";
    fs::create_directories(folder);
    // Writing the file directly, without the export flow, leaves the remembered folder unset.
    exportD01File(folder / "a.d01", sampleRecord(), "A", "", "", "");

    // Nothing remembered: the panel gets an empty start folder.
    desktop->pushScript("open ok \"" + (folder / "a.d01").string() + "\"\nopen cancel\n");
    PluginParams r;
    ASSERT_TRUE(importD01(r));
    EXPECT_EQ(r.lookName, "A");
    const auto first = desktop->requests().at(0);
    EXPECT_EQ(first.kind, desktop::Request::Kind::Open);
    EXPECT_EQ(first.title, "Specify an .d01 file to load current settings fom");
    // Import passes on an empty folder when nothing is remembered, unlike export, which falls back
    // to the documents folder.
    EXPECT_EQ(first.folder, fs::path());
    EXPECT_EQ(first.extension, "d01");
    EXPECT_EQ(remembered(), folder.string());

    // Cancel: false, record and remembered folder untouched; the panel starts in the folder.
    PluginParams untouched = neutralRecord();
    EXPECT_FALSE(importD01(untouched));
    EXPECT_EQ(untouched.gamma[0], 1);
    EXPECT_EQ(desktop->requests().at(1).folder, folder);
    EXPECT_EQ(remembered(), folder.string());

    // A broken document: the error escapes, the record and the folder stay.
    exchange_test::writeFile(desktop.dir() / "broken.d01", "not xml");
    desktop->pushScript("open ok \"" + (desktop.dir() / "broken.d01").string() + "\"");
    // The folder is remembered only after the document has been read, so a broken file in another
    // directory doesn't replace it.
    EXPECT_THROW(importD01(untouched), std::runtime_error);
    EXPECT_EQ(untouched.lookName, "");
    EXPECT_EQ(remembered(), folder.string());
}

TEST(ImportFlow, RememberedFolderCrossesProcesses)
{
    exchange_test::TempDir dir;
    const exchange_test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    const exchange_test::ScopedEnv docs("XDG_DOCUMENTS_DIR", (dir / "Documents").string());
    const exchange_test::ScopedEnv script(desktop::kScriptVariable, (dir / "script").string());
    const fs::path folder = dir / "exports";
    fs::create_directories(folder);

    // One process exports and remembers its folder...
    exchange_test::writeFile(dir / "script", "dialog ok nameField=Elsewhere\nsave ok \"" + (folder / "e.d01").string() + "\"\n");
    twtest::ProcessResult probe = twtest::runProcess({EXCHANGE_PROBE, "export"});
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(remembered(), folder.string());

    // ...the next one's open panel starts there (a relative answer is taken in that folder).
    exchange_test::writeFile(dir / "script", "open ok e.d01\n");
    probe = twtest::runProcess({EXCHANGE_PROBE, "import"});
    EXPECT_EQ(probe.status, 0);
    // The probe prints the imported look name. Finding it proves that "e.d01" was resolved in the
    // folder the first process stored.
    EXPECT_EQ(probe.out, "Elsewhere");
}
