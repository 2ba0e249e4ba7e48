// The built-in catalog of LUT families. Row order, counts and strings are part of the
// product's vocabulary (popups, category keys, archive entry names) and must not change.
// Column order of a row: display name, archive entry name (empty where none), uid (always empty).

#include "lutlib/lut.h"


// Has no "Select" row, so index 0 is already a real look, unlike in the family tables below. The
// include above matters for linkage: a const object at namespace scope is private to its source
// file unless an extern declaration comes first.
const LUT g_postProcessLUT[2] = {
    {"FPE", "FPE", ""},
    {"ENR", "ENR", ""},
};

// Row 0 is the popup's prompt and has no entry name, so real profiles start at index 1. The row
// count is written out: one row too many does not compile, but one too few compiles and leaves an
// empty row at the end. Entry names follow no single pattern (some end in "-IDT-65", others in
// "-IDT-65_6", "-IDT_65" or neither), so they must be looked up here and not built from the
// display name.
const LUT g_idtProfileLUTs[39] = {
    {"Select Camera", "", ""},
    {"ACESCCT", "ACESCCT-IDT-65", ""},
    {"ARRI Log C", "ARRI-LOGC-IDT-65", ""},
    {"BMD Gen 1 3200K", "BMD_GEN1_3200K-IDT-65_6", ""},
    {"BMD Gen 1 5600k", "BMD_GEN1_5600K-IDT-65_6", ""},
    {"BMD Gen 3 3200K", "BMD_GEN3_3200K-IDT-65_6", ""},
    {"BMD Gen 3 5600k", "BMD_GEN3_5600K-IDT-65_6", ""},
    {"BMD Gen 4", "BMD_GEN4-Film-IDT-65", ""},
    {"BMD GEN5 RAW", "BMD_GEN5_Film-IDT-65", ""},
    {"Canon Log 709", "CANON_LOG_709-IDT-65", ""},
    {"Canon Log2 709", "CANON_LOG2_709-IDT-65_6", ""},
    {"Canon Log3 709", "CANON_LOG3_709-IDT-65_6", ""},
    {"CANON LOG CINEMA", "CANON-CINEMA-LOG-IDT-65", ""},
    {"CANON LOG2 CINEMA", "CANON-CINEMA-LOG-2-IDT-65", ""},
    {"CANON LOG3 CINEMA", "CANON-CINEMA-LOG-3-IDT-65", ""},
    {"DaVinci WG", "DaVinciWG-IDT_65", ""},
    {"DJI DLog DGamut", "DJI_DLOG_DGAMUT-IDT-65_6", ""},
    {"Film Scan", "FILM_SCAN-IDT-65", ""},
    {"FILMIC FLAT V2", "FILMIC_FLAT_V2-IDT-65", ""},
    {"FILMIC HLG V3", "FILMIC_HLG_V3-IDT-65", ""},
    {"FILMIC LOG V2", "FILMIC_LOG_V2-IDT-65", ""},
    {"FILMIC LOG V3", "FILMIC_LOG_V3-IDT-65", ""},
    {"FUJI F-LOG", "FUJI_FLOG_FGAMUT-IDT-65", ""},
    {"GOPRO Protune", "GOPRO_PROTUNE-IDT-65", ""},
    {"iPhone12 Dolby HDR", "iPhone12 Dolby HDR", ""},
    {"iPhone12 SDR", "iPhone12-SDR", ""},
    {"KINE LOG3", "KINELOG3-IDT-65", ""},
    {"Nikon Z6", "NIKON Z6", ""},
    {"Panasonic VLog", "PANASONIC-VLOG-IDT-65", ""},
    {"REC 709 IDT", "REC709-IDT-65", ""},
    {"REC2020 ST2084 1000 IDT", "REC2020_ST2084_1000-IDT-65", ""},
    {"RED IPP2 RWG LOG3G10", "RED_IPP2_RWGRGB_LOG3G10-IDT-65", ""},
    {"RED DV RWG LOG3G10", "RED-IPP2-DV-IDT-65", ""},
    {"RED Legacy Dragon 2 RED Log Film", "RED-LEGACY-DRAGON2-REDLOGFILM-IDT-65", ""},
    {"SONY SLog2 SGamut", "SONY_SLOG2_SGAMUT-IDT-65", ""},
    {"SONY SLog3 SGamut Cine", "SONY_SLOG3_SGAMUTCINE-IDT-65", ""},
    {"sRGB", "SRGB-IDT-65", ""},
    {"VFX LINEAR SRGB", "VFX_LINEAR_SRGB-IDT-65", ""},
    {"Z LOG2", "Z-LOG2-IDT-65", ""},
};

// Some display names, such as "ACESCCT" and "sRGB", also occur in the input table, so a name
// identifies a row only together with its family. "REC709" is also the start of three other names
// here, so comparing by prefix would be ambiguous.
const LUT g_outProfileLUTs[21] = {
    {"Select Output", "", ""},
    {"ACESCCT", "ACESCCT-ODT-65", ""},
    {"ARRI LOGC", "ARRI-LOGC-ODT-65", ""},
    {"DaVinciWG", "DaVinciWG-ODT-65", ""},
    {"FILMSCAN", "FILMSCAN-ODT-65", ""},
    {"HDR Netfix P3D65 PQ1000", "HDR-NETFLIX-P3D65-PQ1000-ODT-65", ""},
    {"HDR10 REC2020 PQ1000", "HDR10-REC2020-PQ1000-ODT-65", ""},
    {"HLG REC2020", "HLG-REC2020-ODT-65", ""},
    {"LINEAR sRGB", "LINEAR_SRGB-ODT-65", ""},
    {"Apple Pro P3D65", "MACPRO_P3D65-ODT-65", ""},
    {"P3D65 SDR", "P3D65-SDR-ODT-65", ""},
    {"P3DCI HG", "P3DCI-HG-ODT-65", ""},
    {"P3DCI", "P3DCI-ODT-65", ""},
    {"REC709 by Arri", "REC709 by Arri-ODT-65", ""},
    {"REC709 by HG", "REC709 by HG-ODT-65", ""},
    {"REC709 by RCM2", "REC709 by RCM2-ODT-65", ""},
    {"REC709", "REC709-ODT-65", ""},
    {"REC2100 HLG", "REC2100_HLG-ODT-65", ""},
    {"REC2100 PQ1000", "REC2100_PQ1000-ODT-65", ""},
    {"RED WG LOG3G10", "REDWGRGB LOG3G10-ODT-65", ""},
    {"sRGB", "sRGB-ODT-65", ""},
};

// No row has an entry name, so an empty one does not mark the prompt here as it does in the other
// tables that have one; only position 0 does.
const LUT g_contrastLUTs[13] = {
    {"Select Contrast", "", ""},
    {"F1", "", ""},
    {"F2", "", ""},
    {"F3", "", ""},
    {"F4", "", ""},
    {"F5", "", ""},
    {"FUJI 3510", "", ""},
    {"KODAK 2383", "", ""},
    {"KODAK 2393", "", ""},
    {"L1", "", ""},
    {"L2", "", ""},
    {"S2", "", ""},
    {"S3", "", ""},
};

// Entry names past the prompt end in "_1", but adding that to the display name is not enough:
// letter case differs in some rows, and the space before a version digit is dropped in others.
const LUT g_negativeLutNames[14] = {
    {"Select Negative Stock", "", ""},
    {"Agfa XT 125", "AGFA XT 125_1", ""},
    {"Fuji Eterna 8543 Vivid Negative", "Fuji Eterna 8543 Vivid Negative_1", ""},
    {"Fuji Eterna 8553 Negative", "Fuji Eterna 8553 Negative_1", ""},
    {"Fuji Eterna 8583 Negative", "Fuji Eterna 8583 Negative_1", ""},
    {"Fuji Reala 8592 Negative", "Fuji Reala 8592 Negative_1", ""},
    {"Kodak 5203 Vision 3 50D", "Kodak 5203 Vision3 50D_1", ""},
    {"Kodak 5207 Vision 3", "Kodak 5207 Vision3_1", ""},
    {"Kodak 5213 Vision 3", "Kodak 5213 Vision3_1", ""},
    {"Kodak 5219 Vision 3 500T", "Kodak 5219 Vision3 500T_1", ""},
    {"Kodak 7207 Vision 3", "Kodak 7207 Vision3_1", ""},
    {"Kodak 7213 Vision 3", "Kodak 7213 Vision3_1", ""},
    {"Kodak Ektachrome 7294 Reversal", "Kodak Ektachrome 7294 reversal_1", ""},
    {"Kodak Kodachrome 40 7268", "Kodak Kodachrome 40 7268_1", ""},
};

// Entry names here end in "-2", which sets them apart from the "_1" names of the table above.
// Several rows swap spaces for underscores while one keeps its spaces, so the two columns have to
// be edited as a pair.
const LUT g_negativeGEN2LutNames[9] = {
    {"Select Negative GEN2 Stock", "", ""},
    {"AGFA XTR250", "AGFA_XTR250-2", ""},
    {"Ektachrome 7207 250D", "EKTACHROME_REV-2", ""},
    {"Fuji Eterna 8583 Rev2", "FUJI ETERNA 8583-2", ""},
    {"FUJI ETERNA 400T", "FUJI_ETERNA_400T-2", ""},
    {"Kodak 5213 Rev2", "KODAK_5213-2", ""},
    {"Kodak 5219 Rev2", "KODAK_5219-2", ""},
    {"Kodak 5274 Rev2", "KODAK_5274-2", ""},
    {"Kodak 5279 rev2", "KODAK_5279-2", ""},
};

// In this table the entry name is exactly the display name plus "_1", down to the small s of
// "Major C sharp".
const LUT g_majorLutNames[11] = {
    {"Select Major Stock", "", ""},
    {"Major G", "Major G_1", ""},
    {"Major G Sharp", "Major G Sharp_1", ""},
    {"Major F", "Major F_1", ""},
    {"Major E", "Major E_1", ""},
    {"Major D", "Major D_1", ""},
    {"Major C", "Major C_1", ""},
    {"Major C sharp", "Major C sharp_1", ""},
    {"Major B", "Major B_1", ""},
    {"Major A", "Major A_1", ""},
    {"Major A Sharp", "Major A Sharp_1", ""},
};

// Nearly follows the rule of the major table, but "Minor C Sharp" has the entry "Minor C sharp_1",
// so a case-sensitive lookup must use the stored name. The rows run from A Sharp to G, the reverse
// direction of the major table, and there are ten instead of eleven; an index from one table means
// nothing in the other.
const LUT g_minorLutNames[10] = {
    {"Select Minor Stock", "", ""},
    {"Minor A Sharp", "Minor A Sharp_1", ""},
    {"Minor A", "Minor A_1", ""},
    {"Minor B", "Minor B_1", ""},
    {"Minor C Sharp", "Minor C sharp_1", ""},
    {"Minor C", "Minor C_1", ""},
    {"Minor D", "Minor D_1", ""},
    {"Minor E", "Minor E_1", ""},
    {"Minor F", "Minor F_1", ""},
    {"Minor G", "Minor G_1", ""},
};

// Entry names are the display names in small letters, without a suffix. A lookup that respects
// case will therefore miss if it is given the display name.
const LUT g_photoStockLutNames[10] = {
    {"Select Photo Stock", "", ""},
    {"Agfacolor 100", "agfacolor 100", ""},
    {"CineStill 50", "cinestill 50", ""},
    {"FUJICHROME Provia 100", "fujichrome provia 100", ""},
    {"FUJICHROME Velvia 100", "fujichrome velvia 100", ""},
    {"FUJICOLOR Superia 200", "fujicolor superia 200", ""},
    {"ILFORD 400", "ilford 400", ""},
    {"Kodak Ektar 100", "kodak ektar 100", ""},
    {"Kodak Gold 200", "kodak gold 200", ""},
    {"Kodak Portra 400", "kodak portra 400", ""},
};

// Mixes rows whose two names are identical with rows whose entry name is spelled quite
// differently; the last row, for instance, shows "Gen2" but its entry ends in "V2". Neither column
// can be worked out from the other.
const LUT g_printLutNames[14] = {
    {"Select Print Stock", "", ""},
    {"HG 500D Gen1", "HG 500D Gen1", ""},
    {"Fuji CP 3510", "Fuji CP 3510", ""},
    {"Fuji 8503 DI Gen2", "Fuji Eterna HG 8503", ""},
    {"FUJI 3510 GEN 2", "FUJI_3510_GEN 2", ""},
    {"FUJI ETERNA DI JAPAN", "FUJI_ETERNA_DI_JAPAN", ""},
    {"Kodak Vision Color Print 2383", "Kodak Vision Color Print 2383", ""},
    {"Kodak Vision Color Print 2393", "Kodak Vision Color Print 2393", ""},
    {"KODAK 2383 AVERAGE", "KODAK_2383_AVERAGE", ""},
    {"KODAK 2383 CLASSIC", "KODAK_2383_CLASSIC", ""},
    {"Kodak 2383 by QRX", "KODAK_2383_GEN 2", ""},
    {"KODAK 2383 OLD SCHOOL", "KODAK_2383_OLDSCHOOL", ""},
    {"KODAK 2383 MODERN", "KODAK_2388_MODERN", ""},
    {"Kodak 2393 Gen2", "KODAK_2393_V2", ""},
};

namespace {

// A table, its row count and its name (NUL-padded), which doubles as its category key.
template <std::size_t N>
constexpr LUTTableRef tableRef(const LUT (&table)[N], std::string_view name)
{
    // N is deduced from the array, so the stored count follows the table's declared size without a
    // second number to maintain. The empty braces zero the whole name field, which supplies the
    // NUL padding for the copy below.
    LUTTableRef ref {table, static_cast<std::int32_t>(N), {}};
    // Stops one byte before the end of the field, so a terminating NUL remains even for a long
    // name: a 4-byte field would keep three letters of a six-letter name. A name cut this way
    // would no longer equal its category key, so new keys have to fit.
    for (std::size_t i = 0; i < name.size() && i + 1 < sizeof ref.name; ++i)
        ref.name[i] = name[i];
    return ref;
}

} // namespace

// Gathers the ten family tables under their category keys. The key and the table are paired only
// here, so swapping two keys would compile and file the rows under the wrong family. The outer
// braces belong to std::array and the inner ones to the array it holds. The single gamut and zones
// rows below are not included, so a walk over this list does not meet them.
const std::array<LUTTableRef, 10> g_allLUTs = {{
    tableRef(g_postProcessLUT, tw::kPostProcessCategory),
    tableRef(g_idtProfileLUTs, tw::kIdtCategory),
    tableRef(g_outProfileLUTs, tw::kOdtCategory),
    tableRef(g_contrastLUTs, tw::kContrastCategory),
    tableRef(g_negativeLutNames, tw::kNegativeCategory),
    tableRef(g_negativeGEN2LutNames, tw::kNegativeGen2Category),
    tableRef(g_majorLutNames, tw::kMajorCategory),
    tableRef(g_minorLutNames, tw::kMinorCategory),
    tableRef(g_photoStockLutNames, tw::kPhotoStockCategory),
    tableRef(g_printLutNames, tw::kPrintCategory),
}};

// The red entry name is spelled "R_Gamut_LImit" (capital I), unlike its display name.
const LUT g_gamutRLUT = {"R_Gamut_Limit", "R_Gamut_LImit", ""};
// For green and blue both names agree, so code that mixes up the two columns would work for these
// and fail only for red.
const LUT g_gamutGLUT = {"G_Gamut_Limit", "G_Gamut_Limit", ""};
const LUT g_gamutBLUT = {"B_Gamut_Limit", "B_Gamut_Limit", ""};
// Like the gamut rows, this holds a bare entry name without folder or extension. The user of the
// row adds both: the sample archive stores this one as "VN/VN_ZONES_000.cube".
const LUT g_paletteVNTestLUT = {"VN Zones", "VN_ZONES_000", ""};

// Order matters: the scan takes the first pair that fits. Pairs 4 and 5 share a key; the catalog
// names decide between them.
const std::array<std::pair<std::string_view, std::string_view>, 11> g_knownCategoriesMatch = {{
    {tw::kOdtCategory, "ODT"},
    {tw::kIdtCategory, "IDT"},
    {tw::kPostProcessCategory, "tintwell_postprocess"},
    {tw::kContrastCategory, "tintwell_contrast"},
    {tw::kNegativeCategory, "tintwell_negative_gamut.Negative"},
    {tw::kNegativeGen2Category, "tintwell_negative_gamut.Negative"},
    {tw::kMajorCategory, "tintwell_negative_gamut.Major"},
    {tw::kMinorCategory, "tintwell_negative_gamut.Minor"},
    {tw::kPhotoStockCategory, "tintwell_negative_gamut.Radirozer"},
    {tw::kZoruvaviCategory, "tintwell_negative_gamut.Zoruvavi"},
    {tw::kPrintCategory, "tintwell_print_gamut"},
}};

bool categoryKeyFits(std::string_view key, std::string_view folder, std::string_view category)
{
    if (key == folder)
        return true;
    return !category.empty() && key.size() == folder.size() + 1 + category.size() && key.starts_with(folder) &&
           key[folder.size()] == '.' && key.ends_with(category);
}

const std::pair<std::string_view, std::string_view>* categoryMatch(std::string_view folder, std::string_view category)
{
    for (const auto& pair : g_knownCategoriesMatch)
        if (categoryKeyFits(pair.second, folder, category))
            return &pair;
    return nullptr;
}

bool isFamilyFolder(std::string_view folder)
{
    for (const auto& [table, key] : g_knownCategoriesMatch)
        if (key.substr(0, key.find('.')) == folder)
            return true;
    return false;
}
