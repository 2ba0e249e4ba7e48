#pragma once

// The second video host's GPU path: it calls the bundle's xGPUFilterEntry, creates filter
// instances on GPU devices, serves the GPU device, PPix and video segment suites (and the other
// suites the filter acquires), and renders GPU frames in the 32-bit float and half-float formats.
//
// It works beside a Host of the first kind (hosts/Host.h) that has loaded the bundle and run its
// global and parameter setup as the second host ('PrMr'): the bundle scans its library there, and
// the parameter values that host keeps are what the video segment suite serves, numbered one
// lower (no input layer) and with popups counting from 0.
//
// Threads: setup, instances and options belong to one thread; render() may run on several threads
// at once. Suites answer only inside a call this host makes into the filter (or callAsHost), on
// the thread making it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gpu/Compute.h>
#include <pr/PrGPUFilter.h>

#include "hosts/ParamSet.h"
#include "hosts/World.h"

namespace hosts {

class Host;
class PremiereFrame;

}  // namespace hosts

// The host's record behind a PPixHand.
struct PPix {
    std::uint32_t mark;  // kPPixMark while the frame lives
    hosts::PremiereFrame* frame;
};

namespace hosts {

// A GPU frame: width x height pixels of four channels stored blue, green, red, alpha, as 32-bit
// floats (PrPixelFormat_GPU_BGRA_4444_32f, 16 bytes per pixel) or, for any other format, 16-bit
// half floats (8 bytes per pixel); rows of rowBytes() bytes (padding allowed), in a compute buffer
// of its device. Pinned: the PPixHand points at it.
class PremiereFrame {
public:
    PremiereFrame(gpu::Device& device, PrPixelFormat format, int width, int height,
                  std::size_t rowPaddingBytes = 0);
    ~PremiereFrame();
    PremiereFrame(const PremiereFrame&) = delete;
    PremiereFrame& operator=(const PremiereFrame&) = delete;

    PrPixelFormat format() const { return m_format; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::size_t pixelBytes() const { return m_format == PrPixelFormat_GPU_BGRA_4444_32f ? 16 : 8; }
    std::size_t rowBytes() const { return m_rowBytes; }
    gpu::Buffer* buffer() const { return m_buffer.get(); }
    PPixHand handle() const { return &m_ppix; }

    // Channel values as floats, whatever the storage order; half frames round to half precision
    // on set. x may reach into the row padding (x < rowBytes / pixelBytes).
    Pixel get(int x, int y) const;
    void set(int x, int y, const Pixel& pixel);
    // Every byte, padding included.
    void fillBytes(std::uint8_t value);
    std::vector<std::uint8_t> bytes() const;

private:
    PrPixelFormat m_format;
    int m_width;
    int m_height;
    std::size_t m_rowBytes;
    std::shared_ptr<gpu::Buffer> m_buffer;
    mutable PPix m_ppix;
};

// One frame's choices, including faults to inject.
struct PremiereRenderOptions {
    PrTime clipTime = 0;
    PrTime sequenceTime = 0;
    // Values for this frame; null renders with a copy of the host's current values.
    const ParamSet* params = nullptr;
    bool failPixelFormatQuery = false;  // the PPix suite's GetPixelFormat answers an error
    bool withoutInputFrame = false;     // Render receives no input frame
};

// What the filter asked during one render.
struct PremiereRenderStats {
    std::vector<std::pair<csSDK_int32, PrTime>> paramReads;  // (index, time) per GetParam
};

class PremiereHost {
public:
    struct Instance;

    using RenderOptions = PremiereRenderOptions;
    using RenderStats = PremiereRenderStats;

    // `host` must outlive this object.
    explicit PremiereHost(Host& host);
    // Disposes the instances still alive, then calls the entry with the startup flag false.
    ~PremiereHost();
    PremiereHost(const PremiereHost&) = delete;
    PremiereHost& operator=(const PremiereHost&) = delete;

    // A GPU device of `framework`; Metal devices carry a compute device and command queue in their
    // device information. Every device has a compute device for its frames' memory. Returns the
    // device index.
    csSDK_uint32 addDevice(PrGPUDeviceFramework framework, const gpu::DeviceDescriptor& descriptor = {});
    gpu::Device& computeDevice(csSDK_uint32 deviceIndex) const;
    // The command queue of a Metal device; null for other frameworks.
    gpu::CommandQueue* commandQueue(csSDK_uint32 deviceIndex) const;

    // Looks up "xGPUFilterEntry" in the host's bundle and calls it at startup with filter index
    // *index (0 when null); keeps the filter record when it answers suiteError_NoError. Throws
    // std::runtime_error when the bundle has no such entry.
    prSuiteError startup(csSDK_int32* index = nullptr);
    // The entry with the startup flag false.
    prSuiteError shutdown();
    const PrGPUFilter& filter() const { return m_filter; }
    const PrGPUFilterInfo& filterInfo() const { return m_filterInfo; }

    // Creates an instance of the started filter on a device, with a fresh node id. On
    // suiteError_NoError *instance is the live instance; otherwise the instance is gone.
    prSuiteError createInstance(csSDK_uint32 deviceIndex, Instance** instance);
    prSuiteError disposeInstance(Instance* instance);
    const PrGPUFilterInstance& record(const Instance& instance) const;

    PremiereFrame& newFrame(csSDK_uint32 deviceIndex, PrPixelFormat format, int width, int height,
                            std::size_t rowPaddingBytes = 0);

    // Render of `input` into `output` through the filter. Thread-safe (see above).
    prSuiteError render(Instance& instance, const PremiereFrame& input, PremiereFrame& output,
                        const RenderOptions& options = {}, RenderStats* stats = nullptr);
    prSuiteError frameDependencies(Instance& instance, csSDK_int32* queryIndex,
                                   PrGPUFilterFrameDependency* dependency);
    prSuiteError precompute(Instance& instance, const PremiereFrame& frame);

    // Runs `call` as a call of this host into the filter (suites answer on this thread meanwhile),
    // with `params` (null: a copy of the host's current values) as the values the video segment
    // suite serves for `nodeID`.
    void callAsHost(const std::function<void()>& call, csSDK_int32 nodeID = 0,
                    const ParamSet* params = nullptr);

    // The suite access record handed to every instance.
    piSuitesPtr suites();

    void withholdSuite(const std::string& name, bool withheld = true);
    // Suites acquired and not yet released.
    int outstandingSuites() const;

    // The value served for Premiere index `index` (first-host index + 1) from `params`: float
    // sliders as 64-bit floats, the integer slider as a 32-bit integer, checkboxes as booleans,
    // popups as their value - 1. False for indices without a value.
    static bool premiereParam(const ParamSet& params, csSDK_int32 index, PrParam* value);

    struct Impl;

private:
    std::unique_ptr<Impl> m;
    PrGPUFilter m_filter{};
    PrGPUFilterInfo m_filterInfo{};
};

}  // namespace hosts
