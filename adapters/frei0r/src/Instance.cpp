/*
 * Stores what the host sets, and turns it into graded frames when a frame is asked for. setParam
 * records a value and raises flags without parsing anything; update, under the same mutex, calls
 * refresh if a flag is up, then renders or copies the frame. refresh reads the library first,
 * since look, settings and named values are all interpreted against it, and compose then layers
 * them into m_values. render prepares a look from m_values when there is none and sends the frame
 * through it slab by slab. Errors caught on the way are reported, and a failed frame is passed
 * through.
 */
#include "frei0rmodule/Instance.h"

#include "Report.h"
#include "frei0rmodule/Pixels.h"
#include "frei0rmodule/SettingsText.h"

#include "session/Errors.h"
#include "session/Locations.h"

#include <frei0r.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace tintwell::frei0r {

namespace {

inline constexpr const char* kRenderVariable = "TINTWELL_RENDER";

// A slab holds about this many pixels (2 MiB of floats, 64 rows of 1920): few enough to stay in
// the caches from the conversion in through the grading to the conversion out, enough that the
// slab's handoffs to the threads and the engine cost little beside its pixels.
constexpr int kSlabPixels = 1 << 17;
// A band of a slab's conversion has at least this many pixels: fewer cost less on the calling
// thread than the wake of a helper.
constexpr int kBandPixels = 1 << 14;

static_assert(kFloatOrder == pixel::kBGRA, "the slab is graded as the engine's BGRA rows");

// Change is judged on the bits: a host that sets NaN on every frame changes nothing after the
// first.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The library the parameter names (else the variable's, else the user's or the fixed one),
// absolute: an instance keeps it, whatever the host's working folder becomes.
fs::path rootNamed(const std::string& library)
{
    // An empty name is handed on as no name, which leaves the choice of folder to libraryRoot.
    const fs::path root = libraryRoot(library.empty() ? std::nullopt : std::optional<fs::path>(library));
    std::error_code ec;
    const fs::path absolute = fs::absolute(root, ec);
    return ec ? root : absolute;
}

// Calls work(from, to) for bands of rows 0..rows - 1 (of `width` pixels), one for each thread of
// the team and the caller that gets kBandPixels at least. `work` does not throw.
template <class Work>
void inBands(int rows, int width, kst::ThreadTeam* team, const Work& work)
{
    const int threads = team ? static_cast<int>(team->helpers()) + 1 : 1;
    // For 68 rows of 1920 this is 130560 / 16384 = 7, so with eight threads seven get a band and
    // the eighth does nothing. The upper limit of the clamp also keeps a band from having no rows.
    const auto byPixels = std::int64_t(rows) * width / kBandPixels;
    const int bands = static_cast<int>(std::clamp<std::int64_t>(byPixels, 1, std::min(threads, rows)));
    // Also the path without a team: one thread gives one band, so the null pointer is not used
    // below.
    if (bands == 1) {
        work(0, rows);
        return;
    }
    team->run([&](std::size_t thread) {
        const int band = static_cast<int>(thread);
        if (band < bands)
            work(rows * band / bands, rows * (band + 1) / bands);
    });
}

} // namespace

InstanceOptions moduleOptions()
{
    InstanceOptions options;
    options.path = RenderPath::Compute;
    options.threads = frameThreads([](const std::string& problem) { report(problem); });
    if (const auto text = environment(kRenderVariable)) {
        if (*text == "cpu")
            options.path = RenderPath::Cpu;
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
    // Starting at the host's default lets getParam answer before anything is set, and a host that
    // writes the same default back changes nothing.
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
        // A string parameter arrives as a pointer to the char pointer. A null string counts as the
        // empty text.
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
            // The index of "resource" depends on how many parameters the effect has, so it cannot
            // be a case label. What remains after it are the popups.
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
        // Hosts may write the same text on every frame; returning here leaves the flags down, so
        // nothing is read again.
        if (*stored == text)
            return;
        stored->assign(text);
        *changed = m_anyChanged = true;
        return;
    }
    double number = 0;
    // Copied bytewise, so the host's pointer need not be aligned for a double.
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
        // The number as the host set it, not clamped or converted, so reading a parameter back
        // gives what was written.
        const double number = m_named[static_cast<std::size_t>(index - kFirstEffectParam)].number;
        std::memcpy(value, &number, sizeof number);
        return;
    }
    // Each branch is a member, so this binds to the member itself and the pointer handed out below
    // outlives the call. A copy would leave the host with a dangling pointer.
    const std::string& text = index == kLookParam              ? m_look
                              : index == kLibraryParam         ? m_library
                              : index == kSettingsParam        ? m_settings
                              : index == m_catalog.baseParam() ? m_base
                                  : m_named[static_cast<std::size_t>(index - kFirstEffectParam)].text;
    *static_cast<const char**>(value) = text.c_str();
}

void Instance::update(const std::uint32_t* in, std::uint32_t* out)
{
    // render divides by the width, so an empty frame must not reach it.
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
        render(in, out);
    } catch (const std::exception& e) {
        report(oneLine(e.what()) + "; frames pass through unchanged until a parameter changes");
        // Stays set until refresh clears it after a parameter change, so a lasting failure is
        // reported once rather than on every frame.
        m_renderFailed = true;
        passThrough(in, out);
    }
}

void Instance::prepare()
{
    m_prepared = prepareWithFallback(
        *m_values, m_path, m_options.threads, [](const std::string& problem) { report(oneLine(problem)); },
        "grading on the CPU from now on");
    // Takes over the path the look really got, so that after a fallback later looks start on the
    // CPU as well. readLibrary sets it anew for another library.
    m_path = m_prepared->path();
}

void Instance::render(const std::uint32_t* in, std::uint32_t* out)
{
    // Made here and not in compose, so several changes before one frame cost one preparation.
    if (!m_prepared)
        prepare();
    const int width = static_cast<int>(m_width), height = static_cast<int>(m_height);
    // A 1920 x 1080 frame gets 131072 / 1920 = 68 rows a slab, so 16 slabs, the last of 60 rows. A
    // row wider than a slab gives 0, raised to 1.
    const int slabRows = std::clamp(kSlabPixels / width, 1, height);
    // Allocated once for the instance: the size follows from the constant width and height, and a
    // shorter last slab uses the front part.
    if (m_slab.empty())
        m_slab.resize(std::size_t(slabRows) * std::size_t(width) * 4);
    // No helpers are started where a slab cannot fill two bands: 160 x 120 is 19200 pixels, under
    // the 32768 needed. The calling thread works too, hence one helper fewer than threads.
    if (!m_team && m_options.threads > 1 && std::int64_t(slabRows) * width >= 2 * kBandPixels)
        m_team = std::make_unique<kst::ThreadTeam>(static_cast<std::size_t>(m_options.threads - 1));
    const std::size_t rowFloats = std::size_t(width) * 4;
    for (int first = 0; first < height; first += slabRows) {
        const int rows = std::min(slabRows, height - first);
        const auto toFloat = [&] {
            inBands(rows, width, m_team.get(), [&](int from, int to) {
                frameToFloat(in, width, first + from, to - from, m_slab.data() + std::size_t(from) * rowFloats);
            });
        };
        toFloat();
        const tw_image slab = floatImage(m_slab.data(), std::int64_t(rowFloats * sizeof(float)), width, rows,
                                         TW_ORDER_BGRA);
        // Gives the frame's full size and the slab's first row, so what depends on the position in
        // the frame does not start over with each slab.
        const tw_window window{sizeof(tw_window), width, height, 0, first};
        try {
            m_prepared->render(slab, slab, &window);
        } catch (const SessionError& e) {
            // A failure on the CPU has nothing to fall back to and goes on to update, which passes
            // the frame through. After a compute failure this slab is done again and the rest of
            // the frame follows on the CPU; slabs already written stay.
            if (m_prepared->path() != RenderPath::Compute)
                throw;
            report(oneLine(e.what()) + "; grading on the CPU from now on");
            m_path = RenderPath::Cpu;
            m_prepared = std::make_unique<PreparedLook>(*m_values, m_path, m_options.threads);
            // The slab may be graded in part; this slab's rows of `out` are not written yet, so
            // `in` holds them still even when it is `out`.
            toFloat();
            m_prepared->render(slab, slab, &window);
        }
        // Written last, since `in` may be `out`: until here the slab's source rows, with their
        // alpha, must be intact.
        inBands(rows, width, m_team.get(), [&](int from, int to) {
            floatToFrame(m_slab.data() + std::size_t(from) * rowFloats, width, first + from, to - from, in, out);
        });
    }
}

void Instance::refresh()
{
    // Flags are cleared before the reading, so bad input is reported once and not tried again
    // until something changes.
    m_anyChanged = false;
    m_renderFailed = false;
    if (m_baseChanged) {
        m_baseChanged = false;
        // The folder matters just where a path was given; an empty look or library text does not
        // depend on it.
        m_libraryChanged = m_libraryChanged || !m_library.empty();
        m_lookChanged = m_lookChanged || !m_look.empty();
    }
    // Comes before the other readers: it replaces the names and defaults they use and raises their
    // flags when another library opens.
    if (m_libraryChanged) {
        m_libraryChanged = false;
        readLibrary();
    }
    // The flags not yet handled stay up, so look, settings and parameters set before there was a
    // library are read as soon as one opens.
    if (!m_opened)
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

void Instance::readLibrary()
{
    if (!m_catalog.problem().empty())
        return;  // reported once for the process
    const fs::path root = rootNamed(resolved(m_library));
    // The same folder under another spelling or base may resolve to the same root; the values and
    // the prepared look are then kept.
    if (m_opened && m_opened->root() == root)
        return;
    try {
        std::error_code ec;
        if (!fs::is_directory(root, ec))
            throw SessionError("library folder " + root.string() + " does not exist" +
                               (m_opened ? std::string()
                                         : std::string(" (make one with `tintwell library make DIR`, then name it in "
                                                       "the library parameter or in ") +
                                               kLibraryRootVariable + ")"));
        // Opened before anything is replaced: if this throws, the previous library's names,
        // defaults and values are still in place.
        std::shared_ptr<const Library> library = Library::shared(root, m_catalog.installedBundle());
        m_names.emplace(library);
        m_defaults.emplace(library);
        // The look, the composed values and the prepared look belong to the previous library and
        // must not be mixed with the new one. Without m_values, compose has nothing to compare
        // with and sets them afresh.
        m_lookValues.reset();
        m_values.reset();
        m_prepared.reset();
        // Starts from the options again, so a fallback to the CPU under the previous library does
        // not carry over.
        m_path = pathFor(*library, m_options.path);
        m_opened = std::move(library);
    } catch (const std::exception& e) {
        report(oneLine(e.what()) +
               (m_opened ? "; keeping library " + m_opened->root().string() : "; frames pass through unchanged"));
        return;
    }
    // Everything set so far is read against the new library.
    m_lookChanged = m_settingsChanged = true;
    // Parameters at their default need no reading, as compose skips them.
    for (Named& named : m_named)
        named.changed = named.active;
}

void Instance::readLook()
{
    m_lookChanged = false;
    if (m_look.empty()) {
        // An empty text removes the look, while a document that fails to load below leaves the
        // previous one in force.
        m_lookValues.reset();
        return;
    }
    const fs::path document = resolved(m_look);
    try {
        requireReadableFile(document, "look document");
        // Imported on the defaults and not on the look before it, so nothing of the earlier
        // document shows through. The assignment happens after the import has succeeded.
        m_lookValues = lookOnDefaults(m_defaults->sharedLibrary(), document);
    } catch (const std::exception& e) {
        report(oneLine(e.what()) + (m_lookValues ? "; keeping the previous look" : "; grading without a look"));
    }
}

std::string Instance::resolved(const std::string& path) const
{
    // An empty path stays empty, so an unset library still leads to the search and not to the base
    // folder.
    if (path.empty() || m_base.empty() || fs::path(path).is_absolute())
        return path;
    // Joined and tidied as text, without touching the disk: "../luts" from "/work/film" gives
    // "/work/luts".
    return (fs::path(m_base) / path).lexically_normal().string();
}

void Instance::readSettings()
{
    m_settingsChanged = false;
    try {
        // Collected apart and moved in at the end, so one bad item rejects the whole text instead
        // of applying half of it. An empty text has no items and clears the list.
        std::vector<std::pair<int, double>> values;
        for (const std::string& item : splitSettings(m_settings))
            values.push_back(m_names->parseSetting(item));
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
            // Popup texts go through the parser of the settings items, so both accept the same
            // entries. The index it returns is not needed, as the slot already tells the
            // parameter.
            named.value = m_names->parseSetting(param.name + "=" + named.text).second;
        } else {
            // Smooth keyframes overshoot their range; the value is clamped, said once per parameter.
            if (param.kind != ParamKind::Checkbox && !Catalog::inRange(named.number) && !std::isnan(named.number))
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
    // Built from the bottom each time, so a layer taken away uncovers the one beneath. With
    // default 0, look 20, settings 30 and a slider at 40 the result is 40; once the slider is back
    // at its default, it is 30.
    Values values = m_lookValues ? *m_lookValues : *m_defaults;
    // Applied in the order of the text, so a name given twice ends with its later value.
    for (const auto& [index, value] : m_settingsValues)
        values.setValue(index, value);
    for (std::size_t slot = 0; slot < m_named.size(); ++slot)
        if (m_named[slot].active && m_named[slot].value)
            values.setValue(m_catalog.params()[slot + kFirstEffectParam].effectIndex, *m_named[slot].value);
    // Different host values can give the same effect values: on an integer slider of 0 to 10, 0.61
    // and 0.62 both give 6, and preparing again would be wasted.
    if (m_values && values == *m_values)
        return;  // the prepared look stays
    m_values = std::move(values);
    m_prepared.reset();
}

void Instance::passThrough(const std::uint32_t* in, std::uint32_t* out) const
{
    // memcpy must not be given overlapping buffers, and a frame updated in place already holds its
    // pixels. The cast comes first so that the product is computed in size_t, not in unsigned.
    if (in != out)
        std::memcpy(out, in, static_cast<std::size_t>(m_width) * m_height * sizeof(std::uint32_t));
}

} // namespace tintwell::frei0r
