/*
 * Checks UUID text from three sides: random generation, validation of literal strings, and
 * formatting of fixed bytes. The validator also runs on the output of the other two, so generator,
 * formatter and validator must agree on the 8-4-4-4-12 layout, the version digit and the variant
 * digit. Generated and formatted text must be upper case, while the validator takes either case.
 */
#include "TestSupport.h"

#include "Util/UUID.h"

#include <cctype>
#include <set>

namespace {

TEST(UtilUUID, GeneratedUUIDsAreUpperCaseVersion4AndDistinct)
{
    // A repeated UUID collapses into one element, so the final size reaches 1000 only if no two
    // were equal.
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string uuid = kst::GenerateUUID();
        // Must come first: ASSERT leaves the test on a wrong length, so the fixed positions 14 and
        // 19 below are never read out of range.
        ASSERT_EQ(uuid.size(), 36u) << uuid;
        for (std::size_t k = 0; k < uuid.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23)
                ASSERT_EQ(uuid[k], '-') << uuid;
            else
                ASSERT_TRUE(std::isdigit(uuid[k]) || (uuid[k] >= 'A' && uuid[k] <= 'F')) << uuid;
        }
        ASSERT_EQ(uuid[14], '4') << uuid;
        // The variant digit holds the fixed top bits 10 and two free bits, which gives 8, 9, A or
        // B.
        ASSERT_NE(std::string_view("89AB").find(uuid[19]), std::string_view::npos) << uuid;
        ASSERT_TRUE(kst::ValidateUUID(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(UtilUUID, ValidateTable)
{
    const struct
    {
        const char* text;
        bool valid;
    } rows[] = {
        {"123e4567-e89b-42d3-a456-426614174000", true},
        {"123E4567-E89B-42D3-A456-426614174000", true},   // case ignored
        {"123e4567-e89b-02d3-8456-426614174000", true},   // versions 0..5
        {"123e4567-e89b-52d3-b456-426614174000", true},
        {"123e4567-e89b-62d3-a456-426614174000", false},  // version 6
        {"123e4567-e89b-42d3-c456-426614174000", false},  // variant outside 8..b
        {"123e4567-e89b-42d3-7456-426614174000", false},
        {"123e4567-e89b-42d3-a456-42661417400", false},   // short
        {"123e4567-e89b-42d3-a456-4266141740000", false}, // long
        {"123e4567e89b-42d3-a456-426614174000-", false},  // hyphen misplaced
        {"123g4567-e89b-42d3-a456-426614174000", false},  // not hexadecimal
        {" 123e4567-e89b-42d3-a456-426614174000", false},
        {"123e4567-e89b-42d3-a456-426614174000\n", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kst::ValidateUUID(row.text), row.valid) << '"' << row.text << '"';
}

// Text order is byte order; the version and variant bits are stamped over what the bytes hold.
TEST(UtilUUID, FormatTable)
{
    struct Row {
        std::array<std::uint8_t, 16> bytes;
        const char* text;
    };
    // All-zero and all-one bytes show which bits are overwritten: byte 6 turns 0xFF into 4F, and
    // byte 8 turns 0xFF into BF, keeping its low six bits. In the middle row 0xCD becomes 4D and
    // 0x01 becomes 81.
    const Row rows[] = {
        {{}, "00000000-0000-4000-8000-000000000000"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         "01234567-89AB-4DEF-8123-456789ABCDEF"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(kst::FormatUUID(row.bytes), row.text);
        EXPECT_TRUE(kst::ValidateUUID(kst::FormatUUID(row.bytes))) << row.text;
    }
}

} // namespace
