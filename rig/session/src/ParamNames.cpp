/*
 * Turns typed settings into parameter indices and host values, and host values back into text. The
 * constructor walks the parameter set once and gives each parameter that holds a value a settable
 * name, telling apart checkboxes that share a name with a slider. parseSetting splits the text,
 * looks the name up in that table, then checks the value by the parameter's kind against choices
 * and ranges read from the set itself. The set is held by reference, so it must outlive the table.
 */
#include "session/ParamNames.h"

#include "session/Errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace tintwell {

namespace {


// Kinds left out here keep an empty settingName, which puts them out of reach of find().
bool hasValue(hosts::ParamKind kind)
{
    return kind == hosts::ParamKind::Popup || kind == hosts::ParamKind::Checkbox || kind == hosts::ParamKind::FloatSlider ||
           kind == hosts::ParamKind::Slider;
}

// ASCII only and independent of the locale: bytes above 127, as in UTF-8 text, pass through
// unchanged.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal would otherwise read past the
    // end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// The result is a view into the caller's text, valid only as long as that text is.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<double> parseNumber(std::string_view text)
{
    text = trim(text);
    // std::from_chars accepts a leading minus but no plus, so "+1.5" is parsed as "1.5".
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects "1x", where parsing stops after the 1. from_chars also reads "nan" and
    // "inf", which the finite check turns away.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The slider ranges are stored as single floats: 0.1 arrives as 0.100000001. A value typed as
// the bound itself must pass, so the comparison allows the float's rounding.
bool withinRange(double value, double low, double high)
{
    // The slack is 1e-6 for bounds up to 1 in size and grows with larger ones: 0.0015 at 1500.
    const auto slack = [](double bound) { return 1e-6 * std::max(1.0, std::abs(bound)); };
    return value >= low - slack(low) && value <= high + slack(high);
}

// Where several choices share a text (never in a scanned library), the first wins.
std::optional<int> findChoice(const std::vector<std::string>& choices, std::string_view text, bool hasHeader)
{
    // A full exact pass runs first, so an entry differing only in case cannot win over an exact
    // match further down.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (hasHeader && i == 1)
                continue;  // the separator
            const bool same = pass == 0 ? choices[i] == text : equalsIgnoringCase(choices[i], text);
            // Popup values count from 1: with a header, the entry at i = 3 is value 4.
            if (same)
                return static_cast<int>(i) + 1;
        }
    return std::nullopt;
}

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

} // namespace

ParamTable::ParamTable(const hosts::ParamSet& set) : m_set(set)
{
    std::map<std::string, std::vector<int>> byName;  // settable parameters per declared name
    // Index 0 is the input layer. Each later parameter gets an entry, settable or not, so
    // parameter i is always at m_params[i - 1].
    for (int i = 1; i < set.size(); ++i) {
        HostParamInfo info;
        info.index = i;
        info.kind = set.kind(i);
        info.name = info.kind == hosts::ParamKind::Button ? set.text(i) : set.name(i);
        if (hasValue(info.kind)) {
            info.settingName = info.name;
            byName[info.name].push_back(i);
        }
        m_params.push_back(std::move(info));
    }
    for (const auto& [name, indices] : byName) {
        if (indices.size() < 2)
            continue;
        // Checkboxes that share a name only with each other are not renamed; find() then returns
        // the first. With "Gamut Limit Red" at 1 (checkbox) and 2 (slider), only 1 becomes "Gamut
        // Limit Red enabled".
        const bool anyOther = std::any_of(indices.begin(), indices.end(),
                                          [&](int i) { return set.kind(i) != hosts::ParamKind::Checkbox; });
        if (!anyOther)
            continue;
        for (const int i : indices)
            if (set.kind(i) == hosts::ParamKind::Checkbox)
                m_params[static_cast<std::size_t>(i - 1)].settingName = name + " enabled";
    }
}

const HostParamInfo& ParamTable::info(int index) const
{
    if (index < 1 || index > static_cast<int>(m_params.size()))
        throw SessionError("no parameter at index " + std::to_string(index));
    return m_params[static_cast<std::size_t>(index - 1)];
}

int ParamTable::find(std::string_view name) const
{
    const std::string_view wanted = trim(name);
    for (int pass = 0; pass < 2; ++pass)
        for (const HostParamInfo& p : m_params) {
            // Without this skip, an empty name, as in "=1", would match the first parameter that
            // has no value.
            if (p.settingName.empty())
                continue;
            if (pass == 0 ? p.settingName == wanted : equalsIgnoringCase(p.settingName, wanted))
                return p.index;
        }
    throw SessionError("unknown parameter " + inQuotes(wanted) + " (`tintwell params` lists the names)");
}

// Unlike find(), the label must match exactly, case and blanks included.
int ParamTable::button(std::string_view label) const
{
    for (const HostParamInfo& p : m_params)
        if (p.kind == hosts::ParamKind::Button && p.name == label)
            return p.index;
    throw SessionError("the effect has no button " + inQuotes(label));
}

std::pair<int, double> ParamTable::parseSetting(std::string_view setting) const
{
    // The split is at the first '=', so a value may itself contain one.
    const auto equals = setting.find('=');
    if (equals == std::string_view::npos)
        throw SessionError("setting " + inQuotes(setting) + " is not of the form NAME=VALUE");
    const int index = find(setting.substr(0, equals));
    const HostParamInfo& p = info(index);
    const std::string_view text = trim(setting.substr(equals + 1));
    switch (p.kind) {
    case hosts::ParamKind::Checkbox: {
        for (const char* on : {"on", "true", "yes", "1"})
            if (equalsIgnoringCase(text, on))
                return {index, 1.0};
        for (const char* off : {"off", "false", "no", "0"})
            if (equalsIgnoringCase(text, off))
                return {index, 0.0};
        throw SessionError("checkbox " + inQuotes(p.settingName) + " takes on or off, not " + inQuotes(text));
    }
    case hosts::ParamKind::Popup: {
        const std::vector<std::string> choices = m_set.choices(index);
        const bool header = popupHasHeader(choices);
        if (const auto position = findChoice(choices, text, header))
            return {index, static_cast<double>(*position)};
        std::string entries;
        // The header and separator, at 0 and 1, are left out of the entries offered.
        for (std::size_t i = header ? 2 : 0; i < choices.size(); ++i)
            entries += (entries.empty() ? "" : ", ") + inQuotes(choices[i]);
        if (entries.empty())
            throw SessionError("popup " + inQuotes(p.settingName) + " has no entry " + inQuotes(text) +
                            ": the library has no entries for it");
        throw SessionError("popup " + inQuotes(p.settingName) + " has no entry " + inQuotes(text) + " (entries: " + entries +
                        ")");
    }
    case hosts::ParamKind::FloatSlider:
    case hosts::ParamKind::Slider: {
        const auto value = parseNumber(text);
        if (!value)
            throw SessionError("parameter " + inQuotes(p.settingName) + " takes a number, not " + inQuotes(text));
        const auto range = m_set.range(index);
        // The range is tested before wholeness, so 1500.5 on a slider ending at 1500 is reported
        // as out of range. The bounds are printed as floats to show 0.1, not the longer digits of
        // its double.
        if (range && !withinRange(*value, range->first, range->second))
            throw SessionError("value " + std::string(text) + " of " + inQuotes(p.settingName) + " is out of range (" +
                            formatNumber(static_cast<float>(range->first)) + " to " +
                            formatNumber(static_cast<float>(range->second)) + ")");
        if (p.kind == hosts::ParamKind::Slider && *value != std::trunc(*value))
            throw SessionError("parameter " + inQuotes(p.settingName) + " takes a whole number, not " + inQuotes(text));
        // A value let through by the slack may lie just outside the range. Clamping brings it
        // back: 0.1 becomes the stored bound 0.100000001.
        double stored = *value;
        if (range)
            stored = std::clamp(stored, range->first, range->second);
        return {index, stored};
    }
    default:
        throw SessionError("parameter " + inQuotes(p.name) + " has no value to set");
    }
}

// Kind, value and choices come from the `set` passed in, not from the table's own, so another
// set's values can be shown.
std::string ParamTable::valueText(const hosts::ParamSet& set, int index) const
{
    const double value = set.value(index);
    switch (set.kind(index)) {
    case hosts::ParamKind::Checkbox:
        return value != 0 ? "on" : "off";
    case hosts::ParamKind::Popup: {
        const std::vector<std::string> choices = set.choices(index);
        const long position = std::lround(value);
        // The separator selects nothing, as the header does (an output profile preselected
        // from a library without it).
        if (position == 2 && popupHasHeader(choices))
            return "(none)";
        // Value 4 reads choices[3]; a position outside the list, such as 0, gives "(none)" below.
        if (position >= 1 && position <= static_cast<long>(choices.size()))
            return choices[static_cast<std::size_t>(position - 1)];
        return "(none)";
    }
    case hosts::ParamKind::FloatSlider:
        return formatNumber(static_cast<float>(value));
    default:
        return formatNumber(value);
    }
}

} // namespace tintwell
