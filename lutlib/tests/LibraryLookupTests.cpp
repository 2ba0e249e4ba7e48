/*
 * Checks the lookups by index, name and UID against maps that the fixture fills in memory, so no
 * scan has to run first.
 */
#include "LibraryFixture.h"

#include <gtest/gtest.h>

using lutlib_test::Lookups;

namespace {

TEST_F(Lookups, ByIndexNameAndUID)
{
    const std::size_t categories = g_lutCategories.size();
    const struct {
        int index;
        std::string key;
    } byIndex[] = {{0, "ARRI Log C"}, {2, "Canon Log 709"}, {4, "sRGB"}, {7, "sRGB"}, {-1, "sRGB"}};
    // An index outside the list yields the last entry: with five entries, 7 and -1 both give
    // position 4, sRGB.
    for (const auto& row : byIndex) {
        std::string key = "untouched";
        const LUT lut = getLUTByIndex("g_idtProfileLUTs", row.index, key);
        EXPECT_EQ(key, row.key) << row.index;
        EXPECT_EQ(lut, g_lutCategories["g_idtProfileLUTs"][row.key]);
    }
    for (const char* category : {"g_printLutNames", "no such category"}) {
        std::string key = "untouched";
        EXPECT_EQ(getLUTByIndex(category, 0, key), LUT {});
        EXPECT_EQ(key, "untouched");
    }

    // Case, spaces and punctuation are ignored, but the whole name must match, so the prefix "ARRI
    // Log" is not found.
    const std::pair<const char*, int> byName[] = {
        {"ARRI Log C", 0}, {"arri log c", 0}, {"ARRI-Log-C", 0}, {"arri_logc!", 0},
        {"srgb", 4},       {"ARRI Log", -1},  {"", -1},
    };
    for (const auto& [name, index] : byName)
        EXPECT_EQ(getLUTIndexByName("g_idtProfileLUTs", name), index) << name;
    EXPECT_EQ(getLUTIndexByName("g_printLutNames", "x"), -1);
    EXPECT_EQ(getLUTIndexByName("absent", "x"), -1);

    EXPECT_EQ(getLUTIndexByUID("g_idtProfileLUTs", "U-REC"), 3);
    EXPECT_EQ(getLUTIndexByUID("g_idtProfileLUTs", "u-rec"), -1);  // byte comparison
    EXPECT_EQ(getLUTIndexByUID("absent", "U-REC"), -1);
    EXPECT_EQ(getNegativeCategoryByUID("U-MB"), "Major");
    EXPECT_EQ(getNegativeCategoryByUID("U-ZED"), "Zoruvavi");
    // U-REC exists, but under g_idtProfileLUTs, which none of the families in
    // g_paletteAOptionsArray points to.
    EXPECT_EQ(getNegativeCategoryByUID("U-REC"), "");
    EXPECT_EQ(g_lutCategories.size(), categories);  // nothing created
}

} // namespace
