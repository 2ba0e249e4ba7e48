#pragma once

// The module as a Kdenlive effect: the description Kdenlive reads from its effects folder
// (share/kdenlive/effects/, Kdenlive 22.12's format), made from the module's parameters
// (Catalog.h) and the popups' entries of one library, so that Kdenlive shows the effect's own
// controls instead of its bare frei0r metadata:
//   look      a file chooser for .d01 documents
//   library   a text field holding the library the lists were made from (Kdenlive has no folder
//             chooser, and its fixed values arrive as "0" when empty); empty: the module's search
//   settings  a text field, empty: every parameter has a control of its own
//   popups    lists of the library's entries, first "(from the look)" (the empty text)
//   checkboxes, and keyframable sliders: Kdenlive 22.12 shows a value v of the module as
//             v * factor (it ignores an offset), so a range from 0 shows in the effect's units
//             (factor = high) and any other in percent of the range, its comment naming the range.
// Defaults are the module's (sliders and checkboxes in its 0..1; an empty text has none). Kdenlive
// 22.12 has no parameter groups: each control's comment names the effect's topic.

#include "frei0rmodule/Catalog.h"

#include <filesystem>
#include <string>

namespace tintwell::frei0r {

inline constexpr const char* kKdenliveEffectFile = "frei0r_tintwell.xml";

// `declared` is the library `catalog` was made from, whose popup entries the lists hold.
std::string kdenliveEffect(const Catalog& catalog, const Library& declared, const std::filesystem::path& library);

} // namespace tintwell::frei0r
