// Desktop services used by the effect's buttons: file panels, the Documents folder, a named
// preferences store, UUIDs, modal windows built from a layout description, main-thread calls and
// opening a web address. Every operation runs modally on behalf of one button press.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/Layout.h"
#include "desktop/Preferences.h"

namespace desktop {

/// What a save panel is asked to show.
struct SavePanelOptions {
    std::string title;
    std::filesystem::path startFolder;  ///< folder shown first
    std::string proposedName;           ///< text of the name field
    std::string allowedExtension;       ///< the one file type offered, without the dot
    bool canCreateDirectories = true;
};

/// What an open panel is asked to show: one file, no folders.
struct OpenPanelOptions {
    std::string title;
    std::filesystem::path startFolder;  ///< may be empty: the panel chooses
    std::string allowedExtension;       ///< without the dot
};

/// An editable field of a window: a single-line text field or a token field.
class TextField {
public:
    TextField(FieldKind kind, char tokenSeparator) : m_kind(kind), m_separator(tokenSeparator) {}

    FieldKind kind() const { return m_kind; }
    /// Text value. A token field answers its tokens joined by its tokenizing character.
    std::string stringValue() const;
    /// Sets the text; a token field splits it at its tokenizing character (empty pieces vanish).
    void setStringValue(std::string_view text);
    const std::vector<std::string>& tokens() const { return m_tokens; }
    void setTokens(std::vector<std::string> tokens);

private:
    FieldKind m_kind;
    char m_separator;
    std::string m_text;                 // text fields
    std::vector<std::string> m_tokens;  // token fields
};

/// The object a window reports to: its button actions and its delegate's close notification.
class WindowOwner {
public:
    virtual ~WindowOwner() = default;
    /// Called once the window and its outlets exist.
    virtual void windowDidLoad() {}
    /// A button was pressed; `selector` is the action named in the layout ("okClicked:").
    virtual void performAction(std::string_view selector) = 0;
    /// The window is closing (by an action or by its close box).
    virtual void windowWillClose() = 0;
};

/// A window built from a layout. Owned by whoever loaded it; closing it does not destroy it.
class Window {
public:
    virtual ~Window() = default;
    virtual const WindowLayout& layout() const = 0;
    /// The field connected to `outlet`, or null when the layout has no such outlet.
    virtual TextField* field(std::string_view outlet) = 0;
    virtual bool isVisible() const = 0;
    /// Orders the window out and tells its owner `windowWillClose` (once).
    virtual void close() = 0;
};

/// The desktop of the running process. All panels and windows are modal.
class Desktop {
public:
    virtual ~Desktop() = default;

    /// Runs a save panel; the chosen path, or nothing when the user cancels.
    virtual std::optional<std::filesystem::path> runSavePanel(const SavePanelOptions& options) = 0;
    /// Runs an open panel; the chosen file, or nothing when the user cancels.
    virtual std::optional<std::filesystem::path> runOpenPanel(const OpenPanelOptions& options) = 0;

    /// The current user's Documents folder (it need not exist yet).
    virtual std::filesystem::path documentsFolder() const;

    /// The named per-user preferences store.
    virtual PreferencesStore preferences(std::string_view storeName) const;

    /// Builds a window from a layout, connects its outlets and actions to `owner` and calls
    /// `owner.windowDidLoad()`. Throws std::invalid_argument when the layout cannot be built.
    virtual std::unique_ptr<Window> loadWindow(const WindowLayout& layout, WindowOwner& owner) = 0;
    /// Shows `window` and runs the application's modal loop until `stopModal` is called.
    virtual void runModalForWindow(Window& window) = 0;
    /// Ends the innermost modal loop.
    virtual void stopModal() = 0;

    /// True on the thread that runs windows and modal loops.
    virtual bool isMainThread() const = 0;
    /// Runs `call` on the main thread and waits for it; an exception it throws is rethrown here.
    virtual void runOnMainThread(const std::function<void()>& call) = 0;

    /// Asks the system to show `address` in the default browser. Only http and https addresses are
    /// accepted. Returns false when the address is refused or the opener could not be started.
    virtual bool openURL(const std::string& address);
};

/// The process's desktop: the one installed with `setCurrent`, else a headless desktop driven by
/// the environment (see Headless.h). The caller shares ownership for as long as it uses it.
std::shared_ptr<Desktop> current();
/// Installs `desktop` as the process's desktop; null restores the default.
void setCurrent(std::shared_ptr<Desktop> desktop);

/// A new random (version 4) UUID: 36 upper-case hexadecimal characters in groups 8-4-4-4-12
/// (kst::GenerateUUID, the one UUID generator of the code base).
std::string newUUID();

/// Whether anything (file, folder, link) exists at `path`.
bool itemExists(const std::filesystem::path& path);
/// Creates `path` with its intermediate folders; errors are ignored.
void createDirectories(const std::filesystem::path& path);

/// The Documents folder of the current user: $XDG_DOCUMENTS_DIR when absolute, else the
/// XDG_DOCUMENTS_DIR entry of user-dirs.dirs, else $HOME/Documents.
std::filesystem::path userDocumentsFolder();

/// True for an http or https address without blanks or control characters.
bool isWebAddress(std::string_view address);

/// Starts the system opener (`xdg-open`, found on PATH) with `address` as its one argument, without
/// a shell. Refuses anything that is not an http or https address. Does not wait for the opener.
bool launchURLOpener(const std::string& address);

}  // namespace desktop
