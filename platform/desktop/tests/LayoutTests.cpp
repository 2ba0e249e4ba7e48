/*
 * Covers the text format of window layouts, from splitting a line into words up to parsing a whole
 * window. splitWords and quoteWord must undo each other, and WindowLayout::parse turns statements
 * into a title, size, fields and buttons that are looked up by outlet or role. Malformed text must
 * raise a LayoutError whose message locates the problem.
 */
#include <gtest/gtest.h>

#include "desktop/Layout.h"

using namespace desktop;

TEST(DesktopWords, SplitAndQuoteRoundTrip)
{
    const std::vector<std::string> samples = {
        "plain", "", "two words", "quote\"inside", "back\\slash", "line\nbreak\r\t", "#hash", "x=y z", "Ünïcode"};
    for (const auto& word : samples) {
        // Placing the word between two others shows that an empty word still counts as one, and
        // that quoting doesn't disturb its neighbours.
        const auto words = splitWords("lead " + quoteWord(word) + " tail");
        ASSERT_EQ(words.size(), 3u) << word;
        EXPECT_EQ(words[1], word);
    }
}

TEST(DesktopWords, SplitRules)
{
    struct Row {
        std::string line;
        std::vector<std::string> words;
    };
    const std::vector<Row> rows = {
        {"  a\t b  ", {"a", "b"}},
        {"key=\"a b\" c", {"key=a b", "c"}},
        {"\"\"", {""}},
        {"C:\\path\\x", {"C:\\path\\x"}},  // backslashes outside quotes are literal
        {"\"\\q\"", {"\\q"}},              // unknown escapes keep the backslash
        {"", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(splitWords(row.line), row.words) << row.line;
    EXPECT_THROW(splitWords("a \"open"), std::invalid_argument);
}

TEST(DesktopLayout, ParsesWindowFieldsAndButtons)
{
    const auto layout = WindowLayout::parse("Dialog", R"(# comment
window title="Export Look" width=400 height=200 delegate=owner
field outlet=nameField kind=text label="Name"
field outlet=tagsField kind=tokens separator=; label=Tags
button title=Cancel action=cancelClicked: role=cancel
button title=OK action=okClicked: role=default
)");
    EXPECT_EQ(layout.title, "Export Look");
    EXPECT_EQ(layout.width, 400);
    EXPECT_EQ(layout.height, 200);
    EXPECT_TRUE(layout.ownerIsDelegate);
    ASSERT_EQ(layout.fields.size(), 2u);
    EXPECT_EQ(layout.fields[1].kind, FieldKind::Tokens);
    // Without the separator setting, fields would not be told apart from the usual comma case;
    // here ';' is given unquoted and is taken literally.
    EXPECT_EQ(layout.fields[1].separator, ';');
    // Stops the test on null, as the next line dereferences the same lookup.
    ASSERT_NE(layout.button(ButtonRole::Default), nullptr);
    EXPECT_EQ(layout.button(ButtonRole::Default)->action, "okClicked:");
    EXPECT_EQ(layout.button(ButtonRole::Cancel)->title, "Cancel");
    EXPECT_EQ(layout.field("nameField")->label, "Name");
    EXPECT_EQ(layout.field("noteField"), nullptr);
}

TEST(DesktopLayout, ErrorsNameLineAndText)
{
    struct Row {
        std::string text;
        std::string expected;  // part of the message
    };
    // "L" is the layout name passed to parse. Errors tied to a statement add its line, as in
    // "L:2:" for the widget on the second line; a missing window statement belongs to no line, so
    // its message starts with "L:" alone.
    const std::vector<Row> rows = {
        {"window width=10\nwidget x=1", "L:2: unknown statement 'widget' in: widget x=1"},
        {"window width=abc", "bad size 'abc'"},
        {"window width=0", "bad size '0'"},
        {"window\nfield outlet=a", "a field needs outlet= and kind="},
        {"window\nfield outlet=a kind=text\nfield outlet=a kind=text", "L:3: duplicate outlet 'a'"},
        {"window\nbutton title=OK", "a button needs action="},
        {"window\nfield outlet=a kind=list", "unknown field setting 'kind=list'"},
        {"window title=\"open", "L:1: unterminated quote"},
        {"field outlet=a kind=text", "L: no window statement"},
        {"window\nwindow", "second window statement"},
    };
    for (const auto& row : rows) {
        try {
            WindowLayout::parse("L", row.text);
            // Non-fatal, so the remaining rows are still tried.
            ADD_FAILURE() << "accepted: " << row.text;
        } catch (const LayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(row.expected), std::string::npos) << e.what();
        }
    }
}
