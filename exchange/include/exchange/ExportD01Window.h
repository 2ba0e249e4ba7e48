// The export metadata dialog: a window controller owning the window built from the layout
// "ExportD01Window" with its four fields, and a model object that runs it modally on the main
// thread and hands back the four texts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktop/Desktop.h"

namespace exchange {

/// The layout description "ExportD01Window" (built into the library).
const desktop::WindowLayout& exportD01WindowLayout();

/// Owns the dialog window. The four outlets are connected by name when the window loads; the
/// controller is the window's delegate, so closing the window ends the modal loop.
class Tintwell_ExportD01Window final : public desktop::WindowOwner {
public:
    /// Loads the window from `layout` on `desktop`. Throws std::invalid_argument when the layout
    /// lacks one of the four outlets or its buttons.
    explicit Tintwell_ExportD01Window(desktop::Desktop& desktop,
                                      const desktop::WindowLayout& layout = exportD01WindowLayout());
    ~Tintwell_ExportD01Window() override;
    Tintwell_ExportD01Window(const Tintwell_ExportD01Window&) = delete;
    Tintwell_ExportD01Window& operator=(const Tintwell_ExportD01Window&) = delete;

    void windowDidLoad() override;
    /// Confirms: result true, then closes the window.
    void okClicked();
    /// Closes the window without touching result.
    void cancelClicked();
    void performAction(std::string_view selector) override;
    /// Stops the application's modal loop.
    void windowWillClose() override;

    desktop::Window& window() { return *m_window; }
    desktop::TextField& nameField() { return *m_nameField; }
    desktop::TextField& noteField() { return *m_noteField; }
    desktop::TextField& categoriesField() { return *m_categoriesField; }
    desktop::TextField& tagsField() { return *m_tagsField; }
    bool result() const { return m_result; }

private:
    desktop::Desktop& m_desktop;
    std::unique_ptr<desktop::Window> m_window;
    desktop::TextField* m_nameField = nullptr;
    desktop::TextField* m_noteField = nullptr;
    desktop::TextField* m_categoriesField = nullptr;
    desktop::TextField* m_tagsField = nullptr;
    bool m_result = false;
};

/// Runs the dialog and keeps the texts the user confirmed.
class Tintwell_ExportD01ModalWindow {
public:
    explicit Tintwell_ExportD01ModalWindow(std::shared_ptr<desktop::Desktop> desktop = desktop::current());

    /// Shows the dialog modally on the main thread and waits. True when the user pressed OK; the
    /// four strings then hold the fields' texts (token fields as comma-separated tokens). On
    /// Cancel or the close box, false, and the strings keep their previous values.
    bool showModalWindow();
    /// Shows the controller's window and runs the modal loop for it.
    void showModal(Tintwell_ExportD01Window& controller);

    const std::string& name() const { return m_name; }
    const std::string& note() const { return m_note; }
    const std::string& categories() const { return m_categories; }
    const std::string& tags() const { return m_tags; }

private:
    std::shared_ptr<desktop::Desktop> m_desktop;
    std::string m_name;
    std::string m_note;
    std::string m_categories;
    std::string m_tags;
};

}  // namespace exchange
