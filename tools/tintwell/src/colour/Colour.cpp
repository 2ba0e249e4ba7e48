/*
 * Loads an OpenColorIO config, turns the colour options into ready-made CPU processors, and lists
 * what a config offers. Conversion and listing both go through loadConfig, so they choose their
 * config by the same rule. ColourConversion does its lookups and can fail in the constructor;
 * toWorking and fromWorking then just run the stored processors over an image in place. A null
 * processor is the shared sign for "no conversion", which the two query methods report and
 * keepDisplayResult can bring about for the output side.
 */
#include "colour/Colour.h"

#include "colour/Ocio.h"
#include "common/Errors.h"
#include "common/Json.h"
#include "common/Locations.h"

#include <OpenColorIO/OpenColorIO.h>

#include <ostream>
#include <sstream>

namespace OCIO = OCIO_NAMESPACE;

namespace tintwell {

namespace {

// Scene-referred colour spaces that OpenColorIO's built-in transforms define, named as in the
// ACES studio config, with ACES2065-1 as the reference. The camera encodings are the ones the
// library's input profiles expect; ACEScct, a log encoding of ACEScg, is the working space for
// scene-linear footage (the color_timing role).
constexpr const char* kBuiltinConfig = R"(ocio_profile_version: 2.1
name: tintwell-builtin
roles:
  aces_interchange: ACES2065-1
  color_timing: ACEScct
  compositing_log: ACEScct
  default: ACES2065-1
  scene_linear: ACEScg
colorspaces:
  - !<ColorSpace>
    name: ACES2065-1
  - !<ColorSpace>
    name: ACEScg
    to_scene_reference: !<BuiltinTransform> {style: ACEScg_to_ACES2065-1}
  - !<ColorSpace>
    name: ACEScct
    to_scene_reference: !<BuiltinTransform> {style: ACEScct_to_ACES2065-1}
  - !<ColorSpace>
    name: ACEScc
    to_scene_reference: !<BuiltinTransform> {style: ACEScc_to_ACES2065-1}
  - !<ColorSpace>
    name: ADX10
    to_scene_reference: !<BuiltinTransform> {style: ADX10_to_ACES2065-1}
  - !<ColorSpace>
    name: ADX16
    to_scene_reference: !<BuiltinTransform> {style: ADX16_to_ACES2065-1}
  - !<ColorSpace>
    name: ARRI LogC3 (EI800)
    to_scene_reference: !<BuiltinTransform> {style: ARRI_ALEXA-LOGC-EI800-AWG_to_ACES2065-1}
  - !<ColorSpace>
    name: CanonLog2 CinemaGamut D55
    to_scene_reference: !<BuiltinTransform> {style: CANON_CLOG2-CGAMUT_to_ACES2065-1}
  - !<ColorSpace>
    name: CanonLog3 CinemaGamut D55
    to_scene_reference: !<BuiltinTransform> {style: CANON_CLOG3-CGAMUT_to_ACES2065-1}
  - !<ColorSpace>
    name: V-Log V-Gamut
    to_scene_reference: !<BuiltinTransform> {style: PANASONIC_VLOG-VGAMUT_to_ACES2065-1}
  - !<ColorSpace>
    name: Log3G10 REDWideGamutRGB
    to_scene_reference: !<BuiltinTransform> {style: RED_LOG3G10-RWG_to_ACES2065-1}
  - !<ColorSpace>
    name: REDLogFilm REDWideGamutRGB
    to_scene_reference: !<BuiltinTransform> {style: RED_REDLOGFILM-RWG_to_ACES2065-1}
  - !<ColorSpace>
    name: S-Log3 S-Gamut3
    to_scene_reference: !<BuiltinTransform> {style: SONY_SLOG3-SGAMUT3_to_ACES2065-1}
  - !<ColorSpace>
    name: S-Log3 S-Gamut3.Cine
    to_scene_reference: !<BuiltinTransform> {style: SONY_SLOG3-SGAMUT3.CINE_to_ACES2065-1}
  - !<ColorSpace>
    name: S-Log3 Venice S-Gamut3
    to_scene_reference: !<BuiltinTransform> {style: SONY_SLOG3-SGAMUT3-VENICE_to_ACES2065-1}
  - !<ColorSpace>
    name: S-Log3 Venice S-Gamut3.Cine
    to_scene_reference: !<BuiltinTransform> {style: SONY_SLOG3-SGAMUT3.CINE-VENICE_to_ACES2065-1}
  - !<ColorSpace>
    name: Linear Rec.709 (sRGB)
    to_scene_reference: !<GroupTransform>
      children:
        - !<BuiltinTransform> {style: UTILITY - ACES-AP1_to_LINEAR-REC709_BFD, direction: inverse}
        - !<BuiltinTransform> {style: ACEScg_to_ACES2065-1}
  - !<ColorSpace>
    name: sRGB - Texture
    to_scene_reference: !<GroupTransform>
      children:
        - !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055}
        - !<BuiltinTransform> {style: UTILITY - ACES-AP1_to_LINEAR-REC709_BFD, direction: inverse}
        - !<BuiltinTransform> {style: ACEScg_to_ACES2065-1}
  - !<ColorSpace>
    name: Raw
    isdata: true
)";

// The role looked up when --workingspace is absent. The built-in config binds it to ACEScct;
// another config has to define it, or the user has to name a space.
constexpr const char* kWorkingRole = "color_timing";

// A config with the words that name it in messages, so that a later failure can say which config
// it came from.
struct LoadedConfig {
    OCIO::ConstConfigRcPtr config;
    std::string source;  // "config FILE", "the built-in colour spaces"
};

// Picks the config in a fixed order: the given file, then $OCIO, then the built-in text. A file
// that fails to load is an error and does not fall through to the next choice.
LoadedConfig loadConfig(const std::optional<fs::path>& file)
{
    // Comes first so that anything the library logs while it loads the config already goes through
    // the tool's logging function.
    prepareOpenColorIO();
    LoadedConfig loaded;
    try {
        if (file) {
            requireReadableFile(*file, "colour config");
            // Set before the library is called, because the catch below builds its message from
            // it.
            loaded.source = "colour config " + file->string();
            loaded.config = OCIO::Config::CreateFromFile(file->c_str());
        } else if (const auto variable = environment("OCIO")) {
            loaded.source = "colour config " + *variable + " (named by $OCIO)";
            // The library reads $OCIO itself here; `variable` serves to choose this branch and to
            // word the message.
            loaded.config = OCIO::Config::CreateFromEnv();
        } else {
            loaded.source = "the built-in colour spaces";
            std::istringstream text(kBuiltinConfig);
            loaded.config = OCIO::Config::CreateFromStream(text);
        }
    } catch (const OCIO::Exception& e) {
        throw ToolError("cannot read " + loaded.source + ": " + oneLine(e.what()));
    }
    return loaded;
}

// The colour space `name` names (a colour space, role or alias), by its own name.
std::string colourSpaceNamed(const LoadedConfig& loaded, const std::string& name, const char* option)
{
    // The lookup returns null for an unknown name instead of throwing, hence the explicit test.
    const OCIO::ConstColorSpaceRcPtr space = loaded.config->getColorSpace(name.c_str());
    if (!space)
        throw ToolError(std::string(option) + ": no colour space \"" + name + "\" in " + loaded.source +
                        " (`tintwell colorspaces` lists them)");
    // With the built-in config, "color_timing" comes back as "ACEScct", so later messages show the
    // real space and not the role.
    return space->getName();
}

// Runs `processor` over the image's own pixels. No processor means no conversion, and an image
// without pixels is left alone before a descriptor is made for it.
void convert(const OCIO::ConstCPUProcessorRcPtr& processor, Image& image)
{
    if (!processor || image.rgba.empty())
        return;
    // The descriptor wraps the buffer without copying it, so apply writes its results back into
    // `image`. The buffer must hold width x height x 4 floats.
    OCIO::PackedImageDesc desc(image.rgba.data(), image.width, image.height, 4);
    processor->apply(desc);
}

} // namespace

// What the constructor prepares. Defining it here keeps OpenColorIO's types out of the header.
struct ColourConversion::State {
    OCIO::ConstCPUProcessorRcPtr in;   // input -> working
    OCIO::ConstCPUProcessorRcPtr out;  // working -> output
    // Kept apart from `out`, which is also set when just the input space was named;
    // keepDisplayResult has to tell the two cases apart.
    bool outputNamed = false;          // --tocolorspace was given
};

// Input alone gives both processors, there and back; output alone leaves `in` null, so the images
// are taken as already in the working encoding; neither leaves both null.
ColourConversion::ColourConversion(const ColourOptions& options) : m_state(std::make_unique<State>())
{
    // With --iscolorspace alone the result returns to the space it came from.
    const std::optional<std::string> output = options.output ? options.output : options.input;
    m_state->outputNamed = options.output.has_value();
    if (!options.input && !output) {
        // A working space or config with nothing to convert would have no effect, so it is
        // reported instead of ignored.
        if (options.working)
            throw UsageError("--workingspace needs --iscolorspace or --tocolorspace (what to convert from or to)");
        if (options.config)
            throw UsageError("--colorconfig needs --iscolorspace or --tocolorspace (what to convert from or to)");
        // Returns before any config is loaded, so an unreadable $OCIO does not stop a run that
        // converts nothing.
        return;
    }
    const LoadedConfig loaded = loadConfig(options.config);
    std::string working;
    if (options.working) {
        working = colourSpaceNamed(loaded, *options.working, "--workingspace");
    } else if (loaded.config->hasRole(kWorkingRole)) {
        working = colourSpaceNamed(loaded, kWorkingRole, "--workingspace");
    } else {
        // Without the role there is no sensible default: a wrong guess would feed the look
        // differently encoded values and still yield a picture.
        throw ToolError(loaded.source + " has no " + kWorkingRole +
                        " role: name the look's working encoding with --workingspace");
    }
    // Lossless: the log and power functions exactly, not through OpenColorIO's fast approximations.
    const auto processor = [&](const std::string& from, const std::string& to) {
        try {
            // The CPU processor holds all it needs to run, so the config may go out of scope when
            // the constructor ends.
            return loaded.config->getProcessor(from.c_str(), to.c_str())
                ->getOptimizedCPUProcessor(OCIO::OPTIMIZATION_LOSSLESS);
        } catch (const OCIO::Exception& e) {
            throw ToolError("cannot convert from " + from + " to " + to + " with " + loaded.source + ": " +
                            oneLine(e.what()));
        }
    };
    // For example, "S-Log3 S-Gamut3" as the sole option with the built-in config gives S-Log3
    // S-Gamut3 to ACEScct here and the way back below.
    if (options.input)
        m_state->in = processor(colourSpaceNamed(loaded, *options.input, "--iscolorspace"), working);
    // An output name defaulted from the input was already resolved above, so an unknown name
    // reported as --tocolorspace is one the user gave there.
    if (output)
        m_state->out = processor(working, colourSpaceNamed(loaded, *output, "--tocolorspace"));
}

// Defined where State is complete, which unique_ptr needs in order to delete it.
ColourConversion::~ColourConversion() = default;

bool ColourConversion::convertsInput() const
{
    return m_state->in != nullptr;
}

// The answer can turn from true to false through keepDisplayResult, so ask after that call.
bool ColourConversion::convertsOutput() const
{
    return m_state->out != nullptr;
}

// Drops a defaulted output conversion, which would read display values as if they were in the
// working encoding. It changes state that fromWorking reads, so it has to be called before images
// are converted on other threads.
void ColourConversion::keepDisplayResult()
{
    if (!m_state->outputNamed)
        m_state->out.reset();
}

// Leaves the image as it is when no input space was named. Threads can share the processor because
// applying it does not change it.
void ColourConversion::toWorking(Image& image) const
{
    convert(m_state->in, image);
}

void ColourConversion::fromWorking(Image& image) const
{
    convert(m_state->out, image);
}

// Prints the config's active colour spaces and its roles, as JSON or as text.
void colourSpacesCommand(const std::optional<fs::path>& config, bool json, std::ostream& out)
{
    const LoadedConfig loaded = loadConfig(config);
    const OCIO::Config& c = *loaded.config;
    // Counts scene-referred and display-referred spaces but not those the config marks inactive.
    // The index loops below must pass the same two filters, or index i would mean another space.
    const int spaces = c.getNumColorSpaces(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ACTIVE);
    if (json) {
        JsonWriter w(out);
        // The result has the shape {"config": ..., "colorspaces": [names], "roles": {role:
        // space}}.
        w.beginObject().key("config").value(loaded.source).key("colorspaces").beginArray();
        for (int i = 0; i < spaces; ++i)
            w.value(c.getColorSpaceNameByIndex(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ACTIVE, i));
        w.endArray().key("roles").beginObject();
        for (int i = 0; i < c.getNumRoles(); ++i)
            w.key(c.getRoleName(i)).value(c.getRoleColorSpace(i));
        w.endObject().endObject();
        return;
    }
    out << "colour spaces of " << loaded.source << "\n";
    for (int i = 0; i < spaces; ++i)
        out << "  " << c.getColorSpaceNameByIndex(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ACTIVE, i) << "\n";
    out << "roles\n";
    // The role name is made a std::string so that == compares the text and not two pointers.
    for (int i = 0; i < c.getNumRoles(); ++i)
        out << "  " << c.getRoleName(i) << " = " << c.getRoleColorSpace(i)
            << (std::string(c.getRoleName(i)) == kWorkingRole ? "  (the default --workingspace)" : "") << "\n";
}

} // namespace tintwell
