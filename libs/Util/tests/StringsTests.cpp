/*
 * Pins down the edge cases of the two string helpers, mostly through tables of input and expected
 * output. Splitting treats each delimiter character separately and drops empty pieces; replacing
 * makes one pass from left to right.
 */
#include "TestSupport.h"

#include "Util/Strings.h"

namespace {

TEST(UtilStrings, SplitByAnyCharTable)
{
    const struct
    {
        std::string_view text;
        std::string_view delimiters;
        std::vector<std::string_view> pieces;
    } rows[] = {
        {",,a,,b,", ",", {"a", "b"}},
        {"ab", "", {"a", "b"}},              // no delimiters: one piece per character
        {"", ",", {}},
        {"", "", {}},
        {",,,", ",", {}},
        {"abc", ",", {"abc"}},
        {"a, b;;c ", ", ;", {"a", "b", "c"}},
        {"tag one;tag two", ";", {"tag one", "tag two"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kst::SplitByAnyChar(row.text, row.delimiters), row.pieces)
            << '"' << row.text << "\" by \"" << row.delimiters << '"';
}

TEST(UtilStrings, SplitPiecesViewIntoTheText)
{
    const std::string text = "x;y";
    const auto pieces = kst::SplitByAnyChar(text, ";");
    ASSERT_EQ(pieces.size(), 2u);
    // "y" sits two characters into "x;y". Equal pointers prove that the piece is a view and not a
    // copy, so the text must outlive the pieces.
    EXPECT_EQ(pieces[1].data(), text.data() + 2);
}

TEST(UtilStrings, ReplaceCharsTable)
{
    // In "aaaa" the pairs at 0 and 2 each become "a", giving "aa"; searching the output again
    // would shrink it to "a".
    const struct
    {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    } rows[] = {
        {"a.b.c", ".", "::", "a::b::c"},
        {"aaa", "a", "aa", "aaaaaa"}, // inserted text is not searched again
        {"aaaa", "aa", "a", "aa"},    // search resumes after the inserted text
        {"abab", "ab", "", ""},
        {"abc", "", "x", "abc"},      // empty pattern: unchanged
        {"xyz", "q", "r", "xyz"},
        {"", "a", "b", ""},
        {"path/to/file", "/", "\\", "path\\to\\file"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kst::ReplaceChars(row.text, row.from, row.to), row.result)
            << '"' << row.text << "\" " << row.from << " -> " << row.to;
}

} // namespace
