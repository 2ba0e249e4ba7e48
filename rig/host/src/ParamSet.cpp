/*
 * Keeps the parameter definitions an effect registers and gives typed access to their values,
 * defaults, ranges and texts by index. append fills two parallel vectors, one with the definitions
 * and one with owned copies of the strings they point to, so both must grow together. The other
 * methods go through def or mutableDef for the bounds check and then pick the union member that
 * matches the kind. Writes come either as a double through setValue or as a whole definition
 * through takeValue.
 */
#include "hosts/ParamSet.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace hosts {

namespace {

// text returns a reference, so the empty answer needs an object that outlives the call.
const std::string kNoText;

ParamKind kindOf(PF_ParamType type)
{
    switch (type) {
    case PF_Param_LAYER:
        return ParamKind::Layer;
    case PF_Param_GROUP_START:
        return ParamKind::GroupStart;
    case PF_Param_GROUP_END:
        return ParamKind::GroupEnd;
    case PF_Param_POPUP:
        return ParamKind::Popup;
    case PF_Param_CHECKBOX:
        return ParamKind::Checkbox;
    case PF_Param_FLOAT_SLIDER:
        return ParamKind::FloatSlider;
    case PF_Param_SLIDER:
        return ParamKind::Slider;
    case PF_Param_BUTTON:
        return ParamKind::Button;
    }
    // Types without a case above end up here, and value then reads them as 0.
    return ParamKind::Other;
}

// Copies a C string the effect handed over; null stays empty.
std::shared_ptr<const std::string> copyText(const char* text)
{
    return std::make_shared<const std::string>(text != nullptr ? text : "");
}

A_long toLong(double value)
{
    // The check comes before the rounding, since lround has no defined result for a value that
    // does not fit. NaN and infinities are refused too, and so is 2147483647.4, although it would
    // round to a valid number.
    if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) {
        throw std::invalid_argument("integer parameter value out of range");
    }
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<A_long>(std::lround(value));
}

}  // namespace

std::string_view kindName(ParamKind kind)
{
    switch (kind) {
    case ParamKind::Layer:
        return "layer";
    case ParamKind::GroupStart:
        return "group start";
    case ParamKind::GroupEnd:
        return "group end";
    case ParamKind::Popup:
        return "popup";
    case ParamKind::Checkbox:
        return "checkbox";
    case ParamKind::FloatSlider:
        return "float slider";
    case ParamKind::Slider:
        return "slider";
    case ParamKind::Button:
        return "button";
    case ParamKind::Other:
        break;
    }
    return "other";
}

const PF_ParamDef& ParamSet::def(int index) const
{
    if (!contains(index)) {
        throw std::out_of_range("no parameter at index " + std::to_string(index));
    }
    return m_defs[static_cast<std::size_t>(index)];
}

PF_ParamDef& ParamSet::mutableDef(int index)
{
    if (!contains(index)) {
        throw std::out_of_range("no parameter at index " + std::to_string(index));
    }
    return m_defs[static_cast<std::size_t>(index)];
}

ParamKind ParamSet::kind(int index) const
{
    return kindOf(def(index).param_type);
}

std::string ParamSet::name(int index) const
{
    const PF_ParamDef& d = def(index);
    // The length is bounded by the array, so a name that fills it completely is still read within
    // its limits.
    return std::string(d.name, strnlen(d.name, sizeof d.name));
}

const std::string& ParamSet::text(int index) const
{
    // Called for its bounds check alone; it throws before m_texts is indexed.
    def(index);
    const auto& text = m_texts[static_cast<std::size_t>(index)];
    // The pointer is null for kinds whose text append does not copy, such as sliders and layers.
    return text ? *text : kNoText;
}

std::vector<std::string> ParamSet::choices(int index) const
{
    std::vector<std::string> out;
    if (kind(index) != ParamKind::Popup) {
        return out;
    }
    const std::string& all = text(index);
    // Without this exit an empty text would yield one empty choice instead of none.
    if (all.empty()) {
        return out;
    }
    std::size_t start = 0;
    for (;;) {
        // For "One|Two" the first pass finds the bar at 3, stores "One" and moves start to 4; the
        // second finds no bar, stores "Two" and ends. Empty entries are kept, so "A||B" gives
        // three choices and positions stay aligned with the popup's numbering.
        const std::size_t bar = all.find('|', start);
        out.push_back(all.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    return out;
}

double ParamSet::value(int index) const
{
    const PF_ParamDef& d = def(index);
    switch (kind(index)) {
    case ParamKind::Popup:
        return d.u.pd.value;
    case ParamKind::Checkbox:
        return d.u.bd.value;
    case ParamKind::FloatSlider:
        return d.u.fs_d.value;
    case ParamKind::Slider:
        return d.u.sd.value;
    case ParamKind::Button:
        return d.u.button_d.value;
    // Layers, groups and other kinds read as 0, whereas setValue throws for them.
    default:
        return 0.0;
    }
}

double ParamSet::defaultValue(int index) const
{
    const PF_ParamDef& d = def(index);
    switch (kind(index)) {
    case ParamKind::Popup:
        return d.u.pd.dephault;
    case ParamKind::Checkbox:
        return d.u.bd.dephault;
    case ParamKind::FloatSlider:
        return d.u.fs_d.dephault;
    case ParamKind::Slider:
        return d.u.sd.dephault;
    // Buttons land here as well, so their default reads as 0 even though value has a case for
    // them.
    default:
        return 0.0;
    }
}

std::optional<std::pair<double, double>> ParamSet::range(int index) const
{
    const PF_ParamDef& d = def(index);
    switch (kind(index)) {
    case ParamKind::FloatSlider:
        return std::pair<double, double>(d.u.fs_d.valid_min, d.u.fs_d.valid_max);
    case ParamKind::Slider:
        return std::pair<double, double>(d.u.sd.valid_min, d.u.sd.valid_max);
    // No range is reported for popups and checkboxes; callers must handle the empty optional.
    default:
        return std::nullopt;
    }
}

void ParamSet::setValue(int index, double value)
{
    PF_ParamDef& d = mutableDef(index);
    switch (kind(index)) {
    case ParamKind::Popup:
        d.u.pd.value = toLong(value);
        break;
    case ParamKind::Checkbox:
        d.u.bd.value = toLong(value);
        break;
    case ParamKind::FloatSlider:
        // Stored as given: neither rounded nor held to the range that range() reports.
        d.u.fs_d.value = value;
        break;
    case ParamKind::Slider:
        d.u.sd.value = toLong(value);
        break;
    case ParamKind::Button:
        d.u.button_d.value = toLong(value);
        break;
    default:
        throw std::invalid_argument("parameter " + std::to_string(index) + " holds no value");
    }
}

int ParamSet::find(std::string_view wanted, std::optional<ParamKind> wantedKind) const
{
    for (int i = 0; i < size(); ++i) {
        // The first match wins. Passing a kind tells apart parameters that share a name, such as a
        // group start and a slider.
        if (name(i) == wanted && (!wantedKind || kind(i) == *wantedKind)) {
            return i;
        }
    }
    return -1;
}

void ParamSet::append(const PF_ParamDef& def)
{
    PF_ParamDef copy = def;
    std::shared_ptr<const std::string> text;
    switch (kindOf(def.param_type)) {
    case ParamKind::Popup:
        text = copyText(def.u.pd.u.namesptr);
        // The copy must point at our string, because the effect's own text may not outlive its
        // call. The string object sits behind a shared_ptr, so this pointer stays valid when
        // m_texts reallocates.
        copy.u.pd.u.namesptr = text->c_str();
        break;
    case ParamKind::Checkbox:
        text = copyText(def.u.bd.u.nameptr);
        copy.u.bd.u.nameptr = text->c_str();
        break;
    case ParamKind::Button:
        text = copyText(def.u.button_d.u.namesptr);
        copy.u.button_d.u.namesptr = text->c_str();
        break;
    default:
        break;
    }
    // The name is a fixed array; keep it terminated whatever the effect wrote.
    copy.name[sizeof copy.name - 1] = '\0';
    m_defs.push_back(copy);
    // Pushed for each definition, with null where there is no text, to keep the indexes of both
    // vectors equal.
    m_texts.push_back(std::move(text));
}

void ParamSet::takeValue(int index, const PF_ParamDef& from)
{
    PF_ParamDef& d = mutableDef(index);
    // The raw types are compared rather than the kinds, so two different types that both map to
    // Other are still refused.
    if (from.param_type != d.param_type) {
        throw std::invalid_argument("parameter " + std::to_string(index) + " written back with another kind");
    }
    switch (kind(index)) {
    case ParamKind::Popup:
        // Just the value is taken over. Text pointers, limits and defaults stay as append stored
        // them, whatever the effect left in its definition.
        d.u.pd.value = from.u.pd.value;
        break;
    case ParamKind::Checkbox:
        d.u.bd.value = from.u.bd.value;
        break;
    case ParamKind::FloatSlider:
        d.u.fs_d.value = from.u.fs_d.value;
        break;
    case ParamKind::Slider:
        d.u.sd.value = from.u.sd.value;
        break;
    case ParamKind::Button:
        d.u.button_d.value = from.u.button_d.value;
        break;
    default:
        // Kinds without a value are accepted and ignored, unlike in setValue, so a whole parameter
        // list can be written back in one loop.
        break;
    }
}

}  // namespace hosts
