#include "pipeline/PluginParams.h"

#include "lutlib/Categories.h"
#include "lutlib/lut.h"

void lutIndex2lutInfo(int idtIndex, int odtIndex, int negativeCategoryIndex,
                      const std::map<std::string, int>& stockIndexByCategory, int contrastIndex,
                      int printIndex, int postIndex, PluginParams& params)
{
    if (idtIndex >= 0) {
        const LUT lut = getLUTByIndex(tw::kIdtCategory, idtIndex, params.idtName);
        params.idtFile = lut.file;
    }
    if (odtIndex >= 0) {
        const LUT lut = getLUTByIndex(tw::kOdtCategory, odtIndex, params.odtName);
        params.odtFile = lut.file;
    }
    if (negativeCategoryIndex >= 0) {
        std::string family;
        getLUTByIndex(tw::kNegativeOptionsCategory, negativeCategoryIndex, family);
        const auto stock = stockIndexByCategory.find(family);
        if (stock != stockIndexByCategory.end() && stock->second >= 0) {
            const auto options = g_paletteAOptionsArray.find(family);
            const std::string category =
                options != g_paletteAOptionsArray.end() ? options->second.categoryName : std::string();
            const LUT lut = getLUTByIndex(category, stock->second, params.negativeName);
            params.negativeUID = lut.uid;
            params.negativeFile = lut.file;
        }
    }
    if (contrastIndex >= 0) {
        const LUT lut = getLUTByIndex(tw::kContrastCategory, contrastIndex, params.contrastName);
        params.contrastUID = lut.uid;
        params.contrastFile = lut.file;
    }
    if (printIndex >= 0) {
        const LUT lut = getLUTByIndex(tw::kPrintCategory, printIndex, params.printName);
        params.printUID = lut.uid;
        params.printFile = lut.file;
    }
    std::string discarded;
    const LUT post = getLUTByIndex(tw::kPostProcessCategory, postIndex, discarded);
    params.postFile = post.file;
    params.postUID = post.uid;
}
