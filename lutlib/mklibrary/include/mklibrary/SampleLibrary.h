#pragma once

// The sample-library generator: look documents in the family folders with synthetic film-style
// LUTs, and the resource archive with its .cube texts and procedurally drawn test pictures.
// Everything is computed from code; the same inputs always give the same library (document UIDs
// are derived from family and name). Failures throw std::runtime_error naming the file.

#include <Util/Codecs.h>
#include <lutlib/ParamLayout.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mklibrary {

// The output profile the effect's "Output Profile" popup defaults to (the sample "REC709").
using tw::kDefaultOutputProfileUID;

// A colour transform sampled into a LUT; input and output are RGB in 0..1.
using LutFunction = std::function<std::array<float, 3>(float r, float g, float b)>;

// One look document to write.
struct LookSpec {
    std::string name;
    std::string uid;                      // empty: a new random UID
    std::vector<std::string> categories;  // the first one decides the family below some folders
    std::vector<std::string> tags = {"sample"};
    std::string note;
    int dimensions = 3;                   // 3: size^3 entries; 1: size entries (a curve per channel)
    int size = 17;
    kst::CompressionAlgorithm codec = kst::CompressionAlgorithm::LZ4;
    LutFunction transform;                // empty: identity
};

// Samples f on the lattice of a 3D LUT (red fastest, then green, then blue) or, for dimensions 1,
// on size points of the diagonal (each channel sampled on its own). 3 floats per entry.
std::vector<float> sampleLUT(int dimensions, int size, const LutFunction& f);

// Writes spec as a look document at file (folders created as needed).
void writeLookDocument(const std::filesystem::path& file, const LookSpec& spec);

// A stable UUID text (upper-case 8-4-4-4-12, version 4 layout) derived from seed.
std::string sampleUID(std::string_view seed);

struct SampleLibraryOptions {
    int lutSize = 33;     // points per axis of the 3D LUTs of the look documents
    int curveSize = 1024; // entries of the 1D contrast curves
    int cubeSize = 33;    // points per axis of the archive's .cube texts
    // When set, this file is installed into the library as "default.metallib" (the GPU kernel
    // library, built separately).
    std::optional<std::filesystem::path> kernelLibrary;
};

struct SampleLibraryContents {
    std::vector<std::filesystem::path> documents;
    std::filesystem::path archive;
};

// Writes a complete library into root (created when missing): the sample look documents in
// IDT/, ODT/, tintwell_contrast/, tintwell_negative_gamut/, tintwell_print_gamut/ and
// tintwell_postprocess/, and "data.bin". Existing files of the same names are replaced.
SampleLibraryContents makeSampleLibrary(const std::filesystem::path& root,
                                        const SampleLibraryOptions& options = {});

// Writes `documents` look documents with 3D payloads of lutSize points (65 for the scan
// benchmark), spread over the family folders and the three codecs, plus "data.bin" with .cube
// texts of cubeSize points.
SampleLibraryContents makeScanLibrary(const std::filesystem::path& root, int documents, int lutSize = 65,
                                      int cubeSize = 33);

// Writes the resource archive: the three gamut-limit .cube texts, the zones .cube text and the
// four test pictures as PNG.
void writeResourceArchive(const std::filesystem::path& file, int cubeSize = 33);

// The archive's entry names, in the order written.
std::vector<std::string> resourceArchiveEntries();

// The four test pictures as RGBA (drawn, not loaded), for tests that compare decoded pixels.
struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgba;
};
Picture drawLightnessRamp();
Picture drawSaturationRamp();
Picture drawToneMap();
Picture drawZonesGuide();

// The sample transforms by name, for tests that want to compare sampled tables.
LutFunction zonesTransform();
LutFunction gamutLimitTransform(int channel);

} // namespace mklibrary
