#pragma once

// The effect's parameter values for one render, LUT export or look export/import, in engine form.
// Built fresh on the caller's stack and never shared between threads.

#include <map>
#include <string>

namespace tw {
class Library;
}

struct PluginParams {
    // Written only by the look-document import; empty otherwise.
    std::string lookName;

    // Input and output profiles: display name and file of the selected library entry.
    std::string idtName;
    std::string idtFile;
    std::string odtName;
    std::string odtFile;

    // Gamut-limit amounts 0..1 (slider percentage / 100); flags true when their checkbox is on.
    float gamutLimitRed = 0.0f;
    bool gamutLimitRedEnabled = false;
    float gamutLimitGreen = 0.0f;
    bool gamutLimitGreenEnabled = false;
    float gamutLimitBlue = 0.0f;
    bool gamutLimitBlueEnabled = false;

    // Four-element controls: master, then red, green, blue (cmy: master, cyan, magenta, yellow).
    // Enabled flags are true when the bypass checkbox is off.
    float printerLights[4] = {};
    bool printerLightsEnabled = false;
    float lift[4] = {};
    bool liftEnabled = false;
    float gamma[4] = {};
    bool gammaEnabled = false;
    float gain[4] = {};
    bool gainEnabled = false;
    float cmy[4] = {};
    bool cmyEnabled = false;

    float pushPull = 0.0f;
    bool pushPullEnabled = false;
    float temperature = 0.0f;  // -1500..1500
    bool temperatureEnabled = false;
    float saturation = 0.0f;   // -1..1
    bool saturationEnabled = false;

    // LUT stages: selected entry's display name, file and uid; empty strings when none selected.
    std::string negativeName;
    std::string negativeFile;
    std::string negativeUID;
    float negativeIntensity = 0.0f;  // 0..1
    bool negativeEnabled = false;

    std::string contrastName;
    std::string contrastFile;
    std::string contrastUID;
    float contrastIntensity = 0.0f;
    bool contrastEnabled = false;

    float crunch = 0.0f;  // 0..1
    bool crunchEnabled = false;

    std::string printName;
    std::string printFile;
    std::string printUID;
    float printIntensity = 0.0f;
    bool printEnabled = false;

    // Post-processing stores no display name; flag true when its checkbox is on.
    std::string postFile;
    std::string postUID;
    float postIntensity = 0.0f;
    bool postEnabled = false;

    float globalBlend = 0.0f;  // 0..1, copied unchanged
    bool globalBlendEnabled = false;

    // Test pictures; true when their checkbox is on.
    bool showZones = false;
    bool showZonesGuide = false;
    bool showSaturationRamp = false;
    bool showLightnessRamp = false;
    bool showTonemap = false;
};

// Fills the LUT strings of `params` from zero-based popup positions in the discovered library
// (lutlib's index lookups): a negative position selects nothing and leaves that stage's strings
// untouched; the post-processing entry is always looked up. The negative stock is the position
// stockIndexByCategory holds for the family at negativeCategoryIndex, in that family's category.
void lutIndex2lutInfo(int idtIndex, int odtIndex, int negativeCategoryIndex,
                      const std::map<std::string, int>& stockIndexByCategory, int contrastIndex,
                      int printIndex, int postIndex, PluginParams& params);

// The same over `library` (lutIndex2lutInfo above reads the process library).
void lutIndex2lutInfo(const tw::Library& library, int idtIndex, int odtIndex, int negativeCategoryIndex,
                      const std::map<std::string, int>& stockIndexByCategory, int contrastIndex,
                      int printIndex, int postIndex, PluginParams& params);
