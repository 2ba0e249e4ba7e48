#pragma once

// Colour management through OpenColorIO, in oiiotool's terms: the inputs' colour space
// (--iscolorspace) is converted into the look's working encoding (--workingspace) before the
// effect, and the result from there into the outputs' colour space (--tocolorspace, by default
// the inputs', unless the look ends in an output profile) after it. Colour spaces come from the config named by --colorconfig, else by $OCIO,
// else from the built-in ACES and camera colour spaces, which OpenColorIO's built-in transforms
// define under the names of the ACES studio config.

#include "commands/Commands.h"
#include "images/Images.h"

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace tintwell {

namespace fs = std::filesystem;

class ColourConversion {
public:
    // Loads the config and the two conversions the options ask for (none when they name no
    // colour space). Throws ToolError for an unreadable config or an unknown colour space, and
    // UsageError for a working space without anything to convert.
    explicit ColourConversion(const ColourOptions& options);
    ~ColourConversion();
    ColourConversion(const ColourConversion&) = delete;
    ColourConversion& operator=(const ColourConversion&) = delete;

    bool convertsInput() const;
    bool convertsOutput() const;
    // The look ends in an output profile, so its result is a display picture rather than the
    // working encoding: unless --tocolorspace named a colour space, it is written as it is.
    void keepDisplayResult();

    // Red, green and blue of `image` into and out of the working encoding; alpha is kept.
    // Thread-safe.
    void toWorking(Image& image) const;
    void fromWorking(Image& image) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tintwell
