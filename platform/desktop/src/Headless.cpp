/*
 * Answers panels, dialogs and address requests without a screen. A panel or dialog request takes
 * the next scripted step, works out its answer and is then recorded; openURL records without
 * taking a step, and a panel or dialog that throws leaves no record. A dialog goes through
 * loadWindow and then runModalForWindow, which plays a single event and expects stopModal to be
 * called while it runs. One mutex guards the queue, the request list and the modal state, and it
 * is released before owner callbacks run, since these may call back in. A separate thread owned by
 * the desktop plays the main thread.
 */
#include "desktop/Headless.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <Util/AtomicFile.h>

#include "Environment.h"

namespace fs = std::filesystem;

namespace desktop {

// ---- the main thread ----------------------------------------------------------------------

// A dedicated thread that stands for the application's main thread: windows and modal loops run on
// it, and calls from any other thread wait for it.
class HeadlessDesktop::MainThread {
public:
    MainThread()
        : m_thread([this] { loop(); })
    {
        // Written after the thread has started, yet without a race: loop() itself never reads
        // m_id, only a task can, and none can be queued before the constructor returns. The
        // queue's mutex then makes the write visible to the thread.
        m_id = m_thread.get_id();
    }

    // Stopping drains the queue first, because loop() returns only when it finds the queue empty;
    // tasks queued earlier still run. It must not be called on the thread itself, which cannot
    // join itself.
    ~MainThread()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    bool isCurrent() const { return std::this_thread::get_id() == m_id; }

    // Blocks until the call has run. On the main thread it calls directly, since queueing there
    // would wait for a task that only the waiting thread could run.
    void run(const std::function<void()>& call)
    {
        if (isCurrent()) {
            call();
            return;
        }
        // The reference to call stays valid because done.get() holds this frame until the task has
        // finished. packaged_task stores an exception in the future, so a throwing call does not
        // end the thread.
        std::packaged_task<void()> task([&call] { call(); });
        auto done = task.get_future();
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(task));
        }
        m_wake.notify_one();
        done.get();  // rethrows what the call threw
    }

private:
    void loop()
    {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Runs with the lock released, so other threads can queue work in the meantime.
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_queue;
    bool m_stop = false;
    std::thread::id m_id;
    std::thread m_thread;  // last: starts after the members it uses exist
};

// ---- windows ------------------------------------------------------------------------------

namespace {

std::string describeStep(const ScriptStep& step) { return "'" + formatScriptStep(step) + "'"; }

// Keeps its own copy of the layout but only a reference to the owner, which must therefore outlive
// the window.
class HeadlessWindow final : public Window {
public:
    HeadlessWindow(const WindowLayout& layout, WindowOwner& owner)
        : m_layout(layout)
        , m_owner(owner)
    {
        for (const auto& f : m_layout.fields)
            m_fields.emplace_back(f.outlet, std::make_unique<TextField>(f.kind, f.separator));
    }

    const WindowLayout& layout() const override { return m_layout; }

    // Gives null for an unknown outlet. The window keeps ownership, so the pointer is valid only
    // as long as the window lives.
    TextField* field(std::string_view outlet) override
    {
        for (auto& [name, f] : m_fields)
            if (name == outlet)
                return f.get();
        return nullptr;
    }

    bool isVisible() const override { return m_visible; }
    void show() { m_visible = true; }
    WindowOwner& owner() { return m_owner; }

    // Clearing m_visible first makes a nested close(), such as one made from windowWillClose,
    // return at once, so the delegate is told once per showing. A window that was never shown
    // closes without telling it.
    void close() override
    {
        if (!m_visible)
            return;
        m_visible = false;
        if (m_layout.ownerIsDelegate)
            m_owner.windowWillClose();
    }

private:
    WindowLayout m_layout;
    WindowOwner& m_owner;
    std::vector<std::pair<std::string, std::unique_ptr<TextField>>> m_fields;
    bool m_visible = false;
};

// Ignores case; extension comes without its dot. For "a.ACV" and "acv" the sizes are 4 and 3 + 1,
// and the comparison starts after the dot.
bool sameExtension(const fs::path& path, const std::string& extension)
{
    const std::string have = path.extension().string();
    if (have.size() != extension.size() + 1)
        return false;
    return std::equal(extension.begin(), extension.end(), have.begin() + 1, [](char a, char b) {
        // tolower is undefined for negative values, which a plain char may hold for bytes outside
        // ASCII; hence the casts.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// An absolute choice ignores the folder; with an empty folder a relative one is taken from the
// current directory. The error_code overload keeps absolute() from throwing filesystem_error.
fs::path inFolder(const fs::path& folder, const fs::path& chosen)
{
    if (chosen.is_absolute())
        return chosen;
    std::error_code ec;
    return fs::absolute(folder.empty() ? chosen : folder / chosen, ec);
}

/// Takes the first step of a script file and writes the rest back.
std::optional<ScriptStep> takeStepFromFile(const fs::path& file)
{
    // A file that cannot be opened counts as a script with no steps left.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(std::move(line));
    in.close();

    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        ScriptStep step;
        try {
            step = parseScriptStep(line);
        } catch (const ScriptError& e) {
            // The number counts lines of the file as it stands now, after earlier steps were
            // removed.
            throw ScriptError(file.string() + ":" + std::to_string(i + 1) + ": " + e.what());
        }
        // Only the lines after the step are kept, so comments and blank lines ahead of it go too:
        // "# a", "save cancel", "open cancel" leaves just "open cancel". A line that fails to
        // parse has thrown before this point and stays in the file.
        std::string rest;
        for (std::size_t j = i + 1; j < lines.size(); ++j)
            rest += lines[j] + "\n";
        // A step that cannot be removed is not used, because the same line would answer the next
        // request again.
        if (const auto ec = kst::write_file_atomically(file, rest))
            throw ScriptError("cannot update script file " + file.string() + ": " + ec.message());
        return step;
    }
    return std::nullopt;
}

void appendLine(const fs::path& file, const std::string& line)
{
    // A transcript that cannot be opened is skipped without an error, so the request still gets
    // its answer. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    // One write with O_APPEND keeps lines of concurrent writers whole.
    [[maybe_unused]] const ssize_t n = write(fd, text.data(), text.size());
    close(fd);
}

}  // namespace

// ---- the desktop --------------------------------------------------------------------------

HeadlessDesktop::HeadlessDesktop()
    : HeadlessDesktop(Options())
{
}

HeadlessDesktop::HeadlessDesktop(Options options)
    : m_options(std::move(options))
    , m_mainThread(std::make_unique<MainThread>())
{
}

// Defined here because unique_ptr needs the complete MainThread to delete it. m_mainThread is the
// last member and so is destroyed first, joining the thread while the queue and the mutex still
// exist.
HeadlessDesktop::~HeadlessDesktop() = default;

void HeadlessDesktop::push(ScriptStep step)
{
    const std::lock_guard lock(m_mutex);
    m_steps.push_back(std::move(step));
}

void HeadlessDesktop::pushScript(std::string_view text)
{
    std::vector<ScriptStep> steps;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? text.size() - pos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        ++lineNo;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        try {
            steps.push_back(parseScriptStep(line));
        } catch (const ScriptError& e) {
            throw ScriptError("line " + std::to_string(lineNo) + ": " + e.what());
        }
    }
    const std::lock_guard lock(m_mutex);
    for (auto& step : steps)
        m_steps.push_back(std::move(step));
}

// Counts the in-memory queue only, not the steps waiting in a script file.
std::size_t HeadlessDesktop::pendingSteps() const
{
    const std::lock_guard lock(m_mutex);
    return m_steps.size();
}

std::vector<Request> HeadlessDesktop::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void HeadlessDesktop::clearRequests()
{
    const std::lock_guard lock(m_mutex);
    m_requests.clear();
}

std::optional<ScriptStep> HeadlessDesktop::takeStep()
{
    // Held through the reading and rewriting of the file, so two threads of this desktop cannot
    // take the same step. The variable is looked up anew each time the queue is found empty.
    const std::lock_guard lock(m_mutex);
    if (!m_steps.empty()) {
        ScriptStep step = std::move(m_steps.front());
        m_steps.pop_front();
        return step;
    }
    if (m_options.useEnvironment)
        if (const auto file = internal::environmentValue(kScriptVariable))
            return takeStepFromFile(*file);
    return std::nullopt;
}

void HeadlessDesktop::record(Request request)
{
    // Appending under the same lock gives the file the order of m_requests. The line must be
    // formatted before request is moved from.
    const std::lock_guard lock(m_mutex);
    if (m_options.useEnvironment)
        if (const auto file = internal::environmentValue(kTranscriptVariable))
            appendLine(*file, formatRequest(request));
    m_requests.push_back(std::move(request));
}

std::optional<fs::path> HeadlessDesktop::runSavePanel(const SavePanelOptions& options)
{
    Request request;
    request.kind = Request::Kind::Save;
    request.title = options.title;
    request.folder = options.startFolder;
    request.name = options.proposedName;
    request.extension = options.allowedExtension;
    request.onMainThread = isMainThread();

    std::optional<fs::path> chosen;
    // The step is consumed before it is checked, so one of the wrong kind is gone once the error
    // is thrown.
    if (const auto step = takeStep()) {
        const auto* panel = std::get_if<PanelStep>(&*step);
        if (!panel || panel->kind != PanelKind::Save)
            throw ScriptError("script step " + describeStep(*step) + " cannot answer a save panel");
        if (panel->ok) {
            const fs::path name = panel->path ? *panel->path : fs::path(options.proposedName);
            // Catches an empty proposed name as well as a path ending in a slash, such as
            // "curves/".
            if (name.empty() || !name.has_filename())
                throw ScriptError("save panel has no file name to accept");
            // With folder /docs and extension acv, "out" becomes /docs/out.acv, "out.ACV" becomes
            // /docs/out.ACV and "out.png" becomes /docs/out.png.acv.
            fs::path path = inFolder(options.startFolder, name);
            // A save panel restricted to one type adds its extension to a name that lacks it.
            if (!options.allowedExtension.empty() && !sameExtension(path, options.allowedExtension))
                path += "." + options.allowedExtension;
            chosen = std::move(path);
        }
    }
    request.answer = chosen ? chosen->string() : "cancel";
    record(std::move(request));
    return chosen;
}

std::optional<fs::path> HeadlessDesktop::runOpenPanel(const OpenPanelOptions& options)
{
    Request request;
    request.kind = Request::Kind::Open;
    request.title = options.title;
    request.folder = options.startFolder;
    request.extension = options.allowedExtension;
    request.onMainThread = isMainThread();

    std::optional<fs::path> chosen;
    if (const auto step = takeStep()) {
        const auto* panel = std::get_if<PanelStep>(&*step);
        if (!panel || panel->kind != PanelKind::Open)
            throw ScriptError("script step " + describeStep(*step) + " cannot answer an open panel");
        // The path is not checked for existence or extension. An accepting step must carry one;
        // parseScriptStep refuses "open ok" without it.
        if (panel->ok)
            chosen = inFolder(options.startFolder, *panel->path);
    }
    request.answer = chosen ? chosen->string() : "cancel";
    record(std::move(request));
    return chosen;
}

fs::path HeadlessDesktop::documentsFolder() const
{
    return m_options.documentsFolder ? *m_options.documentsFolder : userDocumentsFolder();
}

std::unique_ptr<Window> HeadlessDesktop::loadWindow(const WindowLayout& layout, WindowOwner& owner)
{
    // runModalForWindow dereferences both buttons unchecked and relies on this test.
    if (!layout.button(ButtonRole::Default) || !layout.button(ButtonRole::Cancel))
        throw std::invalid_argument("layout " + layout.name + " needs a default and a cancel button");
    auto window = std::make_unique<HeadlessWindow>(layout, owner);
    // The fields exist by now, but the caller receives the window only after windowDidLoad has
    // returned.
    owner.windowDidLoad();
    return window;
}

// Plays the event synchronously on the calling thread. The window is used again after the owner's
// callback, so the owner must not destroy it in performAction or windowWillClose.
void HeadlessDesktop::runModalForWindow(Window& window)
{
    auto* headless = dynamic_cast<HeadlessWindow*>(&window);
    if (!headless)
        throw std::invalid_argument("window was not made by this desktop");

    Request request;
    request.kind = Request::Kind::Dialog;
    request.title = window.layout().title;
    request.onMainThread = isMainThread();

    const auto step = takeStep();
    DialogStep dialog;  // no step left: the close box
    if (step) {
        const auto* d = std::get_if<DialogStep>(&*step);
        if (!d)
            throw ScriptError("script step " + describeStep(*step) + " cannot answer window " + window.layout().name);
        dialog = *d;
    }

    headless->show();
    // An unknown outlet throws before the session opens, so the modal depth is still untouched.
    for (const auto& [outlet, text] : dialog.fields) {
        TextField* field = window.field(outlet);
        if (!field)
            throw ScriptError("window " + window.layout().name + " has no field '" + outlet + "'");
        field->setStringValue(text);
    }

    // One modal session; it is closed on every exit, also when an action throws.
    struct Session {
        HeadlessDesktop& desktop;
        bool stopped = false;
        bool done = false;
        explicit Session(HeadlessDesktop& d) : desktop(d)
        {
            // Locked for the update only. An action that calls stopModal takes this same
            // non-recursive mutex and would deadlock if it were held for the whole session.
            const std::lock_guard lock(desktop.m_mutex);
            ++desktop.m_modalDepth;
            desktop.m_stopRequested = false;
        }
        void end()
        {
            // end() is called explicitly and again by the destructor; the flag keeps the depth
            // from dropping twice.
            if (done)
                return;
            done = true;
            const std::lock_guard lock(desktop.m_mutex);
            // Clearing the request confines it to this session: when an inner dialog ends, the
            // depth goes from 2 to 1 and the outer one still needs its own stopModal.
            stopped = desktop.m_stopRequested;
            desktop.m_stopRequested = false;
            --desktop.m_modalDepth;
        }
        ~Session() { end(); }
    } session(*this);

    // The scripted event is the only event of this modal session.
    switch (dialog.end) {
    case DialogEnd::OK:
        headless->owner().performAction(window.layout().button(ButtonRole::Default)->action);
        break;
    case DialogEnd::Cancel:
        headless->owner().performAction(window.layout().button(ButtonRole::Cancel)->action);
        break;
    case DialogEnd::CloseBox:
        // Without ownerIsDelegate this reaches no owner code, so nothing on this path stops the
        // session and the check below throws.
        window.close();
        break;
    }
    session.end();
    const bool stopped = session.stopped;
    // No further event will come, so a session left running here could never end.
    if (!stopped)
        throw std::logic_error("modal loop of window " + window.layout().name + " did not end after '" +
                               dialogEndWord(dialog.end) + "'");

    request.answer = dialogEndWord(dialog.end);
    // Read after the action, so the transcript shows the text the owner left, in layout order.
    // Panels opened by the action were recorded earlier and stand before this dialog.
    for (const auto& f : window.layout().fields)
        request.fields.emplace_back(f.outlet, window.field(f.outlet)->stringValue());
    record(std::move(request));
}

// Only sets a flag, so the action that calls it runs on to its end. Outside a modal session it has
// no effect.
void HeadlessDesktop::stopModal()
{
    const std::lock_guard lock(m_mutex);
    if (m_modalDepth > 0)
        m_stopRequested = true;
}

bool HeadlessDesktop::isMainThread() const
{
    return m_mainThread->isCurrent();
}

void HeadlessDesktop::runOnMainThread(const std::function<void()>& call)
{
    m_mainThread->run(call);
}

bool HeadlessDesktop::openURL(const std::string& address)
{
    // With launchURLs off the answer rests on isWebAddress alone.
    const bool opened = m_options.launchURLs ? launchURLOpener(address) : isWebAddress(address);
    Request request;
    request.kind = Request::Kind::URL;
    request.title = address;
    request.answer = opened ? "opened" : "refused";
    request.onMainThread = isMainThread();
    record(std::move(request));
    return opened;
}

}  // namespace desktop
