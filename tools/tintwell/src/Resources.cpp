#include "Resources.h"

#include "Capture.h"

#include "lutlib/FileArchive.h"
#include "lutlib/lut.h"
#include "pipeline/Pipeline.h"
#include "pipeline/ReadParams.h"
#include "pipeline/RenderParams.h"
#include "session/Locations.h"
#include "session/Session.h"

#include <cmath>
#include <vector>

namespace tintwell {

namespace {

// The host's parameter values as the effect's reader takes them.
class SetValues final : public ParamValues {
public:
    explicit SetValues(const hosts::ParamSet& set) : m_set(set) {}
    double floatSlider(tw::ParamIndex index) const override { return m_set.value(index); }
    int intSlider(tw::ParamIndex index) const override { return static_cast<int>(std::lround(m_set.value(index))); }
    bool checkbox(tw::ParamIndex index) const override { return m_set.value(index) != 0.0; }
    int popup(tw::ParamIndex index) const override { return static_cast<int>(std::lround(m_set.value(index))); }

private:
    const hosts::ParamSet& m_set;
};

PluginParams readRecord(const HostSession& session)
{
    PluginParams record;
    readPluginParams(SetValues(session.host().params()), tw::kAfterEffectsNumbering, record);
    return record;
}

// "red", "red and green", "red, green and blue".
std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

} // namespace

std::string archiveWarning(const HostSession& session)
{
    // The parameters as a render reads them; the library's popups resolve only once this process
    // has scanned the library too, which is needed only when every LUT stage is at stake.
    PluginParams record = readRecord(session);
    const bool gamut[3] = {record.gamutLimitRedEnabled && record.gamutLimitRed < 1.0f,
                           record.gamutLimitGreenEnabled && record.gamutLimitGreen < 1.0f,
                           record.gamutLimitBlueEnabled && record.gamutLimitBlue < 1.0f};
    static const char* const channels[3] = {"red", "green", "blue"};

    const fs::path archive = session.libraryRoot() / kArchiveFileName;
    std::vector<std::string> idle;
    std::vector<std::string> limits;
    std::string state;
    CapturedStdout quiet;  // the libraries log what they cannot read
    FileArchive probe;     // apart from the process's own, which opens once
    if (!probe.openArchive(archive.string())) {
        std::error_code ec;
        state = fs::exists(archive, ec) ? " is damaged" : " is missing";
        try {
            matchLUTs();
            record = readRecord(session);
        } catch (const std::exception&) {
            // The effect has scanned this library already; a scan here that fails names nothing.
        }
        for (int c = 0; c < 3; ++c)
            if (gamut[c])
                limits.push_back(channels[c]);
        if (!record.idtFile.empty())
            idle.push_back("the input profile");
        if (!record.odtFile.empty())
            idle.push_back("the output profile");
        if (record.contrastEnabled && !record.contrastFile.empty())
            idle.push_back("the contrast curve");
        if (record.negativeEnabled && !record.negativeFile.empty())
            idle.push_back("the negative stock");
        if (record.printEnabled && !record.printFile.empty())
            idle.push_back("the print stock");
        if (record.postEnabled && !record.postFile.empty())
            idle.push_back("the post-processing look");
        if (record.showZones)
            idle.push_back("the zones");
    } else {
        // An archive that opens may still lack an entry a stage reads: the stages the effect
        // would leave out, found as the effect finds them.
        state = " lacks entries the effect reads";
        RenderParams tables{};
        preprocessParams(record, 1, 1, tables);
        for (int c = 0; c < 3; ++c)
            if (gamut[c] && tables.gamutLimitSize[c] == 0)
                limits.push_back(channels[c]);
        if (record.showZones && tables.zonesSize == 0)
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
