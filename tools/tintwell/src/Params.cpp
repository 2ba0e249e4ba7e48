// params: the effect's parameters as it declared them against the scanned library.

#include "Commands.h"
#include "Errors.h"
#include "Json.h"
#include "Session.h"

#include <iomanip>
#include <ostream>

namespace tintwell {

namespace {


std::string joinChoices(const std::vector<std::string>& choices)
{
    std::string text;
    for (const std::string& c : choices) {
        // "(-" is the host's mark for a separator line in a popup, not an entry a user can pick.
        // The JSON listing keeps it, so positions there still match the popup's own.
        if (c == "(-")
            continue;
        text += (text.empty() ? "" : ", ") + c;
    }
    return text;
}

} // namespace

// Opens a Session directly rather than through openSession, so no look or settings are applied and
// the values shown are the effect's own. The JSON branch writes every entry of the table and
// returns; the text listing after it leaves some out.
void paramsCommand(const std::optional<fs::path>& library, bool json, std::ostream& out)
{
    SessionOptions options;
    options.library = library;
    Session session(options);
    const hosts::ParamSet& set = session.host().params();
    const ParamTable& table = session.params();

    if (json) {
        JsonWriter w(out);
        w.beginArray();
        for (const auto& p : table.all()) {
            const PF_ParamDef& def = set.def(p.index);
            w.beginObject().key("index").value(p.index).key("name").value(p.name);
            w.key("kind").value(std::string(hosts::kindName(p.kind)));
            // Parameters without a range still get min and max, as null, so each object has the
            // same keys. Float sliders are narrowed to float first, since 0.1f widened to double
            // would read 0.10000000149.
            const auto range = set.range(p.index);
            if (range && p.kind == hosts::ParamKind::FloatSlider)
                w.key("min").value(static_cast<float>(range->first)).key("max").value(static_cast<float>(range->second));
            else if (range)
                w.key("min").value(range->first).key("max").value(range->second);
            else
                w.key("min").null().key("max").null();
            switch (p.kind) {
            case hosts::ParamKind::FloatSlider:
                w.key("default").value(static_cast<float>(set.defaultValue(p.index)));
                // `u` is a union, so fs_d may be read only for a float slider.
                w.key("precision").value(static_cast<int>(def.u.fs_d.precision));
                break;
            case hosts::ParamKind::Slider:
                w.key("default").value(set.defaultValue(p.index)).key("precision").value(0);
                break;
            case hosts::ParamKind::Popup:
            case hosts::ParamKind::Checkbox:
                w.key("default").value(set.defaultValue(p.index)).key("precision").null();
                break;
            default:
                w.key("default").null().key("precision").null();
            }
            if (p.kind == hosts::ParamKind::Popup) {
                w.key("choices").beginArray();
                for (const std::string& c : set.choices(p.index))
                    w.value(c);
                w.endArray();
            }
            w.endObject();
        }
        w.endArray();
        return;
    }

    for (const auto& p : table.all()) {
        // A group's end has nothing to show in the text listing; its start prints as a bracketed
        // heading.
        if (p.kind == hosts::ParamKind::GroupEnd)
            continue;
        out << std::setw(4) << p.index << "  ";
        if (p.kind == hosts::ParamKind::GroupStart) {
            out << "[" << p.name << "]\n";
            continue;
        }
        if (p.kind == hosts::ParamKind::Button) {
            out << std::left << std::setw(28) << p.name << std::right << "  button\n";
            continue;
        }
        // Shows settingName, where headings, buttons and the JSON show name. std::left stays in
        // force on the stream, so std::right must follow or the next index would lose its right
        // alignment.
        out << std::left << std::setw(28) << p.settingName << "  " << std::setw(12) << hosts::kindName(p.kind)
            << std::right << "  ";
        // valueText formats the value a set holds, so the default is put into a copy; the
        // session's own set is const here and stays as it is.
        const hosts::ParamSet defaults = [&] {
            hosts::ParamSet copy = set;
            copy.setValue(p.index, set.defaultValue(p.index));
            return copy;
        }();
        const std::string defaultText = table.valueText(defaults, p.index);
        if (const auto range = set.range(p.index))
            out << formatNumber(static_cast<float>(range->first)) << " to "
                << formatNumber(static_cast<float>(range->second)) << ", ";
        out << "default " << defaultText;
        if (p.kind == hosts::ParamKind::Popup)
            out << "; entries: " << joinChoices(set.choices(p.index));
        out << "\n";
    }
}

} // namespace tintwell
