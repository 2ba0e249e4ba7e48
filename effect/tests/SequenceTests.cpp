// Instance data kept by the host, through real host handles.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EffectTestSupport.h"
#include "ae/AE_Suites.h"

namespace {

using namespace tw;

using Bytes = std::vector<std::uint8_t>;

// A host that has had global setup and nothing else, so each test issues the sequence commands
// itself. The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
std::unique_ptr<hosts::Host> bareHost()
{
    auto host = efftest::makeHost(hosts::HostApp::AfterEffects, false);
    EXPECT_EQ(host->globalSetup(), PF_Err_NONE);
    return host;
}

// Builds the saved form of a text: a mark byte 1, the text, then a zero. "ab" becomes 01 61 62 00,
// and the empty text 01 00.
Bytes flatText(const std::string& text, bool terminated = true)
{
    // The parentheses matter: this makes 1 + size bytes of value 1, and the text then overwrites
    // all but the first. Braces would make a list of two elements.
    Bytes bytes(1 + text.size(), 1);
    std::copy(text.begin(), text.end(), bytes.begin() + 1);
    if (terminated) {
        bytes.push_back(0);
    }
    return bytes;
}

TEST(SequenceData, SetupFlattenResetupSetdown)
{
    auto host = bareHost();
    ASSERT_EQ(host->sequenceSetup(), PF_Err_NONE);
    ASSERT_NE(host->sequenceData(), nullptr);
    // The first byte tells the two forms apart: 0 for live data, 1 for flat.
    EXPECT_EQ(host->handleBytes(host->sequenceData())[0], 0) << "live form";

    // A flat copy leaves the live data in place.
    Bytes copy;
    ASSERT_EQ(host->getFlattenedSequenceData(&copy), PF_Err_NONE);
    EXPECT_EQ(copy, (Bytes{0x01, 0x00}));
    EXPECT_EQ(host->handleBytes(host->sequenceData())[0], 0);

    // Unlike the copy above, this command replaces the host's own handle with the flat one and has
    // to dispose of the live one.
    ASSERT_EQ(host->sequenceFlatten(), PF_Err_NONE);
    EXPECT_EQ(host->handleBytes(host->sequenceData()), (Bytes{0x01, 0x00}));
    EXPECT_EQ(host->liveHandles(), 1) << "the live handle was disposed";

    ASSERT_EQ(host->sequenceResetup(), PF_Err_NONE);
    EXPECT_EQ(host->handleBytes(host->sequenceData())[0], 0);
    ASSERT_EQ(host->getFlattenedSequenceData(&copy), PF_Err_NONE);
    EXPECT_EQ(copy, (Bytes{0x01, 0x00}));

    ASSERT_EQ(host->sequenceSetdown(), PF_Err_NONE);
    EXPECT_EQ(host->liveHandles(), 0);
    // Together with the zero live handles this shows that each handle was freed once: neither
    // leaked nor used again after its release.
    EXPECT_EQ(host->invalidHandleCalls(), 0);
    EXPECT_EQ(host->outstandingSuites(), 0);
}

TEST(SequenceData, SavedTextsComeBackWhole)
{
    struct Row {
        const char* what;
        Bytes saved;
        Bytes flattened;  // what the instance flattens to after loading
    };
    // 40,000 is more than a signed 16-bit length can hold, so a length kept in such a type would
    // cut the text.
    const std::string longText(40000, 'x');
    // The two-byte characters contain values above 127, which are negative where char is signed. A
    // hex escape runs on as long as hex digits follow, and the t and the space end it here.
    const std::string mixed = std::string("grade \xC3\xA9t\xC3\xA9 ") + std::string(300, 'y');
    const std::vector<Row> rows = {
        {"empty", flatText(""), flatText("")},
        {"40,000 characters", flatText(longText), flatText(longText)},
        {"non-ASCII bytes", flatText(mixed), flatText(mixed)},
        // A damaged project: the text's terminator is missing. Loading stops at the handle's end
        // (memory checkers catch any read past it) and saving restores the terminator.
        {"no terminator", flatText("abc", false), flatText("abc")},
        {"only the mark", Bytes{1}, flatText("")},
        // Bytes after the terminator are not part of the text.
        {"trailing bytes", Bytes{1, 'a', 0, 'b', 'c'}, flatText("a")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto host = bareHost();
        ASSERT_EQ(host->sequenceResetup(row.saved), PF_Err_NONE);
        ASSERT_NE(host->sequenceData(), nullptr);
        // One handle means the flat one was exchanged for a live one. Two would mean the saved
        // handle was kept as well.
        EXPECT_EQ(host->liveHandles(), 1) << "the host's flat handle was freed";
        Bytes flattened;
        ASSERT_EQ(host->getFlattenedSequenceData(&flattened), PF_Err_NONE);
        EXPECT_EQ(flattened, row.flattened);
        // Flattening in place has to produce the same bytes as the separate copy taken just
        // before.
        ASSERT_EQ(host->sequenceFlatten(), PF_Err_NONE);
        EXPECT_EQ(host->handleBytes(host->sequenceData()), row.flattened);
        ASSERT_EQ(host->sequenceSetdown(), PF_Err_NONE);
        EXPECT_EQ(host->liveHandles(), 0);
    }
}

TEST(SequenceData, EdgeCases)
{
    auto host = bareHost();
    // No data at all.
    EXPECT_EQ(host->sequenceFlatten(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    // The vector starts with a byte in it, so the test can see that a failed call empties it.
    Bytes copy{9};
    EXPECT_EQ(host->getFlattenedSequenceData(&copy), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_TRUE(copy.empty());
    // Setdown and resetup accept missing data, while both flatten commands above report 512 for
    // it.
    EXPECT_EQ(host->sequenceSetdown(), PF_Err_NONE);
    EXPECT_EQ(host->sequenceResetup(), PF_Err_NONE);
    EXPECT_EQ(host->sequenceData(), nullptr);

    // An empty handle holds no data: resetup makes nothing of it.
    ASSERT_EQ(host->sequenceResetup(Bytes{}), PF_Err_NONE);
    EXPECT_EQ(host->handleBytes(host->sequenceData()), Bytes{}) << "the host keeps its own handle";
    ASSERT_EQ(host->sequenceSetdown(), PF_Err_NONE);

    // Setdown of data still in flat form frees the handle and nothing else.
    ASSERT_EQ(host->sequenceSetup(), PF_Err_NONE);
    ASSERT_EQ(host->sequenceFlatten(), PF_Err_NONE);
    ASSERT_EQ(host->sequenceSetdown(), PF_Err_NONE);
    EXPECT_EQ(host->liveHandles(), 0);

    // Flattening data that is already flat keeps it.
    ASSERT_EQ(host->sequenceResetup(flatText("kept")), PF_Err_NONE);
    ASSERT_EQ(host->sequenceFlatten(), PF_Err_NONE);
    const PF_Handle flat = host->sequenceData();
    ASSERT_EQ(host->sequenceFlatten(), PF_Err_NONE);
    // The handle itself must be the same one. A new handle with equal bytes would pass the content
    // check but not this one.
    EXPECT_EQ(host->sequenceData(), flat);
    EXPECT_EQ(host->handleBytes(flat), flatText("kept"));
    ASSERT_EQ(host->getFlattenedSequenceData(&copy), PF_Err_NONE);
    EXPECT_EQ(copy, flatText("kept"));
    ASSERT_EQ(host->sequenceSetdown(), PF_Err_NONE);
    EXPECT_EQ(host->liveHandles(), 0);
    EXPECT_EQ(host->invalidHandleCalls(), 0);
}

TEST(SequenceData, HostMemoryRunningOut)
{
    auto host = bareHost();
    // The allocation that setup needs fails, so it must report the error and leave the host
    // without a handle. The same host then sets up normally.
    host->failHandleAllocations(1);
    EXPECT_EQ(host->sequenceSetup(), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host->sequenceData(), nullptr);

    ASSERT_EQ(host->sequenceSetup(), PF_Err_NONE);
    // Flattening needs a second handle while the live one still exists. If that allocation fails,
    // the command returns 512 and must not have released the live data yet.
    host->failHandleAllocations(1);
    EXPECT_EQ(host->sequenceFlatten(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    host->failHandleAllocations(1);
    EXPECT_EQ(host->getFlattenedSequenceData(nullptr), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host->handleBytes(host->sequenceData())[0], 0) << "the live data survives";

    // Resetup without memory leaves the host without new data and reports nothing.
    ASSERT_EQ(host->sequenceFlatten(), PF_Err_NONE);
    // Loading needs a new live handle. When that fails the flat bytes 01 00 stay with the host, so
    // the saved data is not lost even though no error is returned.
    host->failHandleAllocations(1);
    EXPECT_EQ(host->sequenceResetup(), PF_Err_NONE);
    EXPECT_EQ(host->handleBytes(host->sequenceData()), (Bytes{1, 0}));
    ASSERT_EQ(host->sequenceSetdown(), PF_Err_NONE);
    EXPECT_EQ(host->liveHandles(), 0);
}

// 13 is A_Err_MISSING_SUITE. Setup and both ways of flattening depend on the handle suite and have
// to report its absence.
TEST(SequenceData, WithoutTheHandleSuiteCommandsFailWith13)
{
    auto host = bareHost();
    host->withholdSuite(kPFHandleSuite);
    EXPECT_EQ(host->sequenceSetup(), A_Err_MISSING_SUITE);
    EXPECT_STREQ(host->lastOutData().return_msg, "Not able to acquire AEFX Suite.");
    EXPECT_NE(host->lastOutData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);

    // Passing false makes the suite available again, so that there is live data for the flatten
    // commands to fail on.
    host->withholdSuite(kPFHandleSuite, false);
    ASSERT_EQ(host->sequenceSetup(), PF_Err_NONE);
    host->withholdSuite(kPFHandleSuite);
    EXPECT_EQ(host->sequenceFlatten(), A_Err_MISSING_SUITE);
    EXPECT_EQ(host->getFlattenedSequenceData(nullptr), A_Err_MISSING_SUITE);
    // The suite has to be back before setdown, which needs it to free the handle that outlived the
    // two failed commands.
    host->withholdSuite(kPFHandleSuite, false);
    ASSERT_EQ(host->sequenceSetdown(), PF_Err_NONE);
    EXPECT_EQ(host->liveHandles(), 0);
    EXPECT_EQ(host->outstandingSuites(), 0);
}

}  // namespace
