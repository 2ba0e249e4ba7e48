#pragma once

// The module's parameters, as frei0r hosts see them, in this order:
//   0 "look"      string: a look document imported by the effect's "Import D01" rules
//   1 "library"   string: the LUT library folder
//   2 "settings"  string: NAME=VALUE items (SettingsText.h)
//   3...          every popup, checkbox and slider of the effect, in the effect's order, under the
//                 name the tool's --set takes: checkboxes as booleans, sliders as doubles whose
//                 0..1 spans the slider's range linearly, popups as strings holding an entry's
//                 text.
//   last "resource"  string: the folder that relative look and library paths are taken from
// MLT writes a project's paths relative to the project's folder, but reads back as paths only
// properties it knows by name, "resource" among them: the editors' panels set it to
// kProjectFolder, which MLT reads back as that folder, so a project's look and library are found
// wherever it is rendered from. Empty (the default): the working folder.
// The effect's parameters come from the engine's declarations (session/Engine.h). Those of the
// process's catalog are read with a library of no documents, as they do not depend on the
// library but for the popups' entries, which the module takes as text; an instance opens its own
// library at its first frame, when the library parameter is known.

#include "session/Engine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tintwell::frei0r {

inline constexpr int kLookParam = 0;
inline constexpr int kLibraryParam = 1;
inline constexpr int kSettingsParam = 2;
inline constexpr int kFirstEffectParam = 3;
inline constexpr const char* kBaseParamName = "resource";
inline constexpr const char* kProjectFolder = "./";
inline constexpr double kNeutralSlack = 0.0005;

// One parameter of the effect as a library declares it (Library's description of `index`).
struct EffectParam {
    int index = 0;
    ParamKind kind = ParamKind::Button;
    std::string name;         // as declared; a button's label
    std::string settingName;  // "" for kinds without a value
    double low = 0, high = 0; // sliders' range
    double defaultValue = 0;
    int precision = 0;        // decimals a float slider shows
};

// Every parameter `library` declares, in index order.
std::vector<EffectParam> effectParams(const Library& library);

struct ModuleParam {
    std::string name;
    std::string explanation;
    int type = 0;                 // F0R_PARAM_BOOL, F0R_PARAM_DOUBLE or F0R_PARAM_STRING
    int effectIndex = 0;          // the effect's parameter; 0 for look, library, settings, resource
    ParamKind kind = ParamKind::Button;  // the effect's kind; unused where effectIndex is 0
    double low = 0, high = 0;     // a slider's range, in the effect's units
    double step = 0;              // a slider's smallest shown step, in the effect's units
    int precision = 0;            // decimals a float slider shows
    double effectDefault = 0;     // in the effect's units
    double hostDefault = 0;       // what frei0r hosts see: 0..1 for sliders, 0 or 1 for checkboxes
};

class Catalog {
public:
    // The process's catalog, read on first use. Never throws: without a bundle it holds the
    // module's own parameters (look, library, settings, resource) and problem() says why.
    static const Catalog& get();

    const std::vector<ModuleParam>& params() const { return m_params; }
    // The "resource" parameter's index: the last.
    int baseParam() const { return static_cast<int>(m_params.size()) - 1; }
    // How many of the effect's parameters there are, from kFirstEffectParam on.
    std::size_t effectParamCount() const { return m_params.size() - kFirstEffectParam - 1; }
    // What frei0r hosts show of the module: the effect's description, designer and version.
    const std::string& explanation() const { return m_explanation; }
    const std::string& author() const { return m_author; }
    int majorVersion() const { return m_majorVersion; }
    int minorVersion() const { return m_minorVersion; }
    // Why the effect's parameters are missing; empty when they are present.
    const std::string& problem() const { return m_problem; }
    // Where the installed layout puts the bundle: lib/tintwell/Tintwell.so beside lib/frei0r-1/.
    const std::filesystem::path& installedBundle() const { return m_installedBundle; }

    // Host value of a checkbox or slider -> the effect's value (sliders: low + v * (high - low),
    // whole numbers for integer sliders, v clamped to 0..1, a neutral v gives the default exactly;
    // checkboxes: on from 0.5). Throws SessionError for NaN.
    static double toEffect(const ModuleParam& param, double hostValue);
    // Whether a host value stands for the default. Hosts show and write back values rounded
    // (Kdenlive to three decimals, FFmpeg's users as printf's six), so a value within half a
    // shown step of the default counts as the default (the smaller of a step of three decimals
    // and one of the effect's own steps), and a written-back default never overrides a look.
    static bool isNeutral(const ModuleParam& param, double hostValue);
    static bool inRange(double hostValue);
    // Shortest text that reads back as the same host value: "0.47368421052631576".
    static std::string exactText(double hostValue);
    // "parameter "NAME" takes 0 to 1 (spanning LOW to HIGH)".
    static std::string rangeText(const ModuleParam& param);
    // The effect's value of a slider -> its host value.
    static double toHost(const ModuleParam& param, double effectValue);

    // The texts a host may set popup `index` of `library` to: its header (which selects nothing)
    // and its entries, without separators and disabled lines (the effect marks them with a
    // leading '(') and without entries holding ';' or a line break, which editors' lists cannot.
    static std::vector<std::string> popupEntries(const Library& library, int index);

    // A catalog of the given effect parameters.
    explicit Catalog(const std::vector<EffectParam>& declared);
    explicit Catalog(const Library& library) : Catalog(effectParams(library)) {}

private:
    Catalog();
    void describe(const std::vector<EffectParam>& declared);
    void describeEffect(const std::vector<EffectParam>& declared);

    std::vector<ModuleParam> m_params;
    std::string m_problem;
    std::string m_author;
    std::string m_explanation;
    std::filesystem::path m_installedBundle;
    int m_majorVersion = 0;
    int m_minorVersion = 0;
};

} // namespace tintwell::frei0r
