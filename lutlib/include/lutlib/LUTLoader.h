#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

class FileArchive;

enum class ELUTType : std::int32_t { Lut3D = 0, Lut1D = 1 };

// A loaded LUT: a flat table of RGB float triples, ready for sampling.
// Storage order: 1D = `dimension` triples; 3D = `dimension`^3 triples with the red index varying
// fastest, then green, then blue (entry (r,g,b) is triple r + N*g + N*N*b). Values are kept as
// read: no clamping, NaN and infinities pass through.
// Accepted sizes: 3D 2..kMaxDimension3D points per axis, 1D 2..kMaxDimension1D entries; anything
// else fails the load before any allocation.
class LUTLoader {
public:
    static constexpr std::uint32_t kMaxDimension3D = 256;
    static constexpr std::uint32_t kMaxDimension1D = 65536;

    LUTLoader() = default;

    // First float of the table; nullptr when empty.
    const float* getPtr() const { return data.empty() ? nullptr : data.data(); }
    std::uint32_t getDimensions() const { return dimension; }
    ELUTType getLUTType() const { return type; }
    std::string getUID() const { return uid; }
    // Number of floats in the table (3 * dimension or 3 * dimension^3 after a successful load).
    std::size_t getDataSize() const { return data.size(); }

    // Parses a .cube text; the text ends at the first NUL or at the end of the vector.
    // Diagnostics go to standard output.
    bool load(std::vector<char>& text);
    // Loads the archive entry `name` and parses it as .cube text; a no-op when it already holds it.
    bool load(FileArchive* archive, std::string name);
    // Loads the main LUT payload of a look document. Throws std::runtime_error (naming the path)
    // when the document cannot be read or parsed; returns false when it has no usable payload.
    bool loadD01(std::filesystem::path file);

    // Writes a 3D .cube ("LUT_3D_SIZE n", an empty line, n^3 lines of three %.10f values, C
    // locale) through a temporary file in the same folder renamed over the target. ".cube" is
    // appended when path does not end with it. data must hold 3 * size^3 floats.
    static bool save(std::string path, const std::vector<float>& data, unsigned size, ELUTType type);
    // The text save writes for a 3D table of `size` points per axis. Throws std::invalid_argument
    // naming the problem when data holds fewer than 3 * size^3 floats or a value that is not
    // finite (which has no .cube form).
    static std::string cubeText(const std::vector<float>& data, unsigned size);

    // Next non-empty, non-comment line up to delim, one trailing CR/LF removed, upper-cased.
    static bool readLine(std::istringstream& in, std::string& line, char delim);

private:
    std::vector<float> data;
    std::uint32_t dimension = 0;
    ELUTType type = ELUTType::Lut3D;
    std::string sourceName;
    std::string uid;
};
