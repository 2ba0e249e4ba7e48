#include "hosts/Host.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "Callbacks.h"
#include "HostImpl.h"

namespace hosts {

namespace {

// The parameter array of a command: copies of the host's definitions with cleared change flags.
struct ParamArray {
    std::vector<PF_ParamDef> defs;
    std::vector<PF_ParamDef*> pointers;

    ParamArray(const ParamSet& params, const World* input)
    {
        defs.reserve(static_cast<std::size_t>(params.size()));
        for (int i = 0; i < params.size(); ++i) {
            defs.push_back(params.def(i));
            defs.back().uu.change_flags = PF_ChangeFlag_NONE;
        }
        if (!defs.empty() && input != nullptr) {
            defs[0].u.ld = *input->pfWorld();
        }
        for (PF_ParamDef& def : defs) {
            pointers.push_back(&def);
        }
    }
    PF_ParamDef** data() { return pointers.empty() ? nullptr : pointers.data(); }
};

A_short bitDepth(PixelFormat format)
{
    return static_cast<A_short>(bytesPerChannel(format) * 8);
}

}  // namespace

Host::Impl::Impl(const HostOptions& hostOptions) : options(hostOptions), suites(offeredSuites()) {}

PF_Err Host::Impl::command(CallContext& ctx, PF_Cmd cmd, PF_ParamDef** array, void* extra)
{
    const PF_Err err = ctx.invoke(cmd, array, nullptr, extra);
    lastOut = ctx.out;
    lastStats = std::move(ctx.stats);
    return err;
}

Host::Host(HostOptions options) : m(std::make_unique<Impl>(options)) {}

Host::~Host()
{
    if (m->main != nullptr && m->sequence != nullptr) {
        sequenceSetdown();
    }
    // Host memory the effect did not free goes with the handle store.
    if (m->library != nullptr) {
        dlclose(m->library);
    }
}

void Host::loadBundle(const std::filesystem::path& bundle)
{
    if (m->library != nullptr) {
        throw std::logic_error("a bundle is already loaded");
    }
    // Like a video host, the process keeps a bundle once loaded: its process-wide tables (the
    // scanned library, the LUT and picture caches) live until the process ends, also after
    // the Host that loaded it is gone.
    void* library = dlopen(bundle.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load effect bundle " + bundle.string() + ": " + (why ? why : "unknown error"));
    }
    auto main = reinterpret_cast<PF_EffectMain>(dlsym(library, "PluginMain"));
    if (main == nullptr) {
        dlclose(library);
        throw std::runtime_error("effect bundle " + bundle.string() + " has no PluginMain");
    }
    m->library = library;
    m->main = main;
    m->bundlePath = bundle;
}

bool Host::loaded() const
{
    return m->main != nullptr;
}

void* Host::bundleSymbol(const char* name) const
{
    return m->library != nullptr ? dlsym(m->library, name) : nullptr;
}

HostOptions& Host::options()
{
    return m->options;
}

const HostOptions& Host::options() const
{
    return m->options;
}

PF_Err Host::call(PF_Cmd cmd, void* extra)
{
    CallContext ctx(*m, m->sequence);
    return m->command(ctx, cmd, nullptr, extra);
}

PF_Err Host::about(std::string* text)
{
    const PF_Err err = call(PF_Cmd_ABOUT);
    if (text != nullptr) {
        *text = std::string(m->lastOut.return_msg, strnlen(m->lastOut.return_msg, sizeof m->lastOut.return_msg));
    }
    return err;
}

PF_Err Host::globalSetup()
{
    std::vector<PF_PixelFormat> formats = m->pixelFormats;
    CallContext ctx(*m, nullptr);  // global setup comes before any instance
    ctx.formats = &formats;
    const PF_Err err = m->command(ctx, PF_Cmd_GLOBAL_SETUP);
    m->pixelFormats = std::move(formats);
    m->globalOut = ctx.out;
    return err;
}

PF_Err Host::globalSetdown()
{
    return call(PF_Cmd_GLOBAL_SETDOWN);
}

PF_Err Host::paramsSetup()
{
    ParamSet declared;
    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    hostStrcpy(layer.name, "Input");
    declared.append(layer);

    CallContext ctx(*m, m->sequence);
    ctx.declared = &declared;
    const PF_Err err = m->command(ctx, PF_Cmd_PARAMS_SETUP);
    if (err == PF_Err_NONE) {
        std::unique_lock lock(m->paramsMutex);
        m->params = std::move(declared);
    }
    return err;
}

PF_Err Host::sequenceSetup()
{
    if (m->sequence != nullptr) {
        throw std::logic_error("the instance already has sequence data");
    }
    CallContext ctx(*m, nullptr);
    const PF_Err err = m->command(ctx, PF_Cmd_SEQUENCE_SETUP);
    m->sequence = ctx.out.sequence_data;
    return err;
}

PF_Err Host::sequenceResetup()
{
    CallContext ctx(*m, m->sequence);
    const PF_Err err = m->command(ctx, PF_Cmd_SEQUENCE_RESETUP);
    if (ctx.out.sequence_data != nullptr && ctx.out.sequence_data != m->sequence) {
        // The flat data handed in belongs to the host.
        if (m->sequence != nullptr) {
            m->handles.dispose(m->sequence);
        }
        m->sequence = ctx.out.sequence_data;
    }
    return err;
}

PF_Err Host::sequenceResetup(std::span<const std::uint8_t> flat)
{
    if (m->sequence != nullptr) {
        throw std::logic_error("the instance already has sequence data");
    }
    m->sequence = m->handles.createWith(std::vector<std::uint8_t>(flat.begin(), flat.end()));
    return sequenceResetup();
}

PF_Err Host::sequenceFlatten()
{
    CallContext ctx(*m, m->sequence);
    const PF_Err err = m->command(ctx, PF_Cmd_SEQUENCE_FLATTEN);
    if (ctx.out.sequence_data != nullptr) {
        m->sequence = ctx.out.sequence_data;  // the effect disposed the live data
    }
    return err;
}

PF_Err Host::getFlattenedSequenceData(std::vector<std::uint8_t>* flat)
{
    CallContext ctx(*m, m->sequence);
    const PF_Err err = m->command(ctx, PF_Cmd_GET_FLATTENED_SEQUENCE_DATA);
    if (flat != nullptr) {
        flat->clear();
    }
    if (ctx.out.sequence_data != nullptr && ctx.out.sequence_data != m->sequence) {
        if (flat != nullptr) {
            *flat = m->handles.bytes(ctx.out.sequence_data);
        }
        m->handles.dispose(ctx.out.sequence_data);
    }
    return err;
}

PF_Err Host::sequenceSetdown()
{
    CallContext ctx(*m, m->sequence);
    const PF_Err err = m->command(ctx, PF_Cmd_SEQUENCE_SETDOWN);
    m->sequence = nullptr;
    return err;
}

PF_Err Host::updateParamsUI()
{
    ParamArray array(m->params, nullptr);
    ParamSet target = m->params;
    CallContext ctx(*m, m->sequence, &m->params);
    ctx.uiTarget = &target;
    const PF_Err err = m->command(ctx, PF_Cmd_UPDATE_PARAMS_UI, array.data());
    std::unique_lock lock(m->paramsMutex);
    m->params = std::move(target);
    return err;
}

PF_Err Host::pressButton(int index)
{
    ParamArray array(m->params, nullptr);
    PF_UserChangedParamExtra extra{index};
    ParamSet target = m->params;
    CallContext ctx(*m, m->sequence, &m->params);
    ctx.uiTarget = &target;
    const PF_Err err = m->command(ctx, PF_Cmd_USER_CHANGED_PARAM, array.data(), &extra);
    for (int i = 1; i < target.size(); ++i) {
        if ((array.defs[static_cast<std::size_t>(i)].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) != 0) {
            target.takeValue(i, array.defs[static_cast<std::size_t>(i)]);
            m->lastStats.writtenParams.push_back(i);
        }
    }
    std::unique_lock lock(m->paramsMutex);
    m->params = std::move(target);
    return err;
}

PF_Err Host::gpuDeviceSetup(A_u_long framework, A_u_long deviceIndex)
{
    PF_GPUDeviceSetupInput input{framework, deviceIndex};
    PF_GPUDeviceSetupOutput output{};
    PF_GPUDeviceSetupExtra extra{&input, &output};
    CallContext ctx(*m, nullptr);
    // The host presets the flags of global setup; the effect may replace them.
    ctx.out.out_flags = m->globalOut.out_flags;
    ctx.out.out_flags2 = m->globalOut.out_flags2;
    return m->command(ctx, PF_Cmd_GPU_DEVICE_SETUP, nullptr, &extra);
}

PF_Err Host::gpuDeviceSetdown(A_u_long framework, A_u_long deviceIndex)
{
    PF_GPUDeviceSetupInput input{framework, deviceIndex};
    PF_GPUDeviceSetupOutput output{};
    PF_GPUDeviceSetupExtra extra{&input, &output};
    return call(PF_Cmd_GPU_DEVICE_SETDOWN, &extra);
}

PF_Err Host::renderFrame(const World& source, World& destination, const RenderOptions& options, RenderReport* report)
{
    std::optional<ParamSet> snapshot;
    if (options.params == nullptr) {
        snapshot = paramsSnapshot();
    }
    const ParamSet& values = options.params != nullptr ? *options.params : *snapshot;
    RenderReport localReport;
    RenderReport& rep = report != nullptr ? *report : localReport;
    rep = RenderReport{};

    FrameState frame;
    frame.source = &source;
    frame.destination = &destination;
    frame.options = &options;
    frame.report = &rep;

    if (options.path == RenderPath::NonSmart) {
        ParamArray array(values, &source);
        CallContext ctx(*m, m->sequence, &values);
        ctx.frame = &frame;
        const PF_Err err = ctx.invoke(PF_Cmd_RENDER, array.data(), destination.pfWorld(), nullptr);
        rep.out = ctx.out;
        rep.stats = std::move(ctx.stats);
        return err;
    }

    const bool gpu = options.path == RenderPath::SmartGPU;
    if (gpu && m->options.gpuFramework == PF_GPU_Framework_METAL && m->options.gpuDevice != nullptr) {
        auto* device = static_cast<gpu::Device*>(m->options.gpuDevice);
        // The kernel only reads the source; the buffer type has no read-only form.
        const std::span<const std::byte> in = source.bytes();
        frame.sourceMemory = device->newBufferNoCopy(const_cast<std::byte*>(in.data()), in.size(),
                                                     gpu::ResourceStorageModeShared);
        frame.destinationMemory = device->newBufferNoCopy(destination.bytes().data(), destination.bytes().size(),
                                                          gpu::ResourceStorageModeShared);
    }
    const PF_RenderRequest request{PF_Rect{0, 0, destination.width(), destination.height()}, 0, 0xF, 0};
    {
        PF_PreRenderInput input{request, bitDepth(destination.format()), options.deviceIndex,
                                gpu ? m->options.gpuFramework : PF_GPU_Framework_NONE};
        PF_PreRenderOutput output{};
        PF_PreRenderExtra extra{&input, &output, &g_preRenderCallbacks};
        CallContext ctx(*m, m->sequence, &values);
        ctx.frame = &frame;
        rep.preRender = ctx.invoke(PF_Cmd_SMART_PRE_RENDER, nullptr, nullptr, &extra);
        rep.preRenderOutput = output;
        if (rep.preRender != PF_Err_NONE) {
            rep.out = ctx.out;
            return rep.preRender;
        }
    }

    PF_SmartRenderInput input{request, bitDepth(destination.format()), rep.preRenderOutput.pre_render_data, nullptr,
                              gpu ? static_cast<A_u_long>(m->options.gpuFramework) : 0u, options.deviceIndex};
    PF_SmartRenderExtra extra{&input, &g_smartRenderCallbacks};
    CallContext ctx(*m, m->sequence, &values);
    ctx.frame = &frame;
    const PF_Err err = ctx.invoke(gpu ? PF_Cmd_SMART_RENDER_GPU : PF_Cmd_SMART_RENDER, nullptr, nullptr,
                                  options.omitExtra ? nullptr : &extra);
    rep.out = ctx.out;
    rep.stats = std::move(ctx.stats);
    return err;
}

const PF_OutData& Host::lastOutData() const
{
    return m->lastOut;
}

const CommandStats& Host::lastStats() const
{
    return m->lastStats;
}

const PF_OutData& Host::globalOutData() const
{
    return m->globalOut;
}

std::vector<PF_PixelFormat> Host::supportedPixelFormats() const
{
    return m->pixelFormats;
}

const ParamSet& Host::params() const
{
    return m->params;
}

ParamSet Host::paramsSnapshot() const
{
    std::shared_lock lock(m->paramsMutex);
    return m->params;
}

void Host::setParam(int index, double value)
{
    std::unique_lock lock(m->paramsMutex);
    m->params.setValue(index, value);
}

void Host::setParams(const ParamSet& values)
{
    if (values.size() != m->params.size()) {
        throw std::invalid_argument("parameter values of another effect");
    }
    std::unique_lock lock(m->paramsMutex);
    m->params = values;
}

double Host::param(int index) const
{
    return m->params.value(index);
}

int Host::paramIndex(std::string_view name, std::optional<ParamKind> kind) const
{
    return m->params.find(name, kind);
}

void Host::refuseParamDeclaration(int index, PF_Err err)
{
    if (err == PF_Err_NONE) {
        m->refusals.erase(index);
    } else {
        m->refusals[index] = err;
    }
}

void Host::withholdSuite(const std::string& name, bool withheld)
{
    m->suites.withhold(name, withheld);
}

int Host::outstandingSuites() const
{
    return m->suites.outstanding();
}

void Host::failHandleAllocations(int count)
{
    m->handles.failNext(count);
}

int Host::liveHandles() const
{
    return m->handles.live();
}

int Host::invalidHandleCalls() const
{
    return m->handles.invalidCalls();
}

PF_Handle Host::sequenceData() const
{
    return m->sequence;
}

std::vector<std::uint8_t> Host::handleBytes(PF_Handle handle) const
{
    return m->handles.bytes(handle);
}

}  // namespace hosts
