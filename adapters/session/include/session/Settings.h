#pragma once

// Parameters by the names people type: "NAME=VALUE" settings checked against the parameters the
// effect declares (names, kinds, ranges, popup entries; a library's), and values shown as text.
//
// Names: the declared name. Where a checkbox shares its name with a slider ("Gamut Limit Red"),
// the slider keeps the name and the checkbox is "<name> enabled". Matching is exact first, then
// ignoring ASCII case. Buttons are found by their label.

#include "session/Declarations.h"
#include "session/Engine.h"

#include <memory>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tintwell {

struct ParamInfo {
    int index = 0;
    ParamKind kind = ParamKind::Button;
    std::string name;         // as declared; a button's label
    std::string settingName;  // the name --set takes; empty for kinds without a value
};

class Settings {
public:
    explicit Settings(std::shared_ptr<const ParamDeclarations> declarations);
    const ParamDeclarations& declarations() const { return *m_declarations; }

    // Every parameter after the input layer, in index order.
    const std::vector<ParamInfo>& all() const { return m_params; }
    const ParamInfo& info(int index) const;

    // The settable parameter `name` names. Throws SessionError for an unknown name.
    int find(std::string_view name) const;
    // The button labelled `label`. Throws SessionError when the effect declares none.
    int button(std::string_view label) const;

    // "NAME=VALUE" as (index, host value). Values: numbers within the slider's range (whole
    // numbers for integer sliders), on/off/true/false/yes/no/1/0 for checkboxes, an entry's text
    // for popups (the header text selects nothing). Throws SessionError naming the problem.
    std::pair<int, double> parseSetting(std::string_view setting) const;

    // Applies "NAME=VALUE" settings in order to `values`, all checked before any is applied.
    void apply(const std::vector<std::string>& settings, Values& values) const
    {
        std::vector<std::pair<int, double>> parsed;
        parsed.reserve(settings.size());
        for (const std::string& setting : settings)
            parsed.push_back(parseSetting(setting));
        for (const auto& [index, value] : parsed)
            values.setValue(index, value);
    }

    // `value` of `index` as text: a popup's entry ("(none)" on its header or separator),
    // "on"/"off", or the number.
    std::string valueText(int index, double value) const;

private:
    std::shared_ptr<const ParamDeclarations> m_declarations;
    std::vector<ParamInfo> m_params;
};

// A popup's choices as the effect declares them: a header ("Select Print Stock", which selects
// nothing) followed by the separator "(-", then the entries; the effect marks separators and
// lines that cannot be chosen with a leading '('.
bool popupHasHeader(const std::vector<std::string>& choices);
bool isPopupSeparator(const std::string& choice);

} // namespace tintwell
