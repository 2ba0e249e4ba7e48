/*
 * Runs GPU-style compute kernels from shared libraries on CPU threads. A Device loads libraries,
 * builds pipelines and hands out pooled memory; an encoder records dispatches into a
 * CommandBuffer, and commit passes that buffer to the worker thread of its queue. The worker takes
 * buffers in commit order, checks each dispatch, turns its bindings into the kernel ABI structures
 * and spreads the threadgroups over helper threads. Misuse during encoding is noted in the buffer
 * and reported when it runs. Shared pointers hold the chain together: pipelines keep their library
 * open, buffers and queues keep their device alive.
 */
#include <gpu/Compute.h>

#include "Util/ThreadTeam.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace gpu {

namespace internal {

// An open shared object; closed when the last library, function or pipeline using it is gone.
struct LibraryHandle {
    explicit LibraryHandle(void* h) noexcept : handle(h) {}
    // Any kernel entry pointer taken from this handle dangles after dlclose, so whatever stores
    // such a pointer must also hold a shared reference to this object. The handle is not null
    // here: newLibraryWithFile builds this object after dlopen has succeeded.
    ~LibraryHandle() { dlclose(handle); }
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;
    void* const handle;
};

namespace {

void setError(std::string* error, std::string message) {
    // Callers may pass null when they don't want the text; the null return of the calling method
    // is then the sole sign of failure.
    if (error) *error = std::move(message);
}

constexpr std::size_t kBufferAlignment = 64;

}  // namespace

// One recorded dispatch.
struct DispatchCommand {
    // Owning, unlike the buffers below: the pipeline holds a Function, which holds the open
    // library, so the kernel code stays loaded until execute clears the commands.
    std::shared_ptr<const ComputePipelineState> pipeline;
    // Plain pointers that keep nothing alive. Whoever encodes the dispatch must keep each bound
    // buffer until the command buffer has finished.
    std::array<Buffer*, kMaxBufferBindings> buffers{};
    std::array<std::size_t, kMaxBufferBindings> offsets{};
    Size threadgroups;
    Size threadsPerThreadgroup;
};

// The queue's serial executor. The worker thread holds a reference to the state, so the state
// outlives the loop even when the queue object goes away on the worker thread itself.
struct QueueState {
    explicit QueueState(std::shared_ptr<Device> d) : device(std::move(d)) {}

    void start(const std::shared_ptr<QueueState>& self) {
        // The lambda's copy of self is what keeps mutex, deque and condition variable valid while
        // run is looping. It is dropped when run returns, so the state is not kept alive by its
        // own thread forever.
        worker = std::thread([self] { self->run(); });
    }

    // Runs the pending command buffers, then ends the worker.
    void shutdown() {
        {
            const std::lock_guard lock(mutex);
            // Set under the mutex so that the worker can't test its wait condition, miss the
            // change and then sleep through the notification.
            stopping = true;
        }
        wake.notify_all();
        // The last reference to the queue may be dropped on the worker itself, for example by a
        // completion handler. A thread can't join itself, so it is detached there and run drains
        // the rest after the handler returns. On any other thread, join makes the release wait
        // until the pending buffers are done.
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else if (worker.joinable())
            worker.join();
    }

    // False once the queue has been released; the buffer is then not run.
    bool enqueue(std::shared_ptr<CommandBuffer> buffer) {
        {
            const std::lock_guard lock(mutex);
            // Tested under the same lock that shutdown takes, so a buffer is either queued before
            // the stop and still run, or refused here. Without this, a buffer could land in the
            // deque after the worker has left.
            if (stopping) return false;
            pending.push_back(std::move(buffer));
        }
        wake.notify_one();
        return true;
    }

    void run() {
        for (;;) {
            // Declared inside the loop so that the reference to a finished command buffer is
            // dropped before the next wait, not held while the queue is idle.
            std::shared_ptr<CommandBuffer> next;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !pending.empty(); });
                if (pending.empty()) return;  // stopping, and drained
                next = std::move(pending.front());
                pending.pop_front();
            }
            // Runs with the mutex released, so other threads and completion handlers can commit
            // further buffers meanwhile. A single worker taking from the front gives one buffer at
            // a time, in the order they were queued.
            execute(*next);
        }
    }

    void execute(CommandBuffer& buffer);
    std::string runDispatch(const DispatchCommand& command, const std::string& label);

    const std::shared_ptr<Device> device;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<CommandBuffer>> pending;
    bool stopping = false;
    // Run each dispatch's groups beside the queue's thread; made by the first that shares them.
    std::unique_ptr<kst::ThreadTeam> helpers;
    std::thread worker;
};

}  // namespace internal

// ---------------------------------------------------------------------------------------------
// Device

Device::Device(DeviceDescriptor descriptor) : m_descriptor(std::move(descriptor)) {}

Device::~Device() {
    // Needs no lock: each Buffer holds a shared reference to its device, so no buffer is left that
    // could return a block now.
    for (const auto& [bytes, block] : m_pool) std::free(block);
}

namespace {
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Memory kept for reuse per device; beyond it, released blocks go back to the system.
constexpr std::size_t kMaxPooledBytes = std::size_t{256} << 20;
}  // namespace

void* Device::allocateBlock(std::size_t bytes) {
    {
        const std::lock_guard lock(m_poolMutex);
        // Reuse needs an exact match of the padded size; a larger pooled block is not split. A
        // reused block still has its old contents, which newBuffer overwrites in full.
        const auto found = m_pool.find(bytes);
        if (found != m_pool.end()) {
            void* const block = found->second;
            m_pool.erase(found);
            m_pooledBytes -= bytes;
            return block;
        }
    }
    // aligned_alloc wants a size that is a multiple of the alignment; newBuffer has already padded
    // bytes to a multiple of 64.
    if (bytes < kLargePage) return std::aligned_alloc(internal::kBufferAlignment, bytes);
    // Large buffers (LUT tables, frames) in large pages where the system has them, as a GPU
    // driver's heap maps them: tables read at random then miss the TLB far less.
    const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    // The size is rounded up to whole 2 MiB pages, so a request of 3 MiB takes 4 MiB, aligned to a
    // page start.
    void* const block = std::aligned_alloc(kLargePage, rounded);
    // A hint whose result is ignored: if the system declines, the block works the same on ordinary
    // pages.
    if (block) ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void Device::releaseBlock(void* block, std::size_t bytes) noexcept {
    {
        const std::lock_guard lock(m_poolMutex);
        // The pool is capped by the sum of the padded sizes: with 250 MiB pooled, a block of 10
        // MiB would make 260 and is freed instead.
        if (m_pooledBytes + bytes <= kMaxPooledBytes) {
            try {
                // Storing the entry allocates and can throw, yet this method is noexcept because
                // it runs from destructors. The byte count is raised after the insertion, so a
                // throw leaves it matching the pool.
                m_pool.emplace(bytes, block);
                m_pooledBytes += bytes;
                return;
            } catch (...) {
                // No room to remember it: give it back.
            }
        }
    }
    std::free(block);
}

std::shared_ptr<Device> Device::create(DeviceDescriptor descriptor) {
    // Brings the limits into a usable order: the width is at least 1 and the threadgroup maximum
    // at least the width. A width of 32 with a maximum of 0 becomes 32 and 32, so runDispatch can
    // accept at least one group size.
    if (descriptor.threadExecutionWidth == 0) descriptor.threadExecutionWidth = 1;
    if (descriptor.maxTotalThreadsPerThreadgroup < descriptor.threadExecutionWidth)
        descriptor.maxTotalThreadsPerThreadgroup = descriptor.threadExecutionWidth;
    return std::shared_ptr<Device>(new Device(std::move(descriptor)));
}

unsigned Device::workerCount() const noexcept {
    if (m_descriptor.workerThreads != 0) return m_descriptor.workerThreads;
    // hardware_concurrency may return 0 when the count is unknown; the maximum keeps at least one
    // worker, which runDispatch relies on.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::shared_ptr<CommandQueue> Device::newCommandQueue() {
    return std::shared_ptr<CommandQueue>(new CommandQueue(shared_from_this()));
}

std::shared_ptr<Library> Device::newLibraryWithFile(const std::string& path, std::string* error) {
    using internal::setError;
    if (path.empty()) {
        setError(error, "no library path given");
        return nullptr;
    }
    // An absolute path, so that the loader never searches its own folders for the name.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        setError(error, "cannot resolve library path " + path + ": " + ec.message());
        return nullptr;
    }
    const std::string file = absolute.string();

    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        setError(error, "library file not found: " + file);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        setError(error, "library path is not a regular file: " + file);
        return nullptr;
    }
    // Loading runs the file's code in this process: refuse files anyone may have replaced.
    if (info.st_mode & S_IWOTH) {
        setError(error, "library file is writable by every user, not loaded: " + file);
        return nullptr;
    }

    // RTLD_NOW resolves all function references here, so a library with a missing symbol fails
    // with a message instead of in the middle of a dispatch. RTLD_LOCAL keeps its symbols from
    // resolving references in libraries loaded later, so two kernel libraries may use the same
    // names.
    void* const handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* const why = ::dlerror();
        setError(error, "cannot load library " + file + ": " + (why ? why : "unknown error"));
        return nullptr;
    }
    // Takes ownership before the marker is checked, so the early return below closes the library
    // again.
    auto library = std::make_shared<internal::LibraryHandle>(handle);
    const auto* const marker =
        static_cast<const std::uint32_t*>(::dlsym(handle, TWGPU_LIBRARY_ABI_SYMBOL));
    // The marker must be present and hold the expected number, since twgpu_threadgroup is passed
    // by its memory layout and a kernel built for another layout would read wrong fields.
    if (!marker || *marker != TWGPU_LIBRARY_ABI_VERSION) {
        setError(error, "not a kernel library of interface version " +
                            std::to_string(TWGPU_LIBRARY_ABI_VERSION) + ": " + file);
        return nullptr;
    }
    ++m_counters.librariesLoaded;
    return std::shared_ptr<Library>(new Library(shared_from_this(), file, std::move(library)));
}

std::shared_ptr<ComputePipelineState> Device::newComputePipelineState(const Function& function,
                                                                      std::string* error) {
    // Devices are compared by address. runDispatch makes the same check for pipelines and buffers,
    // so objects of different devices can't be mixed.
    if (&function.device() != this) {
        internal::setError(error, "function " + function.name() + " belongs to another device");
        return nullptr;
    }
    ++m_counters.pipelinesBuilt;
    return std::shared_ptr<ComputePipelineState>(new ComputePipelineState(
        function, m_descriptor.threadExecutionWidth, m_descriptor.maxTotalThreadsPerThreadgroup));
}

std::shared_ptr<Buffer> Device::newBuffer(std::size_t length, ResourceOptions options) {
    return newBuffer(nullptr, length, options);
}

std::shared_ptr<Buffer> Device::newBuffer(const void* bytes, std::size_t length,
                                          ResourceOptions /*options: shared is the only mode*/) {
    // Returns null for empty or oversized requests; there are no buffers of length zero.
    if (length == 0 || length > m_descriptor.maxBufferLength) return nullptr;
    // Rounds up to whole 64-byte units: 100 bytes become 128. For a length close to the largest
    // size_t the sum wraps round and gives a small result, which the next test catches.
    const std::size_t padded =
        (length + internal::kBufferAlignment - 1) / internal::kBufferAlignment *
        internal::kBufferAlignment;
    if (padded < length) return nullptr;
    // The pool is keyed by the padded size, so the lambda captures it and ignores the length that
    // Buffer passes. Capturing the bare device pointer works because Buffer calls this in its
    // destructor body, before its own reference to the device is released.
    const auto release = [this, padded](void* p, std::size_t) { releaseBlock(p, padded); };
    // Returns the block to the pool if anything fails before the Buffer takes over.
    std::unique_ptr<void, std::function<void(void*)>> memory(
        allocateBlock(padded), [release](void* p) { release(p, 0); });
    if (!memory) return nullptr;
    if (bytes)
        std::memcpy(memory.get(), bytes, length);
    else
        std::memset(memory.get(), 0, length);
    // Clears the tail as well, 28 bytes for a length of 100, so that data from an earlier user of
    // a pooled block does not remain there.
    std::memset(static_cast<unsigned char*>(memory.get()) + length, 0, padded - length);
    auto buffer = std::shared_ptr<Buffer>(new Buffer(shared_from_this(), memory.get(), length, release));
    memory.release();  // owned by the buffer from here on
    ++m_counters.buffersAllocated;
    // Counts the requested length, not the padded one, and counts blocks reused from the pool too.
    // Buffers made by newBufferNoCopy are not included.
    m_counters.bufferBytesAllocated += length;
    return buffer;
}

std::shared_ptr<Buffer> Device::newBufferNoCopy(void* pointer, std::size_t length,
                                                ResourceOptions /*options*/,
                                                std::function<void(void*, std::size_t)> deallocator) {
    // A null result means the device did not take the memory: the deallocator is not called and
    // the caller still owns the pointer.
    if (!pointer || length == 0 || length > m_descriptor.maxBufferLength) return nullptr;
    return std::shared_ptr<Buffer>(
        new Buffer(shared_from_this(), pointer, length, std::move(deallocator)));
}

DeviceCounters Device::counters() const noexcept {
    // Each counter is atomic but read on its own, so while work is running the values may belong
    // to slightly different moments.
    DeviceCounters c;
    c.librariesLoaded = m_counters.librariesLoaded.load();
    c.pipelinesBuilt = m_counters.pipelinesBuilt.load();
    c.buffersAllocated = m_counters.buffersAllocated.load();
    c.bufferBytesAllocated = m_counters.bufferBytesAllocated.load();
    c.commandBuffersCommitted = m_counters.commandBuffersCommitted.load();
    c.dispatches = m_counters.dispatches.load();
    return c;
}

void Device::setDispatchObserver(DispatchObserver observer) {
    std::shared_ptr<const DispatchObserver> next;
    // An empty function becomes a null pointer, which switches observation off.
    if (observer) next = std::make_shared<const DispatchObserver>(std::move(observer));
    const std::lock_guard lock(m_observerMutex);
    m_observer = std::move(next);
}

std::shared_ptr<const DispatchObserver> Device::observer() const {
    const std::lock_guard lock(m_observerMutex);
    // Hands out a shared reference, so a dispatch can call the observer without the lock, and
    // replacing the observer meanwhile does not destroy the one being called.
    return m_observer;
}

// ---------------------------------------------------------------------------------------------
// Buffer, Library, Function, ComputePipelineState

Buffer::Buffer(std::shared_ptr<Device> device, void* bytes, std::size_t length,
               Deallocator deallocator) noexcept
    : m_device(std::move(device)), m_bytes(bytes), m_length(length),
      m_deallocator(std::move(deallocator)) {}

Buffer::~Buffer() {
    // Runs before the members are destroyed, so the device is still alive for a deallocator that
    // returns memory to its pool. The deallocator may be empty for memory the caller frees itself.
    if (m_deallocator) m_deallocator(m_bytes, m_length);
}

Library::Library(std::shared_ptr<Device> device, std::string path,
                 std::shared_ptr<internal::LibraryHandle> handle) noexcept
    : m_device(std::move(device)), m_path(std::move(path)), m_handle(std::move(handle)) {}

Library::~Library() = default;

std::shared_ptr<Function> Library::newFunctionWithName(const std::string& name) const {
    // The marker is exported data, not code, so it must not be handed out as a kernel. For other
    // names dlsym can't tell the symbol's type; the caller must name a function of type
    // twgpu_kernel_fn.
    if (name.empty() || name == TWGPU_LIBRARY_ABI_SYMBOL) return nullptr;
    void* const symbol = ::dlsym(m_handle->handle, name.c_str());
    if (!symbol) return nullptr;
    return std::shared_ptr<Function>(
        new Function(m_device, m_handle, name, reinterpret_cast<twgpu_kernel_fn>(symbol)));
}

Function::Function(std::shared_ptr<Device> device, std::shared_ptr<internal::LibraryHandle> library,
                   std::string name, twgpu_kernel_fn entry) noexcept
    : m_device(std::move(device)), m_library(std::move(library)), m_name(std::move(name)),
      m_entry(entry) {}

ComputePipelineState::ComputePipelineState(Function function, std::uint32_t width,
                                           std::uint32_t maxThreads) noexcept
    : m_function(std::move(function)), m_threadExecutionWidth(width), m_maxThreads(maxThreads) {}

// ---------------------------------------------------------------------------------------------
// CommandQueue

CommandQueue::CommandQueue(std::shared_ptr<Device> device)
    : m_state(std::make_shared<internal::QueueState>(std::move(device))) {
    // Started after construction because the thread needs a shared reference to the state, which
    // doesn't exist while the state is still being built.
    m_state->start(m_state);
}

CommandQueue::~CommandQueue() { m_state->shutdown(); }

const std::shared_ptr<Device>& CommandQueue::device() const noexcept { return m_state->device; }

std::shared_ptr<CommandBuffer> CommandQueue::commandBuffer() {
    return std::shared_ptr<CommandBuffer>(new CommandBuffer(m_state));
}

// ---------------------------------------------------------------------------------------------
// CommandBuffer

struct CommandBuffer::Impl {
    explicit Impl(std::shared_ptr<internal::QueueState> q) : queue(std::move(q)) {}

    // Refers to the state, not to the CommandQueue, so a command buffer may outlive its queue;
    // commit then reports that the queue was released.
    const std::shared_ptr<internal::QueueState> queue;
    mutable std::mutex mutex;
    std::condition_variable done;
    std::string label;
    std::vector<internal::DispatchCommand> commands;
    std::vector<std::function<void(CommandBuffer&)>> handlers;
    CommandBufferStatus status = CommandBufferStatus::NotEnqueued;
    std::string error;
    std::string encodeError;  // first misuse seen while encoding; fails the buffer when it runs
    bool encoderOpen = false;

    void noteEncodeError(std::string what) {
        // Later mistakes often follow from the first, so the first message is kept.
        if (encodeError.empty()) encodeError = std::move(what);
    }
};

CommandBuffer::CommandBuffer(std::shared_ptr<internal::QueueState> queue)
    : m_impl(std::make_unique<Impl>(std::move(queue))) {}

CommandBuffer::~CommandBuffer() = default;

void CommandBuffer::setLabel(std::string label) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->label = std::move(label);
}

std::string CommandBuffer::label() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->label;
}

std::shared_ptr<ComputeCommandEncoder> CommandBuffer::computeCommandEncoder() {
    {
        const std::lock_guard lock(m_impl->mutex);
        // Once committed, a buffer takes no more encoders, and callers must be ready for null.
        if (m_impl->status != CommandBufferStatus::NotEnqueued) return nullptr;
        if (m_impl->encoderOpen) m_impl->noteEncodeError("encoder opened before the previous one ended");
        m_impl->encoderOpen = true;
    }
    return std::shared_ptr<ComputeCommandEncoder>(new ComputeCommandEncoder(shared_from_this()));
}

void CommandBuffer::addCompletedHandler(std::function<void(CommandBuffer&)> handler) {
    const std::lock_guard lock(m_impl->mutex);
    // Handlers are accepted until commit; a later one is dropped silently and will not be called.
    if (m_impl->status != CommandBufferStatus::NotEnqueued || !handler) return;
    m_impl->handlers.push_back(std::move(handler));
}

void CommandBuffer::commit() {
    {
        const std::lock_guard lock(m_impl->mutex);
        // Makes a second commit do nothing, so a buffer is queued at most once.
        if (m_impl->status != CommandBufferStatus::NotEnqueued) return;
        // The noted error also makes execute skip the commands. An encoder that is still open
        // could go on adding dispatches, and these must not be added while the worker reads the
        // list without the lock.
        if (m_impl->encoderOpen) m_impl->noteEncodeError("committed while an encoder was open");
        m_impl->status = CommandBufferStatus::Committed;
    }
    ++m_impl->queue->device->m_counters.commandBuffersCommitted;
    // The queue gets its own reference, so the caller may drop the command buffer right after
    // commit.
    if (!m_impl->queue->enqueue(shared_from_this())) {
        {
            const std::lock_guard lock(m_impl->mutex);
            m_impl->noteEncodeError("command queue was released");
        }
        m_impl->queue->execute(*this);  // fails at once and runs the handlers here
    }
}

void CommandBuffer::waitUntilCompleted() {
    std::unique_lock lock(m_impl->mutex);
    // Waits just while the status is Committed, so it returns at once for a buffer that was not
    // committed, instead of blocking for work that nobody has started.
    m_impl->done.wait(lock, [this] {
        return m_impl->status != CommandBufferStatus::Committed;
    });
}

CommandBufferStatus CommandBuffer::status() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->status;
}

std::string CommandBuffer::error() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->error;
}

// ---------------------------------------------------------------------------------------------
// ComputeCommandEncoder

ComputeCommandEncoder::ComputeCommandEncoder(std::shared_ptr<CommandBuffer> owner) noexcept
    : m_owner(std::move(owner)) {}

// Destruction does not end the encoding. Without a call to endEncoding, encoderOpen stays set and
// commit marks the buffer as failed.
ComputeCommandEncoder::~ComputeCommandEncoder() = default;

void ComputeCommandEncoder::setComputePipelineState(
    std::shared_ptr<const ComputePipelineState> pipeline) {
    m_pipeline = std::move(pipeline);
}

void ComputeCommandEncoder::setBuffer(Buffer* buffer, std::size_t offset, std::uint32_t index) {
    if (index >= kMaxBufferBindings) {
        const std::lock_guard lock(m_owner->m_impl->mutex);
        m_owner->m_impl->noteEncodeError("buffer index " + std::to_string(index) + " out of range");
        return;
    }
    // Bindings stay in place for later dispatches of this encoder until they are replaced; a null
    // buffer clears the slot. The offset is checked against the buffer's length when the dispatch
    // runs.
    m_buffers[index] = buffer;
    m_offsets[index] = buffer ? offset : 0;
}

void ComputeCommandEncoder::dispatchThreadgroups(Size threadgroups, Size threadsPerThreadgroup) {
    auto& impl = *m_owner->m_impl;
    const std::lock_guard lock(impl.mutex);
    if (m_ended) {
        impl.noteEncodeError("dispatch after endEncoding");
        return;
    }
    // Copies the current pipeline and bindings, so changing them afterwards affects later
    // dispatches and not this one. Sizes and ownership are checked in runDispatch.
    impl.commands.push_back(
        internal::DispatchCommand{m_pipeline, m_buffers, m_offsets, threadgroups, threadsPerThreadgroup});
}

void ComputeCommandEncoder::endEncoding() {
    auto& impl = *m_owner->m_impl;
    const std::lock_guard lock(impl.mutex);
    if (m_ended) return;
    m_ended = true;
    impl.encoderOpen = false;
}

// ---------------------------------------------------------------------------------------------
// Execution

namespace internal {

void QueueState::execute(CommandBuffer& buffer) {
    auto& impl = *buffer.m_impl;
    std::string failure;
    std::string label;
    {
        const std::lock_guard lock(impl.mutex);
        failure = impl.encodeError;
        label = impl.label;
    }
    if (failure.empty()) {
        // Commands are immutable once committed, so they are read without the lock.
        for (const DispatchCommand& command : impl.commands) {
            // The first failing dispatch ends the buffer. Results of the dispatches before it stay
            // in their buffers.
            failure = runDispatch(command, label);
            if (!failure.empty()) break;
        }
    }
    std::vector<std::function<void(CommandBuffer&)>> handlers;
    {
        const std::lock_guard lock(impl.mutex);
        // The error text is set before the handlers run so that they can read it, while status()
        // still gives Committed inside a handler.
        impl.error = failure;
        handlers.swap(impl.handlers);
        impl.commands.clear();  // drops the pipeline references
    }
    // Called without the lock, because handlers use methods such as error() and label() that take
    // it.
    for (auto& handler : handlers) handler(buffer);
    {
        const std::lock_guard lock(impl.mutex);
        // The final status comes after the handlers, so when waitUntilCompleted returns for a
        // committed buffer, its handlers have finished.
        impl.status = failure.empty() ? CommandBufferStatus::Completed : CommandBufferStatus::Error;
    }
    impl.done.notify_all();
}

std::string QueueState::runDispatch(const DispatchCommand& command, const std::string& label) {
    if (!command.pipeline) return "dispatch without a compute pipeline state";
    const ComputePipelineState& pipeline = *command.pipeline;
    if (&pipeline.device() != device.get()) return "pipeline state belongs to another device";
    const Size& groups = command.threadgroups;
    const Size& threads = command.threadsPerThreadgroup;
    // The first factor is widened so that the product is formed in 64 bits: 65536 x 65536 x 1
    // gives 2^32, not 0.
    const std::uint64_t groupThreads =
        std::uint64_t{threads.width} * threads.height * threads.depth;
    if (groupThreads == 0 || groupThreads > pipeline.maxTotalThreadsPerThreadgroup())
        return "threadgroup of " + std::to_string(groupThreads) + " threads is not allowed";

    std::array<twgpu_buffer_binding, kMaxBufferBindings> bindings{};
    for (std::uint32_t i = 0; i < kMaxBufferBindings; ++i) {
        Buffer* const b = command.buffers[i];
        if (!b) continue;
        if (&b->device() != device.get())
            return "buffer at index " + std::to_string(i) + " belongs to another device";
        // An offset equal to the length is allowed and binds zero bytes. For a buffer of 64 bytes,
        // offset 16 leaves a length of 48 for the kernel to check against.
        if (command.offsets[i] > b->length())
            return "offset past the end of the buffer at index " + std::to_string(i);
        bindings[i].contents = static_cast<unsigned char*>(b->contents()) + command.offsets[i];
        bindings[i].length = b->length() - command.offsets[i];
    }

    // Reached after all checks, so rejected dispatches are neither observed nor counted, while one
    // with an empty grid is both. The observer runs on the queue's thread before the kernel
    // starts.
    if (const auto observer = device->observer()) {
        DispatchRecord record;
        record.commandBufferLabel = label;
        record.functionName = pipeline.functionName();
        record.threadExecutionWidth = pipeline.threadExecutionWidth();
        record.threadgroupsPerGrid = groups;
        record.threadsPerThreadgroup = threads;
        for (std::uint32_t i = 0; i < kMaxBufferBindings; ++i) {
            record.buffers[i] = command.buffers[i];
            record.offsets[i] = command.offsets[i];
        }
        (*observer)(record);
    }
    ++device->m_counters.dispatches;

    const std::uint64_t total = std::uint64_t{groups.width} * groups.height * groups.depth;
    if (total == 0) return {};
    const twgpu_kernel_fn entry = pipeline.m_function.m_entry;
    static std::atomic<std::uint64_t> s_dispatches{0};
    // The counter is shared by all queues and devices of the process. Incrementing before the read
    // makes the first serial 1, which leaves 0 unused as the ABI promises.
    const std::uint64_t serial = ++s_dispatches;

    auto runGroup = [&](std::uint64_t index) {
        twgpu_threadgroup group{};
        group.buffers = bindings.data();
        // Unfolds the flat index with x running fastest. In a grid of 4 x 3 x 2, index 17 gives x
        // = 17 % 4 = 1, y = 17 / 4 % 3 = 1 and z = 17 / 12 = 1.
        group.threadgroup_position_in_grid[0] = static_cast<std::uint32_t>(index % groups.width);
        group.threadgroup_position_in_grid[1] =
            static_cast<std::uint32_t>(index / groups.width % groups.height);
        group.threadgroup_position_in_grid[2] =
            static_cast<std::uint32_t>(index / (std::uint64_t{groups.width} * groups.height));
        group.threads_per_threadgroup[0] = threads.width;
        group.threads_per_threadgroup[1] = threads.height;
        group.threads_per_threadgroup[2] = threads.depth;
        group.threadgroups_per_grid[0] = groups.width;
        group.threadgroups_per_grid[1] = groups.height;
        group.threadgroups_per_grid[2] = groups.depth;
        group.dispatch_serial = serial;
        entry(&group);
    };

    const std::uint64_t workers = std::min<std::uint64_t>(device->workerCount(), total);
    if (workers <= 1) {
        for (std::uint64_t i = 0; i < total; ++i) runGroup(i);
        return {};
    }
    // Groups are handed out in chunks from a shared counter; this thread works too.
    const std::uint64_t chunk = std::max<std::uint64_t>(1, total / (workers * 16));
    std::atomic<std::uint64_t> next{0};
    const std::function<void(std::size_t)> work = [&](std::size_t) {
        for (;;) {
            // Relaxed order is enough, as the counter just has to give each caller a different
            // range and publishes no other data.
            const std::uint64_t first = next.fetch_add(chunk, std::memory_order_relaxed);
            if (first >= total) return;
            // Cuts the last chunk at the end of the grid: with 1000 groups in chunks of 7, the one
            // from 994 ends at 1000, not 1001.
            const std::uint64_t last = std::min(total, first + chunk);
            for (std::uint64_t i = first; i < last; ++i) runGroup(i);
        }
    };
    // Dispatches run on the queue's thread alone, so the helpers serve one at a time.
    if (!helpers) helpers = std::make_unique<kst::ThreadTeam>(static_cast<std::size_t>(device->workerCount() - 1));
    // The work refers to locals of this method, such as bindings and next, so run must not return
    // before the last call has ended.
    helpers->run(work);
    return {};
}

}  // namespace internal

}  // namespace gpu
