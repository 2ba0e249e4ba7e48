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
// A 3D table the file asks to be sampled trilinearly is resampled on about this many points per
// axis (trilinearLatticeSize), so that the effect's tetrahedral sampling between the points
// stays within 1/16 of the difference the two interpolations make on the file's own lattice.
inline constexpr int kTrilinearLatticeSize = 129;

// Points per axis of the resampling of an n-point trilinear table: the file's points stay
// lattice points (k(n-1)+1 with a whole k of at least 2), within what the effect reads.
int trilinearLatticeSize(int n);

struct LutTable {
    int dimensions = 3;                        // 1 or 3
    int size = 0;                              // entries (1D) or points per axis (3D)
    std::vector<std::array<float, 3>> values;  // 3D: red index fastest, then green, then blue;
                                               // finite numbers only (see replacedNaN)
    // Empty when the values are the file's own table; else why the file was sampled.
    std::string sampledBecause;
    // Values replaced as OpenColorIO applies them: NaN by 0, infinities by the largest float of
    // their sign. One NaN corner would otherwise turn every tetrahedral sample into NaN.
    std::size_t replacedNaN = 0;
    std::size_t replacedInfinite = 0;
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
    // domain 0..1 that the effect reads and samples as OpenColorIO does; else the file applied by
    // OpenColorIO (3D tables tetrahedrally unless the file names another interpolation) on a
    // lattice over 0..1: kSampledCurveSize entries for 1D, kSampledLatticeSize points per axis
    // for 3D; a 1D table longer than the effect reads at the longest it reads; a 3D table of one
    // point at two; a trilinear table at trilinearLatticeSize(n) (kTrilinearLatticeSize when
    // the table is not the file's only operator).
    LutTable table(int dimensions) const;

private:
    // The file applied by OpenColorIO on a lattice of `size` over 0..1.
    LutTable sampled(int dimensions, int size, std::string because) const;

    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tintwell
