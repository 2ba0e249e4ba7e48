/*
 * Turns a LUT file into a table that the effect can hold, either by copying the file's single
 * table or by running its operators over a regular lattice. The LutFile constructor has
 * OpenColorIO read the file into a group of operators, settles how its 3D tables are interpolated
 * and notes whether the group is one plain table. table() then decides between copying and
 * sampled(), which applies that same group, so the interpolation set at construction carries
 * through. Both ways pass their values through replaceNonFinite before returning them. A failed
 * read is reworded into a ToolError, with a second look at the file when the cause was a table too
 * big to allocate.
 */
#include "colour/LutFiles.h"

#include "colour/Ocio.h"
#include "common/Errors.h"
#include "common/Locations.h"

#include "lutlib/LUTLoader.h"

#include <OpenColorIO/OpenColorIO.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>

namespace OCIO = OCIO_NAMESPACE;

namespace tintwell {

namespace {

// A transform's kind as OpenColorIO prints it ("MatrixTransform").
std::string kindOf(const OCIO::ConstTransformRcPtr& transform)
{
    std::ostringstream text;
    text << *transform;
    const std::string printed = text.str();
    // If there is no '<', find returns npos and adding 1 wraps to 0, so the name is read from the
    // start of the text.
    const auto begin = printed.find('<') + 1;
    // Takes the word after '<' up to a space or '>': "<RangeTransform direction=forward>" gives
    // "RangeTransform".
    return printed.substr(begin, printed.find_first_of(" >", begin) - begin);
}

// A range, or a matrix that only scales and offsets: what a domain other than 0..1 reads as.
bool remapsDomain(const OCIO::ConstTransformRcPtr& transform)
{
    // A range counts whatever its bounds are.
    if (OCIO::DynamicPtrCast<const OCIO::RangeTransform>(transform))
        return true;
    const auto matrix = OCIO::DynamicPtrCast<const OCIO::MatrixTransform>(transform);
    if (!matrix)
        return false;
    double m[16];
    matrix->getMatrix(m);
    // Just the off-diagonal terms matter: a domain of 0..2 reads as a diagonal of 0.5 and passes,
    // while a matrix that mixes channels fails. Offsets need no check because they are part of a
    // remapping.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (row != column && m[row * 4 + column] != 0.0)
                return false;
    return true;
}

// Whether the entries can be copied as evenly spaced outputs over 0..1. An inverse table would
// have to be solved, a half domain indexes entries by half-float bit patterns, raw halfs store
// bits instead of values, and a hue adjustment ties the channels together.
bool isPlain1D(const OCIO::ConstLut1DTransformRcPtr& lut)
{
    return lut->getDirection() == OCIO::TRANSFORM_DIR_FORWARD && !lut->getInputHalfDomain() &&
           !lut->getOutputRawHalfs() && lut->getHueAdjust() == OCIO::HUE_NONE;
}

// The largest tables the effect reads; table() samples a longer or finer one down to these sizes.
constexpr int kMaxSize3D = static_cast<int>(LUTLoader::kMaxDimension3D);
constexpr int kMaxSize1D = static_cast<int>(LUTLoader::kMaxDimension1D);

// "Best" counts too, since OpenColorIO resolves it to tetrahedral for 3D tables.
bool isTetrahedral(OCIO::Interpolation interpolation)
{
    return interpolation == OCIO::INTERP_TETRAHEDRAL || interpolation == OCIO::INTERP_BEST;
}

// Trilinear and tetrahedral sampling agree wherever a cell's corners hold no interaction between
// the axes (every mixed difference is zero); here within the rounding of the table's floats.
bool samplesAlikeEitherWay(const std::vector<std::array<float, 3>>& values, int n)
{
    // Starts at 1 so that a table of tiny values does not get a tolerance near zero; a table
    // reaching 4.0 gets 4e-6.
    double scale = 1.0;
    for (const auto& v : values)
        for (const float x : v)
            scale = std::max(scale, static_cast<double>(std::abs(x)));
    const double tolerance = 1e-6 * scale;
    // Red runs fastest: for n = 33, point r=1, g=2, b=3 is entry (3*33+2)*33+1 = 3334. Widening to
    // double keeps the differences below from adding rounding of their own.
    const auto at = [&](int r, int g, int b, int c) {
        return static_cast<double>(values[(static_cast<std::size_t>(b) * n + g) * n + r][c]);
    };
    for (int b = 0; b + 1 < n; ++b)
        for (int g = 0; g + 1 < n; ++g)
            for (int r = 0; r + 1 < n; ++r)
                for (int c = 0; c < 3; ++c) {
                    const double v000 = at(r, g, b, c), v100 = at(r + 1, g, b, c), v010 = at(r, g + 1, b, c),
                                 v001 = at(r, g, b + 1, c), v110 = at(r + 1, g + 1, b, c),
                                 v101 = at(r + 1, g, b + 1, c), v011 = at(r, g + 1, b + 1, c),
                                 v111 = at(r + 1, g + 1, b + 1, c);
                    // Three pairwise differences and the three-way one. If v110 is 1 and v000,
                    // v100 and v010 are 0, the first is 1, and halfway along red and green on that
                    // face trilinear sampling gives 0.25 where tetrahedral gives 0.5.
                    const double mixed[4] = {v110 - v100 - v010 + v000, v101 - v100 - v001 + v000,
                                             v011 - v010 - v001 + v000,
                                             v111 - v110 - v101 - v011 + v100 + v010 + v001 - v000};
                    // The negated test makes a NaN difference count as an interaction, so a
                    // doubtful table is resampled and not copied.
                    for (const double m : mixed)
                        if (!(std::abs(m) <= tolerance))
                            return false;
                }
    return true;
}

// NaN becomes 0 and an infinity the largest float of its sign, as OpenColorIO applies a table.
void replaceNonFinite(LutTable& table)
{
    // Counts channel values, not entries: an entry of three NaNs adds 3 to the counter.
    for (auto& v : table.values)
        for (float& x : v) {
            if (std::isnan(x)) {
                x = 0.0f;
                ++table.replacedNaN;
            } else if (std::isinf(x)) {
                x = std::copysign(std::numeric_limits<float>::max(), x);
                ++table.replacedInfinite;
            }
        }
}

// A reader that could not allocate its table read a size the file declares: it failed with the
// standard library's words ("vector::reserve", "std::bad_alloc"), which mean nothing to people.
bool isAllocationFailure(const std::string& text)
{
    // Goes by the text because the failure may arrive wrapped in another exception type, with just
    // its message left.
    for (const char* sign : {"vector::", "bad_alloc", "bad_array_new_length", "max_size()"})
        if (text.find(sign) != std::string::npos)
            return true;
    return false;
}

// The line of `file` that declares the table's size, and what is wrong with it.
std::string declaredSizeProblem(const fs::path& file)
{
    // Searches the file again as plain text, since the failed read left nothing to ask about its
    // size. Binary mode keeps '\r', which is trimmed below.
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // The limit on lines keeps the search short in a long file that has no size keyword.
    for (int number = 1; number <= 1000 && std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string keyword, value;
        // A missing value leaves `value` empty, which the number parsing below rejects.
        words >> keyword >> value;
        std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (keyword != "LUT_3D_SIZE" && keyword != "LUT_1D_SIZE")
            continue;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // 57 characters and three dots keep the quoted line at 60.
        if (line.size() > 60)
            line = line.substr(0, 57) + "...";
        const std::string where = "line " + std::to_string(number) + " (\"" + line + "\") ";
        long long size = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), size);
        // The whole word must be a number of at least 1: "33x" stops early at the x, and "-5"
        // parses but is too small.
        if (ec != std::errc() || end != value.data() + value.size() || size < 1)
            return where + "declares a size that is not a positive whole number";
        return where + "declares a table of " + value +
               (keyword == "LUT_3D_SIZE" ? " points per axis" : " entries") + ", too large to read";
    }
    // Reached for formats that declare their size without these keywords.
    return "it declares a table too large to read";
}

} // namespace

// Splits every interval of the file's lattice into k equal parts. For n = 33, k = 128/32 = 4 and
// the result is 4*32+1 = 129; for n = 50, 128/49 rounds down to 2 and gives 99.
int trilinearLatticeSize(int n)
{
    const int k = std::max(2, (kTrilinearLatticeSize - 1) / std::max(1, n - 1));
    // For n = 129 the minimum k of 2 asks for 257 points, so the effect's own limit has the last
    // word here.
    return std::min(k * (n - 1) + 1, kMaxSize3D);
}

// Filled in by the constructor and read-only for table() and sampled(). At most one of plain1D and
// plain3D is set; both are null when the file has to be sampled for its operators.
struct LutFile::State {
    fs::path file;
    // Kept because sampled() needs a config to build a processor from the group.
    OCIO::ConstConfigRcPtr config;
    OCIO::GroupTransformRcPtr group;  // the file's operators in order, as read
    int dimensions = 3;
    OCIO::ConstLut1DTransformRcPtr plain1D;  // set when the file is one plain table
    OCIO::ConstLut3DTransformRcPtr plain3D;
    // The interpolation a 3D table of the file names when it is not tetrahedral ("linear").
    std::string namedInterpolation;
};

LutFile::LutFile(const fs::path& file) : m_state(std::make_unique<State>())
{
    prepareOpenColorIO();
    requireReadableFile(file, "LUT file");
    State& s = *m_state;
    s.file = file;
    try {
        // A raw config brings no colour management of its own, so the file's operators are all
        // that gets applied, whatever $OCIO says.
        s.config = OCIO::Config::CreateRaw();
        const OCIO::FileTransformRcPtr transform = OCIO::FileTransform::Create();
        // An absolute path keeps the lookup independent of any search path.
        transform->setSrc(fs::absolute(file).c_str());
        const OCIO::ConstProcessorRcPtr processor = s.config->getProcessor(transform);
        s.group = processor->createGroupTransform();
        // Catches files without a 3D table that still mix channels, such as a 1D table with a full
        // matrix; a 1D result could not hold them.
        bool has3D = processor->hasChannelCrosstalk();
        // The interpolation is changed on the group's own transforms, so it takes effect when
        // sampled() applies the group. If several tables name another interpolation, the last name
        // is kept.
        for (int i = 0; i < s.group->getNumTransforms(); ++i)
            if (const auto lut = OCIO::DynamicPtrCast<OCIO::Lut3DTransform>(s.group->getTransform(i))) {
                // A table that names no interpolation is sampled as the effect samples (and as a
                // config's "interpolation: tetrahedral" has OpenColorIO sample it); one that names
                // another keeps it, as OpenColorIO keeps it over what a config asks.
                if (lut->getInterpolation() == OCIO::INTERP_DEFAULT)
                    lut->setInterpolation(OCIO::INTERP_TETRAHEDRAL);
                else if (!isTetrahedral(lut->getInterpolation()))
                    s.namedInterpolation = lut->getInterpolation() == OCIO::INTERP_LINEAR
                                               ? "trilinear"
                                               : OCIO::InterpolationToString(lut->getInterpolation());
                has3D = true;
            }
        s.dimensions = has3D ? 3 : 1;
        // A single forward table is a candidate for copying. An inverse one, or any second
        // operator, leaves both pointers null and sends table() to sampling.
        if (s.group->getNumTransforms() == 1) {
            const OCIO::ConstTransformRcPtr only = s.group->getTransform(0);
            if (const auto lut = OCIO::DynamicPtrCast<const OCIO::Lut3DTransform>(only);
                lut && lut->getDirection() == OCIO::TRANSFORM_DIR_FORWARD)
                s.plain3D = lut;
            if (const auto lut = OCIO::DynamicPtrCast<const OCIO::Lut1DTransform>(only); lut && isPlain1D(lut))
                s.plain1D = lut;
        }
    } catch (const std::exception& e) {
        // OpenColorIO's readers pass on an allocation failure as its own exception or as is.
        const std::string problem =
            isAllocationFailure(e.what()) ? declaredSizeProblem(file) : ocioProblem(e.what());
        throw ToolError("cannot read LUT file " + file.string() + ": " + problem);
    }
}

LutFile::~LutFile() = default;

// The smallest kind of table that can hold the file. A file that reports 1 may still be asked for
// as 3; the reverse throws in table().
int LutFile::dimensions() const
{
    return m_state->dimensions;
}

// Tries a copy first, then falls back to sampling with a reason for the user. A copy needs the
// requested dimensions to match the file's plain table and its size to be within what the effect
// reads.
LutTable LutFile::table(int dimensions) const
{
    const State& s = *m_state;
    LutTable table;
    table.dimensions = dimensions;
    if (dimensions == 3 && s.plain3D) {
        const int n = static_cast<int>(s.plain3D->getGridSize());
        const std::string read = "it is a 3D LUT of " + std::to_string(n) + (n == 1 ? " point" : " points") +
                                 " per axis and the effect reads 2 to " + std::to_string(kMaxSize3D);
        if (n < 2)  // one colour for every input: two points per axis hold it exactly
            return sampled(3, 2, read);
        // Too fine a lattice is sampled down to the effect's limit, so values between the
        // remaining points are approximated.
        if (n > kMaxSize3D)
            return sampled(3, kMaxSize3D, read);
        const auto un = static_cast<unsigned long>(n);
        table.size = n;
        table.values.resize(un * un * un);
        for (unsigned long b = 0; b < un; ++b)
            for (unsigned long g = 0; g < un; ++g)
                for (unsigned long r = 0; r < un; ++r) {
                    auto& v = table.values[(b * un + g) * un + r];
                    s.plain3D->getValue(r, g, b, v[0], v[1], v[2]);
                }
        // Has to come before the comparison below, whose tolerance and differences need finite
        // values.
        replaceNonFinite(table);
        // Resampling costs size and exactness, so it is done just when the two interpolations
        // would differ visibly in the numbers. A trilinear 33-point table that fails the test
        // becomes one of 129 points.
        if (!s.namedInterpolation.empty() && !samplesAlikeEitherWay(table.values, n)) {
            LutTable resampled = sampled(3, trilinearLatticeSize(n),
                                         "it names " + s.namedInterpolation +
                                             " interpolation and the effect samples tetrahedrally");
            // Adds the bad values found in the file's own table, so the caller hears of them even
            // if OpenColorIO's output no longer shows them.
            resampled.replacedNaN += table.replacedNaN;
            resampled.replacedInfinite += table.replacedInfinite;
            return resampled;
        }
        return table;
    }
    if (dimensions == 1 && s.plain1D) {
        const int n = static_cast<int>(s.plain1D->getLength());
        if (n > kMaxSize1D)
            return sampled(1, kMaxSize1D,
                           "it is a 1D LUT of " + std::to_string(n) + " entries and the effect reads at most " +
                               std::to_string(kMaxSize1D));
        const auto un = static_cast<unsigned long>(n);
        table.size = n;
        table.values.resize(un);
        for (unsigned long i = 0; i < un; ++i)
            s.plain1D->getValue(i, table.values[i][0], table.values[i][1], table.values[i][2]);
        replaceNonFinite(table);
        return table;
    }
    // Callers are expected to check dimensions() first, since one curve per channel cannot carry
    // mixing between channels.
    if (dimensions == 1 && s.dimensions == 3)
        throw ToolError("internal: a 3D LUT cannot be sampled as a 1D table");

    // Why the file is not stored as it is.
    std::string kinds;
    bool domain = false, shaper = false, other = false;
    const int count = s.group->getNumTransforms();
    // Sorts the operators for the message. A remapping counts as a domain in first place alone,
    // and a 1D table as a shaper when a 3D table directly follows; scale matrix, Lut1D, Lut3D
    // therefore sets both `domain` and `shaper` and not `other`.
    for (int i = 0; i < count; ++i) {
        const std::string kind = kindOf(s.group->getTransform(i));
        kinds += (kinds.empty() ? "" : ", ") + kind;
        if (i == 0 && remapsDomain(s.group->getTransform(i)))
            domain = true;
        else if (kind == "Lut1DTransform" && i + 1 < count &&
                 OCIO::DynamicPtrCast<const OCIO::Lut3DTransform>(s.group->getTransform(i + 1)))
            shaper = true;
        else if (kind != "Lut1DTransform" && kind != "Lut3DTransform")
            other = true;
    }
    std::string because;
    // A plain 1D table gets this far when a 3D table was asked for, or it would have been copied
    // above.
    if (s.plain1D)
        because = "it is a 1D table";
    else if (!other && shaper)
        because = domain ? "it has a 1D shaper and a domain other than 0..1" : "it has a 1D shaper";
    else if (!other && domain)
        because = "its domain is not 0..1";
    else
        because = "it is not one plain table: OpenColorIO reads it as " + kinds;
    if (dimensions == 1)
        return sampled(1, kSampledCurveSize, because);
    // A file that names another interpolation gets the finer lattice, so that tetrahedral sampling
    // between its points strays less from what the file asks.
    return sampled(3, s.namedInterpolation.empty() ? kSampledLatticeSize : kTrilinearLatticeSize, because);
}

// Fills the table with the lattice's input colours, then lets OpenColorIO overwrite them with the
// results. `size` must be at least 2, because the spacing divides by size - 1; the calls in
// table() keep to that.
LutTable LutFile::sampled(int dimensions, int size, std::string because) const
{
    const State& s = *m_state;
    LutTable table;
    table.dimensions = dimensions;
    table.sampledBecause = std::move(because);
    const int n = size;
    table.size = n;
    // Widened before multiplying so that the cube is not computed in int; 65 points per axis make
    // 274625 entries.
    const std::size_t entries = dimensions == 3 ? static_cast<std::size_t>(n) * n * n : static_cast<std::size_t>(n);
    table.values.resize(entries);
    const float step = 1.0f / static_cast<float>(n - 1);
    for (std::size_t e = 0; e < entries; ++e) {
        auto& v = table.values[e];
        if (dimensions == 3) {
            // Splits the entry number into red, green and blue positions, red fastest. With n =
            // 65, entry 4291 = 4225 + 65 + 1 is position 1 on all three axes, the colour (1/64,
            // 1/64, 1/64).
            v = {static_cast<float>(e % n) * step, static_cast<float>(e / n % n) * step,
                 static_cast<float>(e / n / n) * step};
        } else {
            // Dividing directly makes the last entry exactly 1, which multiplying by a rounded
            // step such as 1/4095 might not.
            const float x = static_cast<float>(e) / static_cast<float>(n - 1);
            v = {x, x, x};
        }
    }
    try {
        const OCIO::ConstCPUProcessorRcPtr cpu =
            s.config->getProcessor(s.group)->getOptimizedCPUProcessor(OCIO::OPTIMIZATION_LOSSLESS);
        // Treats the table as an image one row high with three packed floats per pixel, so input
        // and output share the same memory.
        OCIO::PackedImageDesc image(table.values.data(), static_cast<long>(entries), 1, 3);
        cpu->apply(image);
    } catch (const OCIO::Exception& e) {
        throw ToolError("cannot apply LUT file " + s.file.string() + ": " + ocioProblem(e.what()));
    }
    // Operators other than tables can also produce NaN or infinity, so the results are checked as
    // well.
    replaceNonFinite(table);
    return table;
}

} // namespace tintwell
