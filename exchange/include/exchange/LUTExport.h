// 3D LUT export: bakes the whole grading chain on a lattice of the unit RGB cube and writes it as a
// .cube file chosen in a save panel. The file panels here also serve the look document exchange.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ae/AE_Effect.h"
#include "pipeline/PluginParams.h"

namespace tw {
class Library;
}

namespace exchange {

/// Reads the effect's parameters at the current time into a cleared record (the effect's
/// LoadRenderParams).
using ParamsLoader = std::function<void(PF_InData* in_data, PluginParams& record)>;

inline constexpr const char* kCubeSaveTitle = "Specify a .cube file to save current settings as a 3D LUT to";

/// The lattice of N points per axis: N^3 RGB triples, red fastest, then green, then blue; point
/// (i, j, k) is (i / (N-1), j / (N-1), k / (N-1)), each a single-precision division. N >= 2.
std::vector<float> makeLattice(unsigned N);

/// The result table: processPixel of every lattice point (alpha 1, overlays skipped), N^3 RGB
/// triples in lattice order. Loads the record's LUTs through the LUT cache. N >= 2.
std::vector<float> bakeLUT(const PluginParams& record, unsigned N);
/// The same with the LUTs loaded through `library`'s cache.
std::vector<float> bakeLUT(const tw::Library& library, const PluginParams& record, unsigned N);

/// The proposed file name (no extension): the selected input profile, contrast, negative and print
/// names each followed by "-", then the output profile; a trailing "-" removed; "Untitled" when
/// empty; then "-" and `number`; every space replaced by "_".
std::string getDefaultFilename(const PluginParams& record, int number);

/// Runs a save panel (`save` true; a missing `folder` is created first, and an empty `name` is
/// replaced by getDefaultFilename(record, number)) or an open panel (`save` false) on the
/// process's desktop. Returns the chosen path, or "" when the user cancels.
std::string getFilename(bool save, const PluginParams& record, int number, const std::filesystem::path& folder,
                        std::string name, const std::string& extension, const std::string& title);

/// Bakes `record` at N points, asks for a file starting in `folder` and writes the .cube file.
/// Returns false when the user cancels; throws std::runtime_error naming the path when the file
/// cannot be written (an existing file at that path is left whole).
bool exportLUT(const PluginParams& record, unsigned N, const std::filesystem::path& folder);

/// The "Export 33" / "Export 65" button: the user's Documents folder, the current parameters
/// through `loadParams`, then exportLUT. Throws as exportLUT does.
void SaveLUT(PF_InData* in_data, unsigned N, const ParamsLoader& loadParams);

}  // namespace exchange
