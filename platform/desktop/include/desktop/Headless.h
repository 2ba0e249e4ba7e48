// A desktop without a screen: panels and dialogs are answered from a script, and every request is
// recorded in a transcript. Tests and the command-line tool drive the effect's buttons with it.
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
//
// Steps come from the in-memory queue first, then, while the environment variable
// TINTWELL_DESKTOP_SCRIPT names a file, from that file: each step taken is removed from it, so a
// script file serves consecutive button presses and processes. When TINTWELL_DESKTOP_TRANSCRIPT
// names a file, every request is appended to it as one line (formatRequest).
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/Desktop.h"

namespace desktop {

inline constexpr const char* kScriptVariable = "TINTWELL_DESKTOP_SCRIPT";
inline constexpr const char* kTranscriptVariable = "TINTWELL_DESKTOP_TRANSCRIPT";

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

class HeadlessDesktop final : public Desktop {
public:
    struct Options {
        /// Documents folder to report; default: userDocumentsFolder() at each request.
        std::optional<std::filesystem::path> documentsFolder;
        /// Take steps from $TINTWELL_DESKTOP_SCRIPT and log to $TINTWELL_DESKTOP_TRANSCRIPT.
        bool useEnvironment = true;
        /// Start the system opener for openURL; when false the request is only recorded.
        bool launchURLs = true;
    };

    HeadlessDesktop();
    explicit HeadlessDesktop(Options options);
    ~HeadlessDesktop() override;
    HeadlessDesktop(const HeadlessDesktop&) = delete;
    HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;

    /// Queues steps ahead of the environment's script.
    void push(ScriptStep step);
    /// Queues every step of a script text. Throws ScriptError naming the line.
    void pushScript(std::string_view text);
    std::size_t pendingSteps() const;

    /// Every request so far, oldest first.
    std::vector<Request> requests() const;
    void clearRequests();

    std::optional<std::filesystem::path> runSavePanel(const SavePanelOptions& options) override;
    std::optional<std::filesystem::path> runOpenPanel(const OpenPanelOptions& options) override;
    std::filesystem::path documentsFolder() const override;
    std::unique_ptr<Window> loadWindow(const WindowLayout& layout, WindowOwner& owner) override;
    void runModalForWindow(Window& window) override;
    void stopModal() override;
    bool isMainThread() const override;
    void runOnMainThread(const std::function<void()>& call) override;
    bool openURL(const std::string& address) override;

private:
    class MainThread;

    std::optional<ScriptStep> takeStep();
    void record(Request request);

    Options m_options;
    mutable std::mutex m_mutex;  // guards the queue, the transcript and the modal state
    std::deque<ScriptStep> m_steps;
    std::vector<Request> m_requests;
    int m_modalDepth = 0;
    bool m_stopRequested = false;
    std::unique_ptr<MainThread> m_mainThread;
};

}  // namespace desktop
