/*
 * Turns the text of a window layout into a WindowLayout and provides the word-level helpers for
 * such text. WindowLayout::parse walks the text line by line, cuts a line into words with
 * splitWords, takes the first word as the statement and reads the rest as settings through
 * splitKeyValue. A mistake in the text surfaces as a LayoutError naming the layout, so the caller
 * gets either a complete layout or an exception. quoteWord is the inverse of splitWords for a
 * single word, while field and button search the parsed result.
 */
#include "desktop/Layout.h"

#include <charconv>

namespace desktop {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool needsQuotes(std::string_view word)
{
    // An empty word has to be quoted, because splitWords would find nothing at all in its place.
    if (word.empty() || word.front() == '#')
        return true;
    for (const char c : word) {
        // Plain char may be signed; UTF-8 bytes from 0x80 up would then be negative and pass the
        // <= 0x20 test. The cast lets them stay unquoted.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '"' || c == '\\')
            return true;
    }
    return false;
}

[[noreturn]] void fail(const std::string& layout, int line, std::string_view text, const std::string& why)
{
    throw LayoutError(layout + ":" + std::to_string(line) + ": " + why + " in: " + std::string(text));
}

int parseSize(const std::string& layout, int line, std::string_view text, std::string_view value)
{
    int n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // from_chars stops at the first character that is not a digit, so the end check is what
    // refuses `640px`. Overflow shows up in ec, and accepted sizes run from 1 to 10000.
    if (ec != std::errc() || end != value.data() + value.size() || n <= 0 || n > 10000)
        fail(layout, line, text, "bad size '" + std::string(value) + "'");
    return n;
}

}  // namespace

// Quotes may open in the middle of a word and are dropped, so `title="Send now"` becomes the
// single word `title=Send now`. inWord is tracked apart from the collected text so that `""`
// yields an empty word instead of none. Outside quotes a backslash is an ordinary character.
// Throws std::invalid_argument if a quote is still open at the end.
std::vector<std::string> splitWords(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size()) {
                const char n = line[i + 1];
                switch (n) {
                case '"': word += '"'; ++i; break;
                case '\\': word += '\\'; ++i; break;
                case 'n': word += '\n'; ++i; break;
                case 'r': word += '\r'; ++i; break;
                case 't': word += '\t'; ++i; break;
                // An unknown escape keeps its backslash. i is not advanced, so the following
                // character is handled by the next pass and `\q` stays `\q`.
                default: word += c; break;
                }
            } else {
                word += c;
            }
        } else if (isBlank(c)) {
            if (inWord) {
                words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is cleared before collecting
                // the next word.
                word.clear();
                inWord = false;
            }
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        throw std::invalid_argument("unterminated quote in: " + std::string(line));
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// Escapes the same five characters that splitWords restores inside quotes, so splitting the result
// gives back exactly this one word. Line breaks become `\n` and `\r`, which keeps the result on
// one line.
std::string quoteWord(std::string_view word)
{
    if (!needsQuotes(word))
        return std::string(word);
    std::string out = "\"";
    for (const char c : word) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c; break;
        }
    }
    out += '"';
    return out;
}

// Splits at the first '=', so `label=a=b` gives `label` and `a=b`. A word without '=' gets an
// empty key, which matches no setting in parse and ends as an error there. Both parts are views
// into word and must not outlive it.
std::pair<std::string_view, std::string_view> splitKeyValue(std::string_view word)
{
    const auto eq = word.find('=');
    if (eq == std::string_view::npos)
        return {std::string_view(), word};
    return {word.substr(0, eq), word.substr(eq + 1)};
}

WindowLayout WindowLayout::parse(std::string name, std::string_view text)
{
    WindowLayout layout;
    layout.name = std::move(name);
    bool haveWindow = false;
    int lineNo = 0;
    std::size_t pos = 0;
    // The last line sets pos to size + 1, which ends the loop: for `a\nb` pos goes 0, 2, 4. Text
    // ending in a newline yields one more, empty line, which is skipped.
    while (pos <= text.size()) {
        const auto eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? text.size() - pos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        std::vector<std::string> words;
        try {
            words = splitWords(line);
        } catch (const std::invalid_argument&) {
            // splitWords knows neither layout nor line number, so its exception is replaced by one
            // that carries both.
            fail(layout.name, lineNo, line, "unterminated quote");
        }
        if (words.empty() || words.front().front() == '#')
            continue;

        const std::string& statement = words.front();
        if (statement == "window") {
            if (haveWindow)
                fail(layout.name, lineNo, line, "second window statement");
            haveWindow = true;
            // Settings may come in any order, and a repeated one overwrites the earlier value. A
            // trailing `#note` counts as a setting too and is refused.
            for (std::size_t i = 1; i < words.size(); ++i) {
                const auto [key, value] = splitKeyValue(words[i]);
                if (key == "title")
                    layout.title = value;
                else if (key == "width")
                    layout.width = parseSize(layout.name, lineNo, line, value);
                else if (key == "height")
                    layout.height = parseSize(layout.name, lineNo, line, value);
                else if (key == "delegate" && value == "owner")
                    layout.ownerIsDelegate = true;
                else
                    fail(layout.name, lineNo, line, "unknown window setting '" + words[i] + "'");
            }
        } else if (statement == "field") {
            LayoutField field;
            bool haveKind = false;
            for (std::size_t i = 1; i < words.size(); ++i) {
                const auto [key, value] = splitKeyValue(words[i]);
                if (key == "outlet" && !value.empty()) {
                    field.outlet = value;
                } else if (key == "kind" && (value == "text" || value == "tokens")) {
                    field.kind = value == "text" ? FieldKind::Text : FieldKind::Tokens;
                    haveKind = true;
                } else if (key == "label") {
                    field.label = value;
                } else if (key == "separator" && value.size() == 1) {
                    // Quotes and escapes are already resolved here, so `separator=" "` and
                    // `separator="\t"` both have a value of size 1.
                    field.separator = value.front();
                } else {
                    // An empty outlet, an unknown kind or a separator of another length also lands
                    // here, since the conditions above test the value along with the key.
                    fail(layout.name, lineNo, line, "unknown field setting '" + words[i] + "'");
                }
            }
            if (field.outlet.empty() || !haveKind)
                fail(layout.name, lineNo, line, "a field needs outlet= and kind=");
            // Looking the outlet up before the push keeps outlets unique within a layout.
            if (layout.field(field.outlet))
                fail(layout.name, lineNo, line, "duplicate outlet '" + field.outlet + "'");
            layout.fields.push_back(std::move(field));
        } else if (statement == "button") {
            LayoutButton button;
            for (std::size_t i = 1; i < words.size(); ++i) {
                const auto [key, value] = splitKeyValue(words[i]);
                if (key == "title")
                    button.title = value;
                else if (key == "action" && !value.empty())
                    button.action = value;
                else if (key == "role" && value == "default")
                    button.role = ButtonRole::Default;
                else if (key == "role" && value == "cancel")
                    button.role = ButtonRole::Cancel;
                else
                    fail(layout.name, lineNo, line, "unknown button setting '" + words[i] + "'");
            }
            if (button.action.empty())
                fail(layout.name, lineNo, line, "a button needs action=");
            layout.buttons.push_back(std::move(button));
        } else {
            fail(layout.name, lineNo, line, "unknown statement '" + statement + "'");
        }
    }
    // Checked last because the window statement may stand anywhere among the fields and buttons.
    if (!haveWindow)
        throw LayoutError(layout.name + ": no window statement");
    return layout;
}

// Returns nullptr if no field has this outlet. The pointer leads into fields, so changing that
// container may leave it dangling.
const LayoutField* WindowLayout::field(std::string_view outlet) const
{
    for (const auto& f : fields)
        if (f.outlet == outlet)
            return &f;
    return nullptr;
}

// parse does not refuse repeated roles; with two buttons of the same role, the first in file order
// is returned.
const LayoutButton* WindowLayout::button(ButtonRole role) const
{
    for (const auto& b : buttons)
        if (b.role == role)
            return &b;
    return nullptr;
}

}  // namespace desktop
