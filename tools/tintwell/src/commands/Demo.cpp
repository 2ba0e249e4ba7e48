// demo: a sample library (in a temporary folder unless TINTWELL_LIBRARY_ROOT is set), the test
// pictures and a generated scene graded with a few looks, a baked .cube, exported look documents,
// and a contact sheet of before and after.

#include "colour/Scene.h"
#include "commands/Commands.h"
#include "common/Errors.h"
#include "common/Locations.h"
#include "common/Warnings.h"
#include "effect/Effect.h"
#include "images/ContactSheet.h"
#include "images/Images.h"

#include "mklibrary/SampleLibrary.h"

#include <algorithm>
#include <ostream>

namespace tintwell {

namespace {

// One source picture. `image` stays ungraded for the whole run, because each look starts from it
// and the contact sheet shows it as the original.
struct DemoPicture {
    std::string label;
    // Used as a stem: "scene" gives pictures/scene.png and graded/scene-punchy.png.
    std::string file;  // base name
    Image image;
    // The depth the picture is graded at, not that of its files; Float also adds an EXR next to
    // the PNG.
    Depth depth;
};

// `settings` holds "NAME=VALUE" texts in the form --set takes. `file` ends the names of the graded
// pictures and names the look document.
struct DemoLook {
    std::string label;
    std::string file;
    std::vector<std::string> settings;
};

// The looks, by the sample library's entry names; settings the library cannot serve are skipped.
const std::vector<DemoLook>& demoLooks()
{
    // Built on the first call and kept, so the returned reference stays valid. The order matters:
    // the first look is the one baked into a .cube, and the sheet's columns follow the same order.
    static const std::vector<DemoLook> looks = {
        {"Warm print", "warm-print",
         {"Contrast Option=KODAK 2383", "Contrast Intensity=0.7", "Print Stock=Kodak Vision Color Print 2383",
          "Print Intensity=0.8", "Temperature=450", "Crunch=0.25"}},
        {"Cool negative", "cool-negative",
         {"Negative=Negative Stock", "Negative Stock=Fuji Eterna 8583 Negative", "Negative Intensity=0.8",
          "Temperature=-600", "Saturation=-0.25", "Lift=0.02", "Gamma=1.1"}},
        {"Punchy", "punchy",
         {"Negative=Negative Stock", "Negative Stock=Kodak 5219 Vision 3 500T", "Negative Intensity=0.6",
          "Print Stock=Fuji CP 3510", "Print Intensity=0.6", "Saturation=0.35", "Gain=1.08", "Crunch=0.4",
          "Enable Post Processing=on", "PP Options=ENR", "PP Intensity=0.5"}},
    };
    return looks;
}

// Converts 8-bit samples to floats in 0..1: 0 stays 0, 51 becomes 0.2 and 255 becomes 1. The
// target is resized first because transform writes through its iterators and does not grow the
// vector.
Image fromPicture(const mklibrary::Picture& picture)
{
    Image image;
    image.width = static_cast<int>(picture.width);
    image.height = static_cast<int>(picture.height);
    image.rgba.resize(picture.rgba.size());
    std::transform(picture.rgba.begin(), picture.rgba.end(), image.rgba.begin(),
                   [](std::uint8_t v) { return v / 255.0f; });
    return image;
}

// Plans a new file of the image's own size, then writes it. `type` is the sample format asked for
// in the file; the image in memory is not changed.
void writePicture(const fs::path& file, const Image& image, OIIO::TypeDesc type)
{
    writeImage(planNewOutput(file, image.width, image.height, false, type), image);
}

} // namespace

void demoCommand(const std::optional<fs::path>& outDir, std::ostream& out)
{
    const fs::path dir = outDir.value_or("tintwell-demo");
    std::error_code ec;
    // Folders that already exist are no error, so the demo can be run again into the same place.
    // The error code form does not throw; the checks below report a folder that cannot be used.
    fs::create_directories(dir / "pictures", ec);
    fs::create_directories(dir / "graded", ec);
    fs::create_directories(dir / "looks", ec);
    requireWritableFolder(dir);
    requireWritableFolder(dir / "pictures");
    requireWritableFolder(dir / "graded");

    // Declared outside the if so that the folder lasts until the function returns; the library
    // opened from it is used through all the grading.
    std::optional<TempFolder> temporaryLibrary;
    std::optional<fs::path> libraryFolder;
    // With the variable set, no library is made and libraryFolder stays empty, which leaves the
    // choice of folder to openLibrary.
    if (!environment(kLibraryRootVariable)) {
        temporaryLibrary.emplace("tintwell-demo-library");
        mklibrary::SampleLibraryOptions libraryOptions;
        libraryOptions.kernelLibrary = kernelLibraryPath();
        try {
            mklibrary::makeSampleLibrary(temporaryLibrary->path(), libraryOptions);
        } catch (const std::exception& e) {
            throw ToolError("cannot make the sample library: " + oneLine(e.what()));
        }
        libraryFolder = temporaryLibrary->path();
        out << "made a temporary sample library in " << temporaryLibrary->path().string()
            << " (removed at the end; set " << kLibraryRootVariable << " to use your own)\n";
    }

    std::vector<DemoPicture> pictures;
    pictures.push_back({"Scene", "scene", drawScene(960, 540), Depth::Float});
    pictures.push_back({"Tone map", "tone-map", fromPicture(mklibrary::drawToneMap()), Depth::Eight});
    pictures.push_back({"Lightness ramp", "lightness-ramp", fromPicture(mklibrary::drawLightnessRamp()), Depth::Sixteen});
    pictures.push_back({"Saturation ramp", "saturation-ramp", fromPicture(mklibrary::drawSaturationRamp()), Depth::Eight});
    for (const DemoPicture& picture : pictures) {
        writePicture(dir / "pictures" / (picture.file + ".png"), picture.image, OIIO::TypeDesc::UINT8);
        // The PNG holds 256 levels per channel, so the float picture is also written with
        // half-float samples, which keep finer steps.
        if (picture.depth == Depth::Float)
            writePicture(dir / "pictures" / (picture.file + ".exr"), picture.image, OIIO::TypeDesc::HALF);
    }
    out << "wrote " << pictures.size() << " pictures to " << (dir / "pictures").string() << "\n";

    const std::shared_ptr<const Library> library = openLibrary(libraryFolder);
    const Settings settings(library);
    // The looks start from a neutral output: no display profile.
    Values neutral(library);
    settings.apply({"Output Profile=Select Output"}, neutral);
    // The CPU chain: the pictures of 8 and 16 bits grade at their depth.
    const int threads = frameThreads(warn);

    // Indexed by picture, then by look. The loop below goes look by look while the sheet needs a
    // row per picture, so the results are collected here in that shape.
    std::vector<std::vector<Image>> graded(pictures.size());
    bool cubeWritten = false;
    for (const DemoLook& look : demoLooks()) {
        std::vector<std::string> usable;
        for (const std::string& setting : look.settings) {
            try {
                // Called only to see whether it throws; the parsed result is dropped. A refused
                // setting is reported and left out, and the look goes on with the others, even if
                // none remain.
                settings.parseSetting(setting);
                usable.push_back(setting);
            } catch (const ToolError& e) {
                out << "look " << look.label << ": skipped " << setting << " (" << e.what() << ")\n";
            }
        }
        // A fresh copy for each look keeps settings from adding up: "Punchy" sets no temperature
        // and must not inherit the -600 of "Cool negative".
        Values values = neutral;
        settings.apply(usable, values);
        // Prepared once per look and used for all the pictures.
        const PreparedLook prepared(values, RenderPath::Cpu, threads);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            // gradeImage works on the image it is given, so it gets a copy; the original is needed
            // again by the next look and by the sheet.
            Image image = pictures[i].image;
            gradeImage(prepared, image, pictures[i].depth);
            writePicture(dir / "graded" / (pictures[i].file + "-" + look.file + ".png"), image, OIIO::TypeDesc::UINT8);
            // Moved only after the file is written, since the image must not be used afterwards.
            graded[i].push_back(std::move(image));
        }

        writeFileAtomically(dir / "looks" / (look.file + ".d01"),
                            values.exportLook(look.label, "Made by the tintwell demo", "Demo", "demo"));
        // Only the first look is baked, as warm-print-33.cube with 33 points per axis.
        if (!cubeWritten) {
            const fs::path cube = dir / (look.file + "-33.cube");
            writeFileAtomically(cube, values.bake(33));
            out << "baked " << look.label << " into " << fs::absolute(cube).string() << "\n";
            cubeWritten = true;
        }
    }
    out << "wrote " << pictures.size() * demoLooks().size() << " graded pictures to " << (dir / "graded").string()
        << "\n";

    // The original and three looks make four columns; with four pictures the sheet has 16 cells.
    SheetLayout layout;
    layout.title = "Tintwell demo: before and after";
    layout.columns.push_back("Original");
    for (const DemoLook& look : demoLooks())
        layout.columns.push_back(look.label);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        layout.rows.push_back(pictures[i].label);
        // The cells point into `pictures` and `graded` and copy nothing, so neither may grow or go
        // away before makeContactSheet has returned. The original comes first, to match the first
        // column title.
        std::vector<const Image*> row = {&pictures[i].image};
        for (const Image& image : graded[i])
            row.push_back(&image);
        layout.cells.push_back(std::move(row));
    }
    const Image sheet = makeContactSheet(layout);
    const fs::path sheetFile = dir / "contact-sheet.png";
    writePicture(sheetFile, sheet, OIIO::TypeDesc::UINT8);
    out << "wrote the contact sheet " << sheetFile.string() << "\n";
}

} // namespace tintwell
