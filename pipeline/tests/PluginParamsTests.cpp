#include "pipeline/PluginParams.h"

#include "LibraryFixture.h"

#include <gtest/gtest.h>

using lutlib_test::Lookups;

namespace {

TEST_F(Lookups, PopupPositionsToRecordStrings)
{
    PluginParams r;
    // Family position 1 is "Major", which has no stock position: the negative strings stay.
    lutIndex2lutInfo(1, 0, 1, {{"Zoruvavi", 0}}, 0, -1, 1, r);
    EXPECT_EQ(r.idtName, "BMD Gen 4");
    EXPECT_EQ(r.idtFile, "/l/bmd.d01");
    EXPECT_EQ(r.odtName, "REC709");
    EXPECT_EQ(r.odtFile, "/l/o709.d01");
    EXPECT_EQ(r.negativeName, "");
    // Family position 0 is "Zoruvavi".
    lutIndex2lutInfo(-1, -1, 0, {{"Zoruvavi", 0}}, -1, -1, 1, r);
    EXPECT_EQ(r.negativeName, "Zed");
    EXPECT_EQ(r.negativeFile, "/l/zed.d01");
    EXPECT_EQ(r.negativeUID, "U-ZED");
    EXPECT_EQ(r.contrastName, "F1");
    EXPECT_EQ(r.contrastUID, "U-F1");
    EXPECT_EQ(r.postFile, "/l/fpe.d01");
    EXPECT_EQ(r.postUID, "U-FPE");

    // Negative positions leave strings as they were; the post entry is always looked up.
    PluginParams untouched;
    untouched.idtName = untouched.printName = "keep";
    lutIndex2lutInfo(-1, -3, -1, {}, -2, -1, -1, untouched);
    EXPECT_EQ(untouched.idtName, "keep");
    EXPECT_EQ(untouched.printName, "keep");
    EXPECT_EQ(untouched.postFile, "/l/fpe.d01");  // out of range: last entry

    // A stock position with a family whose category is missing gives empty file and UID.
    PluginParams missing;
    missing.negativeName = "keep";
    missing.negativeFile = "old";
    lutIndex2lutInfo(-1, -1, 2, {{"Minor", 0}}, -1, 0, 0, missing);
    EXPECT_EQ(missing.negativeName, "keep");
    EXPECT_EQ(missing.negativeFile, "");
    EXPECT_EQ(missing.printFile, "");  // empty print category
}

} // namespace
