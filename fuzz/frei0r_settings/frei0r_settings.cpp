// The frei0r module's settings text: split into items (escapes decoded) and each item read as
// "NAME=VALUE" against a parameter set shaped like the effect's. Splitting either fails with
// SessionError or gives items that, escaped again and joined, split back into themselves; each
// item either fails with SessionError or names a settable parameter with a value it can take.

#include "FuzzSupport.h"

#include "frei0rmodule/SettingsText.h"
#include "hosts/ParamSet.h"
#include "session/Errors.h"
#include "session/ParamNames.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// libFuzzer calls this once, before the first input, so setup done here is shared by all runs.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

namespace {

// The value initialization zeroes every field, so whatever a caller does not set stays zero. It
// also keeps the last byte of the name NUL, since the copy stops one byte short and a longer name
// is cut.
PF_ParamDef def(PF_ParamType type, const char* name)
{
    PF_ParamDef d{};
    d.param_type = type;
    std::strncpy(d.name, name, sizeof d.name - 1);
    return d;
}

PF_ParamDef slider(const char* name, float low, float high, float value)
{
    PF_ParamDef d = def(PF_Param_FLOAT_SLIDER, name);
    d.u.fs_d.valid_min = d.u.fs_d.slider_min = low;
    d.u.fs_d.valid_max = d.u.fs_d.slider_max = high;
    d.u.fs_d.value = d.u.fs_d.dephault = value;
    return d;
}

// Every kind of the effect's parameters, with its naming rules: a checkbox sharing a slider's
// name, a '/' in a name, an integer slider, popups with and without a header, a button.
const hosts::ParamSet& parameterSet()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid across inputs.
    static const hosts::ParamSet set = [] {
        hosts::ParamSet s;
        // The layer takes index 0, which checkValue refuses as the target of a setting.
        s.append(def(PF_Param_LAYER, ""));
        PF_ParamDef box = def(PF_Param_CHECKBOX, "Gamut Limit Red");
        box.u.bd.u.nameptr = "";
        s.append(box);
        s.append(slider("Gamut Limit Red", 0, 100, 100));
        s.append(slider("Saturation", -1, 1, 0));
        s.append(slider("Push/Pull", 0, 2, 1));
        PF_ParamDef temperature = def(PF_Param_SLIDER, "Temperature");
        temperature.u.sd.valid_min = -1500;
        temperature.u.sd.valid_max = 1500;
        s.append(temperature);
        PF_ParamDef stock = def(PF_Param_POPUP, "Print Stock");
        // Entries are separated by '|' and numbered from 1. The "(-" line counts as entry 2, so
        // the two stocks are values 3 and 4 and num_choices is 4.
        stock.u.pd.u.namesptr = "Select Print Stock|(-|Kodak Vision Color Print 2383|Black & White";
        stock.u.pd.num_choices = 4;
        s.append(stock);
        PF_ParamDef post = def(PF_Param_POPUP, "PP Options");
        post.u.pd.u.namesptr = "ENR|FPE";
        post.u.pd.num_choices = 2;
        s.append(post);
        PF_ParamDef button = def(PF_Param_BUTTON, "");
        button.u.button_d.u.namesptr = "Import D01";
        s.append(button);
        return s;
    }();
    return set;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Undoes the decoding done by splitSettings. '%' and the separator are escaped everywhere, blanks
// only as the first or last character: " a%" becomes "%20a%25", while the blank in "a b" stays.
std::string escaped(const std::string& item)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < item.size(); ++i) {
        const char c = item[i];
        const bool atEnd = i == 0 || i + 1 == item.size();
        if (c == '%' || c == tintwell::frei0r::kSettingsSeparator || (atEnd && isBlank(c))) {
            // Through unsigned char the shift gives 0 to 15 even where char is signed, so it stays
            // inside digits.
            const auto byte = static_cast<unsigned char>(c);
            text += '%';
            text += digits[byte >> 4];
            text += digits[byte & 15];
        } else {
            text += c;
        }
    }
    return text;
}

void checkValue(const hosts::ParamSet& set, int index, double value)
{
    FUZZ_CHECK(index > 0 && index < set.size());
    FUZZ_CHECK(std::isfinite(value));
    switch (set.kind(index)) {
    case hosts::ParamKind::Checkbox:
        FUZZ_CHECK(value == 0.0 || value == 1.0);
        break;
    case hosts::ParamKind::Popup: {
        const std::vector<std::string> choices = set.choices(index);
        // With a header, value 2 is the dividing line and must never be chosen: "Print Stock"
        // allows 1, 3 and 4, "PP Options" 1 and 2.
        const bool header = choices.size() >= 2 && choices[1] == "(-";
        FUZZ_CHECK(value >= 1 && value <= static_cast<double>(choices.size()) && !(header && value == 2));
        break;
    }
    case hosts::ParamKind::FloatSlider:
    case hosts::ParamKind::Slider: {
        const auto range = set.range(index);
        // The range is tested before it is dereferenced, so a slider without one fails the check.
        FUZZ_CHECK(range && value >= range->first && value <= range->second);
        break;
    }
    default:
        // Always false: reached for kinds such as the layer or the button, which hold no value.
        FUZZ_CHECK(false && "a parameter without a value was set");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> items;
    try {
        items = tintwell::frei0r::splitSettings(text);
    } catch (const tintwell::SessionError&) {
        // Only an escape can make splitting fail, so a text without '%' must always split.
        FUZZ_CHECK(text.find('%') != std::string::npos);
        return 0;
    }
    std::string joined;
    for (const std::string& item : items) {
        FUZZ_CHECK(!item.empty());
        // The separator also follows the last item, so a trailing one must not add an empty item.
        // No items give an empty text, which must split into none.
        joined += escaped(item) + tintwell::frei0r::kSettingsSeparator;
    }
    FUZZ_CHECK(tintwell::frei0r::splitSettings(joined) == items);

    const hosts::ParamSet& set = parameterSet();
    const tintwell::ParamTable table(set);
    for (const std::string& item : items) {
        // A refused item ends only its own turn and the loop goes on. Other exception types are
        // not caught here and end the run as a crash.
        try {
            const auto [index, value] = table.parseSetting(item);
            checkValue(set, index, value);
        } catch (const tintwell::SessionError&) {
        }
    }
    return 0;
}
