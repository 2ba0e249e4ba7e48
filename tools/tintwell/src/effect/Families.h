#pragma once

// The LUT families of the library as the tool names them: which folder (and category) files a
// look document into which family, and the dimension of LUT each family's stage reads.

#include <filesystem>
#include <optional>
#include <string>

namespace tintwell {

namespace fs = std::filesystem;

struct Family {
    std::string table;   // its category in the discovered library ("g_printLutNames")
    std::string key;     // its category key ("tintwell_print_gamut", "tintwell_negative_gamut.Major")
    std::string label;   // for people ("print stock")
    int dimensions = 3;  // of the LUT its stage reads: 1 for the contrast curve, else 3
};

// The family of a library category (a table name); nothing for categories of no LUT family.
std::optional<Family> familyOfTable(const std::string& table);

// The family a look document written to `file` with `category` as its first category joins, as
// the library scan files it: by the nearest enclosing folder named like a family folder. Nothing
// when no folder fits.
std::optional<Family> familyOfDocument(const fs::path& file, const std::string& category);

// "the print stock family (tintwell_print_gamut) needs a 3D LUT".
std::string familyNeeds(const Family& family);

} // namespace tintwell
