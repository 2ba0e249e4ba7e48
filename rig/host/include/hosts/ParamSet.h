#pragma once

// The host's copy of an effect's parameters: the definitions declared at parameter setup (index 0
// is the host's input layer), the texts they point to, and the current value of each.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ae/AE_Effect.h"

namespace hosts {

enum class ParamKind { Layer, GroupStart, GroupEnd, Popup, Checkbox, FloatSlider, Slider, Button, Other };

std::string_view kindName(ParamKind kind);

// Value semantics: a copy is an independent set of values (several frames can render with
// different values at once). Texts are shared and immutable, so the pointers inside the
// definitions stay valid in every copy.
class ParamSet {
public:
    ParamSet() = default;

    // Number of definitions, the input layer included.
    int size() const { return static_cast<int>(m_defs.size()); }
    bool contains(int index) const { return index >= 0 && index < size(); }

    const PF_ParamDef& def(int index) const;
    ParamKind kind(int index) const;
    std::string name(int index) const;
    // Popup choice text ("a|b|c"), checkbox caption or button label; empty for other kinds.
    const std::string& text(int index) const;
    // Popup choices in order (choice 1 first).
    std::vector<std::string> choices(int index) const;

    // Slider, float slider, checkbox, popup or button value; 0 for other kinds.
    double value(int index) const;
    // Stores a value without range checks; integer kinds are rounded to nearest. Throws
    // std::out_of_range for an unknown index, std::invalid_argument for a kind without a value.
    void setValue(int index, double value);
    double defaultValue(int index) const;
    // valid_min and valid_max of sliders; nullopt for other kinds.
    std::optional<std::pair<double, double>> range(int index) const;
    bool enabled(int index) const { return (def(index).ui_flags & PF_PUI_DISABLED) == 0; }

    // First index whose name equals `name` (and whose kind is `kind`, when given); -1 if none.
    int find(std::string_view name, std::optional<ParamKind> kind = std::nullopt) const;

    // Host side: appends a copy of `def`, taking copies of the texts it points to.
    void append(const PF_ParamDef& def);
    PF_ParamDef& mutableDef(int index);
    void setUiFlags(int index, A_long uiFlags) { mutableDef(index).ui_flags = uiFlags; }
    // Copies the value member of `from` (same kind) into `index`, keeping the host's texts.
    void takeValue(int index, const PF_ParamDef& from);

private:
    std::vector<PF_ParamDef> m_defs;
    std::vector<std::shared_ptr<const std::string>> m_texts;
};

}  // namespace hosts
