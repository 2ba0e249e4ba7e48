#include "frei0rmodule/Instance.h"

#include "Report.h"
#include "frei0rmodule/Pixels.h"
#include "frei0rmodule/SettingsText.h"

#include "session/Errors.h"
#include "session/Locations.h"

#include <frei0r.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

namespace tintwell::frei0r {

namespace {

inline constexpr const char* kRenderVariable = "TINTWELL_RENDER";

// Change is judged on the bits: a host that sets NaN on every frame changes nothing after the
// first.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The library the parameter names (else the variable's, else the fixed one), absolute: the
// bundle keeps it for the process, whatever the host's working folder becomes.
fs::path rootNamed(const std::string& library)
{
    const fs::path root = libraryRoot(library.empty() ? std::nullopt : std::optional<fs::path>(library));
    std::error_code ec;
    const fs::path absolute = fs::absolute(root, ec);
    return ec ? root : absolute;
}

int defaultThreads()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

InstanceOptions moduleOptions()
{
    InstanceOptions options;
    options.path = RenderPath::Compute;
    options.threads = defaultThreads();
    if (const auto text = environment(kThreadsVariable)) {
        int threads = 0;
        const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), threads);
        if (ec == std::errc() && end == text->data() + text->size() && threads >= 1 && threads <= 256)
            options.threads = threads;
        else
            report(std::string(kThreadsVariable) + " must be a whole number from 1 to 256, not \"" + *text +
                   "\"; using " + std::to_string(options.threads));
    }
    if (const auto text = environment(kRenderVariable)) {
        if (*text == "cpu")
            options.path = RenderPath::CpuFloat;
        else if (*text != "compute")
            report(std::string(kRenderVariable) + " must be cpu or compute, not \"" + *text + "\"; using compute");
    }
    return options;
}

Instance::Instance(const Catalog& catalog, unsigned width, unsigned height, InstanceOptions options)
    : m_catalog(catalog), m_width(width), m_height(height), m_options(options)
{
    const auto& params = catalog.params();
    m_named.resize(catalog.effectParamCount());
    for (std::size_t slot = 0; slot < m_named.size(); ++slot)
        m_named[slot].number = params[slot + kFirstEffectParam].hostDefault;
}

Instance::~Instance() = default;

void Instance::setParam(int index, const void* value)
{
    const auto& params = m_catalog.params();
    if (value == nullptr || index < 0 || index >= static_cast<int>(params.size()))
        return;
    const ModuleParam& param = params[static_cast<std::size_t>(index)];
    const std::lock_guard lock(m_mutex);
    if (param.type == F0R_PARAM_STRING) {
        const char* given = *static_cast<const char* const*>(value);
        const std::string_view text = given != nullptr ? given : "";
        std::string* stored = nullptr;
        bool* changed = nullptr;
        switch (index) {
        case kLookParam:
            stored = &m_look;
            changed = &m_lookChanged;
            break;
        case kLibraryParam:
            stored = &m_library;
            changed = &m_libraryChanged;
            break;
        case kSettingsParam:
            stored = &m_settings;
            changed = &m_settingsChanged;
            break;
        default: {
            if (index == m_catalog.baseParam()) {
                stored = &m_base;
                changed = &m_baseChanged;
                break;
            }
            Named& named = m_named[static_cast<std::size_t>(index - kFirstEffectParam)];
            stored = &named.text;
            changed = &named.changed;
            named.active = !text.empty();
        }
        }
        if (*stored == text)
            return;
        stored->assign(text);
        *changed = m_anyChanged = true;
        return;
    }
    double number = 0;
    std::memcpy(&number, value, sizeof number);
    Named& named = m_named[static_cast<std::size_t>(index - kFirstEffectParam)];
    if (sameBits(number, named.number))
        return;
    named.number = number;
    // From the current value alone, so that a frame's result never depends on the frames before.
    named.active = !Catalog::isNeutral(param, number);
    named.changed = m_anyChanged = true;
}

void Instance::getParam(int index, void* value) const
{
    const auto& params = m_catalog.params();
    if (value == nullptr || index < 0 || index >= static_cast<int>(params.size()))
        return;
    const std::lock_guard lock(m_mutex);
    if (params[static_cast<std::size_t>(index)].type != F0R_PARAM_STRING) {
        const double number = m_named[static_cast<std::size_t>(index - kFirstEffectParam)].number;
        std::memcpy(value, &number, sizeof number);
        return;
    }
    const std::string& text = index == kLookParam              ? m_look
                              : index == kLibraryParam         ? m_library
                              : index == kSettingsParam        ? m_settings
                              : index == m_catalog.baseParam() ? m_base
                                  : m_named[static_cast<std::size_t>(index - kFirstEffectParam)].text;
    *static_cast<const char**>(value) = text.c_str();
}

void Instance::update(const std::uint32_t* in, std::uint32_t* out)
{
    if (in == nullptr || out == nullptr || m_width == 0 || m_height == 0)
        return;
    const std::lock_guard lock(m_mutex);
    try {
        if (m_anyChanged)
            refresh();
        if (!m_values || m_renderFailed) {
            passThrough(in, out);
            return;
        }
        try {
            render(in, out);
        } catch (const SessionError& e) {
            if (!m_session->gpu())
                throw;
            // The values stay: a session on the same library reads them alike.
            report(oneLine(e.what()) + "; grading on the CPU from now on");
            m_session = openSession(m_session->libraryRoot(), false);
            m_source.reset();
            m_destination.reset();
            render(in, out);
        }
    } catch (const std::exception& e) {
        report(oneLine(e.what()) + "; frames pass through unchanged until a parameter changes");
        m_renderFailed = true;
        passThrough(in, out);
    }
}

void Instance::render(const std::uint32_t* in, std::uint32_t* out)
{
    if (!m_source) {
        const hosts::PixelFormat format = m_session->floatFormat();
        m_source.emplace(format, static_cast<int>(m_width), static_cast<int>(m_height));
        m_destination.emplace(format, static_cast<int>(m_width), static_cast<int>(m_height));
    }
    if (!m_team)
        m_team = std::make_unique<kst::ThreadTeam>(static_cast<std::size_t>(m_options.threads - 1));
    frameToWorld(in, *m_source, m_team.get());
    m_session->render(*m_source, *m_destination, &*m_values);
    worldToFrame(*m_destination, in, out, m_team.get());
}

void Instance::refresh()
{
    m_anyChanged = false;
    m_renderFailed = false;
    if (m_baseChanged) {
        m_baseChanged = false;
        m_libraryChanged = m_libraryChanged || !m_library.empty();
        m_lookChanged = m_lookChanged || !m_look.empty();
    }
    if (m_libraryChanged) {
        m_libraryChanged = false;
        if (!m_session) {
            if (!startSession())
                return;
            // Everything set so far is read against the session's library now.
            m_lookChanged = m_settingsChanged = true;
            for (Named& named : m_named)
                named.changed = named.active;
        } else {
            const fs::path root = rootNamed(resolved(m_library));
            std::error_code ec;
            try {
                if (!fs::is_directory(root, ec))
                    throw SessionError("library folder " + root.string() + " does not exist");
                requireLibraryOfProcess(root);
            } catch (const std::exception& e) {
                report(oneLine(e.what()) + "; keeping library " + m_session->libraryRoot().string());
            }
        }
    }
    if (!m_session)
        return;
    if (m_lookChanged)
        readLook();
    if (m_settingsChanged)
        readSettings();
    for (std::size_t slot = 0; slot < m_named.size(); ++slot)
        if (m_named[slot].changed)
            readNamed(slot);
    compose();
}

bool Instance::startSession()
{
    if (!m_catalog.problem().empty())
        return false;  // reported once for the process
    const fs::path root = rootNamed(resolved(m_library));
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        report("library folder " + root.string() + " does not exist (make one with `tintwell library make DIR`, then " +
               "name it in the library parameter or in " + kLibraryRootVariable + "); frames pass through unchanged");
        return false;
    }
    try {
        const bool compute =
            m_options.path == RenderPath::Compute && fs::is_regular_file(root / kKernelFileName, ec);
        try {
            m_session = openSession(root, compute);
        } catch (const SessionError&) {
            if (!compute)
                throw;
            m_session = openSession(root, false);
        }
    } catch (const std::exception& e) {
        report(oneLine(e.what()) + "; frames pass through unchanged");
        return false;
    }
    m_defaults = m_session->host().paramsSnapshot();
    return true;
}

std::unique_ptr<HostSession> Instance::openSession(const fs::path& root, bool compute) const
{
    SessionOptions options;
    options.library = root;
    options.iteratorThreads = m_options.threads;
    options.gpu = compute;
    options.installedBundle = m_catalog.installedBundle();
    return std::make_unique<HostSession>(options);
}

void Instance::readLook()
{
    m_lookChanged = false;
    if (m_look.empty()) {
        m_lookValues.reset();
        return;
    }
    try {
        // A look is imported on the defaults, as into a new instance of the effect.
        hosts::Host& host = m_session->host();
        host.setParams(*m_defaults);
        m_session->importLook(resolved(m_look));
        m_lookValues = host.paramsSnapshot();
    } catch (const std::exception& e) {
        report(oneLine(e.what()) + (m_lookValues ? "; keeping the previous look" : "; grading without a look"));
    }
}

std::string Instance::resolved(const std::string& path) const
{
    if (path.empty() || m_base.empty() || fs::path(path).is_absolute())
        return path;
    return (fs::path(m_base) / path).lexically_normal().string();
}

void Instance::readSettings()
{
    m_settingsChanged = false;
    try {
        std::vector<std::pair<int, double>> values;
        for (const std::string& item : splitSettings(m_settings))
            values.push_back(m_session->params().parseSetting(item));
        m_settingsValues = std::move(values);
    } catch (const std::exception& e) {
        // MLT reads the text before a '=' as a keyframe's time: "Saturation=0.2" arrives as "0.2".
        const std::string hint = m_settings.find('=') == std::string::npos
                                     ? " (in MLT programs write settings=0=NAME=VALUE: MLT takes the text before "
                                       "the first '=' for a keyframe's time)"
                                     : "";
        report("settings: " + oneLine(e.what()) + hint +
               (m_settingsValues.empty() ? "; no settings applied" : "; keeping the previous settings"));
    }
}

void Instance::readNamed(std::size_t slot)
{
    Named& named = m_named[slot];
    named.changed = false;
    if (!named.active) {
        named.value.reset();
        return;
    }
    const ModuleParam& param = m_catalog.params()[slot + kFirstEffectParam];
    try {
        if (param.type == F0R_PARAM_STRING) {
            named.value = m_session->params().parseSetting(param.name + "=" + named.text).second;
        } else {
            // Smooth keyframes overshoot their range; the value is clamped, said once per parameter.
            if (param.kind != hosts::ParamKind::Checkbox && !Catalog::inRange(named.number) &&
                !std::isnan(named.number))
                report(Catalog::rangeText(param) + "; values outside it are clamped to it");
            named.value = Catalog::toEffect(param, named.number);
        }
    } catch (const std::exception& e) {
        // Not the previous value: what a frame is graded with depends on that frame's values alone.
        named.value.reset();
        report(oneLine(e.what()) + "; leaving it to the look and the settings");
    }
}

void Instance::compose()
{
    hosts::ParamSet values = m_lookValues ? *m_lookValues : *m_defaults;
    for (const auto& [index, value] : m_settingsValues)
        values.setValue(index, value);
    for (std::size_t slot = 0; slot < m_named.size(); ++slot)
        if (m_named[slot].active && m_named[slot].value)
            values.setValue(m_catalog.params()[slot + kFirstEffectParam].effectIndex, *m_named[slot].value);
    m_values = std::move(values);
}

void Instance::passThrough(const std::uint32_t* in, std::uint32_t* out) const
{
    if (in != out)
        std::memcpy(out, in, static_cast<std::size_t>(m_width) * m_height * sizeof(std::uint32_t));
}

} // namespace tintwell::frei0r
