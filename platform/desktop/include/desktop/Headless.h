// A desktop without a screen: panels and dialogs are answered from a script, and every request is
// recorded in a transcript. Tests and the command-line tool drive the effect's buttons with it.
//
// Steps and transcript lines are those of desktop/ScriptProtocol.h. Steps come from the in-memory
// queue first, then, while the environment variable TINTWELL_DESKTOP_SCRIPT names a file, from
// that file: each step taken is removed from it, so a script file serves consecutive button
// presses and processes. When TINTWELL_DESKTOP_TRANSCRIPT names a file, every request is appended
// to it as one line (formatRequest).
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/Desktop.h"
#include "desktop/ScriptProtocol.h"

namespace desktop {

inline constexpr const char* kScriptVariable = "TINTWELL_DESKTOP_SCRIPT";
inline constexpr const char* kTranscriptVariable = "TINTWELL_DESKTOP_TRANSCRIPT";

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
