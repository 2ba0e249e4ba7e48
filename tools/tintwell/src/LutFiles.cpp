/*
 * Turns a LUT file into a table of numbers, copied value for value where possible and sampled
 * otherwise. Construction loads the file through OpenColorIO into a group of operators, decides
 * whether it needs one or three dimensions, and remembers a lone plain table if there is one. A
 * table request first tries that remembered table; failing that, it works out a reason to report,
 * fills an identity lattice and runs the group over it in place. The group and its config stay in
 * the shared state because sampling builds a new processor from them. OpenColorIO exceptions leave
 * as ToolError.
 */
#include "LutFiles.h"

#include "Errors.h"
#include "Locations.h"
#include "Ocio.h"

#include <OpenColorIO/OpenColorIO.h>

#include <sstream>

namespace OCIO = OCIO_NAMESPACE;

namespace tintwell {

namespace {

// A transform's kind as OpenColorIO prints it ("MatrixTransform").
std::string kindOf(const OCIO::ConstTransformRcPtr& transform)
{
    std::ostringstream text;
    text << *transform;
    const std::string printed = text.str();
    // The name runs from after '<' to the first space or '>'. With no '<', find gives npos and
    // adding 1 wraps to 0, so the scan starts at the beginning of the text.
    const auto begin = printed.find('<') + 1;
    return printed.substr(begin, printed.find_first_of(" >", begin) - begin);
}

// A range, or a matrix that only scales and offsets: what a domain other than 0..1 reads as.
bool remapsDomain(const OCIO::ConstTransformRcPtr& transform)
{
    if (OCIO::DynamicPtrCast<const OCIO::RangeTransform>(transform))
        return true;
    const auto matrix = OCIO::DynamicPtrCast<const OCIO::MatrixTransform>(transform);
    if (!matrix)
        return false;
    // Only the off-diagonal cells decide. A diagonal of 2, 2, 2, 1 passes whatever the offsets
    // are; one nonzero cell that mixes channels fails.
    double m[16];
    matrix->getMatrix(m);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (row != column && m[row * 4 + column] != 0.0)
                return false;
    return true;
}

// Raw entries can stand for the file only if they are evenly spaced outputs over 0..1. An inverse
// table, one indexed by half-float codes, one holding raw halfs or one with a hue adjustment needs
// OpenColorIO to apply it.
bool isPlain1D(const OCIO::ConstLut1DTransformRcPtr& lut)
{
    return lut->getDirection() == OCIO::TRANSFORM_DIR_FORWARD && !lut->getInputHalfDomain() &&
           !lut->getOutputRawHalfs() && lut->getHueAdjust() == OCIO::HUE_NONE;
}

} // namespace

struct LutFile::State {
    fs::path file;
    OCIO::ConstConfigRcPtr config;
    OCIO::GroupTransformRcPtr group;  // the file's operators in order, as read
    int dimensions = 3;
    // At most one of these two is set; both stay null for a file that has to be sampled.
    OCIO::ConstLut1DTransformRcPtr plain1D;  // set when the file is one plain table
    OCIO::ConstLut3DTransformRcPtr plain3D;
};

LutFile::LutFile(const fs::path& file) : m_state(std::make_unique<State>())
{
    prepareOpenColorIO();
    requireReadableFile(file, "LUT file");
    State& s = *m_state;
    s.file = file;
    try {
        s.config = OCIO::Config::CreateRaw();
        const OCIO::FileTransformRcPtr transform = OCIO::FileTransform::Create();
        // The path is made absolute so that finding the file does not depend on the config's
        // search path.
        transform->setSrc(fs::absolute(file).c_str());
        const OCIO::ConstProcessorRcPtr processor = s.config->getProcessor(transform);
        s.group = processor->createGroupTransform();
        // Crosstalk counts as 3D even without a 3D table: a matrix that mixes channels cannot be
        // expressed as separate curves.
        bool has3D = processor->hasChannelCrosstalk();
        for (int i = 0; i < s.group->getNumTransforms(); ++i)
            if (const auto lut = OCIO::DynamicPtrCast<OCIO::Lut3DTransform>(s.group->getTransform(i))) {
                // The effect samples 3D tables tetrahedrally; so is the file sampled.
                lut->setInterpolation(OCIO::INTERP_TETRAHEDRAL);
                has3D = true;
            }
        s.dimensions = has3D ? 3 : 1;
        // A second operator would change the result, so the stored values count as the whole file
        // only when the group holds exactly one.
        if (s.group->getNumTransforms() == 1) {
            const OCIO::ConstTransformRcPtr only = s.group->getTransform(0);
            if (const auto lut = OCIO::DynamicPtrCast<const OCIO::Lut3DTransform>(only);
                lut && lut->getDirection() == OCIO::TRANSFORM_DIR_FORWARD)
                s.plain3D = lut;
            if (const auto lut = OCIO::DynamicPtrCast<const OCIO::Lut1DTransform>(only); lut && isPlain1D(lut))
                s.plain1D = lut;
        }
    } catch (const OCIO::Exception& e) {
        throw ToolError("cannot read LUT file " + file.string() + ": " + ocioProblem(e.what()));
    }
}

// Defined here because unique_ptr needs the complete State to delete it.
LutFile::~LutFile() = default;

int LutFile::dimensions() const
{
    return m_state->dimensions;
}

LutTable LutFile::table(int dimensions) const
{
    const State& s = *m_state;
    LutTable table;
    table.dimensions = dimensions;
    if (dimensions == 3 && s.plain3D) {
        const auto n = static_cast<unsigned long>(s.plain3D->getGridSize());
        table.size = static_cast<int>(n);
        table.values.resize(n * n * n);
        for (unsigned long b = 0; b < n; ++b)
            for (unsigned long g = 0; g < n; ++g)
                for (unsigned long r = 0; r < n; ++r) {
                    // Red is the fastest index. With n = 33, r = 1, g = 2, b = 3 the entry is (3 *
                    // 33 + 2) * 33 + 1 = 3334.
                    auto& v = table.values[(b * n + g) * n + r];
                    s.plain3D->getValue(r, g, b, v[0], v[1], v[2]);
                }
        return table;
    }
    if (dimensions == 1 && s.plain1D) {
        const auto n = static_cast<unsigned long>(s.plain1D->getLength());
        table.size = static_cast<int>(n);
        table.values.resize(n);
        for (unsigned long i = 0; i < n; ++i)
            s.plain1D->getValue(i, table.values[i][0], table.values[i][1], table.values[i][2]);
        return table;
    }
    // The reverse is allowed: a 1D file asked for as 3D is sampled on the lattice below.
    if (dimensions == 1 && s.dimensions == 3)
        throw ToolError("internal: a 3D LUT cannot be sampled as a 1D table");

    // Why the file is not stored as it is.
    std::string kinds;
    bool domain = false, shaper = false, other = false;
    const int count = s.group->getNumTransforms();
    for (int i = 0; i < count; ++i) {
        const std::string kind = kindOf(s.group->getTransform(i));
        kinds += (kinds.empty() ? "" : ", ") + kind;
        // A range or scaling matrix counts as a domain only in first place; later ones set
        // `other`. Range, Lut1D, Lut3D gives domain, then shaper, and reports both.
        if (i == 0 && remapsDomain(s.group->getTransform(i)))
            domain = true;
        else if (kind == "Lut1DTransform" && i + 1 < count &&
                 OCIO::DynamicPtrCast<const OCIO::Lut3DTransform>(s.group->getTransform(i + 1)))
            shaper = true;
        else if (kind != "Lut1DTransform" && kind != "Lut3DTransform")
            other = true;
    }
    if (s.plain1D)
        table.sampledBecause = "it is a 1D table";
    else if (!other && shaper)
        table.sampledBecause = domain ? "it has a 1D shaper and a domain other than 0..1" : "it has a 1D shaper";
    else if (!other && domain)
        table.sampledBecause = "its domain is not 0..1";
    else
        table.sampledBecause = "it is not one plain table: OpenColorIO reads it as " + kinds;

    const int n = dimensions == 3 ? kSampledLatticeSize : kSampledCurveSize;
    table.size = n;
    const std::size_t entries = dimensions == 3 ? static_cast<std::size_t>(n) * n * n : static_cast<std::size_t>(n);
    table.values.resize(entries);
    const float step = 1.0f / static_cast<float>(n - 1);
    for (std::size_t e = 0; e < entries; ++e) {
        auto& v = table.values[e];
        if (dimensions == 3) {
            // Splits the entry number back into axes, red fastest. With n = 65, entry 8649 is red
            // 4, green 3, blue 2, and red becomes 4/64 = 0.0625.
            v = {static_cast<float>(e % n) * step, static_cast<float>(e / n % n) * step,
                 static_cast<float>(e / n / n) * step};
        } else {
            // Dividing makes the last entry exactly 1; 1/4095 has no exact float, unlike the
            // lattice's 1/64.
            const float x = static_cast<float>(e) / static_cast<float>(n - 1);
            v = {x, x, x};
        }
    }
    try {
        const OCIO::ConstCPUProcessorRcPtr cpu =
            s.config->getProcessor(s.group)->getOptimizedCPUProcessor(OCIO::OPTIMIZATION_LOSSLESS);
        // The entries are passed as an image one row high with three packed floats per pixel, so
        // apply overwrites the identity values with the results.
        OCIO::PackedImageDesc image(table.values.data(), static_cast<long>(entries), 1, 3);
        cpu->apply(image);
    } catch (const OCIO::Exception& e) {
        throw ToolError("cannot apply LUT file " + s.file.string() + ": " + ocioProblem(e.what()));
    }
    return table;
}

} // namespace tintwell
