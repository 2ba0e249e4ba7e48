#pragma once

// A video host that loads an effect bundle and drives it command by command, as the first video
// host does (and as the second one does through its compatibility layer): global setup,
// parameter setup, instance data, smart and non-smart rendering into worlds of every host pixel
// format, parameter-panel updates and buttons.
//
// Threads: commands other than renderFrame belong to one thread (the host's "main thread").
// renderFrame may run on any number of threads at once, also while the main thread sends other
// commands, provided nobody changes the host's options or withheld suites meanwhile. Each frame
// renders with a copy of the parameter values taken when it starts (or the set it is given).
//
// Suites: the host offers the world, pixel format, iterate (8-bit, 16-bit, float), GPU device,
// handle and parameter-utility suites through its basic suite; any of them can be withheld.
// Iterate calls split the rows over `iteratorThreads` threads (the calling thread included).
//
//   hosts::Host host;  // HostOptions{.app = HostApp::Premiere} acts as the second host
//   host.loadBundle(bundlePath);
//   host.globalSetup();
//   host.paramsSetup();
//   host.sequenceSetup();
//   host.setParam(host.paramIndex("Saturation", hosts::ParamKind::FloatSlider), 0.3);
//   hosts::World in(hosts::PixelFormat::ARGBFloat, width, height), out(hosts::PixelFormat::ARGBFloat, width, height);
//   host.renderFrame(in, out);

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ae/AE_Effect.h"
#include "hosts/ParamSet.h"
#include "hosts/World.h"

namespace hosts {

enum class HostApp {
    AfterEffects,  // appl_id 'FXTC'
    Premiere,      // appl_id 'PrMr'
};

struct HostOptions {
    HostApp app = HostApp::AfterEffects;
    // Threads per iterate call (the calling thread included); at least 1.
    int iteratorThreads = 1;
    // What the GPU device suite reports for every device index.
    PF_GPU_Framework gpuFramework = PF_GPU_Framework_NONE;
    void* gpuDevice = nullptr;
    void* gpuCommandQueue = nullptr;
    // The time handed to every command.
    A_long currentTime = 0;
    A_long timeStep = 1;
    A_u_long timeScale = 24;
};

enum class RenderPath {
    Smart,     // PF_Cmd_SMART_PRE_RENDER, then PF_Cmd_SMART_RENDER
    SmartGPU,  // PF_Cmd_SMART_PRE_RENDER, then PF_Cmd_SMART_RENDER_GPU
    NonSmart,  // PF_Cmd_RENDER with the input layer in params[0]
};

// One frame's choices, including faults to inject.
struct RenderOptions {
    RenderPath path = RenderPath::Smart;
    // Values for this frame; null renders with a copy of the host's current values.
    const ParamSet* params = nullptr;
    A_u_long deviceIndex = 0;
    // What the pre-render layer checkout answers instead of the source's bounds.
    std::optional<PF_CheckoutResult> layerResult;
    bool omitExtra = false;            // smart render without its extra record
    PF_Err inputCheckoutError = PF_Err_NONE;  // the input pixel checkout fails with this
    bool omitInputWorld = false;       // the input pixel checkout succeeds without a world
    bool omitOutputWorld = false;      // the output checkout succeeds without a world
};

// What happened during one command, as the host saw it.
struct CommandStats {
    int paramDeclarations = 0;  // add_param calls
    int paramCheckouts = 0;
    int paramCheckins = 0;
    struct UiUpdate {
        int index;
        A_long uiFlags;
    };
    std::vector<UiUpdate> uiUpdates;  // PF_UpdateParamUI calls, in order
    std::vector<int> writtenParams;   // indices the effect wrote back with PF_ChangeFlag_CHANGED_VALUE
};

struct RenderReport {
    PF_Err preRender = PF_Err_NONE;
    PF_PreRenderOutput preRenderOutput{};
    PF_RenderRequest layerRequest{};  // what the effect asked of the input layer
    bool layerCheckedOut = false;     // at pre-render
    bool inputPixelsCheckedOut = false;
    bool inputPixelsCheckedIn = false;
    PF_OutData out{};
    CommandStats stats;  // of the render command
};

class Host {
public:
    explicit Host(HostOptions options = {});
    // Sets down live instance data and frees what the effect left in host memory. The bundle
    // stays loaded in the process (as in a video host), its process-wide state with it.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // dlopens the bundle and looks up PluginMain. Throws std::runtime_error naming the path and
    // the loader's message. Every Host of a process that loads the same bundle shares its
    // process-wide state: the library is scanned once per process.
    void loadBundle(const std::filesystem::path& bundle);
    bool loaded() const;
    // Any other symbol of the loaded bundle (null when absent).
    void* bundleSymbol(const char* name) const;

    HostOptions& options();
    const HostOptions& options() const;

    // ---- Commands. Each returns the effect's result. ----

    // A command with no parameter array, no output world and the given extra record.
    PF_Err call(PF_Cmd cmd, void* extra = nullptr);
    // PF_Cmd_ABOUT; the text the effect wrote into return_msg.
    PF_Err about(std::string* text);
    PF_Err globalSetup();
    PF_Err globalSetdown();
    // Stores the declared definitions (the input layer at index 0) when the effect succeeds.
    PF_Err paramsSetup();
    PF_Err sequenceSetup();
    // Resetup from the instance's current (flat) data; the host then disposes its flat handle.
    PF_Err sequenceResetup();
    // Resetup from saved bytes (a project being opened); the instance must have no data yet.
    PF_Err sequenceResetup(std::span<const std::uint8_t> flat);
    PF_Err sequenceFlatten();
    // A flat copy for saving; the live data stays. The host frees the copy after reading it.
    PF_Err getFlattenedSequenceData(std::vector<std::uint8_t>* flat);
    PF_Err sequenceSetdown();
    // PF_Cmd_UPDATE_PARAMS_UI with the current values; applies PF_UpdateParamUI calls.
    PF_Err updateParamsUI();
    // PF_Cmd_USER_CHANGED_PARAM for `index`; takes the values written back with
    // PF_ChangeFlag_CHANGED_VALUE when the command returns.
    PF_Err pressButton(int index);
    PF_Err gpuDeviceSetup(A_u_long framework, A_u_long deviceIndex = 0);
    PF_Err gpuDeviceSetdown(A_u_long framework, A_u_long deviceIndex = 0);
    // Renders `source` into `destination`. Thread-safe (see above).
    PF_Err renderFrame(const World& source, World& destination, const RenderOptions& options = {},
                       RenderReport* report = nullptr);

    // ---- What the effect reported. ----

    // out_data of the last command other than a render.
    const PF_OutData& lastOutData() const;
    const CommandStats& lastStats() const;
    // out_data of the last global setup.
    const PF_OutData& globalOutData() const;
    // Formats registered through the pixel format suite, in order.
    std::vector<PF_PixelFormat> supportedPixelFormats() const;

    // ---- Parameters (main thread). ----

    const ParamSet& params() const;
    // A copy of the current values, for renders with other values.
    ParamSet paramsSnapshot() const;
    void setParam(int index, double value);
    // Replaces every value (and panel state) with those of `values`, a set derived from params().
    void setParams(const ParamSet& values);
    double param(int index) const;
    // Index of the first parameter with this name (and kind); -1 when none.
    int paramIndex(std::string_view name, std::optional<ParamKind> kind = std::nullopt) const;
    // The add_param call that would declare `index` answers `err` instead (0 clears it).
    void refuseParamDeclaration(int index, PF_Err err);

    // ---- Suites and host memory. ----

    void withholdSuite(const std::string& name, bool withheld = true);
    // Suites acquired and not yet released, over all calls.
    int outstandingSuites() const;
    // The next `count` handle allocations fail.
    void failHandleAllocations(int count);
    int liveHandles() const;
    // Dispose, lock or unlock calls on handles the host never made or already freed.
    int invalidHandleCalls() const;
    PF_Handle sequenceData() const;
    std::vector<std::uint8_t> handleBytes(PF_Handle handle) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

}  // namespace hosts
