// The frei0r module's settings text: split into items (escapes decoded) and each item read as
// "NAME=VALUE" against declarations shaped like the effect's. Splitting either fails with
// SessionError or gives items that, escaped again and joined, split back into themselves; each
// item either fails with SessionError or names a settable parameter with a value it can take.

#include "FuzzSupport.h"

#include "frei0rmodule/SettingsText.h"
#include "session/Declarations.h"
#include "session/Errors.h"
#include "session/Settings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Each input takes one path: the whole text is split into items, the items are escaped and split
// again, and each item is then parsed on its own. A failed split ends the run early, while a
// failed item leaves the others to be tried. The parser and the value checks read the same
// declarations object, so an accepted value is judged by the table it was parsed against. Apart
// from that constant object, no state passes from one input to the next.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

namespace {

using tintwell::ParamKind;

// Every kind of the effect's parameters, with its naming rules: a checkbox sharing a slider's
// name, a '/' in a name, an integer slider, popups with and without a header, a button; the
// indices past them are buttons.
class Declarations final : public tintwell::ParamDeclarations {
public:
    Declarations()
    {
        // Slot 0 is filler, since parameter indices start at 1; the extra element makes kParams
        // itself a valid index. The assignments below are unchecked, so kParams must be at least
        // 7.
        m_params.resize(kParams + 1, {ParamKind::Button, "Import D01", "", {}, 0, 0});
        // The setting name differs from the shared display name, so the text can address the
        // checkbox and the slider separately.
        m_params[1] = {ParamKind::Checkbox, "Gamut Limit Red", "Gamut Limit Red enabled", {}, 0, 0};
        m_params[2] = {ParamKind::FloatSlider, "Gamut Limit Red", "Gamut Limit Red", {}, 0, 100};
        m_params[3] = {ParamKind::FloatSlider, "Saturation", "Saturation", {}, -1, 1};
        m_params[4] = {ParamKind::FloatSlider, "Push/Pull", "Push/Pull", {}, 0, 2};
        m_params[5] = {ParamKind::Slider, "Temperature", "Temperature", {}, -1500, 1500};
        m_params[6] = {ParamKind::Popup, "Print Stock", "Print Stock",
                       {"Select Print Stock", "(-", "Kodak Vision Color Print 2383", "Black & White"}, 0, 0};
        m_params[7] = {ParamKind::Popup, "PP Options", "PP Options", {"ENR", "FPE"}, 0, 0};
    }

    ParamKind kind(int index) const override { return at(index).kind; }
    const std::string& name(int index) const override { return at(index).name; }
    const std::string& settingName(int index) const override { return at(index).settingName; }
    std::vector<std::string> choices(int index) const override { return at(index).choices; }
    std::optional<std::pair<double, double>> range(int index) const override
    {
        // The zeros stored as bounds for other kinds are placeholders, so the kind decides whether
        // a range exists.
        const Param& p = at(index);
        if (p.kind != ParamKind::FloatSlider && p.kind != ParamKind::Slider)
            return std::nullopt;
        return std::make_pair(p.minimum, p.maximum);
    }

private:
    struct Param {
        ParamKind kind;
        std::string name, settingName;
        std::vector<std::string> choices;
        double minimum, maximum;
    };
    // A negative index becomes a huge unsigned one, so it throws std::out_of_range like one past
    // the end.
    const Param& at(int index) const { return m_params.at(static_cast<std::size_t>(index)); }
    std::vector<Param> m_params;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Inverse of the split's decoding for one item: " a b%" becomes "%20a b%25".
std::string escaped(const std::string& item)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < item.size(); ++i) {
        const char c = item[i];
        // One escape at each end is enough: in "  a" the second blank then follows "%20" and is no
        // longer at the edge.
        const bool atEnd = i == 0 || i + 1 == item.size();
        if (c == '%' || c == tintwell::frei0r::kSettingsSeparator || (atEnd && isBlank(c))) {
            // Unsigned, so that both halves index the digit table within 0..15; '%' is 0x25 and
            // gives "25".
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

void checkValue(const tintwell::ParamDeclarations& set, int index, double value)
{
    FUZZ_CHECK(index > 0 && index <= tintwell::ParamDeclarations::kParams);
    FUZZ_CHECK(std::isfinite(value));
    switch (set.kind(index)) {
    case ParamKind::Checkbox:
        FUZZ_CHECK(value == 0.0 || value == 1.0);
        break;
    case ParamKind::Popup: {
        const std::vector<std::string> choices = set.choices(index);
        // Popup values count from 1, so a "(-" in second place rules out 2: "Print Stock" takes 1,
        // 3 and 4, "PP Options" takes 1 and 2.
        const bool header = choices.size() >= 2 && choices[1] == "(-";
        FUZZ_CHECK(value >= 1 && value <= static_cast<double>(choices.size()) && !(header && value == 2));
        break;
    }
    case ParamKind::FloatSlider:
    case ParamKind::Slider: {
        const auto range = set.range(index);
        // The range is tested for presence first, because dereferencing an empty optional is
        // undefined.
        FUZZ_CHECK(range && value >= range->first && value <= range->second);
        break;
    }
    default:
        // Buttons end up here; the literal only words the failure, as the condition is always
        // false.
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
        // A malformed escape is the only accepted reason for a failed split, so text without '%'
        // must split.
        FUZZ_CHECK(text.find('%') != std::string::npos);
        return 0;
    }
    std::string joined;
    for (const std::string& item : items) {
        FUZZ_CHECK(!item.empty());
        // The last item gets a separator too, so the split must not report an empty item after it.
        joined += escaped(item) + tintwell::frei0r::kSettingsSeparator;
    }
    // Items are compared, not texts, since the input may spell the same items differently. With no
    // items, the empty text must give an empty list.
    FUZZ_CHECK(tintwell::frei0r::splitSettings(joined) == items);

    static const auto declarations = std::make_shared<const Declarations>();
    const tintwell::Settings table(declarations);
    const tintwell::ParamDeclarations& set = *declarations;
    for (const std::string& item : items) {
        try {
            const auto [index, value] = table.parseSetting(item);
            // Inside the try only for the binding's scope; an exception other than SessionError
            // still escapes and counts as a crash.
            checkValue(set, index, value);
        } catch (const tintwell::SessionError&) {
        }
    }
    return 0;
}
