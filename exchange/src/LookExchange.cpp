/*
 * Converts between the effect's parameter record and a look document, and carries an imported
 * record on into the host's parameters. Export goes from the dialog and save panel through
 * toTWParams to a file; import reads a file through applyLookDocument into a record, which
 * importedValues then turns into an ordered list of writes that writeInto checks and applies. The
 * two directions mirror each other in scale, with document values centred on 0 where the effect's
 * gamma and gain are centred on 1. Both flows share one preferences entry for the folder, updated
 * only after the file has been handled.
 */
#include "exchange/LookExchange.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/Desktop.h"
#include "exchange/ExportD01Window.h"
#include "exchange/LUTExport.h"
#include "lutlib/Library.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"

namespace fs = std::filesystem;

namespace exchange {

namespace {

// A document value that is NaN stands for the control's neutral value: NaN must never reach a
// host slider, and std::clamp would keep it.
double orNeutral(double value, double neutral)
{
    return std::isnan(value) ? neutral : value;
}

float clampf(float value, float lo, float hi)
{
    return std::clamp(value, lo, hi);
}

// The three channel sums of a trim group or offset: red + magenta + yellow, green + cyan +
// yellow, blue + cyan + magenta, in single precision.
struct ChannelSums {
    float red, green, blue;
};

// NaN is replaced term by term, so one bad component does not spoil its sum: r = NaN, m = 0.2, y =
// 0.1 gives a red of 0.3. The sums are not limited here; callers clamp them.
ChannelSums channelSums(const kst::PrinterLightsValue& v, float neutral)
{
    const auto f = [&](float x) { return static_cast<float>(orNeutral(x, neutral)); };
    return {f(v.r) + f(v.m) + f(v.y), f(v.g) + f(v.c) + f(v.y), f(v.b) + f(v.c) + f(v.m)};
}

}  // namespace

// Two straight pieces meet at the neutral point, because 0.1..1 and 1..2 differ in length but each
// must fill one unit. Below 1, 0.55 gives 0.45 / 0.9 - 1 = -0.5; above 1, 1.5 gives 0.5.
double gammaToDocument(double g)
{
    if (g < 1) {
        const double v = std::clamp(g, 0.1, 2.0);
        return (v - 0.1) / 0.9 - 1;
    }
    if (g > 1)
        return std::clamp(g, 0.1, 2.0) - 1;
    // Reached by exactly 1 and also by NaN, which fails both comparisons.
    return 0;
}

// Undoes gammaToDocument piece by piece: -0.5 gives 0.5 * 0.9 + 0.1 = 0.55, and 0.5 gives 1.5.
// Out-of-range input is clamped first, so a channel sum of 1.2 gives 2.
double gammaFromDocument(double value)
{
    const double x = std::clamp(value, -1.0, 1.0);
    if (value < 0)
        return (x + 1) * 0.9 + 0.1;
    if (value > 0)
        return x + 1;
    // Zero and NaN both end here, at the neutral gamma.
    return 1;
}

kst::TWParams toTWParams(const PluginParams& r)
{
    kst::TWParams p;
    p.crunchEnabled = r.crunchEnabled;
    p.crunch = r.crunch;
    p.printerLightsEnabled = r.printerLightsEnabled;
    // The document holds one switch for all three groups, so it is on when at least one of them
    // is; applyLookDocument sets the three effect switches from it together.
    p.lggEnabled = r.liftEnabled || r.gammaEnabled || r.gainEnabled;
    // With both switches off, applyLookDocument adds no contrast tilt or pivot shift, so the gain
    // and printer lights written below are read back without a correction.
    p.cdlContrastEnabled = false;
    p.cdlPivotEnabled = false;

    // In the record's arrays element 0 is the master and 1 to 3 are red, green and blue. Only
    // these document channels are assigned; the cyan, magenta and yellow that the import also sums
    // are not touched here.
    p.lift.channels.r = r.lift[1];
    p.lift.channels.g = r.lift[2];
    p.lift.channels.b = r.lift[3];
    p.lift.master = r.lift[0];

    p.gamma.channels.r = static_cast<float>(gammaToDocument(r.gamma[1]));
    p.gamma.channels.g = static_cast<float>(gammaToDocument(r.gamma[2]));
    p.gamma.channels.b = static_cast<float>(gammaToDocument(r.gamma[3]));
    p.gamma.master = gammaToDocument(r.gamma[0]);

    // The effect's neutral gain of 1 becomes the document's 0; the import adds the 1 back after
    // clamping.
    p.gain.channels.r = r.gain[1] - 1;
    p.gain.channels.g = r.gain[2] - 1;
    p.gain.channels.b = r.gain[3] - 1;
    p.gain.master = r.gain[0] - 1;

    p.cdl.plo.l = r.printerLights[0];
    p.cdl.plo.r = r.printerLights[1];
    p.cdl.plo.g = r.printerLights[2];
    p.cdl.plo.b = r.printerLights[3];

    p.temperatureEnabled = r.temperatureEnabled;
    p.temperature = r.temperature;
    p.pushPullEnabled = r.pushPullEnabled;
    p.pushPull = std::clamp(static_cast<double>(r.pushPull), 0.01, 3.0);

    p.subtractiveEnabled = r.cmyEnabled;
    // The master has no field of its own here, so it is multiplied into each density: cyan 0.8
    // with master 0.5 is stored as 0.4, and 1.2 with master 1.5 would be 1.8 and is cut to 1.5.
    p.subtractive.cyan = std::clamp(static_cast<double>(r.cmy[1] * r.cmy[0]), 0.0, 1.5);
    p.subtractive.magenta = std::clamp(static_cast<double>(r.cmy[2] * r.cmy[0]), 0.0, 1.5);
    p.subtractive.yellow = std::clamp(static_cast<double>(r.cmy[3] * r.cmy[0]), 0.0, 1.5);

    p.saturationEnabled = r.saturationEnabled;
    p.saturation = r.saturation;

    p.negative = {r.negativeEnabled, r.negativeUID, r.negativeIntensity};
    p.printContrast = {r.contrastEnabled, r.contrastUID, r.contrastIntensity};
    p.print = {r.printEnabled, r.printUID, r.printIntensity};
    p.postProcess = {r.postEnabled, r.postUID, r.postIntensity};

    p.globalBlendEnabled = r.globalBlendEnabled;
    p.globalBlend = r.globalBlend;
    return p;
}

void applyLookDocument(const kst::D01Doc& doc, PluginParams& r)
{
    const kst::TWParams& p = doc.twParams();
    r.lookName = doc.name;

    r.crunchEnabled = p.crunchEnabled;
    r.crunch = static_cast<float>(orNeutral(p.crunch, 0));

    const ChannelSums lift = channelSums(p.lift.channels, 0);
    // Master and channels are limited separately; the master is not added to the channel sums.
    r.lift[0] = clampf(static_cast<float>(orNeutral(p.lift.master, 0)), -1, 1);
    r.lift[1] = clampf(lift.red, -1, 1);
    r.lift[2] = clampf(lift.green, -1, 1);
    r.lift[3] = clampf(lift.blue, -1, 1);
    r.liftEnabled = r.gammaEnabled = r.gainEnabled = p.lggEnabled;

    const ChannelSums gamma = channelSums(p.gamma.channels, 0);
    // The gamma sums need no clamp of their own, since gammaFromDocument limits its input to
    // -1..1.
    r.gamma[0] = static_cast<float>(gammaFromDocument(orNeutral(p.gamma.master, 0)));
    r.gamma[1] = static_cast<float>(gammaFromDocument(gamma.red));
    r.gamma[2] = static_cast<float>(gammaFromDocument(gamma.green));
    r.gamma[3] = static_cast<float>(gammaFromDocument(gamma.blue));

    // The CDL contrast is folded into the gain master, its pivot into the master printer light.
    const double contrastTilt =
        p.cdlContrastEnabled ? std::tan(orNeutral(p.cdl.con, 1) * std::numbers::pi * 0.25) : 0.0;
    const ChannelSums gain = channelSums(p.gain.channels, 0);
    // The tilt is added before the clamp, so master and tilt together stay within -1..1 and the
    // stored gain within 0..2.
    r.gain[0] = static_cast<float>(std::clamp(orNeutral(p.gain.master, 0) + contrastTilt, -1.0, 1.0)) + 1;
    r.gain[1] = clampf(gain.red, -1, 1) + 1;
    r.gain[2] = clampf(gain.green, -1, 1) + 1;
    r.gain[3] = clampf(gain.blue, -1, 1) + 1;

    // Reads the gain master stored just above, tilt and clamp included, so it must stay after that
    // assignment. A gain of 1.5 with a pivot of 0.4 gives (1 - 1.5) * 0.4 = -0.2, which is added
    // to the master light before its clamp.
    const float pivotShift = p.cdlPivotEnabled ? (1 - r.gain[0]) * static_cast<float>(orNeutral(p.cdl.piv, 0.4)) : 0.0f;
    const ChannelSums offset = channelSums(p.cdl.plo, 0);
    r.printerLights[0] = clampf(static_cast<float>(orNeutral(p.cdl.plo.l, 0)) + pivotShift, -1, 1);
    r.printerLights[1] = clampf(offset.red, -1, 1);
    r.printerLights[2] = clampf(offset.green, -1, 1);
    r.printerLights[3] = clampf(offset.blue, -1, 1);
    r.printerLightsEnabled = p.printerLightsEnabled;

    r.temperatureEnabled = p.temperatureEnabled;
    r.temperature = clampf(static_cast<float>(orNeutral(p.temperature, 0)), -1500, 1500);
    r.pushPullEnabled = p.pushPullEnabled;
    r.pushPull = clampf(static_cast<float>(orNeutral(p.pushPull, 1)), 0, 2);

    // The densities carry the CMY master folded in; the imported master is 1.
    r.cmyEnabled = p.subtractiveEnabled;
    r.cmy[0] = 1;
    // NaN becomes 1 here, not 0: 1 is the neutral density, whereas 0 is the bottom of the range.
    r.cmy[1] = clampf(static_cast<float>(orNeutral(p.subtractive.cyan, 1)), 0, 1.5f);
    r.cmy[2] = clampf(static_cast<float>(orNeutral(p.subtractive.magenta, 1)), 0, 1.5f);
    r.cmy[3] = clampf(static_cast<float>(orNeutral(p.subtractive.yellow, 1)), 0, 1.5f);

    r.saturationEnabled = p.saturationEnabled;
    r.saturation = clampf(static_cast<float>(orNeutral(p.saturation, 0)), -1, 1);

    // Copies one LUT stage. A uid is taken over only from a stage that is switched on; a disabled
    // stage loses its selection and mix even when the document names a uid.
    const auto stage = [](const kst::LUTStage& s, bool& enabled, std::string& uid, float& intensity) {
        enabled = s.enabled;
        if (s.enabled && s.uid) {
            uid = *s.uid;
            intensity = clampf(static_cast<float>(orNeutral(s.mix, 0)), 0, 1);
        } else {
            // Clearing both keeps a selection already in the record from surviving the import;
            // importedValues then treats the empty uid as nothing selected.
            uid.clear();
            intensity = 0;
        }
    };
    stage(p.negative, r.negativeEnabled, r.negativeUID, r.negativeIntensity);
    stage(p.printContrast, r.contrastEnabled, r.contrastUID, r.contrastIntensity);
    stage(p.print, r.printEnabled, r.printUID, r.printIntensity);
    stage(p.postProcess, r.postEnabled, r.postUID, r.postIntensity);

    r.globalBlendEnabled = p.globalBlendEnabled;
    r.globalBlend = clampf(static_cast<float>(orNeutral(p.globalBlend, 1)), 0, 1);
}

namespace {

// Builds the document for both the file and the text export, so the two differ only in where the
// uid comes from and where the result goes.
kst::D01Doc exportedDocument(const PluginParams& record, const std::string& name, const std::string& note,
                             const std::string& categories, const std::string& tags, const std::string& uid)
{
    kst::D01Doc doc;
    doc.setTagsFromTokenString(tags);
    doc.setCategoriesFromTokenString(categories);
    doc.name = name;
    doc.note = note;
    doc.host = kExportHost;
    doc.uid = uid;
    doc.intent = kst::D01DocIntent::Intent0;
    doc.madeWithTintwell = true;
    doc.setTWParams(toTWParams(record));
    return doc;
}

}  // namespace

void exportD01File(const fs::path& path, const PluginParams& record, const std::string& name, const std::string& note,
                   const std::string& categories, const std::string& tags)
{
    // A new UUID is drawn on each call, so exporting the same record twice gives documents with
    // different uids.
    exportedDocument(record, name, note, categories, tags, desktop::newUUID()).exportToFile(path);
}

std::string exportD01Text(const PluginParams& record, const std::string& name, const std::string& note,
                          const std::string& categories, const std::string& tags, const std::string& uid)
{
    return exportedDocument(record, name, note, categories, tags, uid).exportToString();
}

void importD01File(const fs::path& path, PluginParams& record)
{
    auto read = kst::D01Doc::fromFile(path, fs::path(), true);
    // A string in the variant is the reader's error text. Throwing here, before applyLookDocument
    // runs, is what keeps the record unchanged after a failed read.
    if (const auto* error = std::get_if<std::string>(&read))
        throw std::runtime_error("Could not read look document " + path.string() + ": " + *error);
    applyLookDocument(std::get<kst::D01Doc>(read), record);
}

namespace {

// A missing entry and an empty one both give an empty path, so callers have a single case to test.
fs::path rememberedFolder(const desktop::PreferencesStore& store)
{
    const auto value = store.stringForKey(kLastOpenedFolderKey);
    return value && !value->empty() ? fs::path(*value) : fs::path();
}

void rememberFolder(desktop::PreferencesStore& store, const std::string& chosen)
{
    // Only the folder part is kept: "/looks/day/a.d01" is remembered as "/looks/day".
    const std::string folder = fs::path(chosen).parent_path().string();
    // The file was handled; failing to remember its folder only costs the next panel's start.
    if (!store.setString(kLastOpenedFolderKey, folder))
        std::cout << "Could not remember the folder " << folder << " in " << store.file().string() << std::endl;
}

}  // namespace

void exportD01(const PluginParams& record)
{
    const auto desktop = desktop::current();
    auto store = desktop->preferences(kPreferencesStoreName);
    fs::path folder = rememberedFolder(store);
    if (folder.empty())
        folder = desktop->documentsFolder();

    Tintwell_ExportD01ModalWindow dialog(desktop);
    // The dialog comes before the save panel because its name field supplies the proposed file
    // name; with that field empty, getFilename builds one from the record, ending in "-1".
    if (!dialog.showModalWindow())
        return;

    const std::string path = getFilename(true, record, 1, folder, dialog.name(), "d01", kD01SaveTitle);
    if (path.empty())
        return;
    exportD01File(path, record, dialog.name(), dialog.note(), dialog.categories(), dialog.tags());
    // Stays after the write: when exportD01File throws, this line is not reached and the old
    // folder remains.
    rememberFolder(store, path);
}

bool importD01(PluginParams& record)
{
    const auto desktop = desktop::current();
    auto store = desktop->preferences(kPreferencesStoreName);
    // Unlike the export, an empty remembered folder is passed on as it is, without falling back to
    // the Documents folder.
    const std::string path = getFilename(false, record, 1, rememberedFolder(store), "", "d01", kD01OpenTitle);
    if (path.empty())
        return false;
    importD01File(path, record);
    rememberFolder(store, path);
    return true;
}

// ---- write-back ---------------------------------------------------------------------------

namespace {

// Collects writes in call order, each with the parameter kind that writeInto checks and uses to
// pick the union member. The same index may be added twice; the later value then wins, because the
// list is applied from front to back.
class WriteList {
public:
    void checkbox(PF_ParamIndex index, bool on) { m_writes.push_back({index, PF_Param_CHECKBOX, on ? 1.0 : 0.0}); }
    void slider(PF_ParamIndex index, float value) { m_writes.push_back({index, PF_Param_FLOAT_SLIDER, value}); }
    void integer(PF_ParamIndex index, A_long value) { m_writes.push_back({index, PF_Param_SLIDER, static_cast<double>(value)}); }
    void popup(PF_ParamIndex index, A_long value) { m_writes.push_back({index, PF_Param_POPUP, static_cast<double>(value)}); }

    // Moves the list out, so it is the last call on a WriteList.
    std::vector<ImportedValue> take() { return std::move(m_writes); }

private:
    std::vector<ImportedValue> m_writes;
};

// Checks every target first, so that a mismatch changes nothing.
void writeInto(PF_ParamDef* params[], const std::vector<ImportedValue>& writes)
{
    if (!params)
        throw std::invalid_argument("no parameters to write the imported look into");
    for (const auto& w : writes) {
        // The array must reach the highest index in the list; only null entries are detected, not
        // a short array.
        const PF_ParamDef* def = params[w.index];
        if (!def)
            throw std::invalid_argument("parameter " + std::to_string(w.index) + " is missing");
        if (def->param_type != w.type)
            throw std::invalid_argument("parameter " + std::to_string(w.index) + " has an unexpected kind");
    }
    // Starts only once the whole list has passed the checks, so a throw above leaves no
    // half-written look.
    for (const auto& w : writes) {
        PF_ParamDef& def = *params[w.index];
        switch (w.type) {
        case PF_Param_CHECKBOX: def.u.bd.value = static_cast<A_long>(w.value); break;
        case PF_Param_FLOAT_SLIDER: def.u.fs_d.value = w.value; break;
        case PF_Param_SLIDER: def.u.sd.value = static_cast<A_long>(w.value); break;
        case PF_Param_POPUP: def.u.pd.value = static_cast<A_long>(w.value); break;
        default: break;
        }
        // Marks the parameter for the host as changed by the command; setting the value alone does
        // not do that.
        def.uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
    }
}

}  // namespace

void writeImportedParams(PF_ParamDef* params[], const PluginParams& r)
{
    writeInto(params, importedValues(tw::Library::process(), r));
}

std::vector<ImportedValue> importedValues(const tw::Library& library, const PluginParams& r)
{
    using namespace tw;
    // Popup values are counted in this numbering whichever host is running.
    constexpr HostNumbering host = kAfterEffectsNumbering;

    WriteList w;
    // Relies on the layout placing a group's master, red, green and blue at four consecutive
    // indexes, in the order of the record's arrays.
    const auto four = [&](ParamIndex first, const float (&values)[4]) {
        for (int i = 0; i < 4; ++i)
            w.slider(first + i, values[i]);
    };
    // The "Bypass" boxes hold the opposite of the record's flags, hence the negation; the "Enable"
    // boxes for global blend and post-processing take theirs directly.
    w.checkbox(kParamBypassLift, !r.liftEnabled);
    four(kParamLift, r.lift);
    w.checkbox(kParamBypassGamma, !r.gammaEnabled);
    four(kParamGamma, r.gamma);
    w.checkbox(kParamBypassGain, !r.gainEnabled);
    four(kParamGain, r.gain);
    w.checkbox(kParamBypassPrinterLights, !r.printerLightsEnabled);
    four(kParamPrinterLightsAll, r.printerLights);
    w.checkbox(kParamBypassCrunch, !r.crunchEnabled);
    w.slider(kParamCrunch, r.crunch);
    w.checkbox(kParamBypassSaturation, !r.saturationEnabled);
    w.slider(kParamSaturation, r.saturation);
    w.checkbox(kParamBypassPushPull, !r.pushPullEnabled);
    w.slider(kParamPushPull, r.pushPull);
    w.checkbox(kParamBypassCmy, !r.cmyEnabled);
    // Matches the master of 1 that applyLookDocument stores, the document's densities already
    // containing it; cmy[0] itself is not read.
    w.slider(kParamCmy, 1.0f);
    w.slider(kParamCyan, r.cmy[1]);
    w.slider(kParamMagenta, r.cmy[2]);
    w.slider(kParamYellow, r.cmy[3]);
    w.checkbox(kParamBypassTemperature, !r.temperatureEnabled);
    // This parameter is an integer slider, so the fraction is cut toward zero: -12.7 becomes -12
    // and 12.7 becomes 12.
    w.integer(kParamTemperature, static_cast<A_long>(std::trunc(r.temperature)));
    w.checkbox(kParamEnableGlobalBlend, r.globalBlendEnabled);
    w.slider(kParamGlobalBlend, r.globalBlend);

    // A library popup's first choice is its header: nothing selected.
    w.popup(kParamNegative, host.firstChoice);
    if (!r.negativeUID.empty()) {
        const std::string family = library.negativeFamilyByUID(r.negativeUID);
        if (!family.empty()) {
            w.popup(kParamNegative, libraryChoice(library.indexByName(kNegativeOptionsCategory, family), host));
            // The stock inside a family sits in a popup of its own, so two lookups must succeed:
            // the family's parameter index and its category. A family missing from either map
            // still gets its choice in the main popup, and the stock popups of other families are
            // left alone.
            const auto popup = g_paletteAParams.find(family);
            const auto& families = library.negativeFamilies();
            const auto options = families.find(family);
            if (popup != g_paletteAParams.end() && options != families.end()) {
                const int i = library.indexByUID(options->second.categoryName, r.negativeUID);
                // A negative index means the uid is not in the category. Otherwise the choice is
                // the entry's index moved down by the family's own offset and the popup's leading
                // rows.
                if (i >= 0)
                    w.popup(popup->second, i + options->second.dropdownOffset + kLibraryPopupLeadingRows);
            }
        }
    }
    w.slider(kParamNegativeIntensity, r.negativeIntensity);
    w.checkbox(kParamBypassNegative, !r.negativeEnabled);

    // An empty uid skips the library lookup, and a uid that is not found ends the same way, on the
    // header.
    const auto libraryPopup = [&](const char* category, const std::string& uid) {
        const int i = uid.empty() ? -1 : library.indexByUID(category, uid);
        return i >= 0 ? libraryChoice(i, host) : host.firstChoice;
    };
    w.popup(kParamPrintStock, libraryPopup(kPrintCategory, r.printUID));
    w.slider(kParamPrintIntensity, r.printIntensity);
    w.checkbox(kParamBypassPrint, !r.printEnabled);

    w.popup(kParamContrastOption, libraryPopup(kContrastCategory, r.contrastUID));
    w.slider(kParamContrastIntensity, r.contrastIntensity);
    w.checkbox(kParamBypassContrast, !r.contrastEnabled);

    // "PP Options" has no header: an unknown uid leaves it on its first entry, switched off.
    const int post = r.postUID.empty() ? -1 : library.indexByUID(kPostProcessCategory, r.postUID);
    w.popup(kParamPostOptions, postChoice(post >= 0 ? post : 0, host));
    // Needs both a found entry and the record's flag; otherwise the first entry, chosen only as a
    // placeholder, would be applied to the picture.
    w.checkbox(kParamEnablePost, post >= 0 && r.postEnabled);
    w.slider(kParamPostIntensity, r.postIntensity);

    return w.take();
}

}  // namespace exchange
