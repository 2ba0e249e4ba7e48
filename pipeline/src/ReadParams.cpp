/*
 * Fills a PluginParams record from the host's values by walking kParamReads, whose rows say how to
 * read a parameter and which member receives it. Popups are only noted as positions during the
 * walk and resolved together afterwards by lutIndex2lutInfo, because the negative depends on
 * several of them. Compile-time checks guard the table against duplicate rows and missing popups.
 */
#include "pipeline/ReadParams.h"

#include "lutlib/Library.h"

#include <map>
#include <string>

using namespace tw;

namespace {

constexpr int readsOf(ParamIndex index, ParamRead::Kind kind)
{
    int count = 0;
    for (const ParamRead& row : kParamReads)
        count += row.index == index && row.kind == kind;
    return count;
}

// Every row also meets itself, so a count of 1 means no other row reads the same parameter. A
// parameter without any row goes unnoticed here, which is why the popups are checked separately.
constexpr bool eachReadOnce()
{
    for (const ParamRead& a : kParamReads) {
        int count = 0;
        for (const ParamRead& b : kParamReads)
            count += a.index == b.index;
        if (count != 1)
            return false;
    }
    return true;
}

constexpr bool everyStockPopupRead()
{
    for (const NegativeFamily& family : kNegativeFamilies)
        if (readsOf(family.stockPopup, ParamRead::LibraryPopup) != 1)
            return false;
    return true;
}

static_assert(eachReadOnce());
static_assert(everyStockPopupRead());
// A popup without a row would keep position 0 and silently select that entry, so its absence stops
// the build. The post popup must have its own kind, since its position is converted by
// postPosition.
static_assert(readsOf(kParamInputProfile, ParamRead::LibraryPopup) == 1 &&
              readsOf(kParamOutputProfile, ParamRead::LibraryPopup) == 1 &&
              readsOf(kParamNegative, ParamRead::LibraryPopup) == 1 &&
              readsOf(kParamContrastOption, ParamRead::LibraryPopup) == 1 &&
              readsOf(kParamPrintStock, ParamRead::LibraryPopup) == 1 &&
              readsOf(kParamPostOptions, ParamRead::PostPopup) == 1);

}  // namespace

void readPluginParams(const ParamValues& values, HostNumbering host, PluginParams& record)
{
    readPluginParams(Library::process(), values, host, record);
}

void readPluginParams(const Library& library, const ParamValues& values, HostNumbering host, PluginParams& record)
{
    // Popup positions by parameter index, filled by the popups' rows.
    std::array<int, kParamCount> positions{};
    for (const ParamRead& row : kParamReads) {
        switch (row.kind) {
        case ParamRead::Checkbox:
            record.*row.flag = values.checkbox(row.index);
            break;
        case ParamRead::Bypass:
            // The host's box means "bypass" while the record stores "enabled", so a ticked box
            // becomes false.
            record.*row.flag = !values.checkbox(row.index);
            break;
        case ParamRead::Float: {
            const float value = static_cast<float>(values.floatSlider(row.index));
            // A row with `four` set writes one slot of a four-value control, chosen by `element`,
            // and leaves the other three to their own rows.
            if (row.four != nullptr)
                (record.*row.four)[row.element] = value;
            else
                record.*row.amount = value;
            break;
        }
        case ParamRead::Percent:
            // A slider at 75 is stored as 0.75, divided in double before narrowing.
            record.*row.amount = static_cast<float>(values.floatSlider(row.index) / 100.0);
            break;
        case ParamRead::IntSlider:
            record.*row.amount = static_cast<float>(values.intSlider(row.index));
            break;
        case ParamRead::LibraryPopup:
            positions[row.index] = libraryPosition(values.popup(row.index), host);
            break;
        case ParamRead::PostPopup:
            positions[row.index] = postPosition(values.popup(row.index), host);
            break;
        }
    }

    // The stock position of every family (the keys of g_paletteAParams are the six families).
    std::map<std::string, int> stockIndexByCategory;
    // All families are collected because the chosen one is known only once lutIndex2lutInfo has
    // resolved the negative popup.
    for (const auto& [family, index] : g_paletteAParams)
        stockIndexByCategory[family] = positions[index];

    // This must follow the loop, as rows may fill the positions in any order.
    lutIndex2lutInfo(library, positions[kParamInputProfile], positions[kParamOutputProfile], positions[kParamNegative],
                     stockIndexByCategory, positions[kParamContrastOption], positions[kParamPrintStock],
                     positions[kParamPostOptions], record);
}
