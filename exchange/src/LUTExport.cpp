/*
 * Turns an effect parameter record into a .cube table by running processPixel over a regular grid
 * of RGB points, then asks for a path and writes the result. Control runs from SaveLUT, which
 * reads the parameters, through exportLUT to bakeLUT, getFilename and LUTLoader::save. Lattice and
 * table share one flat layout of three floats per point, so an offset in one is the same point in
 * the other.
 */
#include "exchange/LUTExport.h"

#include <stdexcept>

#include "desktop/Desktop.h"
#include "lutlib/LUTLoader.h"
#include "lutlib/Library.h"
#include "pipeline/Pipeline.h"

namespace fs = std::filesystem;

namespace exchange {

std::vector<float> makeLattice(unsigned N)
{
    // N = 1 would make the divisor N - 1 zero, and N = 0 would wrap it around, since N is
    // unsigned.
    if (N < 2)
        throw std::invalid_argument("a lattice needs at least 2 points per axis");
    // Widened so that the size product is not computed in unsigned int; 33 points need 33 * 33 *
    // 33 * 3 = 107811 floats.
    const std::size_t n = N;
    std::vector<float> lattice(n * n * n * 3, 0.0f);
    const float last = static_cast<float>(N - 1);
    std::size_t at = 0;
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i) {
                // With N = 33, i = 16 gives 16 / 32 = 0.5 and the last i gives 32 / 32, exactly 1.
                lattice[at++] = static_cast<float>(i) / last;
                lattice[at++] = static_cast<float>(j) / last;
                lattice[at++] = static_cast<float>(k) / last;
            }
    return lattice;
}

std::vector<float> bakeLUT(const PluginParams& record, unsigned N)
{
    return bakeLUT(tw::Library::process(), record, N);
}

std::vector<float> bakeLUT(const tw::Library& library, const PluginParams& record, unsigned N)
{
    const std::vector<float> lattice = makeLattice(N);
    std::vector<float> table(lattice.size(), 0.0f);

    RenderParams frame{};
    // The setup runs once, for a 1 x 1 frame, and the loop reuses that frame for every lattice
    // point.
    preprocessParams(library, record, 1, 1, frame);
    for (std::size_t at = 0; at < lattice.size(); at += 3) {
        const rgba in{lattice[at], lattice[at + 1], lattice[at + 2], 1.0f};
        const rgba out = processPixel(in, frame, 0, 0, 0, 0, true);
        table[at] = out.red;
        table[at + 1] = out.green;
        table[at + 2] = out.blue;
    }
    return table;
}

std::string getDefaultFilename(const PluginParams& record, int number)
{
    std::string name;
    for (const std::string* part : {&record.idtName, &record.contrastName, &record.negativeName, &record.printName})
        if (!part->empty())
            name += *part + "-";
    name += record.odtName;
    // Without an output profile the separator of the last part is left over: "Log C-" becomes "Log
    // C", and with number 33 finally "Log_C-33".
    if (!name.empty() && name.back() == '-')
        name.pop_back();
    if (name.empty())
        name = "Untitled";
    name += '-';
    name += std::to_string(number);
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

std::string getFilename(bool save, const PluginParams& record, int number, const fs::path& folder, std::string name,
                        const std::string& extension, const std::string& title)
{
    const auto desktop = desktop::current();
    std::optional<fs::path> chosen;
    if (save) {
        if (name.empty())
            name = getDefaultFilename(record, number);
        // An empty folder names nothing to create and goes to the panel as it is.
        if (!folder.empty() && !desktop::itemExists(folder))
            desktop::createDirectories(folder);
        desktop::SavePanelOptions options;
        options.title = title;
        options.startFolder = folder;
        options.proposedName = std::move(name);
        options.allowedExtension = extension;
        options.canCreateDirectories = true;
        chosen = desktop->runSavePanel(options);
    } else {
        desktop::OpenPanelOptions options;
        options.title = title;
        options.startFolder = folder;
        options.allowedExtension = extension;
        chosen = desktop->runOpenPanel(options);
    }
    return chosen ? chosen->string() : std::string();
}

bool exportLUT(const PluginParams& record, unsigned N, const fs::path& folder)
{
    // Baking comes before the panel, so an error in it surfaces before the user has picked a file;
    // a cancel discards the finished table.
    const std::vector<float> table = bakeLUT(record, N);
    const std::string path = getFilename(true, record, static_cast<int>(N), folder, "", "cube", kCubeSaveTitle);
    if (path.empty())
        return false;
    // The writer reports its own diagnostics; a failed write is passed on so the button does not
    // report success for a file it never wrote.
    if (!LUTLoader::save(path, table, N, ELUTType::Lut3D))
        throw std::runtime_error("Could not write the 3D LUT file " + path);
    return true;
}

void SaveLUT(PF_InData* in_data, unsigned N, const ParamsLoader& loadParams)
{
    if (!loadParams)
        throw std::invalid_argument("no parameter reader for the LUT export");
    const fs::path folder = desktop::current()->documentsFolder();
    PluginParams record;
    loadParams(in_data, record);
    // The result is dropped on purpose of control flow: a cancel ends the command quietly, while a
    // failed write still throws.
    exportLUT(record, N, folder);
}

}  // namespace exchange
