#include "effect/Resources.h"

#include "common/Capture.h"

#include "lutlib/FileArchive.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"
#include "session/Engine.h"
#include "session/Locations.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tintwell {

namespace {

using namespace tw;

// "red", "red and green", "red, green and blue".
std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// The stages switched on, as the effect reads its parameters: a library popup selects a document
// from its third choice on (after the header and the separator), "PP Options" from its first.
class Stages {
public:
    explicit Stages(const Values& values) : m_values(values) {}

    bool on(ParamIndex checkbox) const { return m_values.value(checkbox) != 0; }
    bool selects(ParamIndex popup) const { return std::lround(m_values.value(popup)) >= libraryChoice(0, kAfterEffectsNumbering); }
    // A gamut limit below 100 % moves colours; at 100 % it leaves them, curve or not.
    bool limits(int channel) const
    {
        const auto checkbox = static_cast<ParamIndex>(kParamGamutRedOn + 2 * channel);
        const auto amount = static_cast<ParamIndex>(kParamGamutRed + 2 * channel);
        return on(checkbox) && static_cast<float>(m_values.value(amount) / 100.0) < 1.0f;
    }
    // The family the "Negative" popup selects and a stock in that family's popup.
    bool negativeStock() const
    {
        if (on(kParamBypassNegative) || !selects(kParamNegative))
            return false;
        const std::vector<std::string> families = m_values.library().choices(kParamNegative);
        const auto choice = static_cast<std::size_t>(std::lround(m_values.value(kParamNegative)));
        const auto stock = choice <= families.size() ? g_paletteAParams.find(families[choice - 1]) : g_paletteAParams.end();
        return stock != g_paletteAParams.end() && selects(static_cast<ParamIndex>(stock->second));
    }
    bool postLook() const
    {
        const long choice = std::lround(m_values.value(kParamPostOptions));
        return on(kParamEnablePost) && choice >= postChoice(0, kAfterEffectsNumbering) &&
               choice <= static_cast<long>(m_values.library().choices(kParamPostOptions).size());
    }

private:
    const Values& m_values;
};

// Whether the archive holds entry `name` whole.
bool holds(FileArchive& archive, const std::string& name)
{
    std::vector<char> bytes;
    return archive.readFile(name, bytes);
}

} // namespace

std::string archiveWarning(const Values& values)
{
    const Stages stages(values);
    static const char* const channels[3] = {"red", "green", "blue"};
    static const LUT* const curves[3] = {&g_gamutRLUT, &g_gamutGLUT, &g_gamutBLUT};

    const fs::path archive = values.library().root() / kArchiveFileName;
    std::vector<std::string> idle;
    std::vector<std::string> limits;
    std::string state;
    CapturedLog quiet;  // the archive logs what it cannot read
    FileArchive probe;
    if (!probe.openArchive(archive.string())) {
        std::error_code ec;
        state = fs::exists(archive, ec) ? " is damaged" : " is missing";
        for (int c = 0; c < 3; ++c)
            if (stages.limits(c))
                limits.push_back(channels[c]);
        if (stages.selects(kParamInputProfile))
            idle.push_back("the input profile");
        if (stages.selects(kParamOutputProfile))
            idle.push_back("the output profile");
        if (!stages.on(kParamBypassContrast) && stages.selects(kParamContrastOption))
            idle.push_back("the contrast curve");
        if (stages.negativeStock())
            idle.push_back("the negative stock");
        if (!stages.on(kParamBypassPrint) && stages.selects(kParamPrintStock))
            idle.push_back("the print stock");
        if (stages.postLook())
            idle.push_back("the post-processing look");
        if (stages.on(kParamVarnelZones))
            idle.push_back("the zones");
    } else {
        // An archive that opens may still lack an entry a stage reads.
        state = " lacks entries the effect reads";
        for (int c = 0; c < 3; ++c)
            if (stages.limits(c) && !holds(probe, "GAMUT LIMIT/" + curves[c]->file + ".cube"))
                limits.push_back(channels[c]);
        if (stages.on(kParamVarnelZones) && !holds(probe, "VN/" + g_paletteVNTestLUT.file + ".cube"))
            idle.push_back("the zones");
    }
    quiet.finish();
    if (!limits.empty())
        idle.insert(idle.begin(), "the " + listed(limits) + (limits.size() == 1 ? " gamut limit" : " gamut limits"));
    if (idle.empty())
        return {};
    return "the library's resource archive " + archive.string() + state + ", so " + listed(idle) +
           (idle.size() == 1 && limits.size() < 2 ? " does" : " do") +
           " nothing (`tintwell library make DIR` writes a library with a complete archive)";
}

} // namespace tintwell
