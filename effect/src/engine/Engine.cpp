// The engine interface's library, parameters, values and look exchange, over the code of the
// entry points: the declarations of the parameter setup, the first host's reading of its
// parameters, the look import's write list, the look export and the LUT export's bake.

#include "EngineTypes.h"

#include "../ParamDeclarations.h"
#include "effect/Tintwell_AE.h"
#include "exchange/LUTExport.h"
#include "exchange/LookExchange.h"
#include "lutlib/LUTLoader.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/Logger.h"
#include "pipeline/ReadParams.h"

#include "Util/Strings.h"
#include "Util/UUID.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstring>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

using namespace tw;
using namespace tw::params;

namespace {

// ---- log and failures ------------------------------------------------------------------------

struct LogFunction {
    // Null until a host sets one, and null again if it passes null. emit then drops lines without
    // building any text.
    tw_log_function function = nullptr;
    void* context = nullptr;
};

// Held just long enough to read or replace the pair in s_log, so a function is never seen together
// with another call's context.
std::mutex s_logMutex;
LogFunction s_log;  // guarded by s_logMutex

// Both the engine's own lines and the document library's lines reach the host through here. It can
// run on several threads at once, since the mutex does not cover the host's function.
void emit(int32_t level, std::string_view line)
{
    // The pair is copied out and the lock released before the call, so the host's function may
    // take its time or call tw_set_log_function itself without deadlocking on s_logMutex.
    LogFunction log;
    {
        const std::lock_guard lock(s_logMutex);
        log = s_log;
    }
    if (log.function == nullptr)
        return;
    // A string_view need not end in a null character, and the host's function takes a C string,
    // hence this copy.
    const std::string text(line);
    log.function(log.context, level, text.c_str());
}

void writeEngineLine(void*, std::string_view line)
{
    // A route's writer receives text without a level, so lines arriving this way are reported as
    // info. Lines from spdlog keep their own level because RoutedSink calls emit directly.
    emit(TW_LOG_INFO, line);
}

// The route of every thread inside a call of the interface.
const LogRoute s_engineRoute{writeEngineLine, nullptr};

int32_t levelOf(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug: return TW_LOG_DEBUG;
    case spdlog::level::info: return TW_LOG_INFO;
    case spdlog::level::warn: return TW_LOG_WARNING;
    // Covers err and critical, which the interface does not tell apart.
    default: return TW_LOG_ERROR;
    }
}

// The look document library logs through spdlog's default logger. Inside a call of the interface
// its lines take the engine's route; elsewhere they go where the default logger sent them.
class RoutedSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit RoutedSink(std::shared_ptr<spdlog::logger> previous) : m_previous(std::move(previous)) {}

private:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        // The route is recognised by the address of s_engineRoute, not by its contents. guarded
        // installs exactly this object for the calling thread, so lines logged on a thread without
        // that route take the path below.
        if (currentLogRoute() == &s_engineRoute) {
            // The payload is the bare message without spdlog's pattern, so the host receives no
            // timestamp or level prefix. base_sink holds its mutex here, so a host function that
            // logs through the default logger on the same thread would deadlock.
            emit(levelOf(message.level), std::string_view(message.payload.data(), message.payload.size()));
            return;
        }
        if (!m_previous)
            return;
        // The previous logger's sinks are called directly, and a sink's log() does not filter by
        // level on its own. The should_log test does what the logger would normally do.
        for (const auto& sink : m_previous->sinks())
            if (sink->should_log(message.level))
                sink->log(message);
    }
    void flush_() override
    {
        if (m_previous)
            m_previous->flush();
    }

    std::shared_ptr<spdlog::logger> m_previous;
};

void routeDocumentLibraryLog()
{
    // Both tw_library_open and tw_set_log_function come here, so the swap must happen once per
    // process. A second one would take the routed logger as the previous one and nest the sinks.
    static std::once_flag once;
    std::call_once(once, [] {
        // Taken before the replacement below, since afterwards default_logger() would return the
        // new logger and the sink would forward to itself.
        const std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
        auto logger = std::make_shared<spdlog::logger>(previous ? previous->name() : std::string(),
                                                       std::make_shared<RoutedSink>(previous));
        // The document library's debug lines reach the host's function too; the previous
        // logger's own sinks keep their levels.
        logger->set_level(spdlog::level::debug);
        spdlog::set_default_logger(std::move(logger));
    });
}

// Per thread, so a failure on one thread does not overwrite the message another is about to read.
// guarded sets it, and tw_last_error hands out a pointer into it.
thread_local std::string t_lastError;

// ---- parameters ------------------------------------------------------------------------------

tw_param_kind kindOf(Kind kind)
{
    switch (kind) {
    case Kind::TopicStart: return TW_PARAM_GROUP_START;
    case Kind::TopicEnd: return TW_PARAM_GROUP_END;
    case Kind::Popup: return TW_PARAM_POPUP;
    case Kind::Checkbox: return TW_PARAM_CHECKBOX;
    case Kind::FloatSlider: return TW_PARAM_FLOAT_SLIDER;
    case Kind::Slider: return TW_PARAM_SLIDER;
    case Kind::Button: return TW_PARAM_BUTTON;
    }
    // Reached only by a value outside the enumeration, as the switch names a result for each kind
    // it handles.
    return TW_PARAM_BUTTON;
}

// Group markers and buttons hold no value. This one test decides which parameters get a setting
// name and which ones tw_values_get and tw_values_set accept.
bool hasValue(Kind kind)
{
    return kind == Kind::Popup || kind == Kind::Checkbox || kind == Kind::FloatSlider || kind == Kind::Slider;
}

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Names as people see them: a button's label ("Version 3.1.1" for the version label).
struct Names {
    // Indexed like the declarations. Entry 0 stays empty in both arrays because the parameters
    // start at 1.
    std::array<std::string, kParamCount> name;
    // The name tw_param_find looks up. It stays empty for parameters without a value, which is how
    // the search skips them.
    std::array<std::string, kParamCount> setting;
};

const Names& names()
{
    // Built on first use and constant afterwards, so the c_str() pointers that tw_param_describe
    // hands out do not depend on a library being open.
    static const Names table = [] {
        Names n;
        std::map<std::string, std::vector<int>> byName;  // settable parameters per declared name
        for (int i = 1; i < kParamCount; ++i) {
            const Declaration& row = declaration(i);
            n.name[i] = row.kind == Kind::Button ? buttonLabel(row) : std::string(row.name);
            if (hasValue(row.kind)) {
                n.setting[i] = n.name[i];
                byName[n.name[i]].push_back(i);
            }
        }
        // A checkbox that shares its name with a slider is "<name> enabled".
        for (const auto& [name, indices] : byName) {
            // Checkboxes that share a name only with each other keep it. With a checkbox and a
            // float slider both declared "Glow", the slider stays "Glow" and the checkbox becomes
            // "Glow enabled".
            const bool anyOther = std::any_of(indices.begin(), indices.end(),
                                              [](int i) { return declaration(i).kind != Kind::Checkbox; });
            if (indices.size() < 2 || !anyOther)
                continue;
            for (const int i : indices)
                if (declaration(i).kind == Kind::Checkbox)
                    n.setting[i] = name + " enabled";
        }
        return n;
    }();
    return table;
}

void requireIndex(int32_t index)
{
    // Index 0 is refused too, though the arrays have a slot for it. Callers run this before
    // declaration(index) or any array access with a host's index.
    if (index < 1 || index >= kParamCount)
        throw engine::Failure(TW_ERROR_NOT_FOUND, "no parameter at index " + std::to_string(index) +
                                                      " (the parameters are 1.." + std::to_string(kParamCount - 1) +
                                                      ")");
}

// The popups' choices and the defaults as the parameter setup declares them with this library.
void describeWithLibrary(tw_library& library)
{
    // Must run after the library's scan, since both the defaults and the choices are worked out
    // from its LUTs. Parameters that are not popups keep an empty choice list, which
    // tw_param_describe reports as a count of 0.
    for (int i = 1; i < kParamCount; ++i) {
        const Declaration& row = declaration(i);
        library.defaults[i] = declaredValue(library.luts, row);
        if (row.kind == Kind::Popup)
            library.choices[i] = popupChoices(library.luts, row.category, row.text);
    }
}

// The declarations with no library: every popup its header and separator alone.
const tw_library& withoutLibrary()
{
    // Allocated once and never deleted, so choice strings handed out for a null library stay valid
    // until the process ends.
    static const tw_library* const bare = [] {
        auto* library = new tw_library(std::string());
        describeWithLibrary(*library);
        return library;
    }();
    return *bare;
}

std::string libraryProblems(const tw_library& library)
{
    // These are reported as text, not as failures: a library without its archive or kernel file
    // still opens. The result has one line per problem and is empty when there is none.
    std::string problems;
    const fs::path root(library.root);
    if (library.luts.openArchive() == nullptr)
        problems += "no resource archive " + (root / kArchiveFileName).string() +
                    ": no LUT stage and no test picture can be served\n";
    // The overload with an error code does not throw, so an unreadable path counts as a missing
    // file.
    std::error_code ec;
    if (!fs::is_regular_file(root / kKernelFileName, ec))
        problems += "no kernel library " + (root / kKernelFileName).string() + ": the compute path cannot run\n";
    return problems;
}

std::string numberText(double value)
{
    char text[32];
    // Nine significant digits without trailing zeros: 3 prints as "3" and 0.25 as "0.25". The
    // longest result, with sign, point and a three-digit exponent, fits well within 32 characters.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// ---- values ----------------------------------------------------------------------------------

// The values as the first host's checkout hands them to the parameter reading.
class ValueReader final : public ParamValues {
public:
    // Keeps a reference, so the array must outlive the reader. readRecord uses it as a temporary
    // within a single call.
    explicit ValueReader(const EngineValueArray& values) : m_values(values) {}

    double floatSlider(ParamIndex index) const override { return m_values[index]; }
    // Values are stored as doubles for each kind of parameter. The cast drops a fraction and needs
    // a value within int's range; tw_values_set and the look import store whole numbers here.
    int intSlider(ParamIndex index) const override { return static_cast<int>(m_values[index]); }
    bool checkbox(ParamIndex index) const override { return m_values[index] != 0; }
    int popup(ParamIndex index) const override { return static_cast<int>(m_values[index]); }

private:
    const EngineValueArray& m_values;
};

tw_bytes copyOut(const std::string& text)
{
    // Allocated with malloc because tw_bytes_free releases it with free. The size leaves out the
    // terminator: "abc" takes 4 bytes and reports 3.
    tw_bytes bytes{static_cast<char*>(std::malloc(text.size() + 1)), text.size()};
    if (bytes.data == nullptr)
        throw std::bad_alloc();
    std::memcpy(bytes.data, text.data(), text.size());
    bytes.data[text.size()] = '\0';
    return bytes;
}

}  // namespace

namespace tw::engine {

tw_status guarded(void (*call)(void*), void* context) noexcept
{
    // Stays in place until the function returns, so lines logged by the call and by whatever it
    // uses on this thread reach the host's log function.
    const ScopedLogRoute route(&s_engineRoute);
    // A successful call therefore also erases the previous message. A host must read tw_last_error
    // before its next guarded call on the same thread, and tw_library_close is one of those.
    t_lastError.clear();
    try {
        // Exceptions must not cross the C interface, so each one ends here as a status and a
        // message. Failure carries its own status; the others become TW_ERROR_INTERNAL.
        call(context);
        return TW_OK;
    } catch (const Failure& e) {
        t_lastError = e.what();
        return e.status();
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, which is a base of
        // bad_alloc and would otherwise take it.
        t_lastError = "out of memory";
        return TW_ERROR_INTERNAL;
    } catch (const std::exception& e) {
        t_lastError = e.what();
        return TW_ERROR_INTERNAL;
    } catch (...) {
        t_lastError = "unknown failure";
        return TW_ERROR_INTERNAL;
    }
}

void requireStructSize(std::uint32_t size, std::size_t minimum, const char* what)
{
    // Checked before any other field is touched, as a shorter struct would be read or written past
    // its end. A larger size is accepted, and only the fields known here are used.
    if (size < minimum)
        throw Failure(TW_ERROR_ARGUMENT, std::string(what) + " of " + std::to_string(size) +
                                             " bytes is too small (struct_size unset?)");
}

PluginParams readRecord(const tw_values& values)
{
    // The export and the bake both start from this record, so they see the values through the same
    // reading of the parameters. The library behind the values must still be open.
    PluginParams record;
    readPluginParams(values.library->luts, ValueReader(values.values), kAfterEffectsNumbering, record);
    return record;
}

}  // namespace tw::engine

using tw::engine::Failure;
using tw::engine::guarded;
using tw::engine::require;

extern "C" {

uint32_t tw_api_version(void)
{
    return TW_API_VERSION;
}

const char* tw_last_error(void)
{
    // Not guarded, so reading the message does not clear it. The pointer is good until the next
    // guarded call on this thread changes the string.
    return t_lastError.c_str();
}

void tw_set_log_function(tw_log_function function, void* context)
{
    routeDocumentLibraryLog();
    const std::lock_guard lock(s_logMutex);
    // Replaces function and context together under the lock. A null function switches the host's
    // log off.
    s_log = {function, context};
}

tw_status tw_library_open(const char* root, tw_library** library)
{
    return guarded([&] {
        // Cleared first, so a later failure leaves the host with a null handle instead of an old
        // or unset one.
        require(library, "library handle") = nullptr;
        if (root == nullptr)
            throw Failure(TW_ERROR_ARGUMENT, "no library root given");
        const std::string folder(root);
        routeDocumentLibraryLog();
        // With an error code, a path that cannot be examined counts as no folder and gets the
        // library status below instead of an exception from the filesystem.
        std::error_code ec;
        if (folder.empty() || !fs::is_directory(folder, ec))
            throw Failure(TW_ERROR_LIBRARY, "library folder " + folder + " does not exist");
        // Owned here until release() at the end, so a throw from any step in between frees the
        // half-built library.
        auto opened = std::make_unique<tw_library>(folder);
        try {
            opened->luts.scan();
        } catch (const fs::filesystem_error& e) {
            // Translated here because guarded would report a scan failure as TW_ERROR_INTERNAL.
            // The filesystem error is caught first, as it alone can name the folder.
            throw Failure(TW_ERROR_LIBRARY, "cannot read folder " + e.path1().string() + " of the library (" +
                                                e.code().message() + ")");
        } catch (const std::exception& e) {
            throw Failure(TW_ERROR_LIBRARY, e.what());
        }
        // Set before libraryProblems, which builds its file paths from this root.
        opened->root = opened->luts.root();
        describeWithLibrary(*opened);
        opened->problems = libraryProblems(*opened);
        *library = opened.release();
    });
}

void tw_library_close(tw_library* library)
{
    // Values made from this library point to it and do not own it, so none of them may be used
    // after this call.
    guarded([&] { delete library; });
}

const char* tw_library_root(const tw_library* library)
{
    return library != nullptr ? library->root.c_str() : "";
}

const char* tw_library_problems(const tw_library* library)
{
    return library != nullptr ? library->problems.c_str() : "";
}

tw_status tw_effect_describe(tw_effect_info* info)
{
    return guarded([&] {
        tw_effect_info& out = require(info, "effect info");
        tw::engine::requireStructSize(out.struct_size, sizeof(tw_effect_info), "tw_effect_info");
        out.name = kEffectName;
        out.description = kEffectDescription;
        out.designer = kDesignerCredit;
        out.rights = kRightsNotice;
        out.web_address = kWebAddress;
        out.major_version = kMajorVersion;
        out.minor_version = kMinorVersion;
        out.version = kVersionString;
    });
}

tw_status tw_param_describe(const tw_library* library, int32_t index, tw_param_info* info)
{
    return guarded([&] {
        // A null library is allowed: the declarations can be described before any library is open,
        // with popups that list no library entries.
        const tw_library& lib = library != nullptr ? *library : withoutLibrary();
        tw_param_info& out = require(info, "parameter info");
        tw::engine::requireStructSize(out.struct_size, sizeof(tw_param_info), "tw_param_info");
        requireIndex(index);
        const Declaration& row = declaration(index);
        out.kind = kindOf(row.kind);
        out.name = names().name[index].c_str();
        out.setting_name = names().setting[index].c_str();
        // Comes from the library, not from the declaration row, because a declared default can
        // depend on the LUTs found.
        out.default_value = lib.defaults[index];
        out.precision = row.precision;
        out.choice_count = static_cast<int32_t>(lib.choices[index].size());
        switch (row.kind) {
        case Kind::FloatSlider:
        case Kind::Slider:
            out.minimum = row.min;
            out.maximum = row.max;
            break;
        case Kind::Checkbox:
            out.minimum = 0;
            out.maximum = 1;
            break;
        case Kind::Popup:
            // Choices count from 1, so the last one equals the count. The default may still be 0,
            // which means nothing is chosen.
            out.minimum = 1;
            out.maximum = out.choice_count;
            break;
        default:
            out.minimum = out.maximum = 0;
        }
    });
}

const char* tw_param_choice(const tw_library* library, int32_t index, int32_t choice)
{
    if (index < 1 || index >= kParamCount)
        return nullptr;
    const std::vector<std::string>& choices = (library != nullptr ? *library : withoutLibrary()).choices[index];
    // Choices count from 1 while the vector counts from 0: choice 1 is choices[0]. The header and
    // separator count as choices here. The returned text belongs to the library and lasts as long
    // as it does.
    if (choice < 1 || choice > static_cast<int32_t>(choices.size()))
        return nullptr;
    return choices[choice - 1].c_str();
}

int32_t tw_param_find(const char* name)
{
    if (name == nullptr)
        return 0;
    const std::string_view wanted = kst::TrimBlanks(name);
    // The first pass wants the exact name and the second ignores ASCII case. Going through all
    // parameters before relaxing the test lets an exact match at a high index win over a loose
    // match at a low one.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 1; i < kParamCount; ++i) {
            const std::string& setting = names().setting[i];
            if (!setting.empty() && (pass == 0 ? setting == wanted : kst::EqualsIgnoringAsciiCase(setting, wanted)))
                return i;
        }
    // No parameter has index 0, so it can stand for "not found".
    return 0;
}

tw_status tw_values_create(const tw_library* library, tw_values** values)
{
    return guarded([&] {
        require(values, "values handle") = nullptr;
        // The new values keep this library's address and start as a copy of its defaults, so the
        // library must stay open for as long as they are used.
        const tw_library& lib = require(library, "library");
        *values = new tw_values{&lib, lib.defaults};
    });
}

tw_status tw_values_copy(const tw_values* values, tw_values** copy)
{
    return guarded([&] {
        require(copy, "values handle") = nullptr;
        *copy = new tw_values(require(values, "values"));
    });
}

void tw_values_destroy(tw_values* values)
{
    delete values;
}

double tw_values_get(const tw_values* values, int32_t index)
{
    // NaN marks a bad index or a parameter without a value, since every finite number could be a
    // real value. It compares unequal to itself, so a caller has to test it with isnan.
    if (values == nullptr || index < 1 || index >= kParamCount || !hasValue(declaration(index).kind))
        return std::numeric_limits<double>::quiet_NaN();
    return values->values[index];
}

tw_status tw_values_set(tw_values* values, int32_t index, double value)
{
    return guarded([&] {
        tw_values& v = require(values, "values");
        requireIndex(index);
        const Declaration& row = declaration(index);
        const std::string& name = names().setting[index];
        // The message uses the display name because the setting name is empty for parameters of
        // this sort.
        if (!hasValue(row.kind))
            throw Failure(TW_ERROR_ARGUMENT, "parameter " + inQuotes(names().name[index]) + " has no value to set");
        // Needed ahead of the tests below: trunc(infinity) equals infinity, so the whole-number
        // test for sliders would let it through to an int cast.
        if (!std::isfinite(value))
            throw Failure(TW_ERROR_ARGUMENT, "parameter " + inQuotes(name) + " takes a finite number");
        switch (row.kind) {
        case Kind::Checkbox:
            if (value != 0 && value != 1)
                throw Failure(TW_ERROR_ARGUMENT, "checkbox " + inQuotes(name) + " takes 0 or 1, not " + numberText(value));
            break;
        case Kind::Popup: {
            // Compared as doubles, so a huge value is refused without first being cast to an
            // integer. With 5 choices, 0 to 5 pass while 2.5 and 6 do not.
            const auto count = static_cast<double>(v.library->choices[index].size());
            // 0 is the declared value of a popup nobody has set: no choice.
            if (value != std::trunc(value) || value < 0 || value > count)
                throw Failure(TW_ERROR_ARGUMENT, "popup " + inQuotes(name) + " has no choice " + numberText(value) +
                                                     " (it has " + numberText(count) + ")");
            break;
        }
        case Kind::Slider:
            if (value != std::trunc(value))
                throw Failure(TW_ERROR_ARGUMENT, "parameter " + inQuotes(name) + " takes a whole number, not " +
                                                     numberText(value));
            break;
        default:
            break;
        }
        // The only write, after the checks, so a refused value leaves the earlier one in place.
        v.values[index] = value;
    });
}

tw_status tw_values_set_choice(tw_values* values, int32_t index, const char* entry)
{
    return guarded([&] {
        tw_values& v = require(values, "values");
        if (entry == nullptr)
            throw Failure(TW_ERROR_ARGUMENT, "no popup entry given");
        const std::string_view wanted = kst::TrimBlanks(entry);
        requireIndex(index);
        if (declaration(index).kind != Kind::Popup)
            throw Failure(TW_ERROR_ARGUMENT, "parameter " + inQuotes(names().name[index]) + " is not a popup");
        const std::vector<std::string>& choices = v.library->choices[index];
        // A popup declared with header text has that header at position 0 and a separator at
        // position 1. One without it starts directly with its entries.
        const bool header = !std::string_view(declaration(index).text).empty();
        // Where several choices share a text (never in a scanned library), the first wins.
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = 0; i < choices.size(); ++i) {
                if (header && i == 1)
                    continue;  // the separator
                if (pass == 0 ? choices[i] == wanted : kst::EqualsIgnoringAsciiCase(choices[i], wanted)) {
                    // Stored counting from 1, as tw_param_choice counts. With header, separator,
                    // "Warm" and "Cool", the entry "cool" fails the exact pass, matches i = 3 in
                    // the second and stores 4.
                    v.values[index] = static_cast<double>(i + 1);
                    return;
                }
            }
        std::string entries;
        // Lists only the library's entries, leaving out the header and separator. An empty list
        // selects the shorter message below.
        for (std::size_t i = header ? 2 : 0; i < choices.size(); ++i)
            entries += (entries.empty() ? "" : ", ") + inQuotes(choices[i]);
        const std::string popup = "popup " + inQuotes(names().setting[index]) + " has no entry " + inQuotes(wanted);
        throw Failure(TW_ERROR_NOT_FOUND, entries.empty() ? popup + ": the library has no entries for it"
                                                          : popup + " (entries: " + entries + ")");
    });
}

tw_status tw_values_import_look(tw_values* values, const char* path, uint8_t* written)
{
    return guarded([&] {
        tw_values& v = require(values, "values");
        if (path == nullptr)
            throw Failure(TW_ERROR_ARGUMENT, "no look document given");
        const fs::path document(path);
        PluginParams record;
        try {
            // Read into a separate record, so a document that fails to load leaves the values as
            // they were.
            exchange::importD01File(document, record);
        } catch (const std::exception& e) {
            throw Failure(TW_ERROR_FILE, e.what());
        }
        // The values as the first host stores what the import writes back: whole numbers for
        // checkboxes, integer sliders and popups.
        const std::vector<exchange::ImportedValue> writes = exchange::importedValues(v.library->luts, record);
        // The host's array needs kParamCount bytes, one per index including the unused 0. It is
        // cleared first, so a 1 marks exactly the parameters this import changed.
        if (written != nullptr)
            std::fill(written, written + kParamCount, 0);
        for (const exchange::ImportedValue& w : writes) {
            // The cast drops any fraction for all but float sliders, so 2.7 becomes 2. Parameters
            // absent from the list keep their earlier values.
            v.values[w.index] = w.type == PF_Param_FLOAT_SLIDER ? w.value : static_cast<double>(static_cast<A_long>(w.value));
            if (written != nullptr)
                written[w.index] = 1;
        }
    });
}

void tw_bytes_free(tw_bytes* bytes)
{
    if (bytes == nullptr)
        return;
    // Pairs with the malloc in copyOut. The struct is emptied afterwards, so freeing it again does
    // nothing.
    std::free(bytes->data);
    *bytes = tw_bytes{nullptr, 0};
}

tw_status tw_values_export_look(const tw_values* values, const tw_look_metadata* metadata, tw_bytes* document)
{
    return guarded([&] {
        tw_bytes& out = require(document, "document bytes");
        // Overwritten without being freed, so a host that reuses the struct must call
        // tw_bytes_free first. A later failure then leaves it empty.
        out = tw_bytes{nullptr, 0};
        const tw_values& v = require(values, "values");
        const tw_look_metadata& m = require(metadata, "look metadata");
        tw::engine::requireStructSize(m.struct_size, sizeof(tw_look_metadata), "tw_look_metadata");
        // Building a std::string from a null pointer is undefined, so fields left unset become
        // empty text.
        const auto text = [](const char* s) { return s != nullptr ? std::string(s) : std::string(); };
        // Only a null uid gets a generated one. An empty string is passed on as given.
        const std::string uid = m.uid != nullptr ? std::string(m.uid) : kst::GenerateUUID();
        out = copyOut(exchange::exportD01Text(tw::engine::readRecord(v), text(m.name), text(m.note),
                                              text(m.categories), text(m.tags), uid));
    });
}

tw_status tw_values_bake(const tw_values* values, int32_t points, tw_bytes* cube)
{
    return guarded([&] {
        tw_bytes& out = require(cube, "cube bytes");
        out = tw_bytes{nullptr, 0};
        const tw_values& v = require(values, "values");
        // Tested while still signed: -1 turned into unsigned would become a huge grid size. An
        // axis needs at least its two end points.
        if (points < 2 || points > static_cast<int32_t>(LUTLoader::kMaxDimension3D))
            throw Failure(TW_ERROR_ARGUMENT, "a .cube of " + std::to_string(points) + " points per axis cannot be made (2 to " +
                                                 std::to_string(LUTLoader::kMaxDimension3D) + ")");
        const unsigned n = static_cast<unsigned>(points);
        // Stands outside the try block, so an invalid_argument thrown while baking is reported as
        // internal. Only a table that cubeText refuses counts as a bad argument.
        const std::vector<float> table = exchange::bakeLUT(v.library->luts, tw::engine::readRecord(v), n);
        try {
            out = copyOut(LUTLoader::cubeText(table, n));
        } catch (const std::invalid_argument& e) {
            throw Failure(TW_ERROR_ARGUMENT, std::string("the look cannot be baked: ") + e.what());
        }
    });
}

}  // extern "C"
