/*
 * Maps each negative family name to its stock popup, built once at static initialization.
 */
#include "lutlib/ParamLayout.h"

const std::map<std::string, int> g_paletteAParams = [] {
    std::map<std::string, int> stockPopups;
    for (const tw::NegativeFamily& family : tw::kNegativeFamilies)
        stockPopups.emplace(family.name, family.stockPopup);
    return stockPopups;
}();
