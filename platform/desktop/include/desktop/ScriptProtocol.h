// The script protocol of the headless desktop: the steps that answer panels and dialogs, and the
// transcript lines that record each request.
//
// Script steps, one per line (word syntax of Layout.h; '#' starts a comment line):
//   save ok [PATH]      answer the next save panel with PATH; without PATH accept the proposed name
//                       in the panel's folder. A relative PATH is taken in the panel's folder, and
//                       the allowed extension is appended when the name lacks it, as a save panel
//                       does.
//   save cancel
//   open ok PATH        answer the next open panel with PATH (relative: in the panel's folder)
//   open cancel
//   dialog ok|cancel|close [OUTLET=TEXT]...
//                       fill the named fields of the next modal window, then press its default
//                       button (ok), its cancel button (cancel) or its close box (close).
// A request with no step left is cancelled (a dialog is closed by its close box). A step of the
// wrong kind for the request is a script error.

#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace desktop {

/// A malformed script, or a script that does not fit the request it answers.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class PanelKind { Save, Open };
enum class DialogEnd { OK, Cancel, CloseBox };

struct PanelStep {
    PanelKind kind = PanelKind::Save;
    bool ok = false;                           ///< false: cancel
    std::optional<std::filesystem::path> path; ///< ok without a path: accept the proposed name
};

struct DialogStep {
    DialogEnd end = DialogEnd::CloseBox;
    std::vector<std::pair<std::string, std::string>> fields;  ///< outlet, text
};

using ScriptStep = std::variant<PanelStep, DialogStep>;

/// The word of a dialog's end in steps and transcripts: "ok", "cancel", "close".
const char* dialogEndWord(DialogEnd end);

/// Parses one step line. Throws ScriptError naming the offending text.
ScriptStep parseScriptStep(std::string_view line);
/// The line form of a step (parseScriptStep gives it back).
std::string formatScriptStep(const ScriptStep& step);

/// One request made of the desktop, with the answer given.
struct Request {
    enum class Kind { Save, Open, Dialog, URL };
    Kind kind = Kind::Save;
    std::string title;               ///< panel or window title; the address for URL
    std::filesystem::path folder;    ///< panel's starting folder
    std::string name;                ///< save panel's proposed name
    std::string extension;           ///< panel's allowed extension
    std::string answer;              ///< chosen path, or "cancel"; "ok", "cancel", "close" for a
                                     ///< dialog; "opened" or "refused" for a URL
    std::vector<std::pair<std::string, std::string>> fields;  ///< dialog fields as filled
    bool onMainThread = false;
};

/// The transcript line of a request: "save title=... folder=... name=... type=... answer=...",
/// "open ...", "dialog title=... field.OUTLET=TEXT... answer=...", "url address=... answer=...",
/// each ending with main=0|1.
std::string formatRequest(const Request& request);
/// Reads a transcript line back. Throws ScriptError on a malformed line.
Request parseRequest(std::string_view line);

}  // namespace desktop
