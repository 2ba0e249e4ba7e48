/*
 * Turns an effect's parameter declarations into the flat list of parameters an OpenFX host is
 * shown, and translates values between the host's option positions and the effect's popup values.
 * A library is read into Declared records, and describe() walks them once, in index order, to
 * build the list after the plug-in's own parameters. The process-wide catalog tries a real library
 * first, then an empty one, then no effect at all. Once built, the list is only read; a library
 * with other entries gets revalued copies of its choices through inLibrary().
 */
#include "ofxplugin/Catalog.h"

#include "session/Errors.h"
#include "session/Locations.h"
#include "session/Settings.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

namespace tintwell::ofx {

namespace {

std::filesystem::path binaryFile()
{
    // Looking up an address inside this very module yields the plug-in binary's path; the host's
    // executable would lead to the wrong bundle folder.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&binaryFile), &info) == 0 || info.dli_fname == nullptr)
        return {};
    // Links are resolved because the constructor climbs two parent folders from this path. If that
    // fails, the loader's own spelling of the path is used.
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path(info.dli_fname) : path;
}

// Leaves effectIndex at 0, which is how the rest of the code tells the plug-in's own parameters
// from the effect's.
Param own(const char* name, Type type, std::string hint)
{
    Param param;
    param.name = name;
    param.label = name;
    param.type = type;
    param.hint = std::move(hint);
    return param;
}

// The option a host value selects: the default for one outside the options.
int optionOf(const Param& choice, double hostValue)
{
    // Both comparisons are false for NaN, so NaN falls to the default too. With three options, 1.4
    // selects option 1, while 3 or -1 selects the default. The bound is popupValues, so a choice
    // without popup values always yields its default.
    const double position = std::nearbyint(hostValue);
    return position >= 0 && position < static_cast<double>(choice.popupValues.size()) ? static_cast<int>(position)
                                                                                      : static_cast<int>(choice.defaultValue);
}

} // namespace

std::vector<Declared> declarationsOf(const Library& library)
{
    std::vector<Declared> declared;
    // Effect parameters count from 1, which leaves index 0 free to mean "not an effect parameter".
    for (int i = 1; i <= Library::kParams; ++i) {
        Declared d;
        d.index = i;
        d.kind = library.kind(i);
        d.name = library.name(i);
        d.settingName = library.settingName(i);
        if (d.kind == ParamKind::Popup)
            d.choices = library.choices(i);
        if (const auto range = library.range(i)) {
            d.low = range->first;
            d.high = range->second;
        }
        d.defaultValue = library.defaultValue(i);
        d.precision = library.precision(i);
        declared.push_back(std::move(d));
    }
    return declared;
}

const Catalog& Catalog::get()
{
    static const Catalog catalog;
    return catalog;
}

Catalog::Catalog()
{
    const std::filesystem::path binary = binaryFile();
    // Contents/Linux-x86-64/Tintwell.ofx -> Contents/Resources/Tintwell.so
    if (!binary.empty())
        m_installedBundle = binary.parent_path().parent_path() / "Resources" / kBundleFileName;
    // The first attempt needs a readable library. If it throws, its message is kept even when the
    // empty library below then succeeds, so problem() can be set while describesEffect() is true.
    try {
        // The choices list the library found now, when the host describes the plug-in.
        describe(declarationsOf(*Library::shared(libraryRoot(std::nullopt), m_installedBundle)));
        return;
    } catch (const std::exception& e) {
        m_problem = oneLine(e.what());
    }
    try {
        // The effect's declarations with a library of no entries: popups hold their headers alone.
        const TempFolder empty("tintwell-ofx-describe");
        describe(declarationsOf(*Library::open(empty.path(), m_installedBundle)));
    } catch (const std::exception& e) {
        m_problem = oneLine(e.what());
        // With no declarations the list still holds the plug-in's own parameters. describe()
        // clears the list first, so nothing remains of an attempt that stopped halfway.
        describe({});
    }
}

Catalog::Catalog(const std::vector<Declared>& declared)
{
    describe(declared);
}

void Catalog::describe(const std::vector<Declared>& declared)
{
    m_params.clear();
    Param look = own(kLookParam, Type::String, "look document (.d01) imported when it changes");
    m_params.push_back(look);
    Param imported = own(kLookImportedParam, Type::String, "");
    imported.secret = true;
    m_params.push_back(imported);
    Param library = own(kLibraryParam, Type::String,
                        std::string("LUT library folder; empty: $") + kLibraryRootVariable +
                            ", else the user's data folder, else " + kFixedLibraryRoot +
                            "; the choices list the library found when the host loaded the plug-in");
    library.folder = true;
    m_params.push_back(library);
    m_params.push_back(own(kExportCubeFile, Type::String, "the .cube file Export .cube writes"));
    Param points = own(kCubePoints, Type::Choice, "points per axis of the exported cube");
    for (const int size : kCubeSizes)
        points.choices.push_back(std::to_string(size));
    // Two sizes give positions 0 to 1, and the default 0 is the first size, 33. popupValues stays
    // empty because no effect popup stands behind this choice.
    points.high = static_cast<double>(points.choices.size() - 1);
    m_params.push_back(points);
    m_params.push_back(own(kExportCubeButton, Type::PushButton, "bakes the grade into the .cube file named above"));
    m_params.push_back(own(kExportLookFile, Type::String, "the look document Export look writes"));
    m_params.push_back(own(kExportLookButton, Type::PushButton, "writes the grade as the look document named above"));
    m_params.push_back(own(kImportLookFile, Type::String, "the look document Import look reads"));
    m_params.push_back(
        own(kImportLookButton, Type::PushButton, "imports the look document named above into the parameters"));

    std::vector<std::string> groups;  // open topics, innermost last
    for (const Declared& info : declared) {
        // Read before a GroupStart pushes its own name, so a nested group gets the enclosing group
        // as its parent rather than itself.
        const std::string parent = groups.empty() ? std::string() : groups.back();
        switch (info.kind) {
        case ParamKind::GroupStart: {
            Param group;
            group.name = info.name + " group";
            group.label = info.name;
            group.type = Type::Group;
            group.parent = parent;
            m_params.push_back(group);
            groups.push_back(group.name);
            continue;
        }
        case ParamKind::GroupEnd:
            if (!groups.empty())
                groups.pop_back();
            continue;
        default:
            break;
        }
        if (info.settingName.empty())
            continue;
        Param param;
        param.name = info.settingName;
        param.label = info.name;
        param.parent = parent;
        param.effectIndex = info.index;
        param.defaultValue = info.defaultValue;
        param.low = info.low;
        param.high = info.high;
        switch (info.kind) {
        case ParamKind::Popup: {
            param.type = Type::Choice;
            // A library popup's header and separator both select nothing; a popup without a
            // header selects nothing only at 0, the effect's default, which needs an option here.
            if (!popupHasHeader(info.choices)) {
                param.choices.push_back(kNoEntry);
                param.popupValues.push_back(0);
            }
            for (std::size_t i = 0; i < info.choices.size(); ++i)
                if (!isPopupSeparator(info.choices[i])) {
                    // Separators are dropped but i still counts them, so position and popup value
                    // drift apart: header, A, separator, B becomes options 0, 1, 2 with popup
                    // values 1, 2, 4.
                    param.choices.push_back(info.choices[i]);
                    param.popupValues.push_back(static_cast<int>(i) + 1);  // popups count from 1
                }
            param.low = 0;
            param.high = static_cast<double>(param.choices.size()) - 1;
            // Must follow the loop above, as it searches popupValues. The default turns from a
            // popup value into a position: in a list with popup values 1, 2, 4, a default of 4
            // becomes 2.
            param.defaultValue = choicePosition(param, param.defaultValue);
            break;
        }
        case ParamKind::Checkbox:
            param.type = Type::Boolean;
            param.low = 0;
            param.high = 1;
            break;
        case ParamKind::FloatSlider:
            param.type = Type::Double;
            param.digits = info.precision;
            param.animates = true;
            break;
        default:
            param.type = Type::Integer;
            param.animates = true;
            break;
        }
        m_params.push_back(param);
        // The label shares its choice's effectIndex, so code that writes values by index reaches
        // both. Its name must remain the choice's name plus the suffix, since each is found from
        // the other that way.
        if (param.type == Type::Choice) {
            Param label;
            label.name = param.name + kLabelSuffix;
            label.label = label.name;
            label.type = Type::String;
            label.parent = param.parent;
            label.effectIndex = param.effectIndex;
            label.secret = true;
            // A new instance's label names its default option without being written.
            label.defaultText = param.choices[static_cast<std::size_t>(param.defaultValue)];
            m_params.push_back(label);
        }
    }
}

// Returns null for an unknown name. The pointer refers into m_params, and Instance subtracts the
// start of the list from it to index its handles, so a copied Param cannot stand in for it.
const Param* Catalog::find(std::string_view name) const
{
    const auto found = std::find_if(m_params.begin(), m_params.end(), [&](const Param& p) { return p.name == name; });
    return found == m_params.end() ? nullptr : &*found;
}

bool Catalog::describesEffect() const
{
    return std::any_of(m_params.begin(), m_params.end(), [](const Param& p) { return p.effectIndex > 0; });
}

double Catalog::effectValue(const Param& param, double hostValue)
{
    switch (param.type) {
    case Type::Choice: {
        const auto at = static_cast<std::size_t>(optionOf(param, hostValue));
        return at < param.popupValues.size() ? param.popupValues[at] : 0.0;
    }
    case Type::Boolean:
        return std::isnan(hostValue) || hostValue == 0 ? 0.0 : 1.0;
    case Type::Double:
    case Type::Integer: {
        // Tested before clamping, because std::clamp would let NaN through: it compares neither
        // below low nor above high.
        if (std::isnan(hostValue))
            return param.defaultValue;
        const double clamped = std::clamp(hostValue, param.low, param.high);
        return param.type == Type::Integer ? std::nearbyint(clamped) : clamped;
    }
    default:
        return hostValue;
    }
}

int Catalog::choicePosition(const Param& param, double effectValue)
{
    // A popup value of 3 among 1, 2, 4 matches nothing and gives position 0.
    const auto found = std::find(param.popupValues.begin(), param.popupValues.end(), effectValue);
    return found == param.popupValues.end() ? 0 : static_cast<int>(found - param.popupValues.begin());
}

Param Catalog::inLibrary(const Param& choice, const std::vector<std::string>& entries)
{
    Param valued = choice;
    // Starts at 1 because option 0 selects nothing in any library and keeps its value. Only
    // popupValues change; texts and positions stay as the host was shown them. Options header, A,
    // B valued 1, 2, 4 against entries header, B become 1, 1, 2: A is absent and takes the
    // header's value, B moves to 2.
    for (std::size_t option = 1; option < valued.popupValues.size(); ++option) {
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const std::string& entry) {
            return !isPopupSeparator(entry) && entry == choice.choices[option];
        });
        // Where a library lists an entry twice (never in a scanned one), the first wins.
        valued.popupValues[option] =
            found == entries.end() ? choice.popupValues.front() : static_cast<int>(found - entries.begin()) + 1;
    }
    return valued;
}

} // namespace tintwell::ofx
