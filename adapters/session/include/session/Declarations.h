#pragma once

// What the effect declares of its parameters, as the programs people use read it: kinds, names,
// popup choices and slider ranges by index 1..kParams. The engine's libraries declare them
// (session/Engine.h, Library); settings by name (session/Settings.h) read them through this.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tintwell {

enum class ParamKind { GroupStart, GroupEnd, Popup, Checkbox, FloatSlider, Slider, Button };
std::string_view kindName(ParamKind kind);

class ParamDeclarations {
public:
    static constexpr int kParams = 100;

    virtual ~ParamDeclarations() = default;
    virtual ParamKind kind(int index) const = 0;
    virtual const std::string& name(int index) const = 0;         // as declared; a button's label
    virtual const std::string& settingName(int index) const = 0;  // "" for kinds without a value
    virtual std::vector<std::string> choices(int index) const = 0;
    // Sliders' minimum and maximum; nullopt for other kinds.
    virtual std::optional<std::pair<double, double>> range(int index) const = 0;
};

}  // namespace tintwell
