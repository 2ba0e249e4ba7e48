/*
 * Drives HeadlessDesktop, which answers save panels, open panels and modal dialogs from scripted
 * steps instead of a user. A test queues steps with pushScript or through a script file named by
 * an environment variable, runs a panel or window, then compares the answer and the recorded
 * requests. For dialogs, Controller plays the window's owner: a button action closes the window,
 * closing calls back into the controller, and that callback stops the modal loop. The main-thread
 * test covers the calls that dialogs depend on to run on one dedicated thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "desktop/Headless.h"
#include "twtest/Environment.h"
#include "twtest/Files.h"
#include "twtest/TempDir.h"

using namespace desktop;
using twtest::ScopedEnv;
using twtest::TempDir;
namespace fs = std::filesystem;

namespace {

// With useEnvironment off, the script and transcript come only from the test itself, so variables
// set in the developer's shell can't change the answers. launchURLs off keeps a real browser from
// opening.
HeadlessDesktop::Options quiet()
{
    HeadlessDesktop::Options options;
    options.useEnvironment = false;
    options.launchURLs = false;
    return options;
}

// The default extension matters to the expectations: a name without one comes back with ".cube"
// added, so "x" is answered as "x.cube".
SavePanelOptions savePanel(const fs::path& folder, std::string name, std::string extension = "cube")
{
    SavePanelOptions options;
    options.title = "Save it";
    options.startFolder = folder;
    options.proposedName = std::move(name);
    options.allowedExtension = std::move(extension);
    return options;
}

// Shared by the dialog tests. delegate=owner is what makes closing reach
// Controller::windowWillClose; the role settings tell "dialog ok" and "dialog cancel" which button
// to press. The tokens field gives no separator, and the expectations rely on a comma.
const char* kLayout = R"(window title="Metadata" width=300 height=120 delegate=owner
field outlet=nameField kind=text
field outlet=tagsField kind=tokens
button title=Cancel action=cancelClicked: role=cancel
button title=OK action=okClicked: role=default
)";

// A controller in the usual pattern: OK sets the result and closes, Cancel closes, closing ends
// the modal loop.
class Controller : public WindowOwner {
public:
    // Passing false for stopsModal gives a controller that closes its window but leaves the modal
    // loop running, which the error test needs.
    explicit Controller(Desktop& desktop, bool stopsModal = true)
        : m_desktop(desktop), m_stopsModal(stopsModal) {}
    void windowDidLoad() override { ++loaded; }
    // Records the selector before closing, so the test sees which button was pressed. OK and
    // Cancel both close; they differ only in whether result was set first.
    void performAction(std::string_view selector) override
    {
        actions.emplace_back(selector);
        if (selector == "okClicked:")
            result = true;
        window->close();
    }
    // Reached from a button through close() and from the close box directly, so this is the one
    // place that ends the modal loop for every way out.
    void windowWillClose() override
    {
        ++closes;
        onMainThread = m_desktop.isMainThread();
        if (m_stopsModal)
            m_desktop.stopModal();
    }
    // Not owned. The window is created with a reference to the controller, so the pointer can only
    // be filled in after loadWindow returns, and it must be set before a step presses a button.
    Window* window = nullptr;
    bool result = false;
    int loaded = 0;
    int closes = 0;
    bool onMainThread = false;
    std::vector<std::string> actions;

private:
    Desktop& m_desktop;
    bool m_stopsModal;
};

}  // namespace

TEST(HeadlessPanels, AnswersFromTheScript)
{
    TempDir dir;
    HeadlessDesktop desktop(quiet());
    desktop.pushScript(
        "# comment\n"
        "save ok\n"                       // accept the proposed name
        "save ok sub/Picked\n"            // relative, extension added
        "save ok /abs/Name.CUBE\n"        // extension present (any case)
        "save cancel\n"
        "open ok look.d01\n"
        "open cancel\n");
    // The script has seven lines, but the comment line isn't a step, so six are pending.
    EXPECT_EQ(desktop.pendingSteps(), 6u);

    EXPECT_EQ(desktop.runSavePanel(savePanel(dir.path(), "ARRI_Log_C-33")), dir / "ARRI_Log_C-33.cube");
    // The relative answer replaces the proposed name "x" and is resolved against the panel's start
    // folder, giving sub/Picked.cube below it.
    EXPECT_EQ(desktop.runSavePanel(savePanel(dir.path(), "x")), dir / "sub/Picked.cube");
    EXPECT_EQ(desktop.runSavePanel(savePanel(dir.path(), "x")), fs::path("/abs/Name.CUBE"));
    EXPECT_EQ(desktop.runSavePanel(savePanel(dir.path(), "x")), std::nullopt);
    OpenPanelOptions open{"Open it", dir.path(), "d01"};
    EXPECT_EQ(desktop.runOpenPanel(open), dir / "look.d01");
    EXPECT_EQ(desktop.runOpenPanel(open), std::nullopt);
    // Nothing left: cancel.
    EXPECT_EQ(desktop.runOpenPanel(open), std::nullopt);
    EXPECT_EQ(desktop.runSavePanel(savePanel(dir.path(), "x")), std::nullopt);

    const auto requests = desktop.requests();
    // Six scripted answers plus the two cancels after the script ran out: unscripted panels are
    // recorded as well.
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(requests[0].kind, Request::Kind::Save);
    EXPECT_EQ(requests[0].title, "Save it");
    EXPECT_EQ(requests[0].name, "ARRI_Log_C-33");
    EXPECT_EQ(requests[0].extension, "cube");
    EXPECT_EQ(requests[0].folder, dir.path());
    EXPECT_EQ(requests[3].answer, "cancel");
    EXPECT_EQ(requests[4].kind, Request::Kind::Open);
    EXPECT_EQ(requests[4].answer, (dir / "look.d01").string());
    // The panels were called straight from the test's thread, which is not the desktop's main
    // thread.
    EXPECT_FALSE(requests[0].onMainThread);
}

TEST(HeadlessPanels, StepOfTheWrongKindIsAnError)
{
    HeadlessDesktop desktop(quiet());
    // A mismatched step is used up even though it throws. The save panel meets "open ok", the open
    // panel then meets "save ok", and the last save panel meets "dialog ok". Had the first step
    // stayed in the queue, the open panel would have matched it and returned a path.
    desktop.pushScript("open ok a.d01\nsave ok\ndialog ok");
    EXPECT_THROW(desktop.runSavePanel(savePanel("/tmp", "x")), ScriptError);
    EXPECT_THROW(desktop.runOpenPanel({"t", "/tmp", "d01"}), ScriptError);
    EXPECT_THROW(desktop.runSavePanel(savePanel("/tmp", "x")), ScriptError);
    // Accepting an empty proposed name is impossible.
    desktop.pushScript("save ok");
    EXPECT_THROW(desktop.runSavePanel(savePanel("/tmp", "")), ScriptError);
}

TEST(HeadlessPanels, ScriptFileServesConsecutiveDesktopsAndLogsRequests)
{
    TempDir dir;
    const auto script = dir / "script.txt";
    const auto transcript = dir / "transcript.txt";
    twtest::writeFile(script, "save ok \"/x/first one.cube\"\n\n# second press\nopen ok /x/b.d01\n");
    // Both variables stay set to the end of the test, so all three desktops share one script file
    // and one transcript.
    const ScopedEnv s(kScriptVariable, script.string());
    const ScopedEnv t(kTranscriptVariable, transcript.string());
    // useEnvironment is left at its default here, since the script and transcript must be found
    // through the variables.
    HeadlessDesktop::Options options;
    options.launchURLs = false;
    {
        HeadlessDesktop first(options);
        EXPECT_EQ(first.runSavePanel(savePanel("/x", "p \"q\"")), fs::path("/x/first one.cube"));
    }
    // Answering a panel removes the used line from the file itself, which is how the next desktop
    // knows where to go on. The blank line and the comment remain until a later read skips them.
    EXPECT_EQ(twtest::readFile(script), "\n# second press\nopen ok /x/b.d01\n");
    {
        HeadlessDesktop second(options);
        EXPECT_EQ(second.runOpenPanel({"Open", "", "d01"}), fs::path("/x/b.d01"));
        // The file holds no more steps, so the panel is cancelled, just as with an exhausted
        // pushScript queue.
        EXPECT_EQ(second.runOpenPanel({"Open", "", "d01"}), std::nullopt);
    }
    std::vector<Request> logged;
    std::istringstream lines(twtest::readFile(transcript));
    for (std::string line; std::getline(lines, line);)
        logged.push_back(parseRequest(line));
    // One request from the first desktop and two from the second: a new desktop appends to the
    // transcript rather than starting it afresh.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].name, "p \"q\"");
    EXPECT_EQ(logged[0].answer, "/x/first one.cube");
    EXPECT_EQ(logged[1].folder, fs::path());
    EXPECT_EQ(logged[2].answer, "cancel");

    twtest::writeFile(script, "save ok\nbogus line\n");
    HeadlessDesktop third(options);
    EXPECT_EQ(third.runSavePanel(savePanel("/x", "n")), fs::path("/x/n.cube"));
    try {
        third.runSavePanel(savePanel("/x", "n"));
        ADD_FAILURE() << "bad script line accepted";
    } catch (const ScriptError& e) {
        EXPECT_NE(std::string(e.what()).find(script.string() + ":1:"), std::string::npos) << e.what();
    }
}

TEST(HeadlessDialog, OkCancelAndCloseBox)
{
    const auto layout = WindowLayout::parse("Metadata", kLayout);
    struct Row {
        std::string step;
        bool result;
        std::string action;
        std::string name;
        std::string tags;
    };
    // Field values are applied whichever button is pressed, so the cancel row still ends with
    // "ignored" in nameField. Tokens are trimmed and empty ones dropped: "Film, Warm,," becomes
    // "Film,Warm".
    const std::vector<Row> rows = {
        {"dialog ok nameField=\"Warm look\" tagsField=\"Film, Warm,,\"", true, "okClicked:", "Warm look", "Film,Warm"},
        {"dialog ok", true, "okClicked:", "", ""},
        {"dialog cancel nameField=ignored", false, "cancelClicked:", "ignored", ""},
        {"dialog close", false, "", "", ""},
        {"", false, "", "", ""},  // no step: the close box
    };
    for (const auto& row : rows) {
        HeadlessDesktop desktop(quiet());
        if (!row.step.empty())
            desktop.pushScript(row.step);
        // Declared after the desktop and before the window, so destruction runs window,
        // controller, desktop and the references between them hold to the end.
        Controller controller(desktop);
        auto window = desktop.loadWindow(layout, controller);
        controller.window = window.get();
        EXPECT_EQ(controller.loaded, 1);
        // runOnMainThread waits for the modal session to finish, so the checks below read the
        // controller without further synchronisation.
        desktop.runOnMainThread([&] { desktop.runModalForWindow(*window); });
        EXPECT_EQ(controller.result, row.result) << row.step;
        EXPECT_EQ(controller.closes, 1) << row.step;
        EXPECT_TRUE(controller.onMainThread);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(controller.actions, row.action.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.action});
        EXPECT_EQ(window->field("nameField")->stringValue(), row.name);
        EXPECT_EQ(window->field("tagsField")->stringValue(), row.tags);

        const auto requests = desktop.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].kind, Request::Kind::Dialog);
        EXPECT_EQ(requests[0].title, "Metadata");
        EXPECT_TRUE(requests[0].onMainThread);
        // Sends the request through its transcript line and back; field values with spaces or
        // commas must survive that.
        EXPECT_EQ(parseRequest(formatRequest(requests[0])).fields, requests[0].fields);
    }
}

TEST(HeadlessDialog, LoopThatNeverStopsAndUnknownFieldsAreErrors)
{
    const auto layout = WindowLayout::parse("Metadata", kLayout);
    {
        HeadlessDesktop desktop(quiet());
        desktop.pushScript("dialog ok");
        Controller controller(desktop, /*stopsModal=*/false);
        auto window = desktop.loadWindow(layout, controller);
        controller.window = window.get();
        // The window closes, but nothing calls stopModal. The desktop reports this as a logic
        // error instead of blocking forever.
        EXPECT_THROW(desktop.runModalForWindow(*window), std::logic_error);
    }
    {
        HeadlessDesktop desktop(quiet());
        // kLayout has only nameField and tagsField, so a step that fills noteField can't be
        // applied.
        desktop.pushScript("dialog ok noteField=x");
        Controller controller(desktop);
        auto window = desktop.loadWindow(layout, controller);
        controller.window = window.get();
        EXPECT_THROW(desktop.runModalForWindow(*window), ScriptError);
    }
    {
        HeadlessDesktop desktop(quiet());
        Controller controller(desktop);
        EXPECT_THROW(desktop.loadWindow(WindowLayout::parse("Bare", "window"), controller), std::invalid_argument);
    }
    {
        // An action that throws ends its session: the next dialog runs normally.
        struct Throwing : Controller {
            using Controller::Controller;
            // Throws before the window is closed, so windowWillClose never gets the chance to stop
            // the loop; the session has to be ended by the exception itself.
            void performAction(std::string_view) override { throw std::runtime_error("action failed"); }
        };
        HeadlessDesktop desktop(quiet());
        // Two steps, because the failing session uses up the first one.
        desktop.pushScript("dialog ok\ndialog ok\n");
        Throwing bad(desktop);
        auto badWindow = desktop.loadWindow(layout, bad);
        EXPECT_THROW(desktop.runModalForWindow(*badWindow), std::runtime_error);
        Controller good(desktop);
        auto window = desktop.loadWindow(layout, good);
        good.window = window.get();
        desktop.runModalForWindow(*window);
        EXPECT_TRUE(good.result);
    }
}

TEST(HeadlessMainThread, CallsRunThereAndWaitAndRethrow)
{
    HeadlessDesktop desktop(quiet());
    EXPECT_FALSE(desktop.isMainThread());
    std::thread::id ran;
    bool wasMain = false;
    desktop.runOnMainThread([&] {
        ran = std::this_thread::get_id();
        wasMain = desktop.isMainThread();
        // A nested call from the main thread runs at once instead of deadlocking.
        desktop.runOnMainThread([&] { EXPECT_TRUE(desktop.isMainThread()); });
    });
    EXPECT_TRUE(wasMain);
    EXPECT_NE(ran, std::this_thread::get_id());

    // Several threads at once: every call runs on the same main thread.
    std::vector<std::thread> workers;
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<std::thread::id> seen(4);
    // i is captured by value, because the loop changes it while the threads are running.
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&, i] { desktop.runOnMainThread([&] { seen[i] = std::this_thread::get_id(); }); });
    for (auto& w : workers)
        w.join();
    for (const auto& id : seen)
        EXPECT_EQ(id, ran);

    // The exception is thrown on the main thread but must surface in the thread that made the
    // call.
    EXPECT_THROW(desktop.runOnMainThread([] { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST(HeadlessDesktopFolder, DocumentsFolderFromOptionsOrEnvironment)
{
    TempDir dir;
    HeadlessDesktop::Options options = quiet();
    options.documentsFolder = dir / "Docs";
    EXPECT_EQ(HeadlessDesktop(options).documentsFolder(), dir / "Docs");

    // With no folder in the options, HOME still decides the result even under quiet(). Both XDG
    // variables are unset so that the user's own settings can't redirect it.
    const ScopedEnv home("HOME", dir.path().string());
    const ScopedEnv docs("XDG_DOCUMENTS_DIR", std::nullopt);
    const ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(HeadlessDesktop(quiet()).documentsFolder(), dir / "Documents");
}
