/*
 * Turns the parameters a library declares into the list a frei0r host sees, and converts values
 * between the host's 0..1 and the effect's own units. The process's catalog finds the module on
 * disk, derives the bundle's path from it and describes the declarations found there; if reading
 * them throws, it keeps the problem's text and the module's own four parameters. A parameter's
 * position in the list is its host index, so the order of insertion matters. The conversions need
 * nothing but one ModuleParam, and isNeutral decides when a host value stands for the exact
 * default.
 */
#include "frei0rmodule/Catalog.h"

#include "Report.h"

#include "session/Errors.h"
#include "session/Locations.h"
#include "session/Settings.h"

#include <frei0r.h>

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace tintwell::frei0r {

namespace {

// dladdr on this function's own address names the shared object that holds the code, wherever the
// host loaded it from. Symbolic links are resolved so that the bundle is looked for beside the
// real file; if that fails the loader's name is used as it is. Empty when the object cannot be
// found.
std::filesystem::path moduleFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&moduleFile), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path(info.dli_fname) : path;
}

ModuleParam textParam(const char* name, std::string explanation)
{
    ModuleParam param;
    param.name = name;
    param.type = F0R_PARAM_STRING;
    param.explanation = std::move(explanation);
    return param;
}

std::string sliderExplanation(const ModuleParam& param)
{
    return "0 to 1 spans " + formatNumber(static_cast<float>(param.low)) + " to " +
           formatNumber(static_cast<float>(param.high)) + "; default " +
           formatNumber(static_cast<float>(param.effectDefault)) + " (" + formatNumber(param.hostDefault) + ")";
}

} // namespace

const Catalog& Catalog::get()
{
    // Built once even when several threads ask first: the language makes the others wait for the
    // first.
    static const Catalog catalog;
    return catalog;
}

std::vector<EffectParam> effectParams(const Library& library)
{
    std::vector<EffectParam> declared;
    for (int i = 1; i <= Library::kParams; ++i) {
        const auto range = library.range(i);
        declared.push_back({i, library.kind(i), library.name(i), library.settingName(i), range ? range->first : 0.0,
                            range ? range->second : 0.0, library.defaultValue(i), library.precision(i)});
    }
    return declared;
}

Catalog::Catalog()
{
    const std::filesystem::path module = moduleFile();
    // Two steps up, from the file to its folder and to that folder's parent: a module at
    // /usr/lib/frei0r-1/x.so gives /usr/lib/tintwell/ and the bundle's file name.
    if (!module.empty())
        m_installedBundle = module.parent_path().parent_path() / "tintwell" / kBundleFileName;
    try {
        // The declarations but for the popups' entries are the same with every library.
        const EffectInfo& about = effectInfo(m_installedBundle);
        m_author = about.designer;
        m_explanation = about.description;
        describe(effectParams(*Library::declarations(m_installedBundle)));
    } catch (const std::exception& e) {
        m_problem = oneLine(e.what());
        m_explanation = "Tintwell film emulation: looks, stocks and grades of a LUT library";
        // describe clears the list first, so nothing of a description that broke off halfway
        // remains. With no declarations four parameters are left and effectParamCount() is 4 - 3 -
        // 1 = 0.
        describe({});
        report(m_problem + "; frames pass through unchanged");
    }
}

Catalog::Catalog(const std::vector<EffectParam>& declared)
{
    describe(declared);
}

// The first three insertions must match kLookParam, kLibraryParam and kSettingsParam, and
// "resource" must come last, because baseParam() and effectParamCount() are computed from the
// list's size.
void Catalog::describe(const std::vector<EffectParam>& declared)
{
    m_params.clear();
    m_params.push_back(textParam("look", "look document (.d01) imported by the effect's Import D01 rules whenever it "
                                         "changes"));
    m_params.push_back(textParam("library", std::string("LUT library folder; empty: $") + kLibraryRootVariable +
                                                 ", else ~/.local/share/tintwell/library ($XDG_DATA_HOME/tintwell/"
                                                 "library)"));
    m_params.push_back(textParam("settings", "NAME=VALUE items in the effect's names and units (tintwell params "
                                             "lists them), joined by &; %XX stands for the byte XX"));
    describeEffect(declared);
    m_params.push_back(textParam(kBaseParamName, "folder that a relative look or library path is taken from; MLT "
                                                 "reads \"./\" as the project's folder; empty: the working folder"));
}

void Catalog::describeEffect(const std::vector<EffectParam>& declared)
{
    constexpr std::string_view versionLabel = "Version ";
    for (const EffectParam& info : declared) {
        // Read before the skip below, as a button has no value and so no setting name. "Version
        // 2.1" gives 2 and 1; a number that is absent leaves its member as it was.
        if (info.kind == ParamKind::Button && info.name.rfind(versionLabel, 0) == 0)
            std::sscanf(info.name.c_str() + versionLabel.size(), "%d.%d", &m_majorVersion, &m_minorVersion);
        // Skipped kinds leave no gap in the host's list, so host positions and effect indices
        // drift apart; effectIndex keeps the link.
        if (info.settingName.empty())
            continue;
        ModuleParam param;
        param.name = info.settingName;
        param.effectIndex = info.index;
        param.kind = info.kind;
        param.effectDefault = info.defaultValue;
        switch (info.kind) {
        case ParamKind::Checkbox:
            param.type = F0R_PARAM_BOOL;
            param.hostDefault = param.effectDefault != 0 ? 1.0 : 0.0;
            param.explanation = std::string("checkbox; default ") + (param.hostDefault != 0 ? "on" : "off");
            break;
        case ParamKind::FloatSlider:
        case ParamKind::Slider: {
            param.type = F0R_PARAM_DOUBLE;
            param.low = info.low;
            param.high = info.high;
            param.precision = info.precision;
            param.step = info.kind == ParamKind::Slider ? 1.0 : std::pow(10.0, -std::clamp(info.precision, 0, 6));
            // toHost reads low and high, so they are set before this. A range of -100 to 100 with
            // default 0 gives 0.5.
            param.hostDefault = toHost(param, param.effectDefault);
            param.explanation = sliderExplanation(param);
            break;
        }
        default:  // popups
            param.type = F0R_PARAM_STRING;
            param.explanation = "the text of an entry; empty leaves the popup to the look and the settings";
            break;
        }
        m_params.push_back(std::move(param));
    }
}

bool Catalog::isNeutral(const ModuleParam& param, double hostValue)
{
    if (param.kind == ParamKind::Checkbox)
        return (hostValue >= 0.5) == (param.hostDefault >= 0.5);
    const double span = param.high - param.low;
    // Half a step as a share of the range: -100 to 100 shown with two decimals gives 0.5 * 0.01 /
    // 200 = 0.000025, well under kNeutralSlack. NaN fails the comparison below and so is not
    // neutral, which lets toEffect report it.
    const double slack = span > 0 ? std::min(kNeutralSlack, 0.5 * param.step / span) : kNeutralSlack;
    return std::abs(hostValue - param.hostDefault) <= slack;
}

bool Catalog::inRange(double hostValue)
{
    return hostValue >= 0.0 && hostValue <= 1.0;
}

std::string Catalog::exactText(double hostValue)
{
    char text[32];
    // to_chars writes no terminating zero, so the string is cut at the end it returns.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, hostValue);
    return ec == std::errc() ? std::string(text, end) : formatNumber(hostValue);
}

std::string Catalog::rangeText(const ModuleParam& param)
{
    return "parameter \"" + param.name + "\" takes 0 to 1 (spanning " + formatNumber(static_cast<float>(param.low)) +
           " to " + formatNumber(static_cast<float>(param.high)) + ")";
}

double Catalog::toEffect(const ModuleParam& param, double hostValue)
{
    if (param.kind == ParamKind::Checkbox)
        return hostValue >= 0.5 ? 1.0 : 0.0;
    if (std::isnan(hostValue))
        throw SessionError(rangeText(param) + ", not a number");
    // Returns the default itself, not a recomputed value: on a range of 0 to 3 with default 1, a
    // host's rounded 0.333 would otherwise become 0.999.
    if (isNeutral(param, hostValue))
        return param.effectDefault;
    // An integer slider of 0 to 10 at 0.47 gives 4.7, rounded to 5.
    double value = param.low + std::clamp(hostValue, 0.0, 1.0) * (param.high - param.low);
    if (param.kind == ParamKind::Slider)
        value = std::round(value);
    return std::clamp(value, param.low, param.high);
}

double Catalog::toHost(const ModuleParam& param, double effectValue)
{
    // An empty range has no position to give, and the division below would be by zero.
    if (param.high <= param.low)
        return 0.0;
    return std::clamp((effectValue - param.low) / (param.high - param.low), 0.0, 1.0);
}

std::vector<std::string> Catalog::popupEntries(const Library& library, int index)
{
    std::vector<std::string> out;
    // Empty choices are left out because the empty text already means that the popup is left to
    // the look and the settings.
    for (const std::string& choice : library.choices(index))
        if (!choice.empty() && !isPopupSeparator(choice) && choice.find_first_of(";\n") == std::string::npos)
            out.push_back(choice);
    return out;
}

} // namespace tintwell::frei0r
