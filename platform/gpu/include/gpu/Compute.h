#pragma once

// A small GPU compute API: device, command queue, kernel library loaded from a file, function by
// name, compute pipeline state, shared buffers, command buffer, compute encoder, threadgroup
// dispatch, completion handlers and a blocking wait.
//
// This implementation runs kernels on CPU threads. A library is a shared object written against
// gpu/KernelABI.h; a file that is missing or is not such a library fails to load with an error
// message, as a damaged library file would on a GPU.
//
// Objects are reference counted (std::shared_ptr); every object keeps alive what it needs (a
// pipeline its library, a committed command buffer its queue, pipelines and bound buffers).
// Command buffers of one queue execute in commit order on the queue's own thread; the threadgroups
// of a dispatch are spread over the device's worker threads.

#include <gpu/KernelABI.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace gpu {

class Buffer;
class CommandBuffer;
class CommandQueue;
class ComputeCommandEncoder;
class ComputePipelineState;
class Device;
class Function;
class Library;

namespace internal {
struct QueueState;
struct LibraryHandle;
}  // namespace internal

struct Size {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth = 1;
};

// Resource options of a buffer. Shared storage (0) is the only mode: CPU and kernels see the same
// bytes.
enum ResourceOptions : std::uint32_t { ResourceStorageModeShared = 0 };

inline constexpr std::uint32_t kMaxBufferBindings = TWGPU_MAX_BUFFER_BINDINGS;

struct DeviceDescriptor {
    std::string name = "CPU compute device";
    // Threads the device runs in lockstep; reported by every pipeline state.
    std::uint32_t threadExecutionWidth = 32;
    std::uint32_t maxTotalThreadsPerThreadgroup = 1024;
    // CPU threads that run the threadgroups of one dispatch; 0 means one per hardware thread.
    std::uint32_t workerThreads = 0;
    // Largest buffer the device allocates; larger requests fail (null buffer).
    std::size_t maxBufferLength = std::size_t{1} << 32;
};

// Running totals since the device was created.
struct DeviceCounters {
    std::uint64_t librariesLoaded = 0;
    std::uint64_t pipelinesBuilt = 0;
    std::uint64_t buffersAllocated = 0;
    std::uint64_t bufferBytesAllocated = 0;
    std::uint64_t commandBuffersCommitted = 0;
    std::uint64_t dispatches = 0;
};

// What one dispatch bound and launched, as seen by a dispatch observer.
struct DispatchRecord {
    std::string commandBufferLabel;
    std::string functionName;
    std::uint32_t threadExecutionWidth = 0;
    Size threadgroupsPerGrid;
    Size threadsPerThreadgroup;
    std::array<const Buffer*, kMaxBufferBindings> buffers{};  // null where nothing is bound
    std::array<std::size_t, kMaxBufferBindings> offsets{};
};

// Called on the queue's thread just before a dispatch runs; the bound buffers are alive and
// readable during the call.
using DispatchObserver = std::function<void(const DispatchRecord&)>;

class Device : public std::enable_shared_from_this<Device> {
public:
    static std::shared_ptr<Device> create(DeviceDescriptor descriptor = {});
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& name() const noexcept { return m_descriptor.name; }
    const DeviceDescriptor& descriptor() const noexcept { return m_descriptor; }

    std::shared_ptr<CommandQueue> newCommandQueue();

    // Loads the kernel library at `path`. Null, with a message in *error when error is not null,
    // if the file is missing, not a regular file, writable by every user, or not a
    // kernel library of this interface version.
    std::shared_ptr<Library> newLibraryWithFile(const std::string& path, std::string* error = nullptr);

    // Null, with a message, if the function belongs to a library of another device.
    std::shared_ptr<ComputePipelineState> newComputePipelineState(const Function& function,
                                                                  std::string* error = nullptr);

    // A zero-filled shared buffer, or null when length is 0 or above the device's maximum, or
    // memory is short.
    std::shared_ptr<Buffer> newBuffer(std::size_t length, ResourceOptions options);
    // A shared buffer holding a copy of `length` bytes at `bytes` (zero-filled when bytes is
    // null); null as above.
    std::shared_ptr<Buffer> newBuffer(const void* bytes, std::size_t length, ResourceOptions options);
    // A shared buffer over `length` bytes of caller memory at `pointer`, used in place (kernels
    // read and write it directly). `deallocator`, when set, runs with pointer and length when the
    // buffer is destroyed; otherwise the memory must outlive the buffer. Null when pointer is null
    // or length is 0 or above the device's maximum.
    std::shared_ptr<Buffer> newBufferNoCopy(void* pointer, std::size_t length, ResourceOptions options,
                                            std::function<void(void*, std::size_t)> deallocator = {});

    DeviceCounters counters() const noexcept;

    // Installs (or, with an empty function, removes) the dispatch observer of this device.
    void setDispatchObserver(DispatchObserver observer);

private:
    friend class CommandQueue;
    friend class CommandBuffer;
    friend struct internal::QueueState;
    explicit Device(DeviceDescriptor descriptor);

    std::shared_ptr<const DispatchObserver> observer() const;
    unsigned workerCount() const noexcept;
    // Buffer memory: blocks of released buffers are kept by size and handed out again, as a
    // driver's heap would, so that a buffer made every frame does not fault fresh pages in.
    void* allocateBlock(std::size_t bytes);
    void releaseBlock(void* block, std::size_t bytes) noexcept;

    const DeviceDescriptor m_descriptor;
    struct Counters {
        std::atomic<std::uint64_t> librariesLoaded{0};
        std::atomic<std::uint64_t> pipelinesBuilt{0};
        std::atomic<std::uint64_t> buffersAllocated{0};
        std::atomic<std::uint64_t> bufferBytesAllocated{0};
        std::atomic<std::uint64_t> commandBuffersCommitted{0};
        std::atomic<std::uint64_t> dispatches{0};
    };
    mutable Counters m_counters;
    std::mutex m_poolMutex;
    std::multimap<std::size_t, void*> m_pool;  // guarded by m_poolMutex
    std::size_t m_pooledBytes = 0;             // guarded by m_poolMutex
    mutable std::mutex m_observerMutex;
    std::shared_ptr<const DispatchObserver> m_observer;  // guarded by m_observerMutex
};

class Buffer {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    void* contents() noexcept { return m_bytes; }
    const void* contents() const noexcept { return m_bytes; }
    std::size_t length() const noexcept { return m_length; }
    const Device& device() const noexcept { return *m_device; }

private:
    friend class Device;
    using Deallocator = std::function<void(void*, std::size_t)>;
    Buffer(std::shared_ptr<Device> device, void* bytes, std::size_t length,
           Deallocator deallocator) noexcept;

    const std::shared_ptr<Device> m_device;
    void* const m_bytes;
    const std::size_t m_length;
    const Deallocator m_deallocator;  // empty for caller memory that the caller frees
};

class Library {
public:
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const noexcept { return m_path; }
    const Device& device() const noexcept { return *m_device; }

    // Null if the library exports no function of that name.
    std::shared_ptr<Function> newFunctionWithName(const std::string& name) const;

private:
    friend class Device;
    Library(std::shared_ptr<Device> device, std::string path,
            std::shared_ptr<internal::LibraryHandle> handle) noexcept;

    const std::shared_ptr<Device> m_device;
    const std::string m_path;
    const std::shared_ptr<internal::LibraryHandle> m_handle;
};

class Function {
public:
    const std::string& name() const noexcept { return m_name; }
    const Device& device() const noexcept { return *m_device; }

private:
    friend class Library;
    friend class Device;
    friend struct internal::QueueState;
    Function(std::shared_ptr<Device> device, std::shared_ptr<internal::LibraryHandle> library,
             std::string name, twgpu_kernel_fn entry) noexcept;

    const std::shared_ptr<Device> m_device;
    const std::shared_ptr<internal::LibraryHandle> m_library;  // keeps the code loaded
    const std::string m_name;
    const twgpu_kernel_fn m_entry;
};

class ComputePipelineState {
public:
    std::uint32_t threadExecutionWidth() const noexcept { return m_threadExecutionWidth; }
    std::uint32_t maxTotalThreadsPerThreadgroup() const noexcept { return m_maxThreads; }
    const std::string& functionName() const noexcept { return m_function.name(); }
    const Device& device() const noexcept { return m_function.device(); }

private:
    friend class Device;
    friend struct internal::QueueState;
    ComputePipelineState(Function function, std::uint32_t width, std::uint32_t maxThreads) noexcept;

    const Function m_function;
    const std::uint32_t m_threadExecutionWidth;
    const std::uint32_t m_maxThreads;
};

class CommandQueue : public std::enable_shared_from_this<CommandQueue> {
public:
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    const std::shared_ptr<Device>& device() const noexcept;
    std::shared_ptr<CommandBuffer> commandBuffer();

private:
    friend class Device;
    explicit CommandQueue(std::shared_ptr<Device> device);

    const std::shared_ptr<internal::QueueState> m_state;
};

enum class CommandBufferStatus { NotEnqueued, Committed, Completed, Error };

class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    ~CommandBuffer();
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    void setLabel(std::string label);
    std::string label() const;

    // A new encoder recording into this buffer (and keeping it alive); the previous encoder must
    // have ended.
    std::shared_ptr<ComputeCommandEncoder> computeCommandEncoder();

    // Runs after the buffer's work has finished (or failed), on the queue's thread, in the order
    // added. Only before commit.
    void addCompletedHandler(std::function<void(CommandBuffer&)> handler);

    // Hands the buffer to its queue; only once.
    void commit();
    // Blocks until the committed buffer has completed; returns at once if it was never committed.
    void waitUntilCompleted();

    CommandBufferStatus status() const;
    // The reason of an Error status; empty otherwise.
    std::string error() const;

private:
    friend class CommandQueue;
    friend class ComputeCommandEncoder;
    friend struct internal::QueueState;
    struct Impl;
    explicit CommandBuffer(std::shared_ptr<internal::QueueState> queue);

    const std::unique_ptr<Impl> m_impl;
};

class ComputeCommandEncoder {
public:
    ~ComputeCommandEncoder();
    ComputeCommandEncoder(const ComputeCommandEncoder&) = delete;
    ComputeCommandEncoder& operator=(const ComputeCommandEncoder&) = delete;

    void setComputePipelineState(std::shared_ptr<const ComputePipelineState> pipeline);
    // Binds `buffer` (or nothing, when null) at argument slot `index`, reading from `offset` on.
    // The buffer must stay alive until the command buffer has completed.
    void setBuffer(Buffer* buffer, std::size_t offset, std::uint32_t index);
    // Records a dispatch of `threadgroups` groups of `threadsPerThreadgroup` threads with the
    // current pipeline and bindings. Invalid dispatches put the command buffer into the Error state
    // when it runs.
    void dispatchThreadgroups(Size threadgroups, Size threadsPerThreadgroup);
    void endEncoding();

private:
    friend class CommandBuffer;
    explicit ComputeCommandEncoder(std::shared_ptr<CommandBuffer> owner) noexcept;

    const std::shared_ptr<CommandBuffer> m_owner;
    std::shared_ptr<const ComputePipelineState> m_pipeline;
    std::array<Buffer*, kMaxBufferBindings> m_buffers{};
    std::array<std::size_t, kMaxBufferBindings> m_offsets{};
    bool m_ended = false;
};

}  // namespace gpu
