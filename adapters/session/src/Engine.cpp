/*
 * Turns the engine's C calls into owning C++ objects whose failures arrive as exceptions. Calls go
 * through the function table that engine() fills once, and check() converts a failed status into a
 * SessionError with the engine's last error text. A Library owns an engine handle and a copy of
 * the declarations; Values are created against a Library and share it; a PreparedLook is built
 * from Values and then grades images. The first engine() call that succeeds decides which bundle
 * is used, so the calls without a path further down rely on an earlier one having passed it.
 */
#include "session/Engine.h"

#include "session/EffectLog.h"
#include "session/Errors.h"
#include "session/Locations.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace tintwell {

namespace {

void writeLog(void*, int32_t, const char* line)
{
    // The log sink holds text back until a line break arrives, so the break is added here to
    // complete the line.
    writeEffectLog(std::string(line) + "\n");
}

// Throws the engine's text of a failed call.
void check(tw_status status)
{
    // Must directly follow the failed call, because the text fetched is that of the engine's last
    // error.
    if (status != TW_OK)
        throw SessionError(oneLine(engine().tw_last_error()));
}

// Codes without a case of their own come out as Button.
ParamKind kindOf(int32_t kind)
{
    switch (kind) {
    case TW_PARAM_GROUP_START: return ParamKind::GroupStart;
    case TW_PARAM_GROUP_END: return ParamKind::GroupEnd;
    case TW_PARAM_POPUP: return ParamKind::Popup;
    case TW_PARAM_CHECKBOX: return ParamKind::Checkbox;
    case TW_PARAM_FLOAT_SLIDER: return ParamKind::FloatSlider;
    case TW_PARAM_SLIDER: return ParamKind::Slider;
    default: return ParamKind::Button;
    }
}

void requireIndex(int index)
{
    // Slot 0 of the parameter table exists but is unused, so 0 is refused as well as 101.
    if (index < 1 || index > Library::kParams)
        throw SessionError("no parameter at index " + std::to_string(index));
}

}  // namespace

// The lock covers loading and the lookup of the table only; it is released on return, before the
// caller invokes the engine function. Renders on several threads therefore do not wait for each
// other here.
const EngineFunctions& engine(const fs::path& installedBundle)
{
    static std::mutex mutex;
    static std::optional<EngineFunctions> loaded;
    const std::lock_guard lock(mutex);
    if (!loaded) {
        const fs::path bundle = bundlePath(installedBundle);
        // Kept loaded for the process: handles of the engine live in static objects of its users.
        void* handle = ::dlopen(bundle.c_str(), RTLD_NOW | RTLD_LOCAL);
        // RTLD_NOW makes unresolved symbols fail at this point instead of in the middle of a later
        // call.
        if (handle == nullptr)
            throw SessionError("cannot load the effect bundle: " + oneLine(::dlerror()));
        // If the lookup throws, `loaded` stays empty and the next call tries again from the bundle
        // path on.
        try {
            loaded = findEngineFunctions(handle);
        } catch (const std::exception& e) {
            throw SessionError(std::string("cannot use the effect bundle ") + bundle.string() + ": " + e.what());
        }
        loaded->tw_set_log_function(&writeLog, nullptr);
    }
    return *loaded;
}

const EffectInfo& effectInfo(const fs::path& installedBundle)
{
    // Filled once; when the lambda throws, the static stays uninitialised and the next call runs
    // it again.
    static const EffectInfo info = [&] {
        tw_effect_info described{};
        described.struct_size = sizeof described;
        check(engine(installedBundle).tw_effect_describe(&described));
        return EffectInfo{described.name,    described.description,   described.designer,     described.rights,
                          described.web_address, described.version, described.major_version, described.minor_version};
    }();
    return info;
}

// ---- Library -----------------------------------------------------------------------------------

std::shared_ptr<const Library> Library::open(const fs::path& root, const fs::path& installedBundle)
{
    const EngineFunctions& api = engine(installedBundle);
    tw_library* handle = nullptr;
    if (api.tw_library_open(root.c_str(), &handle) != TW_OK)
        throw SessionError(oneLine(api.tw_last_error()));
    return std::shared_ptr<const Library>(new Library(root, handle));
}

std::shared_ptr<const Library> Library::shared(const fs::path& root, const fs::path& installedBundle)
{
    struct Cache {
        std::mutex mutex;  // held for a scan, so that a folder is scanned once
        std::map<fs::path, std::shared_ptr<const Library>> byFolder;
    };
    // Never destroyed: renders on a host's threads may outlast static destruction.
    static Cache* const cache = new Cache;
    // Different spellings of one folder must give one key. When the links cannot be resolved, the
    // path is only tidied as text.
    std::error_code ec;
    fs::path key = fs::weakly_canonical(root, ec);
    if (ec)
        key = root.lexically_normal();
    // Held through open(), so a request for another folder also waits until a running scan ends.
    const std::lock_guard lock(cache->mutex);
    // A new key starts as an empty pointer, which marks the folder as still to be opened.
    std::shared_ptr<const Library>& library = cache->byFolder[key];
    if (!library) {
        try {
            library = open(root, installedBundle);
        } catch (...) {
            // Removes the empty entry of the failed open. `library` refers into that entry and
            // must not be used after this.
            cache->byFolder.erase(key);
            throw;
        }
    }
    return library;
}

std::shared_ptr<const Library> Library::declarations(const fs::path& installedBundle)
{
    // Loads the bundle with the caller's path first, since the constructor below asks for the
    // engine without one.
    engine(installedBundle);
    static const std::shared_ptr<const Library> bare(new Library({}, nullptr));
    return bare;
}

Library::Library(const fs::path& root, tw_library* handle) : m_root(root), m_handle(handle)
{
    const EngineFunctions& api = engine();
    // One slot more than there are parameters, so that the engine's indices from 1 are used
    // unshifted.
    m_params.resize(kParams + 1);
    for (int i = 1; i <= kParams; ++i) {
        tw_param_info info{};
        info.struct_size = sizeof info;
        check(api.tw_param_describe(m_handle, i, &info));
        // The texts are copied into the table, which lets name() and settingName() return
        // references that last as long as the library.
        m_params[i] = {kindOf(info.kind), info.name, info.setting_name, info.minimum, info.maximum,
                       info.default_value, info.precision};
    }
}

Library::~Library()
{
    engine().tw_library_close(m_handle);
}

std::vector<std::string> Library::problems() const
{
    std::vector<std::string> lines;
    const std::string text = engine().tw_library_problems(m_handle);
    // Empty lines are skipped and the last line needs no break: "a\n\nb" gives "a" and "b".
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

ParamKind Library::kind(int index) const
{
    requireIndex(index);
    return m_params[index].kind;
}

const std::string& Library::name(int index) const
{
    requireIndex(index);
    return m_params[index].name;
}

const std::string& Library::settingName(int index) const
{
    requireIndex(index);
    return m_params[index].settingName;
}

std::vector<std::string> Library::choices(int index) const
{
    std::vector<std::string> choices;
    // The engine counts choices from 1 and ends them with null, so choice 1 lands at position 0 of
    // the result.
    for (int32_t choice = 1;; ++choice) {
        const char* text = engine().tw_param_choice(m_handle, index, choice);
        if (text == nullptr)
            break;
        choices.emplace_back(text);
    }
    return choices;
}

std::optional<std::pair<double, double>> Library::range(int index) const
{
    // kind() also checks the index, which the direct table access below depends on.
    const ParamKind k = kind(index);
    if (k != ParamKind::FloatSlider && k != ParamKind::Slider)
        return std::nullopt;
    return std::make_pair(m_params[index].minimum, m_params[index].maximum);
}

double Library::defaultValue(int index) const
{
    requireIndex(index);
    return m_params[index].defaultValue;
}

int Library::precision(int index) const
{
    requireIndex(index);
    return m_params[index].precision;
}

// ---- Values ------------------------------------------------------------------------------------

void Values::Destroy::operator()(tw_values* values) const
{
    engine().tw_values_destroy(values);
}

Values::Values(std::shared_ptr<const Library> library) : m_library(std::move(library))
{
    tw_values* handle = nullptr;
    check(engine().tw_values_create(m_library->handle(), &handle));
    m_handle.reset(handle);
}

Values::Values(const Values& other) : m_library(other.m_library)
{
    tw_values* handle = nullptr;
    check(engine().tw_values_copy(other.m_handle.get(), &handle));
    m_handle.reset(handle);
}

Values& Values::operator=(const Values& other)
{
    // The copy is complete before anything is moved in, so a failed copy leaves this object as it
    // was.
    if (this != &other)
        *this = Values(other);
    return *this;
}

// Members go in reverse order of declaration: the engine's values are destroyed before the library
// reference is released.
Values::~Values() = default;

double Values::value(int index) const
{
    return engine().tw_values_get(m_handle.get(), index);
}

void Values::setValue(int index, double value)
{
    check(engine().tw_values_set(m_handle.get(), index, value));
}

void Values::setChoice(int index, std::string_view entry)
{
    // A string_view need not end in a zero byte, so a terminated copy is passed.
    check(engine().tw_values_set_choice(m_handle.get(), index, std::string(entry).c_str()));
}

bool Values::operator==(const Values& other) const
{
    for (int i = 1; i <= Library::kParams; ++i) {
        const double a = value(i), b = other.value(i);
        // NaN stands for an index without a value and never equals itself, so two NaNs are counted
        // as a match.
        if (!(a == b || (std::isnan(a) && std::isnan(b))))
            return false;
    }
    // Compares the library objects, not their folders: two separate open() calls on one folder
    // give values that differ.
    return m_library == other.m_library;
}

std::vector<int> Values::importLook(const fs::path& document)
{
    // The engine flags each index it wrote; the result lists them in ascending order.
    std::uint8_t written[Library::kParams + 1] = {};
    check(engine().tw_values_import_look(m_handle.get(), document.c_str(), written));
    std::vector<int> indices;
    for (int i = 1; i <= Library::kParams; ++i)
        if (written[i] != 0)
            indices.push_back(i);
    return indices;
}

namespace {

// Copies the buffer by its size, then gives it back to the engine to free. Callers run check()
// first, so only the result of a successful call gets here.
std::string take(tw_bytes& bytes)
{
    std::string text(bytes.data, bytes.size);
    engine().tw_bytes_free(&bytes);
    return text;
}

}  // namespace

std::string Values::exportLook(const std::string& name, const std::string& note, const std::string& categories,
                               const std::string& tags, const std::string& uid) const
{
    // Holds bare pointers into the arguments, which stay valid for the duration of the call.
    const tw_look_metadata metadata{sizeof(tw_look_metadata), name.c_str(), note.c_str(), categories.c_str(),
                                    tags.c_str(), uid.empty() ? nullptr : uid.c_str()};
    tw_bytes bytes{};
    check(engine().tw_values_export_look(m_handle.get(), &metadata, &bytes));
    return take(bytes);
}

std::string Values::bake(int points) const
{
    tw_bytes bytes{};
    check(engine().tw_values_bake(m_handle.get(), points, &bytes));
    return take(bytes);
}

Values lookOnDefaults(const std::shared_ptr<const Library>& library, const fs::path& document)
{
    Values look(library);
    try {
        look.importLook(document);
    } catch (const SessionError& e) {
        // Said once: the engine's text names the document too.
        std::string why = e.what();
        // Cuts everything up to and including the document's name: "cannot read /l/a.look: bad
        // line" becomes "bad line". A text that does not name the document is kept whole.
        if (const std::string named = document.string() + ": "; why.find(named) != std::string::npos)
            why.erase(0, why.find(named) + named.size());
        throw SessionError("look document " + document.string() + " is not valid: " + why);
    }
    return look;
}

// ---- PreparedLook ------------------------------------------------------------------------------

PreparedLook::PreparedLook(const Values& values, RenderPath path, int threads) : m_path(path)
{
    // A thread count of 0 or less is raised to 1.
    const tw_prepare_options options{sizeof(tw_prepare_options),
                                     path == RenderPath::Cpu ? TW_PATH_CPU : TW_PATH_COMPUTE, std::max(1, threads)};
    check(engine().tw_look_prepare(values.handle(), &options, &m_handle));
}

PreparedLook::~PreparedLook()
{
    engine().tw_look_destroy(m_handle);
}

void PreparedLook::render(const tw_image& source, const tw_image& destination, const tw_window* window) const
{
    check(engine().tw_look_render(m_handle, window, &source, &destination));
}

RenderPath pathFor(const Library& library, RenderPath wanted)
{
    std::error_code ec;
    // The error code overload keeps a missing or unreachable file from throwing; the answer is
    // then the CPU chain.
    return wanted == RenderPath::Compute && fs::is_regular_file(library.root() / kKernelFileName, ec)
               ? RenderPath::Compute
               : RenderPath::Cpu;
}

std::unique_ptr<PreparedLook> prepareWithFallback(const Values& values, RenderPath path, int threads,
                                                  const std::function<void(const std::string&)>& report)
{
    return prepareWithFallback(values, path, threads, report, "grading on the CPU instead");
}

std::unique_ptr<PreparedLook> prepareWithFallback(const Values& values, RenderPath path, int threads,
                                                  const std::function<void(const std::string&)>& report,
                                                  std::string_view consequence)
{
    // Only a SessionError from the compute path leads to the fallback. If preparing the CPU chain
    // fails as well, that exception reaches the caller.
    if (path == RenderPath::Compute) {
        try {
            return std::make_unique<PreparedLook>(values, path, threads);
        } catch (const SessionError& e) {
            if (report)
                report(std::string(e.what()) + "; " + std::string(consequence));
        }
    }
    return std::make_unique<PreparedLook>(values, RenderPath::Cpu, threads);
}

int frameThreads(const std::function<void(const std::string&)>& report)
{
    // hardware_concurrency() may return 0 when the count is unknown, hence the minimum of 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const auto text = environment(kThreadsVariable);
    if (!text)
        return cores;
    int threads = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), threads);
    // The number must use up the whole text: "8" is accepted, while "8x" stops early, " 8" and
    // "+8" do not parse, and "0" and "257" are out of range.
    if (ec == std::errc() && end == text->data() + text->size() && threads >= 1 && threads <= 256)
        return threads;
    if (report)
        report(std::string(kThreadsVariable) + " must be a whole number from 1 to 256, not \"" + *text + "\"; using " +
               std::to_string(cores));
    return cores;
}

tw_image floatImage(void* pixels, std::int64_t rowBytes, int width, int height, tw_pixel_order order)
{
    // The image only points at the caller's pixels. `rowBytes` is the distance between rows in
    // bytes: tightly packed rows 1920 pixels wide take 1920 * 16 = 30720.
    return {sizeof(tw_image), pixels, rowBytes, width, height, order};
}

}  // namespace tintwell
