// Window layout descriptions (our form of an interface file) and the word syntax they share with
// headless scripts.
//
// A layout is plain text, one statement per line; '#' starts a comment line. Words are separated by
// blanks; a word may be double-quoted, with \" and \\ as escapes inside the quotes. Statements:
//   window  title=TEXT width=N height=N [delegate=owner]
//   field   outlet=NAME kind=text|tokens [label=TEXT] [separator=C]
//   button  title=TEXT action=SELECTOR [role=default|cancel]
// Fields are listed top to bottom; `delegate=owner` makes the window's owner its delegate, so that
// closing the window reaches `WindowOwner::windowWillClose`.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop {

/// Splits a line into words: blanks separate, double quotes group, \" and \\ escape inside quotes.
/// Throws std::invalid_argument on an unterminated quote.
std::vector<std::string> splitWords(std::string_view line);
/// Quotes `word` when it is empty or holds blanks, quotes, backslashes or control characters, so
/// that splitWords gives it back unchanged.
std::string quoteWord(std::string_view word);
/// Splits "key=value" at the first '='; a word without '=' gives an empty key.
std::pair<std::string_view, std::string_view> splitKeyValue(std::string_view word);

enum class FieldKind { Text, Tokens };
enum class ButtonRole { Other, Default, Cancel };

struct LayoutField {
    std::string outlet;
    FieldKind kind = FieldKind::Text;
    std::string label;
    char separator = ',';  ///< tokenizing character of a token field
};

struct LayoutButton {
    std::string title;
    std::string action;  ///< the owner's action selector, e.g. "okClicked:"
    ButtonRole role = ButtonRole::Other;
};

/// A parse failure, naming the layout, the line number and the offending text.
class LayoutError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct WindowLayout {
    std::string name;  ///< the layout's file name, e.g. "ExportD01Window"
    std::string title;
    int width = 0;
    int height = 0;
    bool ownerIsDelegate = false;
    std::vector<LayoutField> fields;
    std::vector<LayoutButton> buttons;

    /// Parses a layout text. Throws LayoutError on unknown statements or keys, missing or
    /// malformed values, and duplicate outlets.
    static WindowLayout parse(std::string name, std::string_view text);

    const LayoutField* field(std::string_view outlet) const;
    /// The first button with `role`, or null.
    const LayoutButton* button(ButtonRole role) const;
};

}  // namespace desktop
