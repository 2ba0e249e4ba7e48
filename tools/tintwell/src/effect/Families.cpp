/*
 * Maps a library table, or the place where a look document is stored, to the LUT family it belongs
 * to. Both lookups end in makeFamily(), which adds the readable label and the LUT dimension that
 * familyNeeds() turns into a message.
 */
#include "effect/Families.h"

#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"

#include <map>
#include <string_view>

namespace tintwell {

namespace {

bool isNegativeStock(std::string_view table)
{
    for (const tw::NegativeFamily& family : tw::kNegativeFamilies)
        if (table == family.categoryName)
            return true;
    return false;
}

std::string labelOf(std::string_view table)
{
    // The negative stocks are several tables sharing one label, so they are tested separately
    // below. A table found in neither place is labelled with its own name.
    static const std::map<std::string_view, std::string> labels = {
        {tw::kOdtCategory, "output profile"}, {tw::kIdtCategory, "input profile"},
        {tw::kPostProcessCategory, "post-processing"}, {tw::kContrastCategory, "contrast"},
        {tw::kPrintCategory, "print stock"},
    };
    if (isNegativeStock(table))
        return "negative stock";
    const auto found = labels.find(table);
    return found != labels.end() ? found->second : std::string(table);
}

Family makeFamily(std::string_view table, std::string_view key)
{
    Family family;
    family.table = table;
    family.key = key;
    family.label = labelOf(table);
    // The contrast stage reads one curve per channel; every other stage a cube.
    family.dimensions = table == tw::kContrastCategory ? 1 : 3;
    return family;
}

} // namespace

std::optional<Family> familyOfTable(const std::string& table)
{
    for (const auto& [name, key] : g_knownCategoriesMatch)
        if (name == table)
            return makeFamily(name, key);
    return std::nullopt;
}

std::optional<Family> familyOfDocument(const fs::path& file, const std::string& category)
{
    // Made absolute first because a bare file name has no parent to climb. For /a/b/c/x.d01 the
    // folders tried are c, b and a; the root ends the loop.
    for (fs::path folder = fs::absolute(file).parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        const std::string name = folder.filename().string();
        if (!isFamilyFolder(name))
            continue;
        // The nearest family folder decides: if the category does not match there, folders further
        // up are not tried.
        if (const auto* match = categoryMatch(name, category))
            return makeFamily(match->first, match->second);
        return std::nullopt;
    }
    return std::nullopt;
}

std::string familyNeeds(const Family& family)
{
    return "the " + family.label + " family (" + family.key + ") needs a " +
           (family.dimensions == 1 ? "1D LUT (one curve per channel)" : std::string("3D LUT"));
}

} // namespace tintwell
