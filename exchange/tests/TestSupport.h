// Fixtures of the exchange tests: the desktop tests' temporary folders and scoped environment, a
// headless desktop installed for one test, and records with every stage switched off.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "../../platform/desktop/tests/TestSupport.h"
#include "desktop/Headless.h"
#include "pipeline/PluginParams.h"

namespace exchange_test {

using desktop_test::ScopedEnv;
using desktop_test::TempDir;
using desktop_test::readFile;
using desktop_test::writeFile;

/// A headless desktop for one test: scripted answers, no browser, preferences and the Documents
/// folder inside a temporary folder. Restores the process default when destroyed.
class TestDesktop {
public:
    // m_dir is declared before m_config, so the folder already exists when its path goes into the
    // environment variable. The variable is set before the desktop is created and installed.
    TestDesktop()
        : m_config("XDG_CONFIG_HOME", (m_dir / "config").string())
    {
        desktop::HeadlessDesktop::Options options;
        options.useEnvironment = false;
        options.launchURLs = false;
        options.documentsFolder = m_dir / "Documents";
        m_desktop = std::make_shared<desktop::HeadlessDesktop>(options);
        desktop::setCurrent(m_desktop);
    }
    // Runs before the members are destroyed, so the process default is back while the folder and
    // the variable still exist.
    ~TestDesktop() { desktop::setCurrent(nullptr); }

    desktop::HeadlessDesktop& operator*() { return *m_desktop; }
    desktop::HeadlessDesktop* operator->() { return m_desktop.get(); }
    const TempDir& dir() const { return m_dir; }
    std::filesystem::path documents() const { return m_dir / "Documents"; }

private:
    // Declaration order matters: m_config's initialiser reads m_dir, and destruction in reverse
    // restores the environment before the folder goes.
    TempDir m_dir;
    ScopedEnv m_config;
    std::shared_ptr<desktop::HeadlessDesktop> m_desktop;
};

/// A record with every stage off and neutral controls: the chain is the identity.
inline PluginParams neutralRecord()
{
    PluginParams r;
    // Index 0 is the master and 1 to 3 are red, green and blue. These controls are neutral at 1;
    // the fields not set here keep the defaults of PluginParams.
    for (int i = 0; i < 4; ++i) {
        r.gamma[i] = 1;
        r.gain[i] = 1;
        r.cmy[i] = 1;
    }
    r.pushPull = 1;
    r.globalBlend = 1;
    return r;
}

}  // namespace exchange_test

#include <array>
#include <set>
#include <vector>

#include "ae/AE_Effect.h"
#include "lutlib/ParamLayout.h"

namespace exchange_test {

/// The effect's 101 parameter definitions (0 the input layer) with the kinds of its parameter set,
/// every value a sentinel, as a button command receives them.
class FakeParams {
public:
    // A whole number, so it survives the cast to A_long and the way back to double, and value()
    // can be compared with it exactly.
    static constexpr double kSentinel = -777;

    // Sorts each index into a kind: the layer first, then the three sets, then the integer
    // temperature slider. Of the rest, indices from kParamExport33 on become buttons and the
    // others group starts.
    FakeParams()
    {
        using namespace tw;
        const std::set<int> checkboxes = {
            kParamGamutRedOn,        kParamGamutGreenOn,   kParamGamutBlueOn,      kParamBypassPrinterLights,
            kParamBypassLift,        kParamBypassGamma,    kParamBypassGain,       kParamBypassCmy,
            kParamBypassPushPull,    kParamBypassTemperature, kParamBypassSaturation, kParamBypassNegative,
            kParamBypassContrast,    kParamBypassCrunch,   kParamBypassPrint,      kParamEnablePost,
            kParamSaturationRamp,    kParamLightnessRamp,  kParamTonemap,          kParamVarnelZones,
            kParamVarnelZonesGuide,  kParamEnableGlobalBlend};
        const std::set<int> floats = {
            kParamGamutRed,          kParamGamutGreen,     kParamGamutBlue,        kParamPrinterLightsAll,
            kParamPrinterLightsRed,  kParamPrinterLightsGreen, kParamPrinterLightsBlue, kParamLift,
            kParamLiftRed,           kParamLiftGreen,      kParamLiftBlue,         kParamGamma,
            kParamGammaRed,          kParamGammaGreen,     kParamGammaBlue,        kParamGain,
            kParamGainRed,           kParamGainGreen,      kParamGainBlue,         kParamCmy,
            kParamCyan,              kParamMagenta,        kParamYellow,           kParamPushPull,
            kParamSaturation,        kParamNegativeIntensity, kParamContrastIntensity, kParamCrunch,
            kParamPrintIntensity,    kParamPostIntensity,  kParamGlobalBlend};
        const std::set<int> popups = {
            kParamInputProfile,      kParamOutputProfile,  kParamNegative,         kParamZoruvavi,
            kParamMajor,             kParamMinor,          kParamNegativeStock,    kParamNegativeStockGen2,
            kParamPhotoStock,        kParamContrastOption, kParamPrintStock,       kParamPostOptions};
        for (int i = 0; i < kParamCount; ++i) {
            PF_ParamDef& d = m_defs[i];
            // Clears the change flags as well, so changed() is false for each parameter until a
            // command sets its flag.
            d = PF_ParamDef{};
            if (i == 0)
                d.param_type = PF_Param_LAYER;
            else if (checkboxes.count(i)) {
                d.param_type = PF_Param_CHECKBOX;
                d.u.bd.value = static_cast<A_long>(kSentinel);
            } else if (floats.count(i)) {
                d.param_type = PF_Param_FLOAT_SLIDER;
                d.u.fs_d.value = kSentinel;
            } else if (popups.count(i)) {
                d.param_type = PF_Param_POPUP;
                d.u.pd.value = static_cast<A_long>(kSentinel);
            } else if (i == kParamTemperature) {
                d.param_type = PF_Param_SLIDER;
                d.u.sd.value = static_cast<A_long>(kSentinel);
            } else if (i >= kParamExport33) {
                d.param_type = PF_Param_BUTTON;
            } else {
                d.param_type = PF_Param_GROUP_START;
            }
            // Points into this object's own m_defs. A copied object would hold pointers to the
            // source's definitions, which is why copying is deleted.
            m_ptrs[i] = &d;
        }
    }
    FakeParams(const FakeParams&) = delete;
    FakeParams& operator=(const FakeParams&) = delete;

    PF_ParamDef** list() { return m_ptrs.data(); }
    // Gives write access, so a test can change a parameter's kind before it calls a command. The
    // index is not range-checked.
    PF_ParamDef& operator[](int i) { return m_defs[i]; }

    /// The value of parameter i as a double, whatever its kind.
    double value(int i) const
    {
        const PF_ParamDef& d = m_defs[i];
        // The values share a union, so param_type decides which member may be read. Layers, groups
        // and buttons have no value here and return the sentinel, the same as an untouched
        // parameter.
        switch (d.param_type) {
        case PF_Param_CHECKBOX: return d.u.bd.value;
        case PF_Param_FLOAT_SLIDER: return d.u.fs_d.value;
        case PF_Param_POPUP: return d.u.pd.value;
        case PF_Param_SLIDER: return d.u.sd.value;
        default: return kSentinel;
        }
    }
    bool changed(int i) const { return m_defs[i].uu.change_flags == PF_ChangeFlag_CHANGED_VALUE; }
    std::vector<int> changedIndices() const
    {
        std::vector<int> out;
        // Walks upwards, so the result is in ascending order and an expected list must be sorted
        // before comparing.
        for (int i = 0; i < tw::kParamCount; ++i)
            if (changed(i))
                out.push_back(i);
        return out;
    }

private:
    std::array<PF_ParamDef, tw::kParamCount> m_defs{};
    std::array<PF_ParamDef*, tw::kParamCount> m_ptrs{};
};

}  // namespace exchange_test

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace exchange_test {

/// Runs `argv` (argv[0] a path) with this process's environment; its exit status and standard
/// output (kept in `outFile`).
inline std::pair<int, std::string> runProcess(const std::vector<std::string>& argv, const std::filesystem::path& outFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 of the child becomes outFile, emptied first; standard error stays that of this
    // process.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The argument array takes non-const char pointers, so the strings are copied. The pointers
    // refer into copies, which must not change until the spawn is done.
    std::vector<std::string> copies = argv;
    std::vector<char*> args;
    for (auto& a : copies)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does no PATH search, hence the need for a path in argv[0]. It returns an error
    // number, and on failure there is no child to wait for.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    // Waiting first makes sure the child has finished writing before outFile is read.
    waitpid(pid, &status, 0);
    // A child that exits with 3 gives 3; one ended by a signal has no exit status and gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outFile)};
}

}  // namespace exchange_test
