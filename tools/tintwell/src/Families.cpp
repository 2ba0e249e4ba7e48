/*
 * Finds which LUT family a table name or a document's place on disk belongs to, and words the LUT
 * requirement of that family. Both lookups walk g_knownCategoriesMatch, the list of table and key
 * pairs, and build their answer through makeFamily. The first fitting pair wins, so the order of
 * that list matters.
 */
#include "Families.h"

#include "lutlib/lut.h"

#include <map>

namespace tintwell {

namespace {

// Several tables share one label, so a label does not identify a family. A table without an entry
// is shown under its own name.
std::string labelOf(const std::string& table)
{
    static const std::map<std::string, std::string> labels = {
        {"g_outProfileLUTs", "output profile"},       {"g_idtProfileLUTs", "input profile"},
        {"g_postProcessLUT", "post-processing"},      {"g_contrastLUTs", "contrast"},
        {"g_negativeLutNames", "negative stock"},     {"g_negativeGEN2LutNames", "negative stock"},
        {"g_majorLutNames", "negative stock"},        {"g_minorLutNames", "negative stock"},
        {"g_photoStockLutNames", "negative stock"},   {"g_zoruvaviNames", "negative stock"},
        {"g_printLutNames", "print stock"},
    };
    const auto found = labels.find(table);
    return found != labels.end() ? found->second : table;
}

Family makeFamily(std::string_view table, std::string_view key)
{
    Family family;
    family.table = table;
    family.key = key;
    family.label = labelOf(family.table);
    family.dimensions = table == "g_contrastLUTs" ? 1 : 3;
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
    // Compares only the part of the key before the dot, so "tintwell_negative_gamut.Major" makes
    // "tintwell_negative_gamut" a family folder.
    const auto isFamilyFolder = [](const std::string& folder) {
        for (const auto& [table, key] : g_knownCategoriesMatch)
            if (key.substr(0, key.find('.')) == folder)
                return true;
        return false;
    };
    // Climbs from the file's own folder towards the root and stops at the first family folder. If
    // no key fits that folder and the category, the answer is nothing, and folders further out are
    // not tried.
    for (fs::path folder = fs::absolute(file).parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        const std::string name = folder.filename().string();
        if (!isFamilyFolder(name))
            continue;
        // The scan's rule: the first pair whose key is the folder or the folder and category.
        for (const auto& [table, key] : g_knownCategoriesMatch)
            if (key == name || key == name + "." + category)
                return makeFamily(table, key);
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
