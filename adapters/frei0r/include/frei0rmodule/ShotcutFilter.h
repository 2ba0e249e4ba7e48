#pragma once

// The module as a Shotcut filter: Shotcut offers only filters it has a panel for, a folder in its
// qml/filters/ with a metadata file and a panel (Shotcut 22.12, Qt 5). Made from the module's
// parameters (Catalog.h) and one library's popup entries, like the Kdenlive description
// (KdenliveEffect.h): a look file chooser, a list for every popup (first "(from the look)"),
// the checkboxes, and the sliders in the effect's units and range, keyframable in Shotcut's
// keyframes panel (there in the module's 0..1). New filters start at the module's defaults.

#include "frei0rmodule/Catalog.h"

#include <filesystem>
#include <string>

namespace tintwell::frei0r {

inline constexpr const char* kShotcutFolder = "tintwell";
inline constexpr const char* kShotcutMetadataFile = "meta.qml";
inline constexpr const char* kShotcutPanelFile = "ui.qml";

struct ShotcutFilter {
    std::string metadata;  // meta.qml
    std::string panel;     // ui.qml
};

// `declared` is the library `catalog` was made from, whose popup entries the lists hold; `library`
// is fixed in new filters (empty: the module's own search).
ShotcutFilter shotcutFilter(const Catalog& catalog, const Library& declared, const std::filesystem::path& library);

} // namespace tintwell::frei0r
