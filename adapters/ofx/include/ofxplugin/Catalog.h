#pragma once

// The plug-in's parameters as OpenFX hosts see them, in this order:
//   "Look"      string (file path): a look document imported when it changes; its values are
//               written into the parameters below
//   "Look imported"  hidden string: the Look whose values the parameters hold, so that an instance
//               made with a Look the parameters never took (a project written without them) grades
//               with that look under the values the project sets
//   "Library"   string (folder path): the LUT library the instance grades with; empty takes the
//               tool's order
//   the export and import buttons, each with the string parameter naming its file
//   every popup, checkbox and slider of the effect under the name the tool's --set takes, inside
//   a group per topic in the effect's order: popups as choices listing the popup's entries at
//   describe time, checkboxes as booleans, float sliders as doubles, integer sliders as integers,
//   with the effect's range, default and precision. A choice's first option selects nothing: a
//   library popup's header, or "(none)" before the entries of a popup without one (the effect's
//   default there). The effect's separators are left out, as OpenFX has none (each option keeps
//   the effect's value of its entry).
//   for each popup, a hidden string "<name> label" holding the chosen entry's text (by default the
//   default option's), by which a saved project reopens to the same entry after the library gained
//   or lost entries.
// Parameter names are unique: groups are named "<topic> group".
//
// OpenFX fixes a plug-in's parameters when the host describes it, so the choices list the entries
// of the library found then (Catalog::get); an instance whose "Library" names another folder
// takes each option's entry by its text in that library (Catalog::inLibrary).

#include "session/Engine.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tintwell::ofx {

inline constexpr char kLookParam[] = "Look";
inline constexpr char kLookImportedParam[] = "Look imported";
inline constexpr char kLibraryParam[] = "Library";
inline constexpr char kExportCubeButton[] = "Export .cube";
inline constexpr char kExportCubeFile[] = "Export .cube File";
inline constexpr char kCubePoints[] = "Cube Points";
inline constexpr char kExportLookButton[] = "Export look";
inline constexpr char kExportLookFile[] = "Export look File";
inline constexpr char kImportLookButton[] = "Import look";
inline constexpr char kImportLookFile[] = "Import look File";
inline constexpr char kLabelSuffix[] = " label";
inline constexpr char kNoEntry[] = "(none)";

// The cube sizes "Cube Points" offers, in order.
inline constexpr int kCubeSizes[] = {33, 65};

enum class Type { Group, Choice, Boolean, Double, Integer, String, PushButton };

struct Param {
    std::string name;
    std::string label;
    Type type = Type::String;
    std::string parent;             // the group's name; empty at the top
    int effectIndex = 0;            // the effect's parameter; 0 for the plug-in's own
    std::vector<std::string> choices;
    std::vector<int> popupValues;   // the effect's popup value of each choice
    double low = 0, high = 0;       // the effect's range
    double defaultValue = 0;        // the effect's units; for choices the option position
    int digits = 0;                 // doubles: the decimals shown
    std::string defaultText;        // strings
    bool animates = false;
    bool secret = false;
    bool folder = false;            // a string naming a folder rather than a file
    std::string hint;
};

// One effect parameter as a library declares it (session::Library's description of an index).
struct Declared {
    int index = 0;
    ParamKind kind = ParamKind::Button;
    std::string name;         // as declared
    std::string settingName;  // empty for kinds without a value
    std::vector<std::string> choices;
    double low = 0, high = 0;  // sliders
    double defaultValue = 0;
    int precision = 0;
};

// Every parameter of `library`, in index order.
std::vector<Declared> declarationsOf(const Library& library);

class Catalog {
public:
    // The process's catalog, read on first use from the library the tool would read, or without
    // one from the declarations alone (popups without entries). Never throws: problem() says why
    // a part is missing.
    static const Catalog& get();
    explicit Catalog(const std::vector<Declared>& declared);

    const std::vector<Param>& params() const { return m_params; }
    const Param* find(std::string_view name) const;
    const std::string& problem() const { return m_problem; }
    // False when only the plug-in's own parameters are described (the effect could not be read).
    bool describesEffect() const;
    // Where the bundle carries the effect: Contents/Resources/Tintwell.so beside the binary's folder.
    const std::filesystem::path& installedBundle() const { return m_installedBundle; }

    // A value a host sent for `param`, in the effect's units: NaN gives the default, numbers are
    // clamped to the range, integers rounded, a choice outside the options gives the default.
    static double effectValue(const Param& param, double hostValue);
    // The option of an effect's popup value: the first option (nothing selected) for a value no
    // option has (a separator, or no entry chosen).
    static int choicePosition(const Param& param, double effectValue);
    // `choice` as in a library whose popup lists `entries`: each option's popup value is that of
    // the entry of the same text there; an entry `entries` lacks selects nothing (the first
    // option's value).
    static Param inLibrary(const Param& choice, const std::vector<std::string>& entries);

private:
    Catalog();
    void describe(const std::vector<Declared>& declared);

    std::vector<Param> m_params;
    std::string m_problem;
    std::filesystem::path m_installedBundle;
};

} // namespace tintwell::ofx
