#pragma once

// LUT files of the user's, read through OpenColorIO (every format it reads: .cube in both
// dialects, .3dl, .csp, .spi1d, .spi3d, .clf, ...), as the table a look document stores.

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tintwell {

namespace fs = std::filesystem;

// Sizes of a table sampled from a file that is not one plain table on 0..1.
inline constexpr int kSampledLatticeSize = 65;   // points per axis of a 3D table
inline constexpr int kSampledCurveSize = 4096;  // entries of a 1D table

struct LutTable {
    int dimensions = 3;                        // 1 or 3
    int size = 0;                              // entries (1D) or points per axis (3D)
    std::vector<std::array<float, 3>> values;  // 3D: red index fastest, then green, then blue
    // Empty when the values are the file's own table; else why the file was sampled.
    std::string sampledBecause;
};

class LutFile {
public:
    // Reads `file` as OpenColorIO does. Throws ToolError naming the file and the problem.
    explicit LutFile(const fs::path& file);
    ~LutFile();
    LutFile(const LutFile&) = delete;
    LutFile& operator=(const LutFile&) = delete;

    // 1 when the file's transform treats each channel on its own (a 1D LUT), else 3.
    int dimensions() const;
    // The file's own table, value for value, when it is one plain table of `dimensions` on the
    // domain 0..1; else the file applied by OpenColorIO (3D tables tetrahedrally) on a lattice
    // over 0..1: kSampledCurveSize entries for 1D, kSampledLatticeSize points per axis for 3D.
    LutTable table(int dimensions) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tintwell
