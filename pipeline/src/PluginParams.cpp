/*
 * Turns popup positions into the file names, display names and UIDs that a PluginParams record
 * carries for its LUT stages. The overload without a library argument forwards to the other one
 * with the process-wide library. Each stage is looked up on its own, and a negative position
 * leaves that stage's fields as they were, except for post processing, which has no such guard.
 */
#include "pipeline/PluginParams.h"

#include "lutlib/Categories.h"
#include "lutlib/Library.h"
#include "lutlib/lut.h"

void lutIndex2lutInfo(int idtIndex, int odtIndex, int negativeCategoryIndex,
                      const std::map<std::string, int>& stockIndexByCategory, int contrastIndex,
                      int printIndex, int postIndex, PluginParams& params)
{
    lutIndex2lutInfo(tw::Library::process(), idtIndex, odtIndex, negativeCategoryIndex, stockIndexByCategory,
                     contrastIndex, printIndex, postIndex, params);
}

void lutIndex2lutInfo(const tw::Library& library, int idtIndex, int odtIndex, int negativeCategoryIndex,
                      const std::map<std::string, int>& stockIndexByCategory, int contrastIndex,
                      int printIndex, int postIndex, PluginParams& params)
{
    const auto& families = library.negativeFamilies();
    if (idtIndex >= 0) {
        const LUT lut = library.byIndex(tw::kIdtCategory, idtIndex, params.idtName);
        params.idtFile = lut.file;
    }
    if (odtIndex >= 0) {
        const LUT lut = library.byIndex(tw::kOdtCategory, odtIndex, params.odtName);
        params.odtFile = lut.file;
    }
    if (negativeCategoryIndex >= 0) {
        // The negative takes two lookups. The first yields only a family name, which then selects
        // both the stock position and the library category to search. If the map holds position 2
        // for that family, entry 2 of the family's category is used, and the other families'
        // positions are ignored.
        std::string family;
        library.byIndex(tw::kNegativeOptionsCategory, negativeCategoryIndex, family);
        const auto stock = stockIndexByCategory.find(family);
        if (stock != stockIndexByCategory.end() && stock->second >= 0) {
            const auto options = families.find(family);
            // A family the library does not list gives an empty category name. The lookup still
            // runs, and its result replaces the negative's UID and file.
            const std::string category =
                options != families.end() ? options->second.categoryName : std::string();
            const LUT lut = library.byIndex(category, stock->second, params.negativeName);
            params.negativeUID = lut.uid;
            params.negativeFile = lut.file;
        }
    }
    if (contrastIndex >= 0) {
        const LUT lut = library.byIndex(tw::kContrastCategory, contrastIndex, params.contrastName);
        params.contrastUID = lut.uid;
        params.contrastFile = lut.file;
    }
    if (printIndex >= 0) {
        const LUT lut = library.byIndex(tw::kPrintCategory, printIndex, params.printName);
        params.printUID = lut.uid;
        params.printFile = lut.file;
    }
    std::string discarded;
    // This runs for every position, so postFile and postUID are overwritten on each call. byIndex
    // needs a string for the name, which is dropped here.
    const LUT post = library.byIndex(tw::kPostProcessCategory, postIndex, discarded);
    params.postFile = post.file;
    params.postUID = post.uid;
}
