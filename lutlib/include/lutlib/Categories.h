#pragma once

// Category keys of the discovered library (g_lutCategories). Each catalog table's name doubles as
// the key of its family's category; the Zoruvavi stocks are filed by category alone and have no
// catalog table, and "g_negativeOptions" lists the negative families themselves.

namespace tw {

inline constexpr char kPostProcessCategory[] = "g_postProcessLUT";
inline constexpr char kIdtCategory[] = "g_idtProfileLUTs";
inline constexpr char kOdtCategory[] = "g_outProfileLUTs";
inline constexpr char kContrastCategory[] = "g_contrastLUTs";
inline constexpr char kNegativeCategory[] = "g_negativeLutNames";
inline constexpr char kNegativeGen2Category[] = "g_negativeGEN2LutNames";
inline constexpr char kMajorCategory[] = "g_majorLutNames";
inline constexpr char kMinorCategory[] = "g_minorLutNames";
inline constexpr char kPhotoStockCategory[] = "g_photoStockLutNames";
inline constexpr char kPrintCategory[] = "g_printLutNames";
inline constexpr char kZoruvaviCategory[] = "g_zoruvaviNames";
inline constexpr char kNegativeOptionsCategory[] = "g_negativeOptions";

}  // namespace tw
