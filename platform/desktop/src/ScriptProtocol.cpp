/*
 * Turns script steps and transcript requests into single lines of text and back. Both directions
 * rest on the word syntax of Layout.h: the parsers split a line into words and a key=value word at
 * its first '=', while the formatters quote the values and write the keys bare. Malformed lines
 * are reported as ScriptError, and nothing is kept between calls.
 */
#include "desktop/ScriptProtocol.h"

#include "desktop/Layout.h"

namespace fs = std::filesystem;

namespace desktop {

// ---- script steps -------------------------------------------------------------------------

namespace {

const char* panelWord(PanelKind kind) { return kind == PanelKind::Save ? "save" : "open"; }

}  // namespace

const char* dialogEndWord(DialogEnd end)
{
    switch (end) {
    case DialogEnd::OK: return "ok";
    case DialogEnd::Cancel: return "cancel";
    case DialogEnd::CloseBox: return "close";
    }
    // Reached only by a value outside the enumeration. With no default label above, compilers can
    // warn when a new enumerator lacks its case.
    return "close";
}

ScriptStep parseScriptStep(std::string_view line)
{
    std::vector<std::string> words;
    try {
        words = splitWords(line);
    } catch (const std::invalid_argument& e) {
        // The script readers catch ScriptError alone to add the line number, so the exception for
        // an unterminated quote has to be translated.
        throw ScriptError(e.what());
    }
    // Only builds the exception; the throw stays at each failing branch, where it visibly ends the
    // path.
    const auto bad = [&](const std::string& why) {
        return ScriptError(why + " in script step: " + std::string(line));
    };
    if (words.size() < 2)
        throw bad("expected 'save|open|dialog ok|cancel ...'");

    const std::string& what = words[0];
    const std::string& answer = words[1];
    if (what == "save" || what == "open") {
        PanelStep step;
        step.kind = what == "save" ? PanelKind::Save : PanelKind::Open;
        if (answer == "cancel") {
            if (words.size() != 2)
                throw bad("a cancel takes no path");
            return step;
        }
        if (answer != "ok")
            throw bad("unknown answer '" + answer + "'");
        step.ok = true;
        if (words.size() > 3)
            throw bad("more than one path");
        // The word count tells "save ok", which leaves the path unset so that the proposed name is
        // accepted, from a quoted empty third word, which is refused.
        if (words.size() == 3) {
            if (words[2].empty())
                throw bad("empty path");
            step.path = fs::path(words[2]);
        } else if (step.kind == PanelKind::Open) {
            throw bad("an open panel needs a path");
        }
        return step;
    }
    if (what == "dialog") {
        DialogStep step;
        if (answer == "ok")
            step.end = DialogEnd::OK;
        else if (answer == "cancel")
            step.end = DialogEnd::Cancel;
        else if (answer == "close")
            step.end = DialogEnd::CloseBox;
        else
            throw bad("unknown answer '" + answer + "'");
        for (std::size_t i = 2; i < words.size(); ++i) {
            // key and value are views into words[i], and emplace_back copies them into strings.
            // "note=a=b" gives outlet note the text a=b, "note=" gives it an empty text, and both
            // "note" and "=a" are refused for their empty key.
            const auto [key, value] = splitKeyValue(words[i]);
            if (key.empty())
                throw bad("expected OUTLET=TEXT, got '" + words[i] + "'");
            step.fields.emplace_back(key, value);
        }
        return step;
    }
    throw bad("unknown request '" + what + "'");
}

std::string formatScriptStep(const ScriptStep& step)
{
    if (const auto* panel = std::get_if<PanelStep>(&step)) {
        std::string line = panelWord(panel->kind);
        line += panel->ok ? " ok" : " cancel";
        // A path on a cancelling step is left out, since parseScriptStep accepts no third word
        // after "cancel".
        if (panel->ok && panel->path)
            line += " " + quoteWord(panel->path->string());
        return line;
    }
    const auto& dialog = std::get<DialogStep>(step);
    std::string line = std::string("dialog ") + dialogEndWord(dialog.end);
    // Only the text is quoted. To be read back, an outlet must hold no blank or '=', and
    // splitWords has to accept a quote that opens in the middle of a word.
    for (const auto& [outlet, text] : dialog.fields)
        line += " " + outlet + "=" + quoteWord(text);
    return line;
}

// ---- transcript ---------------------------------------------------------------------------

namespace {

constexpr std::string_view kFieldPrefix = "field.";

const char* kindWord(Request::Kind kind)
{
    switch (kind) {
    case Request::Kind::Save: return "save";
    case Request::Kind::Open: return "open";
    case Request::Kind::Dialog: return "dialog";
    case Request::Kind::URL: return "url";
    }
    return "save";
}

// Begins with the separating blank, so results can be appended one after another.
std::string pair(std::string_view key, std::string_view value) { return " " + std::string(key) + "=" + quoteWord(value); }

}  // namespace

std::string formatRequest(const Request& r)
{
    std::string line = kindWord(r.kind);
    switch (r.kind) {
    case Request::Kind::Save:
    case Request::Kind::Open:
        line += pair("title", r.title) + pair("folder", r.folder.string());
        if (r.kind == Request::Kind::Save)
            line += pair("name", r.name);
        line += pair("type", r.extension);
        break;
    case Request::Kind::Dialog:
        line += pair("title", r.title);
        for (const auto& [outlet, text] : r.fields)
            line += pair(std::string(kFieldPrefix) + outlet, text);
        break;
    case Request::Kind::URL:
        // The address is held in title; parseRequest maps both keys back to that member.
        line += pair("address", r.title);
        break;
    }
    line += pair("answer", r.answer);
    line += pair("main", r.onMainThread ? "1" : "0");
    return line;
}

// Takes keys in any order and does not check that they suit the kind. A missing key leaves the
// member's default and a repeated one replaces the earlier value, except that field entries add
// up.
Request parseRequest(std::string_view line)
{
    std::vector<std::string> words;
    try {
        words = splitWords(line);
    } catch (const std::invalid_argument& e) {
        throw ScriptError(e.what());
    }
    if (words.empty())
        throw ScriptError("empty transcript line");
    Request r;
    if (words[0] == "save")
        r.kind = Request::Kind::Save;
    else if (words[0] == "open")
        r.kind = Request::Kind::Open;
    else if (words[0] == "dialog")
        r.kind = Request::Kind::Dialog;
    else if (words[0] == "url")
        r.kind = Request::Kind::URL;
    else
        throw ScriptError("unknown transcript line: " + std::string(line));
    for (std::size_t i = 1; i < words.size(); ++i) {
        // A word without '=' has an empty key and ends as an unknown key. Taking the prefix with
        // substr is fine for shorter keys, as the length is clamped and the comparison simply
        // fails. For main, a value other than "1" reads as false.
        const auto [key, value] = splitKeyValue(words[i]);
        if (key == "title" || key == "address")
            r.title = value;
        else if (key == "folder")
            r.folder = fs::path(std::string(value));
        else if (key == "name")
            r.name = value;
        else if (key == "type")
            r.extension = value;
        else if (key == "answer")
            r.answer = value;
        else if (key == "main")
            r.onMainThread = value == "1";
        else if (key.substr(0, kFieldPrefix.size()) == kFieldPrefix)
            r.fields.emplace_back(key.substr(kFieldPrefix.size()), value);
        else
            throw ScriptError("unknown key '" + words[i] + "' in transcript line: " + std::string(line));
    }
    return r;
}

}  // namespace desktop
