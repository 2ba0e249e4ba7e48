#include "lutlib/lut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

TEST(Catalog, TablesAreCompleteAndNamedAsTheirCategories)
{
    // The table names are category keys of the library; counts and header rows are fixed.
    const std::pair<const char*, int> expected[] = {
        {"g_postProcessLUT", 2},   {"g_idtProfileLUTs", 39},       {"g_outProfileLUTs", 21},
        {"g_contrastLUTs", 13},    {"g_negativeLutNames", 14},     {"g_negativeGEN2LutNames", 9},
        {"g_majorLutNames", 11},   {"g_minorLutNames", 10},        {"g_photoStockLutNames", 10},
        {"g_printLutNames", 14},
    };
    ASSERT_EQ(g_allLUTs.size(), std::size(expected));
    for (std::size_t i = 0; i < g_allLUTs.size(); ++i) {
        const LUTTableRef& ref = g_allLUTs[i];
        EXPECT_STREQ(ref.name, expected[i].first);
        EXPECT_EQ(ref.count, expected[i].second) << ref.name;
        // NUL padding up to the fixed 36 bytes.
        for (std::size_t b = std::strlen(ref.name); b < sizeof ref.name; ++b) {
            EXPECT_EQ(ref.name[b], '\0');
        }
        const bool hasHeader = i != 0;
        EXPECT_EQ(std::string(ref.table[0].name).rfind("Select", 0) == 0, hasHeader) << ref.name;
        if (hasHeader) {
            EXPECT_TRUE(ref.table[0].file.empty());
        }
        for (int row = 0; row < ref.count; ++row) {
            EXPECT_TRUE(ref.table[row].uid.empty());
        }
    }
}

TEST(Catalog, StoredSpellingsThatLookLikeTypos)
{
    const std::pair<LUT, LUT> rows[] = {
        {g_printLutNames[12], {"KODAK 2383 MODERN", "KODAK_2388_MODERN", ""}},
        {g_printLutNames[10], {"Kodak 2383 by QRX", "KODAK_2383_GEN 2", ""}},
        {g_gamutRLUT, {"R_Gamut_Limit", "R_Gamut_LImit", ""}},
        {g_gamutGLUT, {"G_Gamut_Limit", "G_Gamut_Limit", ""}},
        {g_paletteVNTestLUT, {"VN Zones", "VN_ZONES_000", ""}},
        {g_outProfileLUTs[5], {"HDR Netfix P3D65 PQ1000", "HDR-NETFLIX-P3D65-PQ1000-ODT-65", ""}},
        {g_idtProfileLUTs[38], {"Z LOG2", "Z-LOG2-IDT-65", ""}},
        {g_contrastLUTs[12], {"S3", "", ""}},
    };
    for (const auto& [actual, wanted] : rows)
        EXPECT_EQ(actual, wanted) << wanted.name;
    EXPECT_STREQ(testLightRampFile, "LightnesRamp.png");
    EXPECT_STREQ(testSatRampFile, "SaturationRamp.png");
    EXPECT_STREQ(testToneMapFile, "tonemap.png");
    EXPECT_STREQ(vnOverlayFile, "vnzones.png");
}

TEST(Catalog, CategoryKeysInMatchingOrder)
{
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"g_outProfileLUTs", "ODT"},
        {"g_idtProfileLUTs", "IDT"},
        {"g_postProcessLUT", "tintwell_postprocess"},
        {"g_contrastLUTs", "tintwell_contrast"},
        {"g_negativeLutNames", "tintwell_negative_gamut.Negative"},
        {"g_negativeGEN2LutNames", "tintwell_negative_gamut.Negative"},
        {"g_majorLutNames", "tintwell_negative_gamut.Major"},
        {"g_minorLutNames", "tintwell_negative_gamut.Minor"},
        {"g_photoStockLutNames", "tintwell_negative_gamut.Radirozer"},
        {"g_zoruvaviNames", "tintwell_negative_gamut.Zoruvavi"},
        {"g_printLutNames", "tintwell_print_gamut"},
    };
    ASSERT_EQ(g_knownCategoriesMatch.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(g_knownCategoriesMatch[i], expected[i]) << i;
}

// The filing rule by category alone: the first pair whose key is the folder or "folder.category".
TEST(Catalog, CategoryMatchTakesTheFirstPairThatFits)
{
    struct Row {
        const char* folder;
        const char* category;
        const char* table;  // nullptr: no pair fits
    };
    const Row rows[] = {
        {"ODT", "", "g_outProfileLUTs"},
        {"ODT", "Anything", "g_outProfileLUTs"},
        {"tintwell_negative_gamut", "Negative", "g_negativeLutNames"},  // first of the two sharing the key
        {"tintwell_negative_gamut", "Radirozer", "g_photoStockLutNames"},
        {"tintwell_negative_gamut", "", nullptr},
        {"tintwell_negative_gamut", "Nope", nullptr},
        {"tintwell_negative", "gamut.Major", nullptr},
        {"odt", "", nullptr},  // case-sensitive
        {"", "", nullptr},
    };
    for (const Row& row : rows) {
        const auto* match = categoryMatch(row.folder, row.category);
        EXPECT_EQ(match ? std::string(match->first) : "(none)", row.table ? row.table : "(none)")
            << row.folder << " " << row.category;
    }
    for (const auto& [folder, family] : {std::pair {"IDT", true}, {"tintwell_print_gamut", true},
                                         {"tintwell_negative_gamut", true}, {"Major", false}, {"", false}})
        EXPECT_EQ(isFamilyFolder(folder), family) << folder;
}

TEST(NameHelpers, NormalizeKeepsOnlyAsciiLettersAndDigits)
{
    const std::pair<std::string, std::string> rows[] = {
        {"Select Camera", "SelectCamera"},
        {"ARRI Log C", "ARRILogC"},
        {"arri-log_c", "arrilogc"},
        {"Caf\xC3\xA9 50", "Caf50"},  // UTF-8 bytes vanish
        {" -_.!", ""},
        {"", ""},
        {std::string("a\0b", 3), "ab"},
    };
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(normalize(input), expected) << input;
    EXPECT_TRUE(alphanumeric_predicate('\xC3'));
    EXPECT_FALSE(alphanumeric_predicate('z'));
}

TEST(NameHelpers, CaseInsensitiveComparisons)
{
    EXPECT_TRUE(iequals("ARRILogC", "arrilogc"));
    EXPECT_FALSE(iequals("ARRILogC", "arrilog"));
    EXPECT_FALSE(iequals("a\xC3", "A\xE3"));  // only ASCII letters fold

    const ci_less less;
    EXPECT_TRUE(less("abc", "ABD"));
    EXPECT_TRUE(less("ab", "ABC"));  // a proper prefix comes first
    EXPECT_FALSE(less("ABC", "abc"));
    EXPECT_FALSE(less("abc", "ABC"));
    EXPECT_TRUE(less("Z", "\xC3"));  // bytes above 0x7F after ASCII

    // Category keys: byte order, with the negative family "Zoruvavi" first.
    const LUTKeyLess key;
    EXPECT_TRUE(key("Zoruvavi", "Major"));
    EXPECT_FALSE(key("Major", "Zoruvavi"));
    EXPECT_FALSE(key("Zoruvavi", "Zoruvavi"));
    EXPECT_TRUE(key("Major", "Minor"));
    EXPECT_TRUE(key("REC709", "sRGB"));
    EXPECT_TRUE(key("Zoruvavi", "Zoruvavi2"));
    EXPECT_FALSE(key("Zoruvavi2", "Zoruvavi"));

    // Names that differ only in case are one key.
    std::map<std::string, int, ci_less> m;
    m["sRGB"] = 1;
    m["SRGB"] = 2;
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.at("srgb"), 2);
}

} // namespace
