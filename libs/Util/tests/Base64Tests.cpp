#include "TestSupport.h"

#include "Util/Base64.h"

namespace {

using kst::test::RandomBytes;
using kst::test::ToBytes;

std::vector<std::byte> Sequence(std::size_t size)
{
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::byte(i);
    return bytes;
}

constexpr const char* kLine57 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4";

TEST(UtilBase64, EncodeLineLayoutTable)
{
    const std::string line = kLine57; // 76 characters: the first 57 bytes of Sequence
    const struct
    {
        std::vector<std::byte> input;
        std::string text;
    } rows[] = {
        {{}, "\n"},                                   // empty: a single line feed
        {ToBytes("a"), "YQ=="},                       // partial group replaces the last line feed
        {ToBytes("ab"), "YWI="},
        {ToBytes("abc"), "YWJj\n"},                   // multiple of 3: trailing line feed
        {ToBytes("abcd"), "YWJjZA=="},
        {ToBytes("\xff\xfe\xfd"), "//79\n"},
        {Sequence(57), line + "\n\n"},                // multiple of 57: two line feeds
        {Sequence(58), line + "\nOQ=="},
        {Sequence(60), line + "\nOTo7\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(kst::base64encode(row.input), row.text) << row.input.size() << " bytes";
        EXPECT_EQ(kst::base64decode(row.text), row.input) << row.input.size() << " bytes";
    }
}

TEST(UtilBase64, LinesAreExactly76CharactersForLongInputs)
{
    const auto bytes = RandomBytes(57 * 40 + 13, 7);
    const std::string text = kst::base64encode(bytes);
    std::size_t lines = 0, start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1, ++lines)
        ASSERT_EQ(nl - start, 76u) << "line " << lines;
    EXPECT_EQ(lines, 40u);
    EXPECT_EQ(text.size() - start, 20u); // 4 full groups + the padded "xx==" of 13 % 3 == 1
    EXPECT_EQ(text.substr(text.size() - 2), "==");
}

TEST(UtilBase64, RoundTripEveryLengthUpTo300)
{
    for (std::size_t n = 0; n <= 300; ++n) {
        const auto bytes = RandomBytes(n, unsigned(n));
        ASSERT_EQ(kst::base64decode(kst::base64encode(bytes)), bytes) << n << " bytes";
    }
}

TEST(UtilBase64, DecodeSkipsNonAlphabetAndStopsAtNul)
{
    const struct
    {
        std::string text;
        std::string bytes;
    } rows[] = {
        {"YW Jj\n YW\tJj\r\n", "abcabc"},        // whitespace anywhere
        {"Y=W=J=j", "abc"},                       // '=' is skipped, not an end marker
        {"*Y.W-J_j!", "abc"},                     // anything outside the alphabet
        {std::string("YWJj\0YWJj", 9), "abc"},    // the first NUL ends the text
        {"YQ", "a"},                              // two leftovers: one byte
        {"YWI", "ab"},                            // three leftovers: two bytes
        {"YWJjY", "abc"},                         // one leftover: nothing
        {"", ""},
        {"\n\n", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kst::base64decode(row.text), ToBytes(row.bytes)) << row.text;
}

} // namespace
