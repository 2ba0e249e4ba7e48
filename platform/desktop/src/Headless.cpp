/*
 * Answers desktop requests from scripted steps and records what was asked. Each panel or dialog
 * call takes one step, applies it, and appends a request to the in-memory list and, if the
 * environment names one, a transcript file; opening an address is recorded too but takes no step.
 * The queue, the request list and the modal state share one mutex, which is not held while an
 * owner's callbacks run, because these may call back into the desktop. A separate worker thread
 * plays the main thread, and calls from other threads wait for it.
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
#include <thread>

#include <Util/AtomicFile.h>

#include "Environment.h"

namespace fs = std::filesystem;

namespace desktop {

// ---- script steps -------------------------------------------------------------------------

namespace {

const char* panelWord(PanelKind kind) { return kind == PanelKind::Save ? "save" : "open"; }

const char* endWord(DialogEnd end)
{
    switch (end) {
    case DialogEnd::OK: return "ok";
    case DialogEnd::Cancel: return "cancel";
    case DialogEnd::CloseBox: return "close";
    }
    return "close";
}

std::string describeStep(const ScriptStep& step) { return "'" + formatScriptStep(step) + "'"; }

}  // namespace

// Turns errors from the word splitter into ScriptError too, so callers have one exception type to
// catch.
ScriptStep parseScriptStep(std::string_view line)
{
    std::vector<std::string> words;
    try {
        words = splitWords(line);
    } catch (const std::invalid_argument& e) {
        throw ScriptError(e.what());
    }
    // Builds the exception and leaves the throw to the call site, where it is plain that control
    // does not continue.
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
        // A save step may omit the path, because the panel then falls back on its proposed name.
        // An open panel has nothing to fall back on.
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
            // Splitting happens at the first '=', so "note=a=b" sets the field "note" to "a=b".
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
        // A step without a path is written as plain "save ok", which parses back to the same step.
        if (panel->ok && panel->path)
            line += " " + quoteWord(panel->path->string());
        return line;
    }
    const auto& dialog = std::get<DialogStep>(step);
    std::string line = std::string("dialog ") + endWord(dialog.end);
    for (const auto& [outlet, text] : dialog.fields)
        line += " " + outlet + "=" + quoteWord(text);
    return line;
}

// ---- transcript ---------------------------------------------------------------------------

namespace {

// Keeps outlets apart from the fixed keys: an outlet called "title" is written as "field.title"
// and cannot be taken for the window title.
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
        line += pair("address", r.title);
        break;
    }
    line += pair("answer", r.answer);
    line += pair("main", r.onMainThread ? "1" : "0");
    return line;
}

// Keys may come in any order, and those left out keep the defaults of Request. The address of a
// URL line goes into the title member, where formatRequest takes it from.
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

// ---- the main thread ----------------------------------------------------------------------

// A dedicated thread that stands for the application's main thread: windows and modal loops run on
// it, and calls from any other thread wait for it.
class HeadlessDesktop::MainThread {
public:
    MainThread()
        : m_thread([this] { loop(); })
    {
        // The thread is already running here, but its loop does not read m_id. Tasks may read it,
        // and none can be queued before construction has finished.
        m_id = m_thread.get_id();
    }

    ~MainThread()
    {
        {
            // The flag changes under the mutex so that the worker cannot test its condition, miss
            // the change and then sleep through the notification.
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    bool isCurrent() const { return std::this_thread::get_id() == m_id; }

    void run(const std::function<void()>& call)
    {
        // A call made from the worker itself runs directly. Queued, it would wait for a thread
        // that is busy waiting for it.
        if (isCurrent()) {
            call();
            return;
        }
        // Capturing the caller's function by reference is sound because this method does not
        // return before the task has finished.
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
                // Tested after waking in place of m_stop, so calls queued before the stop are
                // still run and their callers are not left waiting.
                if (m_queue.empty())
                    return;
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Runs without the lock, so others can queue calls meanwhile. The packaged task stores
            // an exception in its future, which keeps the worker alive and hands the error to the
            // waiting caller.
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

// A window that is only a visibility flag and a set of field values. It copies its layout but
// merely refers to its owner, so the owner must outlive it.
class HeadlessWindow final : public Window {
public:
    HeadlessWindow(const WindowLayout& layout, WindowOwner& owner)
        : m_layout(layout)
        , m_owner(owner)
    {
        // Fields are created in layout order and live as long as the window, so a pointer obtained
        // from field() stays usable after the window is closed.
        for (const auto& f : m_layout.fields)
            m_fields.emplace_back(f.outlet, std::make_unique<TextField>(f.kind, f.separator));
    }

    const WindowLayout& layout() const override { return m_layout; }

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

    void close() override
    {
        // A window that was not shown, or is closed already, sends no notification. The flag is
        // cleared before the owner is told, so an owner that calls close() again from
        // windowWillClose does not recurse.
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

// Compares without regard to case. The path's extension carries its dot: for "look.PNG" and "png"
// the sizes are 4 and 3 + 1, and the letters are compared from the second character on. The size
// test also rules out an empty extension before that character is skipped.
bool sameExtension(const fs::path& path, const std::string& extension)
{
    const std::string have = path.extension().string();
    if (have.size() != extension.size() + 1)
        return false;
    return std::equal(extension.begin(), extension.end(), have.begin() + 1, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// In "/tmp/out" the name "a.txt" becomes "/tmp/out/a.txt". With no folder given, the process's
// current folder is used.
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
    std::ifstream in(file, std::ios::binary);
    // A script file that cannot be opened counts as one with no steps left, so the request is
    // cancelled.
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
            // A malformed step throws before anything is written back, so the file keeps the line
            // and the message can point to its number.
            step = parseScriptStep(line);
        } catch (const ScriptError& e) {
            throw ScriptError(file.string() + ":" + std::to_string(i + 1) + ": " + e.what());
        }
        std::string rest;
        // Everything up to and including the step is dropped, also the comments and blank lines
        // before it. The remaining lines are written as they were read, carriage returns included.
        for (std::size_t j = i + 1; j < lines.size(); ++j)
            rest += lines[j] + "\n";
        // The step is handed out only once it is gone from the file; otherwise the next request
        // would receive the same answer again.
        if (const auto ec = kst::write_file_atomically(file, rest))
            throw ScriptError("cannot update script file " + file.string() + ": " + ec.message());
        return step;
    }
    return std::nullopt;
}

void appendLine(const fs::path& file, const std::string& line)
{
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Logging is best effort: a transcript that cannot be opened does not make the request fail.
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

// Defined here because MainThread is complete only in this source file, and unique_ptr needs the
// complete type to delete it. The thread is the last member and so is destroyed first, while the
// queue and mutex that its remaining calls may use still exist.
HeadlessDesktop::~HeadlessDesktop() = default;

void HeadlessDesktop::push(ScriptStep step)
{
    const std::lock_guard lock(m_mutex);
    m_steps.push_back(std::move(step));
}

void HeadlessDesktop::pushScript(std::string_view text)
{
    // Steps are collected here first and queued after the whole text has parsed, so a script with
    // a bad line adds nothing to the queue.
    std::vector<ScriptStep> steps;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? text.size() - pos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        // Counts skipped lines as well, so the number in an error matches the text.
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
    // Held across reading and rewriting the script file, so two threads using this desktop cannot
    // take the same step.
    const std::lock_guard lock(m_mutex);
    if (!m_steps.empty()) {
        ScriptStep step = std::move(m_steps.front());
        m_steps.pop_front();
        return step;
    }
    // The variable is looked up for each step, so a script named after the desktop was created is
    // still used.
    if (m_options.useEnvironment)
        if (const auto file = internal::environmentValue(kScriptVariable))
            return takeStepFromFile(*file);
    return std::nullopt;
}

void HeadlessDesktop::record(Request request)
{
    // Writing the line and storing the request under one lock keeps both records of this desktop
    // in the same order. The request is moved away last because the line is formatted from it.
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
    // The step is used up even if it turns out to be of the wrong kind; the exception then leaves
    // the request unrecorded.
    if (const auto step = takeStep()) {
        const auto* panel = std::get_if<PanelStep>(&*step);
        if (!panel || panel->kind != PanelKind::Save)
            throw ScriptError("script step " + describeStep(*step) + " cannot answer a save panel");
        if (panel->ok) {
            const fs::path name = panel->path ? *panel->path : fs::path(options.proposedName);
            // Also catches a path that ends in a slash, which names a folder and no file.
            if (name.empty() || !name.has_filename())
                throw ScriptError("save panel has no file name to accept");
            // With folder "/out", proposed name "Look.v2" and type "txt" the answer is
            // "/out/Look.v2.txt": the existing extension differs, so the type is added and does
            // not replace it.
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
        // An accepting step must carry a path here. The parser enforces that, and code that queues
        // a step with push has to do the same. Whether the file exists is not checked.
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
    // Both buttons are required up front because runModalForWindow uses the looked-up button
    // without testing for null.
    if (!layout.button(ButtonRole::Default) || !layout.button(ButtonRole::Cancel))
        throw std::invalid_argument("layout " + layout.name + " needs a default and a cancel button");
    auto window = std::make_unique<HeadlessWindow>(layout, owner);
    // The owner is called before the window is returned, so it has no pointer to the window from
    // this call yet.
    owner.windowDidLoad();
    return window;
}

void HeadlessDesktop::runModalForWindow(Window& window)
{
    // show() and owner() exist only on the headless window, so one from another desktop cannot be
    // run here.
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

    // Must come before the event, since close() does nothing on a window that is not visible.
    headless->show();
    for (const auto& [outlet, text] : dialog.fields) {
        TextField* field = window.field(outlet);
        if (!field)
            throw ScriptError("window " + window.layout().name + " has no field '" + outlet + "'");
        // Goes in as typed text, so "a,b" becomes two tokens in a token field whose separator is
        // ','.
        field->setStringValue(text);
    }

    // One modal session; it is closed on every exit, also when an action throws.
    struct Session {
        HeadlessDesktop& desktop;
        bool stopped = false;
        bool done = false;
        explicit Session(HeadlessDesktop& d) : desktop(d)
        {
            const std::lock_guard lock(desktop.m_mutex);
            ++desktop.m_modalDepth;
            // Drops a stop request from before this session, so that only one made during it
            // counts.
            desktop.m_stopRequested = false;
        }
        void end()
        {
            // The explicit call below reads the result, and the destructor then finds the work
            // done. If an action throws, the destructor alone restores the depth.
            if (done)
                return;
            done = true;
            const std::lock_guard lock(desktop.m_mutex);
            stopped = desktop.m_stopRequested;
            desktop.m_stopRequested = false;
            --desktop.m_modalDepth;
        }
        ~Session() { end(); }
    } session(*this);

    // The scripted event is the only event of this modal session.
    switch (dialog.end) {
    case DialogEnd::OK:
        // Called without the mutex, because the action is expected to reach stopModal(), which
        // locks it.
        headless->owner().performAction(window.layout().button(ButtonRole::Default)->action);
        break;
    case DialogEnd::Cancel:
        headless->owner().performAction(window.layout().button(ButtonRole::Cancel)->action);
        break;
    case DialogEnd::CloseBox:
        // This reaches stopModal() only through the owner's windowWillClose, so a layout without
        // the owner as delegate ends in the error below.
        window.close();
        break;
    }
    session.end();
    const bool stopped = session.stopped;
    // No further event can arrive, so a loop that has not been stopped by now would wait forever;
    // that is reported as an error.
    if (!stopped)
        throw std::logic_error("modal loop of window " + window.layout().name + " did not end after '" +
                               endWord(dialog.end) + "'");

    request.answer = endWord(dialog.end);
    // Read after the action, so the record shows the final values, including changes made by the
    // owner. Fields appear in layout order, and those the script did not mention are listed too.
    for (const auto& f : window.layout().fields)
        request.fields.emplace_back(f.outlet, window.field(f.outlet)->stringValue());
    // Requests made during the action were recorded before this one, so a save panel opened by a
    // button precedes its dialog in the list.
    record(std::move(request));
}

void HeadlessDesktop::stopModal()
{
    const std::lock_guard lock(m_mutex);
    // Outside a modal session the call has no effect.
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
    // With launching switched off the answer still depends on the address check, so "refused" is
    // recorded for the same malformed addresses.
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
