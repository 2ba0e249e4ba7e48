/*
 * Tests how a D01Doc is written to and read from its XML form, together with the token-string
 * helpers and the record's copy, hash, setters and file export. Most read tests write a small
 * document into a temporary folder, read it with D01Doc::fromFile and check the members or the
 * error text. The last argument of fromFile decides whether payloads are loaded during the read
 * (false) or deferred until they are accessed (true), and several expectations depend on it.
 * goldenDoc and kGolden describe the same record and must be changed together.
 */
#include "SharedTestSupport.h"

#include "Shared/D01Doc.h"
#include "Util/Base64.h"
#include "Util/UUID.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <system_error>

using namespace kst;
using kst::test::LogCapture;
using kst::test::StoredPayload;
using kst::test::TempDir;
using kst::test::readFile;
using kst::test::writeFile;
namespace fs = std::filesystem;

namespace {

// The reference points into the caller's variant, which must outlive it. After a failed read the
// message is recorded first, then std::get throws and ends the test.
D01Doc& ok(std::variant<D01Doc, std::string>& r)
{
    if (auto* e = std::get_if<std::string>(&r))
        ADD_FAILURE() << "read failed: " << *e;
    return std::get<D01Doc>(r);
}

std::string error(const std::variant<D01Doc, std::string>& r)
{
    const auto* e = std::get_if<std::string>(&r);
    return e ? *e : "(read succeeded)";
}

// The length comes from the view, so embedded zero bytes are kept when the view includes them.
std::vector<std::byte> bytes(std::string_view s)
{
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    return {p, p + s.size()};
}

// One record with every optional member set, tokens with spaces and a 1D payload.
D01Doc goldenDoc()
{
    // Some values are chosen for their printed form: 0.123456 is written as 0.12346, 0.333333 as
    // 0.33333, and 1e-05 keeps its exponent.
    D01Doc doc;
    doc.name = "Golden Look";
    doc.uid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    doc.host = "Tintwell test host";
    doc.note = "Warm print, soft toe";
    doc.intent = D01DocIntent::Intent2;
    doc.tags = {"film stock", "warm"};
    doc.categories = {"Print Film"};
    doc.madeWithTintwell = true;

    TWParams p;
    p.preProcess.enabled = true;
    p.preProcess.mix = 0.123456;
    p.crunchEnabled = true;
    p.crunch = 1e-05;
    p.lggEnabled = true;
    p.cdl.plo.r = 0.1f;
    p.cdl.plo.c = -0.25f;
    p.lift.master = 0.5;
    p.lift.channels.g = 0.2f;
    p.gamma.master = -0.25;
    p.gamma.channels.y = 0.05f;
    p.gain.master = 1;
    p.gain.channels.m = -1;
    p.printerLightsEnabled = true;
    // The l of this set is written as OFF_RGB, next to the per-channel OFF_ elements.
    p.cdl.plo.l = 0.04;
    // The contrast flag stays off, yet CONTRAST is still written as 1.2: a value does not depend
    // on its flag.
    p.cdl.con = 1.2;
    p.cdlPivotEnabled = true;
    p.temperatureEnabled = true;
    p.temperature = -1500;
    p.subtractiveEnabled = true;
    p.subtractive = {0.9, 1, 1.25};
    p.saturationEnabled = true;
    p.saturation = 0.333333;
    p.negative = {true, "NEG-UID 1", 0.75};
    p.print = {true, "PRINT", 1};
    // An empty uid is written as an empty PPR_N element. The print contrast uid is left unset
    // instead, so the expected text has no element for it.
    p.postProcess = {false, "", 0};
    p.globalBlendEnabled = true;
    p.globalBlend = 0.8;
    doc.setTWParams(p);

    doc.setAlbumCoverData(bytes("abc"));
    doc.compressedLUT() = StoredPayload({{0, 0, 0}, {1, 1, 1}});
    doc.favourite = true;
    doc.library = "Harrowgate";
    doc.twBlend = 0.75f;
    doc.projectOwner = "owner@example";
    doc.projectVisibleToOther = false;
    doc.refDataAsString() = "ref text";
    return doc;
}

// The documented layout, byte for byte.
const char* const kGolden = R"(<?xml version="1.0" encoding="UTF-8"?>
<d01Doc>
    <MWTW>1</MWTW>
    <NAME>Golden Look</NAME>
    <UID>0F8FAD5B-D9CB-469F-A165-70867728950E</UID>
    <HOST>Tintwell test host</HOST>
    <ARW>0</ARW>
    <NOTE>Warm print, soft toe</NOTE>
    <INTENT>2</INTENT>
    <TAGS>film stock,warm</TAGS>
    <CATS>Print Film</CATS>
    <PRPR_F>1</PRPR_F>
    <PRPR_M>0.12346</PRPR_M>
    <CRNCH_F>1</CRNCH_F>
    <CRNCH>1e-05</CRNCH>
    <MOD_F>1</MOD_F>
    <OFF_R>0.1</OFF_R>
    <OFF_G>0</OFF_G>
    <OFF_B>0</OFF_B>
    <OFF_C>-0.25</OFF_C>
    <OFF_M>0</OFF_M>
    <OFF_Y>0</OFF_Y>
    <LIFT_MASTER>0.5</LIFT_MASTER>
    <LIFT_R>0</LIFT_R>
    <LIFT_G>0.2</LIFT_G>
    <LIFT_B>0</LIFT_B>
    <LIFT_C>0</LIFT_C>
    <LIFT_M>0</LIFT_M>
    <LIFT_Y>0</LIFT_Y>
    <GAMMA_MASTER>-0.25</GAMMA_MASTER>
    <GAMMA_R>0</GAMMA_R>
    <GAMMA_G>0</GAMMA_G>
    <GAMMA_B>0</GAMMA_B>
    <GAMMA_C>0</GAMMA_C>
    <GAMMA_M>0</GAMMA_M>
    <GAMMA_Y>0.05</GAMMA_Y>
    <GAIN_MASTER>1</GAIN_MASTER>
    <GAIN_R>0</GAIN_R>
    <GAIN_G>0</GAIN_G>
    <GAIN_B>0</GAIN_B>
    <GAIN_C>0</GAIN_C>
    <GAIN_M>-1</GAIN_M>
    <GAIN_Y>0</GAIN_Y>
    <OFF_RGB_F>1</OFF_RGB_F>
    <OFF_RGB>0.04</OFF_RGB>
    <CONTRAST_F>0</CONTRAST_F>
    <CONTRAST>1.2</CONTRAST>
    <PIVOT>0.4</PIVOT>
    <PIVOT_F>1</PIVOT_F>
    <TMP_F>1</TMP_F>
    <TMP>-1500</TMP>
    <PP_F>0</PP_F>
    <PP>1</PP>
    <SUB_F>1</SUB_F>
    <SUB_C>0.9</SUB_C>
    <SUB_M>1</SUB_M>
    <SUB_Y>1.25</SUB_Y>
    <SAT_F>1</SAT_F>
    <SAT>0.33333</SAT>
    <N_F>1</N_F>
    <N_G_N>NEG-UID 1</N_G_N>
    <N_G_M>0.75</N_G_M>
    <P_C_F>0</P_C_F>
    <P_C_M>0.5</P_C_M>
    <P_G_F>1</P_G_F>
    <P_G_N>PRINT</P_G_N>
    <P_G_M>1</P_G_M>
    <PPR_F>0</PPR_F>
    <PPR_N></PPR_N>
    <PPR_M>0</PPR_M>
    <GLBL_F>1</GLBL_F>
    <GLBL>0.8</GLBL>
    <XAK2>YWJj
</XAK2>
    <XLK3>
        <XL_ND>1</XL_ND>
        <XL_S>2</XL_S>
        <XL_C>1</XL_C>
        <XL_TW>YnY0LRgAAAAAAAAAAAAAAAAAAAAAAIA/AACAPwAAgD9idjQk
</XL_TW>
    </XLK3>
    <FAV>1</FAV>
    <LIB>Harrowgate</LIB>
    <TW_BLEND>0.75</TW_BLEND>
    <PROJ>owner@example</PROJ>
    <VISTOALL>0</VISTOALL>
    <XREF>ref text</XREF>
</d01Doc>
)";

// A document of the given child elements (all other members at their defaults).
std::string docWith(const std::string& body)
{
    // The body is inserted unescaped, so tests can pass broken markup as well as valid elements.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<d01Doc>" + body + "</d01Doc>\n";
}

// The key is used for both the opening and the closing tag, so one helper serves XLK3 and XPLK3.
std::string payloadXml(const char* key, const std::string& nd, const std::string& s,
                       const std::string& c, const std::string& tw)
{
    return fmt::format("<{0}><XL_ND>{1}</XL_ND><XL_S>{2}</XL_S><XL_C>{3}</XL_C><XL_TW>{4}</XL_TW></{0}>",
                       key, nd, s, c, tw);
}

// XL_S is taken from the number of values, so payloads built here always claim their true size.
std::string storedPayloadXml(const char* key, const std::vector<RGBTriple>& values)
{
    return payloadXml(key, "1", std::to_string(values.size()), "1",
                      base64encode(kst::test::StoredLZ4Frame(values)));
}

} // namespace

TEST(D01Doc, GoldenDocumentLayout)
{
    D01Doc doc = goldenDoc();
    EXPECT_EQ(doc.exportToString(), kGolden);

    TempDir dir;
    // The file must hold the same bytes as the string export, so both paths are held to one
    // layout.
    doc.exportToFile(dir / "golden.d01");
    EXPECT_EQ(readFile(dir / "golden.d01"), kGolden);
    kst::test::ExpectXmllintAccepts(dir / "golden.d01");
}

TEST(D01Doc, WriteReadWriteIsIdentical)
{
    TempDir dir;
    // Starts from the expected text rather than from an export, so a mistake shared by writer and
    // reader cannot hide.
    writeFile(dir / "golden.d01", kGolden);
    // The payload must be loaded eagerly: a deferred one that nobody touched is left out on
    // export, and the identity check below would fail.
    auto r = D01Doc::fromFile(dir / "golden.d01", dir.path(), false);
    D01Doc& doc = ok(r);

    // The read record matches the written one (numbers rounded to five digits).
    const D01Doc expected = goldenDoc();
    EXPECT_EQ(doc.name, expected.name);
    EXPECT_EQ(doc.uid, expected.uid);
    EXPECT_EQ(doc.tags, expected.tags);
    EXPECT_EQ(doc.categories, expected.categories);
    EXPECT_EQ(doc.twBlend, 0.75f);
    EXPECT_EQ(doc.favourite, true);
    EXPECT_EQ(doc.projectVisibleToOther, false);
    EXPECT_EQ(doc.refDataAsString(), "ref text");
    EXPECT_EQ(doc.albumCoverImageData(), bytes("abc"));
    // goldenDoc holds 0.123456; rounding happened in the text, so the read value is the shorter
    // one.
    EXPECT_EQ(doc.twParams().preProcess.mix, 0.12346);
    EXPECT_EQ(doc.twParams().negative.uid, "NEG-UID 1");
    // A missing uid element reads as unset and an empty one as an empty string. Merging the two
    // would change which elements are written back.
    EXPECT_EQ(doc.twParams().printContrast.uid, std::nullopt);
    EXPECT_EQ(doc.twParams().postProcess.uid, "");
    EXPECT_EQ(doc.twParams().cdl.plo.l, 0.04);
    EXPECT_EQ(doc.twParams().lift.channels.l, 0.0) << "the trim's l has no element";
    EXPECT_TRUE(doc.lutIntentLoaded) << "intent 2 with the main payload loaded";
    EXPECT_TRUE(doc.insideFolder);
    EXPECT_FALSE(doc.modified);
    EXPECT_EQ(doc.filePath, dir / "golden.d01");
    ASSERT_TRUE(doc.compressedLUT().has_value());
    EXPECT_EQ(doc.compressedLUT()->values, (std::vector<RGBTriple>{{0, 0, 0}, {1, 1, 1}}));
    EXPECT_EQ(doc.compressedLUT()->size, 2);
    EXPECT_EQ(doc.twParams().preProcess.uid, std::nullopt) << "no XPLK3 in the file";

    // Values already rounded to five digits print the same again, so further round trips lose
    // nothing more.
    EXPECT_EQ(doc.exportToString(), kGolden);
    doc.exportToFile(dir / "again.d01");
    EXPECT_EQ(readFile(dir / "again.d01"), kGolden);
}

TEST(D01Doc, NumberAndListForms)
{
    D01Doc doc;
    TWParams p;
    // Numbers keep five significant digits, not five decimals: 0.123456 gives 0.12346, and
    // -0.000012345678 gives -1.2346e-05.
    p.temperature = 0.123456;
    p.crunch = 1.0;
    p.saturation = -0.000012345678;
    doc.setTWParams(p);
    doc.tags = {"a,b", "c"}; // a comma in a tag is written verbatim
    const std::string xml = doc.exportToString();
    EXPECT_NE(xml.find("<TMP>0.12346</TMP>"), std::string::npos);
    EXPECT_NE(xml.find("<CRNCH>1</CRNCH>"), std::string::npos);
    EXPECT_NE(xml.find("<SAT>-1.2346e-05</SAT>"), std::string::npos);
    // The pivot was never set here, so this is its default value.
    EXPECT_NE(xml.find("<PIVOT>0.4</PIVOT>"), std::string::npos);
    EXPECT_NE(xml.find("<TAGS>a,b,c</TAGS>"), std::string::npos);
    EXPECT_EQ(xml.find("<HOST>"), std::string::npos) << "unset optional elements are left out";
    EXPECT_EQ(xml.find("<N_G_N>"), std::string::npos);
    EXPECT_EQ(xml.find("<XLK3>"), std::string::npos);

    TempDir dir;
    doc.exportToFile(dir / "n.d01");
    // An empty folder path is passed, and the document therefore counts as outside the folder.
    auto r = D01Doc::fromFile(dir / "n.d01", {}, true);
    EXPECT_EQ(ok(r).tags, (std::vector<std::string>{"a", "b", "c"})) << "reads back as separate tags";
    EXPECT_FALSE(ok(r).insideFolder);
}

TEST(D01Doc, ReadErrorTexts)
{
    TempDir dir;
    struct Row
    {
        const char* what;
        std::string text;
        std::string error;
    };
    // Intents 4 and -1 are numbers outside the accepted range and give a different error from text
    // that is not a number. An element without text has an error of its own, distinct from text
    // that cannot be converted.
    const Row rows[] = {
        {"empty file", "", "XML_ERROR_EMPTY_DOCUMENT"},
        {"mismatched element", "<d01Doc><NAME>x</d01Doc>", "XML_ERROR_MISMATCHED_ELEMENT"},
        {"other root", "<?xml version=\"1.0\"?><look><NAME>x</NAME></look>", "No <d01Doc> element."},
        {"intent 4", docWith("<INTENT>4</INTENT>"), "XML_ERROR_PARSING_ELEMENT"},
        {"intent -1", docWith("<INTENT>-1</INTENT>"), "XML_ERROR_PARSING_ELEMENT"},
        {"intent x", docWith("<INTENT>x</INTENT>"), "XML_CAN_NOT_CONVERT_TEXT"},
        {"empty double", docWith("<PRPR_M></PRPR_M>"), "XML_NO_TEXT_NODE"},
        {"bad double", docWith("<TMP>warm</TMP>"), "XML_CAN_NOT_CONVERT_TEXT"},
        {"bad float", docWith("<LIFT_R>abc</LIFT_R>"), "XML_CAN_NOT_CONVERT_TEXT"},
        {"bad flag", docWith("<MWTW>maybe</MWTW>"), "XML_CAN_NOT_CONVERT_TEXT"},
        {"flag without text", docWith("<SAT_F/>"), "XML_NO_TEXT_NODE"},
        {"payload without XL_TW",
         docWith("<XLK3><XL_ND>3</XL_ND><XL_S>2</XL_S><XL_C>1</XL_C></XLK3>"), "XML_ERROR_PARSING"},
        {"payload with bad XL_S", docWith(payloadXml("XPLK3", "3", "two", "1", "AAAA")),
         "XML_CAN_NOT_CONVERT_TEXT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(dir / "e.d01", row.text);
        // Reads eagerly, because the two payload rows fail only when the payload is parsed during
        // the read.
        EXPECT_EQ(error(D01Doc::fromFile(dir / "e.d01", dir.path(), false)), row.error);
    }

    EXPECT_EQ(error(D01Doc::fromFile(dir / "missing.d01", dir.path(), true)), "Failed to open file");
    EXPECT_EQ(error(D01Doc::fromFile(dir.path(), dir.path(), true)), "Failed to open file")
        << "a folder is not a document";

    // Payload errors only fail eager reads; deferred, the payload is just unusable.
    writeFile(dir / "p.d01", docWith("<XLK3><XL_ND>3</XL_ND></XLK3>"));
    auto deferred = D01Doc::fromFile(dir / "p.d01", dir.path(), true);
    // ok would record a failure if the read had failed, so this line checks both that the document
    // reads and that its payload is empty.
    EXPECT_FALSE(ok(deferred).compressedLUT().has_value());
}

TEST(D01Doc, LenientAndDefaultedElements)
{
    TempDir dir;
    // Bad FAV, VISTOALL, TW_BLEND never fail the read and leave the member unset; an empty NOTE
    // is an empty note; repeated elements: the first counts; unknown ones are ignored.
    writeFile(dir / "l.d01", docWith("<FAV>maybe</FAV><VISTOALL/><TW_BLEND>x</TW_BLEND><NOTE></NOTE>"
                                     "<NAME>first</NAME><NAME>second</NAME><FUTURE>1</FUTURE>"
                                     "<TAGS> a, b,,c,</TAGS><XAK2/>"));
    auto r1 = D01Doc::fromFile(dir / "l.d01", dir.path(), false);
    D01Doc& d1 = ok(r1);
    EXPECT_FALSE(d1.favourite.has_value());
    EXPECT_FALSE(d1.projectVisibleToOther.has_value());
    EXPECT_FALSE(d1.twBlend.has_value());
    EXPECT_EQ(d1.note, "");
    EXPECT_EQ(d1.name, "first");
    // Empty pieces are dropped, but blanks and order stay as in the file. The token-string setters
    // behave differently: they trim and sort.
    EXPECT_EQ(d1.tags, (std::vector<std::string>{" a", " b", "c"})) << "not trimmed, not sorted";
    ASSERT_TRUE(d1.albumCoverImageData().has_value()) << "set even when empty";
    EXPECT_TRUE(d1.albumCoverImageData()->empty());
    // The document has no UID element, so the uid was generated and must be well-formed.
    EXPECT_TRUE(ValidateUUID(d1.uid));

    // No UID element: a new random uid on every read. Out-of-range values are clamped.
    writeFile(dir / "c.d01", docWith("<PP>0</PP><TMP>2000</TMP><FAV>TRUE</FAV><TW_BLEND>nan</TW_BLEND>"));
    auto r2 = D01Doc::fromFile(dir / "c.d01", dir.path(), true);
    auto r3 = D01Doc::fromFile(dir / "c.d01", dir.path(), true);
    // The same file gives two different uids, so a document without a UID element cannot be
    // recognised by uid across reads.
    EXPECT_NE(ok(r2).uid, ok(r3).uid);
    // Zero is raised to the lower limit of 0.01, and the temperature of 2000 below is lowered to
    // 1500.
    EXPECT_EQ(ok(r2).twParams().pushPull, 0.01);
    EXPECT_EQ(ok(r2).twParams().temperature, 1500.0);
    // The flag is accepted in upper case, unlike the word maybe above, which left it unset.
    EXPECT_TRUE(ok(r2).isFavourite());
    // NaN is a valid number for this element and is kept, whereas the text x left the member
    // unset.
    EXPECT_TRUE(std::isnan(*ok(r2).twBlend));
    EXPECT_EQ(ok(r2).name, "Untitled Show Look");
}

TEST(D01Doc, EscapingAndNonAsciiRoundTrip)
{
    TempDir dir;
    D01Doc doc;
    // Covers the markup characters, the sequence ]]> that may not stand raw in XML text, and UTF-8
    // characters of two, three and four bytes. The literal is split before "de" because those
    // letters are hex digits and would be taken into the escape.
    doc.name = "Kodak & Fuji <blend> \"q\" 'a' ]]> \xC3\x9Cnic\xC3\xB8" "de \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x9E";
    // The ampersand of this literal &amp; must itself be escaped, or it would read back as a plain
    // &. The outer blanks check that the text is not trimmed.
    doc.note = "  line one\n\tline two &amp; more  ";
    doc.tags = {"<b>", "caf\xC3\xA9"};
    doc.library = "R&D";
    doc.refDataAsString() = "x<y>z";
    TWParams p;
    p.negative.uid = "uid & <co>";
    doc.setTWParams(p);
    doc.exportToFile(dir / "esc.d01");

    auto r = D01Doc::fromFile(dir / "esc.d01", dir.path(), true);
    const D01Doc& back = ok(r);
    EXPECT_EQ(back.name, doc.name);
    EXPECT_EQ(back.note, doc.note);
    EXPECT_EQ(back.tags, doc.tags);
    EXPECT_EQ(back.library, doc.library);
    EXPECT_EQ(back.refDataAsString(), doc.refDataAsString());
    EXPECT_EQ(back.twParams().negative.uid, p.negative.uid);
    kst::test::ExpectXmllintAccepts(dir / "esc.d01");
}

TEST(D01Doc, CarriageReturnsSurviveWriting)
{
    // A raw carriage return reads back as a line feed (XML line-end handling), so the writer
    // stores it as a character reference.
    TempDir dir;
    D01Doc doc;
    doc.name = "a\rb";
    doc.note = "one\r\ntwo\rthree\n";
    doc.tags = {"x\ry"};
    doc.exportToFile(dir / "cr.d01");
    const std::string text = kst::test::readFile(dir / "cr.d01");
    // Not one raw carriage return may reach the file, since a parser would turn it into a line
    // feed.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // In a \r\n pair only the \r becomes a reference and the line feed stays, so the pair reads
    // back as the same two characters.
    EXPECT_NE(text.find("<NOTE>one&#13;\ntwo&#13;three\n</NOTE>"), std::string::npos) << text;
    kst::test::ExpectXmllintAccepts(dir / "cr.d01");

    auto r = D01Doc::fromFile(dir / "cr.d01", dir.path(), true);
    EXPECT_EQ(ok(r).name, doc.name);
    EXPECT_EQ(ok(r).note, doc.note);
    EXPECT_EQ(ok(r).tags, doc.tags);
    EXPECT_EQ(ok(r).exportToString(), doc.exportToString());
}

TEST(D01Doc, TextXmlCannotHoldIsReplaced)
{
    // Control characters, NUL and malformed UTF-8 have no XML 1.0 form: they are written as
    // U+FFFD so that every file we write stays well-formed.
    TempDir dir;
    D01Doc doc;
    // The count of 9 covers the text up to "nul". The zero byte is appended separately, because a
    // string built from a plain literal would end at it.
    doc.name = std::string("bell\x07 nul", 9) + std::string(1, '\0') + "end";
    // Three different cases: a lead byte without its continuation, an encoded surrogate, and
    // U+FFFE, which is well-formed UTF-8 but not allowed in XML.
    doc.note = "bad \xC3 utf8 \xED\xA0\x80 surrogate \xEF\xBF\xBE";
    doc.exportToFile(dir / "ctl.d01");
    kst::test::ExpectXmllintAccepts(dir / "ctl.d01");
    auto r = D01Doc::fromFile(dir / "ctl.d01", dir.path(), true);
    EXPECT_EQ(ok(r).name, "bell\xEF\xBF\xBD nul\xEF\xBF\xBD" "end");
    // The surrogate's three bytes are replaced one by one, giving three U+FFFD; the lone lead byte
    // and U+FFFE give one each.
    EXPECT_EQ(ok(r).note, "bad \xEF\xBF\xBD utf8 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate \xEF\xBF\xBD");
}

TEST(D01Doc, LazyPayloadsRereadTheirFile)
{
    TempDir dir;
    const fs::path file = dir / "lazy.d01";
    // The two payloads differ in length and content, so each check shows which version of the file
    // was read.
    const std::vector<RGBTriple> first{{0.1f, 0.2f, 0.3f}}, second{{0.5f, 0.5f, 0.5f}, {1, 1, 1}};
    writeFile(file, docWith("<UID>U1</UID><INTENT>2</INTENT>" + storedPayloadXml("XLK3", first)));

    auto r = D01Doc::fromFile(file, dir.path(), true);
    D01Doc& doc = ok(r);
    // The intent is 2, as in the eager round trip where this flag is true; here it stays false
    // because the payload is still in the file.
    EXPECT_FALSE(doc.lutIntentLoaded) << "the payload was not loaded during the read";

    // The payload comes from the file as it is at first access.
    writeFile(file, docWith("<UID>U1</UID>" + storedPayloadXml("XLK3", second)));
    // This first access opens the file, which by now holds the second payload.
    ASSERT_TRUE(doc.compressedLUT().has_value());
    EXPECT_EQ(doc.compressedLUT()->values, second);
    // Looked at once: later changes of the file are not seen.
    writeFile(file, docWith("<UID>U1</UID>" + storedPayloadXml("XLK3", first)));
    EXPECT_EQ(doc.compressedLUT()->values, second);

    // Without the element the file is read again on every access.
    EXPECT_FALSE(doc.compressedPreProcessLUT().has_value());
    writeFile(file, docWith(storedPayloadXml("XPLK3", first)));
    ASSERT_TRUE(doc.compressedPreProcessLUT().has_value());
    // The rewritten file has no UID element any more, and the payload is still taken from it.
    EXPECT_EQ(doc.compressedPreProcessLUT()->values, first);

    // A file that disappeared leaves the payload empty, without an exception.
    writeFile(file, docWith(storedPayloadXml("XLK3", first)));
    auto r2 = D01Doc::fromFile(file, dir.path(), true);
    fs::remove(file);
    // The file was there for the read but is gone at first access, so the loss shows up as an
    // empty payload.
    EXPECT_FALSE(ok(r2).compressedLUT().has_value());

    // A document made in memory never reads anything.
    D01Doc fresh;
    EXPECT_FALSE(fresh.compressedLUT().has_value());
}

TEST(D01Doc, DeferredPayloadsAreLostWhenWrittenBackUntouched)
{
    TempDir dir;
    const fs::path file = dir / "d.d01";
    writeFile(file, docWith("<UID>U2</UID>" + storedPayloadXml("XLK3", {{1, 0, 0}}) +
                            storedPayloadXml("XPLK3", {{0, 1, 0}})));
    auto r = D01Doc::fromFile(file, dir.path(), true);
    // Neither payload was accessed, so the export has nothing to write for them. Code that must
    // keep payloads has to read eagerly or access each one before exporting.
    ok(r).exportToFile(dir / "out.d01");
    const std::string out = readFile(dir / "out.d01");
    EXPECT_EQ(out.find("XLK3"), std::string::npos);
    EXPECT_EQ(out.find("XPLK3"), std::string::npos);

    // Touched payloads are written from their stored bytes.
    auto r2 = D01Doc::fromFile(file, dir.path(), true);
    // Accessing one payload loads that one only: XLK3 is written below, while the untouched XPLK3
    // is still left out.
    ASSERT_TRUE(ok(r2).compressedLUT().has_value());
    ok(r2).exportToFile(dir / "out2.d01");
    const std::string out2 = readFile(dir / "out2.d01");
    EXPECT_NE(out2.find("<XLK3>"), std::string::npos);
    EXPECT_EQ(out2.find("XPLK3"), std::string::npos);

    // Eager reads derive the pre-process uid from the document's uid.
    auto eager = D01Doc::fromFile(file, dir.path(), false);
    // The file stores no pre-process uid. It is filled in because an XPLK3 payload was loaded; the
    // golden round trip, which has none, leaves it unset.
    EXPECT_EQ(ok(eager).twParams().preProcess.uid, "U2");
}

TEST(D01Doc, UndecodablePayloadIsLoggedAndEmpty)
{
    TempDir dir;
    const std::vector<RGBTriple> values{{1, 2, 3}};
    // Valid data for the first two rows, so there only the codec number or the size can be the
    // reason for refusal.
    const std::string tw = base64encode(kst::test::StoredLZ4Frame(values));
    struct Row
    {
        const char* what;
        std::string payload;
    };
    // The four rows fail at different points: codec number, claimed size, base64 text and decoded
    // length. Thirteen bytes cannot be divided into whole RGB triples.
    const Row rows[] = {
        {"XL_C 2 has no codec", payloadXml("XLK3", "1", "1", "2", tw)},
        {"XL_S 0", payloadXml("XLK3", "1", "0", "1", tw)},
        {"invalid base64", payloadXml("XLK3", "3", "2", "1", "%%%% not base64 !!!")},
        {"13 decoded bytes", payloadXml("XLK3", "3", "2", "1",
                                        base64encode(kst::test::StoredLZ4Frame(std::vector<std::byte>(13))))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(dir / "u.d01", docWith("<NAME>kept</NAME>" + row.payload));
        LogCapture log;
        auto r = D01Doc::fromFile(dir / "u.d01", dir.path(), false);
        EXPECT_EQ(ok(r).name, "kept") << "the rest of the document is returned";
        EXPECT_FALSE(ok(r).compressedLUT().has_value());
        // The message names the payload element, which tells the two payload kinds apart in a log.
        EXPECT_NE(log.text().find("[error] XLK3: LUT isn't ready to process"), std::string::npos)
            << log.text();
    }

    // XL_S of -5 with valid data is accepted unchanged.
    writeFile(dir / "neg.d01", docWith(payloadXml("XLK3", "1", "-5", "1", tw)));
    auto r = D01Doc::fromFile(dir / "neg.d01", dir.path(), false);
    ASSERT_TRUE(ok(r).compressedLUT().has_value());
    // Zero is refused above but a negative size passes, so code using this size cannot assume that
    // it is positive.
    EXPECT_EQ(ok(r).compressedLUT()->size, -5);
    EXPECT_EQ(ok(r).compressedLUT()->values, values);
}

TEST(D01Doc, TokenStrings)
{
    // Pieces are trimmed, empty ones are dropped and the rest is sorted.
    EXPECT_EQ(split_token_string(" a, b,,c,"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(split_token_string("b,A"), (std::vector<std::string>{"A", "b"}));
    // The piece holding only a blank is not empty before trimming, so it survives as an empty
    // string and makes the count five.
    const std::vector<std::string> mixed = split_token_string("ab,a,AB , ,B");
    // ASSERT rather than EXPECT, because the lines below index into the result.
    ASSERT_EQ(mixed.size(), 5u);
    EXPECT_EQ(mixed[0], "");
    EXPECT_EQ(mixed[1], "a");
    // Plain byte order would put B before a; here it comes last because case is ignored.
    EXPECT_EQ(mixed[4], "B") << "ab and AB tie and may come in either order before B";
    EXPECT_EQ(split_token_string(" , x"), (std::vector<std::string>{"", "x"})) << "blank piece stays";
    EXPECT_TRUE(split_token_string(",,").empty());
    EXPECT_TRUE(lexicographical_compare_case_insensitive("a", "AB")) << "a proper prefix sorts first";
    EXPECT_FALSE(lexicographical_compare_case_insensitive("B", "a"));

    D01Doc doc;
    doc.setTagsFromTokenString(" a, b,,c,");
    // The setter goes through the same trimming and dropping, so the joined text is a cleaned form
    // of the input.
    EXPECT_EQ(doc.tagsAsTokenString(), "a,b,c");
    EXPECT_TRUE(doc.modified);
    doc.modified = false;
    doc.setCategoriesFromTokenString("b,A");
    EXPECT_EQ(doc.categories, (std::vector<std::string>{"A", "b"}));
    doc.modified = false;
    // Spacing differs from the stored text, but the parsed tokens are equal, and that is what
    // decides whether the document counts as modified.
    doc.setCategoriesFromTokenString("A, b");
    EXPECT_FALSE(doc.modified) << "same tokens";
    EXPECT_EQ(doc.categoriesAsTokenString(), "A,b");
}

TEST(D01Doc, CopyDescriptionHashAndSetters)
{
    TempDir dir;
    const fs::path file = dir / "sub" / "c.d01";
    fs::create_directories(file.parent_path());
    writeFile(file, docWith("<UID>SRC</UID><NAME>Src</NAME>" + storedPayloadXml("XLK3", {{1, 1, 1}})));

    auto r = D01Doc::fromFile(file, dir.path(), true);
    D01Doc& src = ok(r);
    EXPECT_EQ(src.description(), "<D01Doc SRC (Src) 1>");
    const D01Doc fresh;
    EXPECT_EQ(fresh.description(), "<D01Doc " + fresh.uid + " (Untitled Show Look) 0>");

    const D01Doc dup = src.copy();
    // A copy is a new, unsaved document: it gets its own uid, has no file path and counts as
    // modified.
    EXPECT_NE(dup.uid, src.uid);
    EXPECT_TRUE(ValidateUUID(dup.uid));
    EXPECT_FALSE(dup.filePath.has_value());
    EXPECT_TRUE(dup.arw);
    EXPECT_TRUE(dup.modified);
    EXPECT_FALSE(dup.lutIntentLoaded);
    EXPECT_EQ(dup.name, "Src");
    D01Doc dupMutable = dup;
    // The copy has no filePath and still finds its payload, so the place to load from is kept
    // apart from that member. It also survives plain copy construction, as used for dupMutable.
    ASSERT_TRUE(dupMutable.compressedLUT().has_value()) << "the copy keeps the deferred payload";
    EXPECT_EQ(dupMutable.compressedLUT()->values, (std::vector<RGBTriple>{{1, 1, 1}}));

    // hash: equal content hashes alike, whatever the uid.
    EXPECT_EQ(src.hash(), dup.hash());
    D01Doc other = dup;
    other.note = "different";
    EXPECT_NE(other.hash(), dup.hash());

    D01Doc d;
    TWParams p = d.twParams();
    d.setTWParams(p);
    EXPECT_FALSE(d.modified) << "an equal record changes nothing";
    p.cdl.name = "name only";
    d.setTWParams(p);
    // Only the cdl name differs, and the comparison in setTWParams does not count it as a change.
    // The new crunch value below does count.
    EXPECT_FALSE(d.modified);
    p.crunch = 0.5;
    d.setTWParams(p);
    EXPECT_TRUE(d.modified);
    d.modified = false;
    d.setFavourite(true);
    EXPECT_TRUE(d.isFavourite());
    // Marking a favourite is not an edit of the look, so the document stays unmodified.
    EXPECT_FALSE(d.modified);
    EXPECT_FALSE(d.hasReference());
    d.refData() = D01Ref{};
    EXPECT_FALSE(d.hasReference()) << "only the reference text counts";
}

TEST(D01Doc, DefinitelyIdentity)
{
    TempDir dir;
    D01Doc d;
    EXPECT_FALSE(d.isDefinitelyIdentity()) << "not made with Tintwell";
    d.madeWithTintwell = true;
    EXPECT_TRUE(d.isDefinitelyIdentity());
    // Any pre-process payload rules out identity, since its values are not examined: even this
    // single black triple is enough.
    d.compressedPreProcessLUT() = StoredPayload({{0, 0, 0}});
    EXPECT_FALSE(d.isDefinitelyIdentity());

    // A deferred pre-process payload still counts, loaded or not.
    writeFile(dir / "i.d01", docWith("<MWTW>1</MWTW>" + storedPayloadXml("XPLK3", {{0, 0, 0}})));
    auto r = D01Doc::fromFile(dir / "i.d01", dir.path(), true);
    // The payload was deferred and never accessed, so its presence must have been noted during the
    // read. The file without one, read the same way below, is the counterpart.
    EXPECT_FALSE(ok(r).isDefinitelyIdentity());
    writeFile(dir / "j.d01", docWith("<MWTW>1</MWTW>"));
    auto r2 = D01Doc::fromFile(dir / "j.d01", dir.path(), true);
    EXPECT_TRUE(ok(r2).isDefinitelyIdentity());
}

TEST(D01Doc, HostInfoIsCopiedOnWrite)
{
    D01Doc d;
    // This setting is static and shared by all documents, so it is reset right after the export,
    // before the checks, to keep it out of later tests.
    D01Doc::exportHostInfoString = "Host 9";
    const std::string xml = d.exportToString();
    D01Doc::exportHostInfoString.reset();
    // Exporting changes the document itself: the host text is stored in d, not just written to the
    // XML.
    EXPECT_EQ(d.host, "Host 9");
    EXPECT_NE(xml.find("<HOST>Host 9</HOST>"), std::string::npos);
}

TEST(D01DocExport, ReplacesTheTargetAtomically)
{
    TempDir dir;
    const fs::path target = dir / "look.d01";
    writeFile(target, "previous");
    ::chmod(target.c_str(), 0640);

    D01Doc doc;
    doc.name = "new";
    doc.exportToFile(target);
    auto r = D01Doc::fromFile(target, dir.path(), true);
    EXPECT_EQ(ok(r).name, "new");
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask leaves only the permission bits; st_mode also carries the file type.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "permissions of the replaced file are kept";
    // Expects exactly one entry in the folder, so it has to run before the symbolic link below is
    // created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    // Writing through a symbolic link replaces the link's target and keeps the link.
    fs::create_symlink(target, dir / "link.d01");
    doc.name = "via link";
    doc.exportToFile(dir / "link.d01");
    EXPECT_TRUE(fs::is_symlink(dir / "link.d01"));
    // Reads the real file, not the link, to show that the new content arrived at the link's
    // target.
    auto r2 = D01Doc::fromFile(target, dir.path(), true);
    EXPECT_EQ(ok(r2).name, "via link");
}

TEST(D01DocExport, OpeningFailuresThrowTheSystemError)
{
    TempDir dir;
    D01Doc doc;
    // Checks both the error code and the message. rfind with position 0 tests for a prefix only,
    // because system_error appends its own description after the text.
    const auto expectOpenError = [&](const fs::path& p, int code) {
        try {
            doc.exportToFile(p);
            ADD_FAILURE() << "no exception for " << p;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::error_code(code, std::generic_category()));
            EXPECT_EQ(std::string(e.what()).rfind("Failed to open file " + p.string(), 0), 0u) << e.what();
        }
    };
    // The missing parent folder is reported, not created.
    expectOpenError(dir / "no-such-folder" / "x.d01", ENOENT);

    // A folder in the way is left untouched.
    fs::create_directory(dir / "folder.d01");
    writeFile(dir / "folder.d01" / "inside", "keep");
    expectOpenError(dir / "folder.d01", EISDIR);
    EXPECT_EQ(readFile(dir / "folder.d01" / "inside"), "keep");

    if (::geteuid() != 0) { // permissions do not bind root
        writeFile(dir / "ro.d01", "previous");
        ::chmod((dir / "ro.d01").c_str(), 0444);
        // The folder is writable, so renaming a new file over this one would be permitted. The
        // export must still refuse a read-only target and leave its content alone.
        expectOpenError(dir / "ro.d01", EACCES);
        EXPECT_EQ(readFile(dir / "ro.d01"), "previous");
    }
}

TEST(D01Doc, DeferredReadsMatchFullParses)
{
    // Deferred reads skip the payload text; any construct around or inside a payload must read
    // exactly as a full parse would.
    TempDir dir;
    const std::string payload = storedPayloadXml("XLK3", {{1, 0, 0}});
    struct Row
    {
        const char* what;
        std::string text;
    };
    // Each row puts LIB behind the payload, so a skip that ends too early or too late shows as a
    // wrong library. In the CDATA row the first </XLK3> is plain text and must not end the skip.
    const Row wellFormed[] = {
        {"comment naming a payload", docWith("<!-- <XLK3> --><NAME>a</NAME>" + payload + "<LIB>after</LIB>")},
        {"quoted > in an attribute", docWith("<NAME x=\"a>b\" y='<XLK3>'>a</NAME>" + payload + "<LIB>after</LIB>")},
        {"CDATA inside the payload", docWith("<NAME>a</NAME><XLK3><![CDATA[</XLK3>]]></XLK3><LIB>after</LIB>")},
        {"payload deeper down", docWith("<NAME>a</NAME><X>" + payload + "</X><LIB>after</LIB>")},
        {"two payloads and a declaration", "<?xml version=\"1.0\"?><!DOCTYPE d01Doc><d01Doc><NAME>a</NAME>" +
                                               payload + storedPayloadXml("XPLK3", {{0, 1, 0}}) +
                                               "<LIB>after</LIB></d01Doc>"},
    };
    for (const Row& row : wellFormed) {
        SCOPED_TRACE(row.what);
        writeFile(dir / "w.d01", row.text);
        auto r = D01Doc::fromFile(dir / "w.d01", dir.path(), true);
        EXPECT_EQ(ok(r).name, "a");
        EXPECT_EQ(ok(r).library, "after");
    }

    // The NUL row passes its length of 31 explicitly; without it the string would stop at the zero
    // byte and the row would test something else.
    const Row malformed[] = {
        {"mismatched inside the payload", docWith("<XLK3><XL_TW>abc</XLK3>")},
        {"unterminated payload", "<d01Doc><XLK3><XL_TW>abc</XL_TW>"},
        {"NUL inside the payload", docWith(std::string("<XLK3><XL_TW>a\0b</XL_TW></XLK3>", 31))},
        {"stray < in payload text", docWith("<XLK3><XL_TW>a < b</XL_TW></XLK3>")},
    };
    for (const Row& row : malformed) {
        SCOPED_TRACE(row.what);
        writeFile(dir / "m.d01", row.text);
        const std::string deferred = error(D01Doc::fromFile(dir / "m.d01", dir.path(), true));
        // Needed besides the comparison below: if both reads wrongly succeeded, the two texts
        // would be equal as well.
        EXPECT_NE(deferred, "(read succeeded)");
        // The eager read is the reference, so deferring must not change which error is reported.
        EXPECT_EQ(deferred, error(D01Doc::fromFile(dir / "m.d01", dir.path(), false)));
    }
}
