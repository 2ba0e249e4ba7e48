#pragma once

// The commands of the tool. Each throws ToolError (one-line message) on failure and writes its
// results to `out`.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tintwell {

namespace fs = std::filesystem;

// What every command that loads the effect shares.
struct EffectOptions {
    std::optional<fs::path> library;
    std::optional<fs::path> look;
    std::vector<std::string> settings;
};

// Colour spaces to convert from and to around the effect (colour/Colour.h).
struct ColourOptions {
    std::optional<fs::path> config;     // --colorconfig
    std::optional<std::string> input;    // --iscolorspace
    std::optional<std::string> working;  // --workingspace (default: the config's color_timing role)
    std::optional<std::string> output;   // --tocolorspace (default: the input's)
};

struct GradeOptions {
    EffectOptions effect;
    std::vector<fs::path> inputs;
    std::optional<fs::path> output;  // -o
    std::optional<fs::path> outDir;  // --out-dir
    std::optional<int> depth;        // 8, 16, 32
    std::optional<std::string> subimage;  // --subimage: the graded part, by index or name
    std::optional<std::string> view;      // --view: the graded view of a stereo file
    ColourOptions colour;
    bool cpu = false;                // the host's CPU iterators instead of the GPU path
    bool gpu = false;                // the GPU path, as by default
    int threads = 0;                 // 0: one per core
    // Sequences and farms (farm/GradeList.h): an INPUT and -o may be frame patterns (shot.####.exr).
    std::optional<std::string> frames;  // --frames: of the sequence (default: those on disk)
    std::optional<std::string> chunk;   // --chunk I/N
    bool chunkFromEnv = false;          // --chunk-from-env: the chunk of a job array's task
    bool skipExisting = false;          // outputs already there are left as they are
    bool skipMissing = false;           // missing frames are no failure
    bool json = false;                  // the summary as JSON on `out`
    std::optional<std::uint64_t> maxMemory;  // bytes one file may take to grade (MemoryLimit.h)
};
// Warnings go to `err`, one line each.
void gradeCommand(const GradeOptions& options, std::ostream& out, std::ostream& err);

struct BakeOptions {
    EffectOptions effect;
    fs::path output;
    int size = 33;
};
void bakeCommand(const BakeOptions& options, std::ostream& out);

struct LookExportOptions {
    EffectOptions effect;
    fs::path output;
    std::optional<std::string> name;
    std::string note;
    std::string categories;
    std::string tags;
};
void lookExportCommand(const LookExportOptions& options, std::ostream& out);
void lookImportCommand(const fs::path& document, const std::optional<fs::path>& library, bool json,
                       std::ostream& out);
void lookShowCommand(const fs::path& document, bool json, std::ostream& out);
// Makes a library document from a LUT file of any format OpenColorIO reads.
void lookFromLutCommand(const fs::path& lut, const fs::path& output, const std::string& name,
                        const std::string& category, const std::string& codec, std::ostream& out);
void lookRecompressCommand(const fs::path& document, const std::string& codec, std::ostream& out);

void paramsCommand(const std::optional<fs::path>& library, bool json, std::ostream& out);

void libraryListCommand(const std::optional<fs::path>& library, bool json, std::ostream& out);
void libraryMakeCommand(const fs::path& folder, std::ostream& out);

void archiveBuildCommand(const fs::path& output, const std::vector<std::string>& entries, std::ostream& out);
void archiveListCommand(const fs::path& archive, std::ostream& out);
void archiveExtractCommand(const fs::path& archive, const std::string& name, const std::optional<fs::path>& output,
                           std::ostream& out);

// The colour spaces and roles of the config `config` names (else $OCIO, else the built-in ones).
void colourSpacesCommand(const std::optional<fs::path>& config, bool json, std::ostream& out);

void demoCommand(const std::optional<fs::path>& outDir, std::ostream& out);

} // namespace tintwell
