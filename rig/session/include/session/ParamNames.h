#pragma once

// Parameters by the names people type: "NAME=VALUE" settings checked against the parameter set the
// effect declared (names, kinds, ranges, popup entries), and values shown as text.
//
// Names: the declared name. Where a checkbox shares its name with a slider ("Gamut Limit Red"),
// the slider keeps the name and the checkbox is "<name> enabled". Matching is exact first, then
// ignoring ASCII case. Buttons are found by their label.

#include "hosts/ParamSet.h"
#include "session/Settings.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tintwell {

struct HostParamInfo {
    int index = 0;
    hosts::ParamKind kind = hosts::ParamKind::Other;
    std::string name;         // as declared; a button's label
    std::string settingName;  // the name --set takes; empty for kinds without a value
};

class ParamTable {
public:
    explicit ParamTable(const hosts::ParamSet& set);

    // Every parameter after the input layer, in index order.
    const std::vector<HostParamInfo>& all() const { return m_params; }
    const HostParamInfo& info(int index) const;

    // The settable parameter `name` names. Throws SessionError for an unknown name.
    int find(std::string_view name) const;
    // The button labelled `label`. Throws SessionError when the effect declares none.
    int button(std::string_view label) const;

    // "NAME=VALUE" as (index, host value). Values: numbers within the slider's range (whole
    // numbers for integer sliders), on/off/true/false/yes/no/1/0 for checkboxes, an entry's text
    // for popups (the header text selects nothing). Throws SessionError naming the problem.
    std::pair<int, double> parseSetting(std::string_view setting) const;

    // The value of `index` in `set` as text: a popup's entry ("(none)" on its separator), "on"/"off",
    // or the number.
    std::string valueText(const hosts::ParamSet& set, int index) const;

private:
    const hosts::ParamSet& m_set;
    std::vector<HostParamInfo> m_params;
};

} // namespace tintwell
