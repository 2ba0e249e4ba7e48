/*
 * Runs the metadata dialog from layout to confirmed texts. The model object creates a controller,
 * which loads the window and looks up its fields, and then runs the modal loop on the main thread.
 * Either button just closes the window; the close notification stops the loop, and the result flag
 * is what tells OK from any other way out.
 */
#include "exchange/ExportD01Window.h"

#include <stdexcept>

namespace exchange {

namespace internal {
extern const char* const kExportD01WindowLayoutText;
}

const desktop::WindowLayout& exportD01WindowLayout()
{
    static const desktop::WindowLayout layout =
        desktop::WindowLayout::parse("ExportD01Window", internal::kExportD01WindowLayoutText);
    return layout;
}

Tintwell_ExportD01Window::Tintwell_ExportD01Window(desktop::Desktop& desktop, const desktop::WindowLayout& layout)
    : m_desktop(desktop)
{
    // The field pointers are still null during this call, so anything the window calls on its
    // owner while loading must not use them.
    m_window = m_desktop.loadWindow(layout, *this);
    const auto outlet = [&](const char* name) {
        desktop::TextField* field = m_window->field(name);
        if (!field)
            throw std::invalid_argument("window " + layout.name + " has no outlet " + name);
        return field;
    };
    m_nameField = outlet("nameField");
    m_noteField = outlet("noteField");
    m_categoriesField = outlet("categoriesField");
    m_tagsField = outlet("tagsField");
    // Without the delegate link windowWillClose would not be reached, and closing the window would
    // leave the modal loop running.
    if (!layout.ownerIsDelegate)
        throw std::invalid_argument("window " + layout.name + " must have its controller as delegate");
}

Tintwell_ExportD01Window::~Tintwell_ExportD01Window() = default;

void Tintwell_ExportD01Window::windowDidLoad()
{
    m_result = false;
}

void Tintwell_ExportD01Window::okClicked()
{
    // Set before closing, because closing ends the loop after which showModalWindow reads the
    // flag.
    m_result = true;
    m_window->close();
}

void Tintwell_ExportD01Window::cancelClicked()
{
    m_window->close();
}

void Tintwell_ExportD01Window::performAction(std::string_view selector)
{
    if (selector == "okClicked:")
        okClicked();
    else if (selector == "cancelClicked:")
        cancelClicked();
    else
        throw std::invalid_argument("unknown action " + std::string(selector));
}

void Tintwell_ExportD01Window::windowWillClose()
{
    m_desktop.stopModal();
}

Tintwell_ExportD01ModalWindow::Tintwell_ExportD01ModalWindow(std::shared_ptr<desktop::Desktop> desktop)
    : m_desktop(std::move(desktop))
{
}

bool Tintwell_ExportD01ModalWindow::showModalWindow()
{
    Tintwell_ExportD01Window controller(*m_desktop);
    m_desktop->runOnMainThread([&] { showModal(controller); });
    if (!controller.result())
        return false;
    // The controller still owns the closed window here, so its fields can be read until this
    // function returns.
    m_name = controller.nameField().stringValue();
    m_note = controller.noteField().stringValue();
    m_categories = controller.categoriesField().stringValue();
    m_tags = controller.tagsField().stringValue();
    return true;
}

void Tintwell_ExportD01ModalWindow::showModal(Tintwell_ExportD01Window& controller)
{
    m_desktop->runModalForWindow(controller.window());
}

}  // namespace exchange
