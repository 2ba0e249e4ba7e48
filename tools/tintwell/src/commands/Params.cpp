// params: the effect's parameters as it declares them with the library.

#include "commands/Commands.h"
#include "common/Errors.h"
#include "common/Json.h"
#include "effect/Effect.h"

#include <iomanip>
#include <ostream>

namespace tintwell {

namespace {

// The kinds as this command has always named them.
std::string_view kindText(ParamKind kind)
{
    switch (kind) {
    case ParamKind::GroupStart: return "group start";
    case ParamKind::GroupEnd: return "group end";
    case ParamKind::Popup: return "popup";
    case ParamKind::Checkbox: return "checkbox";
    case ParamKind::FloatSlider: return "float slider";
    case ParamKind::Slider: return "slider";
    case ParamKind::Button: return "button";
    }
    return "other";
}

std::string joinChoices(const std::vector<std::string>& choices)
{
    std::string text;
    for (const std::string& c : choices) {
        if (c == "(-")
            continue;
        text += (text.empty() ? "" : ", ") + c;
    }
    return text;
}

} // namespace

void paramsCommand(const std::optional<fs::path>& library, bool json, std::ostream& out)
{
    const std::shared_ptr<const Library> opened = openLibrary(library);
    const Settings settings(opened);

    if (json) {
        JsonWriter w(out);
        w.beginArray();
        for (const ParamInfo& p : settings.all()) {
            w.beginObject().key("index").value(p.index).key("name").value(p.name);
            w.key("kind").value(std::string(kindText(p.kind)));
            const auto range = opened->range(p.index);
            if (range && p.kind == ParamKind::FloatSlider)
                w.key("min").value(static_cast<float>(range->first)).key("max").value(static_cast<float>(range->second));
            else if (range)
                w.key("min").value(range->first).key("max").value(range->second);
            else
                w.key("min").null().key("max").null();
            switch (p.kind) {
            case ParamKind::FloatSlider:
                w.key("default").value(static_cast<float>(opened->defaultValue(p.index)));
                w.key("precision").value(opened->precision(p.index));
                break;
            case ParamKind::Slider:
                w.key("default").value(opened->defaultValue(p.index)).key("precision").value(0);
                break;
            case ParamKind::Popup:
            case ParamKind::Checkbox:
                w.key("default").value(opened->defaultValue(p.index)).key("precision").null();
                break;
            default:
                w.key("default").null().key("precision").null();
            }
            if (p.kind == ParamKind::Popup) {
                w.key("choices").beginArray();
                for (const std::string& c : opened->choices(p.index))
                    w.value(c);
                w.endArray();
            }
            w.endObject();
        }
        w.endArray();
        return;
    }

    for (const ParamInfo& p : settings.all()) {
        if (p.kind == ParamKind::GroupEnd)
            continue;
        out << std::setw(4) << p.index << "  ";
        if (p.kind == ParamKind::GroupStart) {
            out << "[" << p.name << "]\n";
            continue;
        }
        if (p.kind == ParamKind::Button) {
            out << std::left << std::setw(28) << p.name << std::right << "  button\n";
            continue;
        }
        out << std::left << std::setw(28) << p.settingName << "  " << std::setw(12) << kindText(p.kind) << std::right
            << "  ";
        if (const auto range = opened->range(p.index))
            out << formatNumber(static_cast<float>(range->first)) << " to "
                << formatNumber(static_cast<float>(range->second)) << ", ";
        out << "default " << settings.valueText(p.index, opened->defaultValue(p.index));
        if (p.kind == ParamKind::Popup)
            out << "; entries: " << joinChoices(opened->choices(p.index));
        out << "\n";
    }
}

} // namespace tintwell
