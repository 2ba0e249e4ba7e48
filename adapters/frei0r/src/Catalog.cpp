#include "frei0rmodule/Catalog.h"

#include "Report.h"

#include "hosts/Host.h"
#include "session/EffectLog.h"
#include "session/Errors.h"
#include "session/Locations.h"
#include "session/ParamNames.h"

#include <frei0r.h>

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace tintwell::frei0r {

namespace {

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
    static const Catalog catalog;
    return catalog;
}

Catalog::Catalog()
{
    const std::filesystem::path module = moduleFile();
    if (!module.empty())
        m_installedBundle = module.parent_path().parent_path() / "tintwell" / kBundleFileName;
    try {
        hosts::Host host;
        const std::filesystem::path bundle = bundlePath(m_installedBundle);
        host.loadBundle(bundle);
        divertEffectLog(bundle);
        if (const PF_Err err = host.paramsSetup(); err != PF_Err_NONE)
            throw SessionError("the effect could not declare its parameters (error " + std::to_string(err) + ")");
        describe(host.params());
        std::string about;
        host.about(&about);
        readAbout(about);
    } catch (const std::exception& e) {
        m_problem = oneLine(e.what());
        describe(hosts::ParamSet());
        report(m_problem + "; frames pass through unchanged");
    }
}

Catalog::Catalog(const hosts::ParamSet& declared, const std::string& about)
{
    describe(declared);
    readAbout(about);
}

void Catalog::describe(const hosts::ParamSet& declared)
{
    m_params.clear();
    m_params.push_back(textParam(
        "look", "look document (.d01) imported through the effect's Import D01 whenever it changes"));
    m_params.push_back(textParam("library", std::string("LUT library folder; empty: $") + kLibraryRootVariable +
                                                 ", else ~/.local/share/tintwell/library ($XDG_DATA_HOME/tintwell/"
                                                 "library); one per process"));
    m_params.push_back(textParam("settings", "NAME=VALUE items in the effect's names and units (tintwell params "
                                             "lists them), joined by &; %XX stands for the byte XX"));
    if (declared.size() > 0)
        describeEffect(declared);
    m_params.push_back(textParam(kBaseParamName, "folder that a relative look or library path is taken from; MLT "
                                                 "reads \"./\" as the project's folder; empty: the working folder"));
}

void Catalog::describeEffect(const hosts::ParamSet& declared)
{
    const ParamTable table(declared);
    for (const auto& info : table.all()) {
        if (info.settingName.empty())
            continue;
        ModuleParam param;
        param.name = info.settingName;
        param.effectIndex = info.index;
        param.kind = info.kind;
        param.effectDefault = declared.defaultValue(info.index);
        switch (info.kind) {
        case hosts::ParamKind::Checkbox:
            param.type = F0R_PARAM_BOOL;
            param.hostDefault = param.effectDefault != 0 ? 1.0 : 0.0;
            param.explanation = std::string("checkbox; default ") + (param.hostDefault != 0 ? "on" : "off");
            break;
        case hosts::ParamKind::FloatSlider:
        case hosts::ParamKind::Slider: {
            const auto range = declared.range(info.index);
            param.type = F0R_PARAM_DOUBLE;
            param.low = range ? range->first : 0.0;
            param.high = range ? range->second : 1.0;
            param.step = info.kind == hosts::ParamKind::Slider
                             ? 1.0
                             : std::pow(10.0, -std::clamp<int>(declared.def(info.index).u.fs_d.precision, 0, 6));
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

void Catalog::readAbout(const std::string& about)
{
    // "NAME - DESCRIPTION\r\rdesigned by DESIGNER\r\rvMAJOR.MINOR - DATE..."
    const auto line = [&](std::size_t from) { return about.substr(from, about.find('\r', from) - from); };
    m_explanation = line(0);
    constexpr std::string_view designer = "designed by ";
    if (const std::size_t at = about.find(designer); at != std::string::npos)
        m_author = line(at + designer.size());
    if (const std::size_t at = about.find("\rv"); at != std::string::npos)
        std::sscanf(about.c_str() + at + 2, "%d.%d", &m_majorVersion, &m_minorVersion);
}

bool Catalog::isNeutral(const ModuleParam& param, double hostValue)
{
    if (param.kind == hosts::ParamKind::Checkbox)
        return (hostValue >= 0.5) == (param.hostDefault >= 0.5);
    const double span = param.high - param.low;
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
    if (param.kind == hosts::ParamKind::Checkbox)
        return hostValue >= 0.5 ? 1.0 : 0.0;
    if (std::isnan(hostValue))
        throw SessionError(rangeText(param) + ", not a number");
    if (isNeutral(param, hostValue))
        return param.effectDefault;
    double value = param.low + std::clamp(hostValue, 0.0, 1.0) * (param.high - param.low);
    if (param.kind == hosts::ParamKind::Slider)
        value = std::round(value);
    return std::clamp(value, param.low, param.high);
}

double Catalog::toHost(const ModuleParam& param, double effectValue)
{
    if (param.high <= param.low)
        return 0.0;
    return std::clamp((effectValue - param.low) / (param.high - param.low), 0.0, 1.0);
}

std::vector<std::string> Catalog::popupEntries(const hosts::ParamSet& declared, int index)
{
    std::vector<std::string> out;
    for (const std::string& choice : declared.choices(index))
        if (!choice.empty() && !isPopupSeparator(choice) && choice.find_first_of(";\n") == std::string::npos)
            out.push_back(choice);
    return out;
}

} // namespace tintwell::frei0r
