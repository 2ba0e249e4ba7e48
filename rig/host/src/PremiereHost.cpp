/*
 * Plays the host side of a Premiere GPU filter: it loads the filter's entry point, creates
 * instances and frames, and calls the filter's functions. Before such a call a CallContext is
 * placed in a thread-local pointer, and the suite functions the filter calls back read the host,
 * node and parameters from there. startup must succeed before instances can be created, since it
 * fills the function table. Instances and frames are owned by the host, and its destructor
 * disposes of the instances before it shuts the filter down.
 */
#include "hosts/PremiereHost.h"

#include <gpu/Half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>

#include "SuiteRegistry.h"
#include "Pixel/Pixel.h"
#include "hosts/Host.h"

namespace hosts {

namespace {

// frameOf compares this mark before it follows a record's frame pointer.
constexpr std::uint32_t kPPixMark = 0x50506978;  // marks live frame records

struct DeviceSlot {
    PrGPUDeviceFramework framework;
    std::shared_ptr<gpu::Device> compute;
    std::shared_ptr<gpu::CommandQueue> queue;  // Metal devices only
};

// The call of a host into the filter that is running on this thread.
struct CallContext {
    // The members are filled by position, for example in render, so their order must match those
    // initialisers.
    PremiereHost::Impl* host = nullptr;
    // Instances are numbered from 1, so the default 0 matches none of them.
    csSDK_int32 nodeID = 0;
    // Null during startup, shutdown and the instance calls; getParam then answers with
    // suiteError_InvalidParms.
    const ParamSet* params = nullptr;
    bool failPixelFormatQuery = false;
    // Set by render if its caller wants the parameter reads recorded, otherwise null.
    PremiereHost::RenderStats* stats = nullptr;
};

// Each thread has its own pointer. A filter that calls a suite from a thread it started itself
// finds null here, and the suites that need a context refuse the call.
thread_local CallContext* t_call = nullptr;

// Sets the context for one scope and puts the previous one back, also when an exception leaves the
// scope. Calls can therefore nest: if the callable given to callAsHost renders, its own context is
// current again afterwards. The CallContext must outlive this object, as just its address is kept.
class ScopedCall {
public:
    explicit ScopedCall(CallContext& call) : m_previous(t_call) { t_call = &call; }
    ~ScopedCall() { t_call = m_previous; }
    ScopedCall(const ScopedCall&) = delete;
    ScopedCall& operator=(const ScopedCall&) = delete;

private:
    CallContext* m_previous;
};

PremiereFrame* frameOf(PPixHand handle)
{
    // Null or a record with another mark gives null. The mark is read through the handle, so the
    // pointer must still refer to readable memory.
    return handle != nullptr && handle->mark == kPPixMark ? handle->frame : nullptr;
}

}  // namespace

// Wraps the record the filter sees. The filter receives the record's address, so an instance must
// stay in place for its whole life.
struct PremiereHost::Instance {
    PrGPUFilterInstance record{};
};

struct PremiereHost::Impl {
    Impl(Host& h, std::span<const OfferedSuite> offered) : host(h), suites(offered) {}

    Host& host;
    // Members are destroyed in reverse order, so the frames go before the devices that made their
    // buffers.
    std::vector<DeviceSlot> devices;
    // Held by pointer so that the addresses given out survive growth of the vector; the same holds
    // for the frames.
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<std::unique_ptr<PremiereFrame>> frames;
    // Advances on each creation attempt, including failed ones, so a node number is not used
    // twice.
    csSDK_int32 nextNode = 1;
    // Looked up in the bundle at the first startup and kept for later calls.
    PrGPUFilterEntry entry = nullptr;
    bool started = false;

    SPBasicSuite_Pr basicSuite{};
    PrSDKPISuites piSuites{};
    SuiteRegistry suites;
};

namespace {

// ---- GPU device suite ----

prSuiteError getDeviceCount(csSDK_uint32* count)
{
    if (t_call == nullptr || count == nullptr) return suiteError_InvalidParms;
    *count = static_cast<csSDK_uint32>(t_call->host->devices.size());
    return suiteError_NoError;
}

prSuiteError getDeviceInfo(csSDK_uint32 suiteVersion, csSDK_uint32 deviceIndex, PrGPUDeviceInfo* info)
{
    if (t_call == nullptr || info == nullptr || deviceIndex >= t_call->host->devices.size())
        return suiteError_InvalidParms;
    const DeviceSlot& device = t_call->host->devices[deviceIndex];
    *info = PrGPUDeviceInfo{};
    // The version asked for is echoed back; it does not change what is filled in.
    info->outVersion = suiteVersion;
    info->outDeviceFramework = device.framework;
    info->outMeetsMinimumRequirementsForAcceleration = 1;
    // For the other frameworks the device and queue handles stay zeroed by the reset above.
    if (device.framework == PrGPUDeviceFramework_Metal) {
        info->outDeviceHandle = device.compute.get();
        info->outCommandQueueHandle = device.queue.get();
    }
    return suiteError_NoError;
}

prSuiteError getGPUPPixData(PPixHand handle, void** data)
{
    PremiereFrame* frame = frameOf(handle);
    if (t_call == nullptr || frame == nullptr || data == nullptr) return suiteError_InvalidParms;
    *data = frame->buffer();
    return suiteError_NoError;
}

prSuiteError getGPUPPixDeviceIndex(PPixHand handle, csSDK_uint32* deviceIndex)
{
    PremiereFrame* frame = frameOf(handle);
    if (t_call == nullptr || frame == nullptr || deviceIndex == nullptr) return suiteError_InvalidParms;
    const auto& devices = t_call->host->devices;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Devices are matched by address, so the frame's buffer must come from a device of the
        // host that is making the current call.
        if (frame->buffer() != nullptr && &frame->buffer()->device() == devices[i].compute.get()) {
            *deviceIndex = static_cast<csSDK_uint32>(i);
            return suiteError_NoError;
        }
    }
    return suiteError_InvalidParms;
}

prSuiteError getGPUPPixSize(PPixHand handle, csSDK_size_t* size)
{
    PremiereFrame* frame = frameOf(handle);
    if (t_call == nullptr || frame == nullptr || size == nullptr) return suiteError_InvalidParms;
    *size = frame->buffer() != nullptr ? frame->buffer()->length() : 0;
    return suiteError_NoError;
}

// ---- PPix suites ----

prSuiteError getBounds(PPixHand handle, prRect* bounds)
{
    PremiereFrame* frame = frameOf(handle);
    // The rectangle takes the height before the width.
    if (t_call == nullptr || frame == nullptr || bounds == nullptr) return suiteError_InvalidParms;
    *bounds = prRect{0, 0, static_cast<csSDK_int16>(frame->height()), static_cast<csSDK_int16>(frame->width())};
    return suiteError_NoError;
}

prSuiteError getRowBytes(PPixHand handle, csSDK_int32* rowBytes)
{
    PremiereFrame* frame = frameOf(handle);
    if (t_call == nullptr || frame == nullptr || rowBytes == nullptr) return suiteError_InvalidParms;
    *rowBytes = static_cast<csSDK_int32>(frame->rowBytes());
    return suiteError_NoError;
}

prSuiteError getPixelFormat(PPixHand handle, PrPixelFormat* format)
{
    PremiereFrame* frame = frameOf(handle);
    if (t_call == nullptr || frame == nullptr || format == nullptr) return suiteError_InvalidParms;
    // Lets a render test how the filter copes with a failed query. It comes after the argument
    // checks, so bad arguments still give suiteError_InvalidParms.
    if (t_call->failPixelFormatQuery) return suiteError_Fail;
    *format = frame->format();
    return suiteError_NoError;
}

prSuiteError getSize(PPixHand handle, csSDK_size_t* size)
{
    return getGPUPPixSize(handle, size);
}

// ---- Video segment suite ----

prSuiteError getParam(csSDK_int32 nodeID, csSDK_int32 index, PrTime time, PrParam* value)
{
    // Parameters can be read just for the node being called, and only while the context carries a
    // parameter set.
    if (t_call == nullptr || value == nullptr || t_call->params == nullptr || nodeID != t_call->nodeID)
        return suiteError_InvalidParms;
    // Recorded before the lookup, so reads of an index that does not exist show up as well. The
    // time is logged but has no influence on the value returned.
    if (t_call->stats != nullptr) t_call->stats->paramReads.emplace_back(index, time);
    return PremiereHost::premiereParam(*t_call->params, index, value) ? suiteError_NoError
                                                                        : suiteError_InvalidParms;
}

// ---- Suites the filter acquires without using ----

prSuiteError getGPUPixelFormats(csSDK_uint32, PrPixelFormat* formats, csSDK_int32* count)
{
    // On entry the count is the room in the array, on return the number of formats written. Room
    // for fewer than two is an error, not a shortened list.
    if (formats == nullptr || count == nullptr || *count < 2) return suiteError_InvalidParms;
    formats[0] = PrPixelFormat_GPU_BGRA_4444_32f;
    formats[1] = PrPixelFormat_GPU_BGRA_4444_16f;
    *count = 2;
    return suiteError_NoError;
}

char* newPtr(csSDK_uint32 size)
{
    // Gives null when memory runs out, as an exception must not cross into the filter.
    return new (std::nothrow) char[size];
}

void disposePtr(char* pointer)
{
    // Matches the array new in newPtr; null is allowed.
    delete[] pointer;
}

prSuiteError getTransitionDuration(csSDK_int32, PrTime* duration)
{
    if (duration == nullptr) return suiteError_InvalidParms;
    *duration = 0;
    return suiteError_NoError;
}

// These tables are filled by position, so the order of the functions must follow the suite's
// struct.
const PrSDKGPUDeviceSuite g_gpuDeviceSuite{&getDeviceCount, &getDeviceInfo, &getGPUPPixData,
                                           &getGPUPPixDeviceIndex, &getGPUPPixSize};
const PrSDKPPixSuite g_ppixSuite{&getBounds, &getRowBytes, &getPixelFormat};
const PrSDKPPix2Suite g_ppix2Suite{&getSize};
const PrSDKVideoSegmentSuite g_videoSegmentSuite{&getParam};
const PrSDKGPUImageProcessingSuite g_imageProcessingSuite{&getGPUPixelFormats};
const PrSDKMemoryManagerSuite g_memoryManagerSuite{&newPtr, &disposePtr};
const PrSDKTransitionSuite g_transitionSuite{&getTransitionDuration};

// The registry is built from this list, so a new suite needs its functions, a table and a row
// here.
const OfferedSuite g_offered[] = {
    {kPrSDKGPUDeviceSuite, kPrSDKGPUDeviceSuiteVersion, &g_gpuDeviceSuite},
    {kPrSDKGPUImageProcessingSuite, kPrSDKGPUImageProcessingSuiteVersion, &g_imageProcessingSuite},
    {kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion, &g_memoryManagerSuite},
    {kPrSDKPPixSuite, kPrSDKPPixSuiteVersion, &g_ppixSuite},
    {kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion, &g_ppix2Suite},
    {kPrSDKTransitionSuite, kPrSDKTransitionSuiteVersion, &g_transitionSuite},
    {kPrSDKVideoSegmentSuite, kPrSDKVideoSegmentSuiteVersion, &g_videoSegmentSuite},
};

prSuiteError acquireSuite(const char* name, csSDK_int32 version, const void** suite)
{
    // The output is null whenever the call fails, including when no host call is running on this
    // thread.
    if (suite == nullptr) return suiteError_InvalidParms;
    *suite = t_call != nullptr ? t_call->host->suites.acquire(name, version) : nullptr;
    return *suite != nullptr ? suiteError_NoError : suiteError_SuiteUnavailable;
}

prSuiteError releaseSuite(const char* name, csSDK_int32 version)
{
    return t_call != nullptr && t_call->host->suites.release(name, version) ? suiteError_NoError
                                                                           : suiteError_InvalidParms;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PremiereFrame

PremiereFrame::PremiereFrame(gpu::Device& device, PrPixelFormat format, int width, int height,
                             std::size_t rowPaddingBytes)
    : m_format(format), m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_rowBytes(static_cast<std::size_t>(m_width) * pixelBytes() + rowPaddingBytes), m_ppix{kPPixMark, this}
{
    // A frame without pixels still has a (small) buffer, as a host would hand out.
    m_buffer = device.newBuffer(std::max<std::size_t>(m_rowBytes * m_height, 16), gpu::ResourceStorageModeShared);
    // Turning a null buffer into an exception lets the other methods use m_buffer without a check.
    if (!m_buffer) throw std::bad_alloc();
}

PremiereFrame::~PremiereFrame()
{
    m_ppix.mark = 0;
}

Pixel PremiereFrame::get(int x, int y) const
{
    // Rows may carry padding, so the row offset uses m_rowBytes, not the width. With 56 bytes per
    // row and 16 per pixel, pixel (2, 1) starts at 56 + 32 = 88. The coordinates are not checked
    // and must lie inside the frame.
    const auto* row = static_cast<const std::uint8_t*>(m_buffer->contents()) + static_cast<std::size_t>(y) * m_rowBytes;
    constexpr pixel::Order o = pixel::kBGRA;
    if (pixelBytes() == 16) {
        float c[4];
        // Copied rather than read through a float pointer, since row padding can leave a pixel
        // unaligned.
        std::memcpy(c, row + static_cast<std::size_t>(x) * 16, sizeof c);
        return Pixel{c[o.red], c[o.green], c[o.blue], c[o.alpha]};
    }
    // Formats that do not take 16 bytes per pixel are read as four half floats, 8 bytes in all.
    std::uint16_t h[4];
    std::memcpy(h, row + static_cast<std::size_t>(x) * 8, sizeof h);
    return Pixel{gpu::halfToFloat(h[o.red]), gpu::halfToFloat(h[o.green]), gpu::halfToFloat(h[o.blue]),
                 gpu::halfToFloat(h[o.alpha])};
}

void PremiereFrame::set(int x, int y, const Pixel& p)
{
    auto* row = static_cast<std::uint8_t*>(m_buffer->contents()) + static_cast<std::size_t>(y) * m_rowBytes;
    constexpr pixel::Order o = pixel::kBGRA;
    if (pixelBytes() == 16) {
        float c[4];
        // The order gives each channel's position in memory, so get and set must use the same one.
        c[o.red] = p.red;
        c[o.green] = p.green;
        c[o.blue] = p.blue;
        c[o.alpha] = p.alpha;
        std::memcpy(row + static_cast<std::size_t>(x) * 16, c, sizeof c);
        return;
    }
    std::uint16_t h[4];
    h[o.red] = gpu::floatToHalf(p.red);
    h[o.green] = gpu::floatToHalf(p.green);
    h[o.blue] = gpu::floatToHalf(p.blue);
    h[o.alpha] = gpu::floatToHalf(p.alpha);
    std::memcpy(row + static_cast<std::size_t>(x) * 8, h, sizeof h);
}

void PremiereFrame::fillBytes(std::uint8_t value)
{
    // Covers the row padding too, so a fill pattern can later reveal writes outside the pixels.
    std::memset(m_buffer->contents(), value, m_buffer->length());
}

std::vector<std::uint8_t> PremiereFrame::bytes() const
{
    const auto* b = static_cast<const std::uint8_t*>(m_buffer->contents());
    // Includes row padding and the 16-byte minimum of an empty frame, so the size can exceed width
    // times height times pixel size.
    return std::vector<std::uint8_t>(b, b + m_buffer->length());
}

// ---------------------------------------------------------------------------------------------
// PremiereHost

PremiereHost::PremiereHost(Host& host) : m(std::make_unique<Impl>(host, g_offered))
{
    m->basicSuite = SPBasicSuite_Pr{&acquireSuite, &releaseSuite};
    // Points into the heap-allocated Impl, whose address stays the same for the life of the host.
    m->piSuites = PrSDKPISuites{1, &m->basicSuite};
}

PremiereHost::~PremiereHost()
{
    while (!m->instances.empty()) disposeInstance(m->instances.back().get());
    // Must follow the loop: shutdown clears the function table, and disposeInstance needs
    // DisposeInstance from it. The loop ends even if the filter reports errors, because each
    // instance is removed regardless.
    if (m->started) shutdown();
}

csSDK_uint32 PremiereHost::addDevice(PrGPUDeviceFramework framework, const gpu::DeviceDescriptor& descriptor)
{
    DeviceSlot slot{framework, gpu::Device::create(descriptor), nullptr};
    if (framework == PrGPUDeviceFramework_Metal) slot.queue = slot.compute->newCommandQueue();
    m->devices.push_back(std::move(slot));
    // Indexes follow the order of adding: the first device gets 0, the second 1.
    return static_cast<csSDK_uint32>(m->devices.size() - 1);
}

gpu::Device& PremiereHost::computeDevice(csSDK_uint32 deviceIndex) const
{
    // An unknown index throws std::out_of_range; commandQueue does the same, and returns null for
    // devices that are not Metal.
    return *m->devices.at(deviceIndex).compute;
}

gpu::CommandQueue* PremiereHost::commandQueue(csSDK_uint32 deviceIndex) const
{
    return m->devices.at(deviceIndex).queue.get();
}

prSuiteError PremiereHost::startup(csSDK_int32* index)
{
    if (m->entry == nullptr) {
        m->entry = reinterpret_cast<PrGPUFilterEntry>(m->host.bundleSymbol(kPrGPUFilterEntryName));
        if (m->entry == nullptr) throw std::runtime_error("the bundle exports no xGPUFilterEntry");
    }
    csSDK_int32 filterIndex = 0;
    // The filter gets the caller's index if there is one, so what it writes there reaches the
    // caller; otherwise a local takes its place.
    csSDK_int32* const io = index != nullptr ? index : &filterIndex;
    PrGPUFilter filter{};
    PrGPUFilterInfo info{};
    CallContext call{m.get()};
    // Must be in place before the entry call, or the filter could not acquire any suite while
    // starting.
    const ScopedCall scope(call);
    // The third argument tells the two uses of the entry apart: 1 here, 0 in shutdown.
    const prSuiteError err = m->entry(PrSDK_GPUFilter_InterfaceVersion, io, 1, &m->piSuites, &filter, &info);
    if (err == suiteError_NoError) {
        // The table is taken over on success only; a failed start leaves the previous one in use.
        m_filter = filter;
        m_filterInfo = info;
        m->started = true;
    }
    return err;
}

prSuiteError PremiereHost::shutdown()
{
    if (m->entry == nullptr) return suiteError_NoError;
    csSDK_int32 index = 0;
    PrGPUFilter filter{};
    PrGPUFilterInfo info{};
    CallContext call{m.get()};
    const ScopedCall scope(call);
    const prSuiteError err = m->entry(PrSDK_GPUFilter_InterfaceVersion, &index, 0, &m->piSuites, &filter, &info);
    m->started = false;
    // Done even when the filter reports an error. From here createInstance and render return
    // suiteError_NotImplemented until the next successful startup.
    m_filter = PrGPUFilter{};
    return err;
}

prSuiteError PremiereHost::createInstance(csSDK_uint32 deviceIndex, Instance** instance)
{
    // Cleared first, so the caller sees null on each failing path.
    if (instance != nullptr) *instance = nullptr;
    if (m_filter.CreateInstance == nullptr) return suiteError_NotImplemented;
    auto created = std::make_unique<Instance>();
    created->record.piSuites = &m->piSuites;
    created->record.inDeviceIndex = deviceIndex;
    created->record.inTimelineID = 1;
    created->record.inNodeID = m->nextNode++;
    // There are no parameters in this context, so a filter cannot read them while it creates an
    // instance.
    CallContext call{m.get(), created->record.inNodeID};
    const ScopedCall scope(call);
    const prSuiteError err = m_filter.CreateInstance(&created->record);
    if (err == suiteError_NoError) {
        if (instance != nullptr) *instance = created.get();
        // Moving the unique_ptr leaves the record where it is, so a pointer the filter kept stays
        // valid. On failure the record is freed without calling DisposeInstance.
        m->instances.push_back(std::move(created));
    }
    return err;
}

prSuiteError PremiereHost::disposeInstance(Instance* instance)
{
    // The pointer is searched for before it is followed, so null or an instance already disposed
    // of gives suiteError_InvalidParms.
    const auto found = std::find_if(m->instances.begin(), m->instances.end(),
                                    [&](const auto& live) { return live.get() == instance; });
    if (found == m->instances.end()) return suiteError_InvalidParms;
    CallContext call{m.get(), instance->record.inNodeID};
    const ScopedCall scope(call);
    const prSuiteError err = m_filter.DisposeInstance ? m_filter.DisposeInstance(&instance->record) : suiteError_NoError;
    // Comes after the filter's call, which still needs the record, and happens whatever the call
    // returned.
    m->instances.erase(found);
    return err;
}

const PrGPUFilterInstance& PremiereHost::record(const Instance& instance) const
{
    return instance.record;
}

PremiereFrame& PremiereHost::newFrame(csSDK_uint32 deviceIndex, PrPixelFormat format, int width, int height,
                                      std::size_t rowPaddingBytes)
{
    // The frame belongs to the host. References returned earlier stay valid when the vector grows,
    // since just the pointers move.
    m->frames.push_back(
        std::make_unique<PremiereFrame>(computeDevice(deviceIndex), format, width, height, rowPaddingBytes));
    return *m->frames.back();
}

prSuiteError PremiereHost::render(Instance& instance, const PremiereFrame& input, PremiereFrame& output,
                                  const RenderOptions& options, RenderStats* stats)
{
    if (m_filter.Render == nullptr) return suiteError_NotImplemented;
    // Declared outside the branch because the context points into it until the filter returns. The
    // copy is made only when the caller brings no parameters.
    std::optional<ParamSet> snapshot;
    if (options.params == nullptr) snapshot = m->host.paramsSnapshot();
    CallContext call{m.get(), instance.record.inNodeID, options.params ? options.params : &*snapshot,
                     options.failPixelFormatQuery, stats};
    PrGPUFilterRenderParams params{};
    params.inClipTime = options.clipTime;
    params.inSequenceTime = options.sequenceTime;
    // The render size comes from the output, so an input of another size does not affect it.
    params.inRenderWidth = static_cast<csSDK_uint32>(output.width());
    params.inRenderHeight = static_cast<csSDK_uint32>(output.height());
    params.inRenderTicksPerFrame = 10584000000;  // 1/24 s in 254016000000 ticks per second
    const PPixHand inputs[1] = {input.handle()};
    PPixHand out = output.handle();
    const ScopedCall scope(call);
    // Without an input frame the filter gets a null array together with a count of 0; the two must
    // change together.
    return m_filter.Render(&instance.record, &params, options.withoutInputFrame ? nullptr : inputs,
                           options.withoutInputFrame ? 0 : 1, &out);
}

prSuiteError PremiereHost::frameDependencies(Instance& instance, csSDK_int32* queryIndex,
                                             PrGPUFilterFrameDependency* dependency)
{
    if (m_filter.GetFrameDependencies == nullptr) return suiteError_NotImplemented;
    // The render parameters are all zero here, and with no parameter set in the context getParam
    // fails during this call.
    PrGPUFilterRenderParams params{};
    CallContext call{m.get(), instance.record.inNodeID};
    const ScopedCall scope(call);
    return m_filter.GetFrameDependencies(&instance.record, &params, queryIndex, dependency);
}

prSuiteError PremiereHost::precompute(Instance& instance, const PremiereFrame& frame)
{
    if (m_filter.Precompute == nullptr) return suiteError_NotImplemented;
    PrGPUFilterRenderParams params{};
    CallContext call{m.get(), instance.record.inNodeID};
    const ScopedCall scope(call);
    return m_filter.Precompute(&instance.record, &params, 0, frame.handle());
}

// Runs any callable as if the filter were being called, so the suites answer on this thread.
// getParam works only for the nodeID given here, and its reads are not recorded.
void PremiereHost::callAsHost(const std::function<void()>& call, csSDK_int32 nodeID, const ParamSet* params)
{
    std::optional<ParamSet> snapshot;
    if (params == nullptr) snapshot = m->host.paramsSnapshot();
    CallContext context{m.get(), nodeID, params ? params : &*snapshot};
    const ScopedCall scope(context);
    call();
}

piSuitesPtr PremiereHost::suites()
{
    return &m->piSuites;
}

void PremiereHost::withholdSuite(const std::string& name, bool withheld)
{
    m->suites.withhold(name, withheld);
}

int PremiereHost::outstandingSuites() const
{
    return m->suites.outstanding();
}

bool PremiereHost::premiereParam(const ParamSet& params, csSDK_int32 index, PrParam* value)
{
    // Premiere's numbering leaves out parameter 0, so its index 0 is our 1. Index -1 would give 0
    // and is refused.
    const int afterEffectsIndex = index + 1;
    if (value == nullptr || afterEffectsIndex <= 0 || !params.contains(afterEffectsIndex)) return false;
    PrParam p{};
    const double v = params.value(afterEffectsIndex);
    switch (params.kind(afterEffectsIndex)) {
    case ParamKind::FloatSlider:
        p.mType = kPrParamType_Float64;
        p.mFloat64 = v;
        break;
    case ParamKind::Slider:
        p.mType = kPrParamType_Int32;
        p.mInt32 = static_cast<csSDK_int32>(std::lround(v));
        break;
    case ParamKind::Checkbox:
        p.mType = kPrParamType_Bool;
        p.mBool = v != 0.0 ? 1 : 0;
        break;
    case ParamKind::Popup:
        p.mType = kPrParamType_Int32;
        // Choice 3 of the stored popup, for example, is reported as 2.
        p.mInt32 = static_cast<csSDK_int32>(std::lround(v)) - 1;  // popups count from 0 here
        break;
    default:
        // Buttons, layers and groups have no counterpart here. The caller's value is left
        // untouched, as it is written only on success.
        return false;
    }
    *value = p;
    return true;
}

}  // namespace hosts
