// Look document exchange: the effect's parameters to and from a look document (.d01), the Export
// D01 and Import D01 flows with their remembered folder, and the write-back of imported values
// into the host's parameters.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Shared/D01Doc.h"
#include "Shared/TWParams.h"
#include "ae/AE_Effect.h"
#include "pipeline/PluginParams.h"
#include <tintwell/Version.h>

namespace tw {
class Library;
}

namespace exchange {

/// Name of the preferences store that remembers the export folder, and its key.
inline constexpr const char* kPreferencesStoreName = "com.harrowgate.tintwell";
inline constexpr const char* kLastOpenedFolderKey = "lastOpenedFolder";
/// What an exported document names as its host.
inline constexpr const char* kExportHost = "Created with Tintwell " TINTWELL_VERSION;

inline constexpr const char* kD01SaveTitle = "Specify an .d01 file to save current settings to";
inline constexpr const char* kD01OpenTitle = "Specify an .d01 file to load current settings fom";

/// The effect's gamma (0.1..2, neutral 1) as the document's -1..1 (neutral 0), in double.
double gammaToDocument(double gamma);
/// The inverse: the document's gamma (-1..1) as the effect's (0.1..2).
double gammaFromDocument(double value);

/// The look parameter record of an effect parameter record (lift/gamma/gain, printer lights as the
/// CDL offset, CMY folded into the subtractive densities, the four LUT stages by uid).
kst::TWParams toTWParams(const PluginParams& record);

/// Fills `record` from a document's name and parameters: lift/gamma/gain channels from their
/// colour sums, the CDL contrast and pivot folded into gain and printer lights, every value
/// clamped to the effect's range. A NaN in the document gives the control's neutral value.
/// LUT strings other than the uids are left untouched.
void applyLookDocument(const kst::D01Doc& doc, PluginParams& record);

/// Writes a look document of `record` to `path` (used as given, no extension added) with the
/// given name, note and comma-separated categories and tags, a fresh UUID and intent 0. Replaces
/// an existing file atomically; throws std::system_error when it cannot be written, leaving an
/// existing file whole.
void exportD01File(const std::filesystem::path& path, const PluginParams& record, const std::string& name,
                   const std::string& note, const std::string& categories, const std::string& tags);

/// The bytes exportD01File writes, with the document UID `uid`.
std::string exportD01Text(const PluginParams& record, const std::string& name, const std::string& note,
                          const std::string& categories, const std::string& tags, const std::string& uid);

/// Reads the look document at `path` into `record`. Throws std::runtime_error naming the path and
/// the reason when it cannot be read; `record` is then unchanged.
void importD01File(const std::filesystem::path& path, PluginParams& record);

/// The Export D01 flow: metadata dialog, save panel (starting in the remembered folder, else the
/// Documents folder), the document, then the chosen folder remembered. A cancel changes nothing.
/// Throws when the file cannot be written; the remembered folder is then unchanged.
void exportD01(const PluginParams& record);

/// The Import D01 flow: open panel (starting in the remembered folder), the document read into
/// `record`, the folder remembered. False when the user cancels. Throws when the document cannot
/// be read; `record` and the remembered folder are then unchanged.
bool importD01(PluginParams& record);

/// Writes an imported record into the button command's parameters (index 0 is the input layer),
/// each with PF_ChangeFlag_CHANGED_VALUE: lift, gamma, gain, printer lights, crunch, saturation,
/// push/pull, CMY (master 1), temperature (truncated toward zero), global blend, and the negative,
/// print, contrast and post-processing popups found by uid in the scanned library, with their
/// intensities and switches. Other parameters keep their values. Throws std::invalid_argument
/// before writing anything when a parameter is missing or of another kind.
void writeImportedParams(PF_ParamDef* params[], const PluginParams& record);

/// One value the import writes: the first host's parameter index, its kind and its value.
struct ImportedValue {
    PF_ParamIndex index;
    PF_ParamType type;
    double value;
};

/// What writeImportedParams writes, in its order, with the popups found in `library`.
std::vector<ImportedValue> importedValues(const tw::Library& library, const PluginParams& record);

}  // namespace exchange
