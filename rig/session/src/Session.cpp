#include "session/Session.h"

#include "session/Errors.h"
#include "session/Locations.h"

#include "Shared/D01Doc.h"
#include "desktop/Headless.h"
#include "lutlib/lut.h"

#include <gpu/Compute.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <variant>

namespace tintwell {

namespace {

// Sets an environment variable for the life of the object, then restores it. Only while no
// other thread reads the environment (the main thread between renders).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_previous = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (m_previous)
            ::setenv(m_name, m_previous->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

// Sets `name` unless it already holds `value`: a variable that never changes is never written
// while another thread may read the environment.
void setEnvironment(const char* name, const std::string& value)
{
    if (environment(name) != value)
        ::setenv(name, value.c_str(), 1);
}

std::vector<std::string> readLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

void writeLines(const fs::path& file, const std::vector<std::string>& lines)
{
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& line : lines)
        out << line << '\n';
    if (!out)
        throw SessionError("cannot write the desktop script " + file.string());
}

// Why the library scan fails, found by running it in this process on the same root.
std::string scanProblem(const fs::path& root)
{
    try {
        matchLUTs();
    } catch (const std::exception& e) {
        return libraryScanProblem(root, e);
    }
    return {};
}

// A signalling NaN with a payload of its own, which arithmetic never produces (its results are
// quiet NaNs): a pixel whose four channels all hold it was never written. A frame the GPU path
// could not draw is left whole, so the first pixel of each row is marker enough and keeps the
// check off the frame's time.
constexpr std::uint32_t kUndrawn = 0x7FA5A5A5u;

void markUndrawn(hosts::World& world)
{
    for (int y = 0; y < world.height(); ++y) {
        auto* pixel = reinterpret_cast<std::uint32_t*>(world.row(y));
        std::fill(pixel, pixel + 4, kUndrawn);
    }
}

bool anyUndrawn(const hosts::World& world)
{
    for (int y = 0; y < world.height(); ++y) {
        const auto* pixel = reinterpret_cast<const std::uint32_t*>(world.row(y));
        if (world.width() > 0 && pixel[0] == kUndrawn && pixel[1] == kUndrawn && pixel[2] == kUndrawn &&
            pixel[3] == kUndrawn)
            return true;
    }
    return false;
}

std::string errorCode(PF_Err err)
{
    return "error " + std::to_string(err);
}

bool sameFolder(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return ec ? a.lexically_normal() == b.lexically_normal() : same;
}

// Sessions are set up one at a time: the root is named in the environment and scanned by the
// first global setup of the process, and recorded here once that scan has succeeded.
std::mutex s_setupMutex;
std::optional<fs::path> s_scannedRoot;

void requireScannedRoot(const fs::path& root)
{
    if (s_scannedRoot && !sameFolder(*s_scannedRoot, root))
        throw SessionError("library " + root.string() + " cannot be used: this process has already read library " +
                           s_scannedRoot->string() + " (the effect reads one library per process)");
}

// The desktop's script and transcript files of this process. The bundle's desktop finds them
// through two environment variables that are set once, when the channel opens, and never
// changed; presses take turns, each writing its script and reading its transcript.
class DesktopChannel {
public:
    static DesktopChannel& get()
    {
        static DesktopChannel channel;
        return channel;
    }

    std::mutex mutex;  // held for a whole press
    const fs::path& script() const { return m_script; }
    const fs::path& transcript() const { return m_transcript; }

private:
    DesktopChannel()
        : m_folder("tintwell-desktop"), m_script(m_folder.path() / "script"),
          m_transcript(m_folder.path() / "transcript")
    {
        setEnvironment(desktop::kScriptVariable, m_script.string());
        setEnvironment(desktop::kTranscriptVariable, m_transcript.string());
    }

    TempFolder m_folder;
    fs::path m_script;
    fs::path m_transcript;
};

} // namespace

struct HostSession::GpuContext {
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::CommandQueue> queue;
};

namespace {

// Script steps are lines; a text field or path holding a line break cannot be passed.
void requireOneLine(std::string_view text, std::string_view what)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            throw SessionError(std::string(what) + " must be one line of text without control characters");
}

} // namespace

std::string saveStep(const fs::path& path)
{
    requireOneLine(path.string(), "the output path");
    desktop::PanelStep step;
    step.kind = desktop::PanelKind::Save;
    step.ok = true;
    step.path = path;
    return desktop::formatScriptStep(step);
}

std::string openStep(const fs::path& path)
{
    requireOneLine(path.string(), "the look document's path");
    desktop::PanelStep step;
    step.kind = desktop::PanelKind::Open;
    step.ok = true;
    step.path = path;
    return desktop::formatScriptStep(step);
}

std::string dialogStep(const std::vector<std::pair<std::string, std::string>>& fields)
{
    for (const auto& [outlet, text] : fields)
        requireOneLine(text, outlet == "nameField"         ? "the name"
                             : outlet == "noteField"       ? "the note"
                             : outlet == "categoriesField" ? "the categories"
                                                           : "the tags");
    desktop::DialogStep step;
    step.end = desktop::DialogEnd::OK;
    step.fields = fields;
    return desktop::formatScriptStep(step);
}

void requireLookDocument(const fs::path& document)
{
    requireReadableFile(document, "look document");
    std::variant<kst::D01Doc, std::string> read;
    try {
        read = kst::D01Doc::fromFile(document, {}, true);
    } catch (const std::exception& e) {
        throw SessionError("cannot read look document " + document.string() + ": " + oneLine(e.what()));
    }
    if (const auto* error = std::get_if<std::string>(&read))
        throw SessionError("look document " + document.string() + " is not valid: " + oneLine(*error));
}

void requireLibraryOfProcess(const fs::path& root)
{
    const std::lock_guard setup(s_setupMutex);
    requireScannedRoot(root);
}

HostSession::HostSession(const SessionOptions& options)
    : m_root(tintwell::libraryRoot(options.library)), m_gpu(options.gpu), m_gpuContext(std::make_unique<GpuContext>())
{
    std::error_code ec;
    if (!fs::is_directory(m_root, ec))
        throw SessionError("library folder " + m_root.string() +
                           " does not exist (make one with `tintwell library make DIR`, then pass --library DIR "
                           "or set " + std::string(kLibraryRootVariable) + ")");

    const std::lock_guard setup(s_setupMutex);
    requireScannedRoot(m_root);
    // The bundle reads the root at its first global setup, and later its archive and kernel
    // library there.
    if (!s_scannedRoot)
        setEnvironment(kLibraryRootVariable, m_root.string());

    hosts::HostOptions hostOptions;
    hostOptions.iteratorThreads = std::max(1, options.iteratorThreads);
    if (m_gpu) {
        if (!fs::is_regular_file(m_root / kKernelFileName, ec))
            throw SessionError("the GPU path needs the kernel library " + (m_root / kKernelFileName).string() +
                               " (`tintwell library make` installs it; --cpu renders without it)");
        gpu::DeviceDescriptor descriptor;
        descriptor.workerThreads = static_cast<std::uint32_t>(std::max(1, options.iteratorThreads));
        // A threadgroup is one call of the kernel: 256 pixels a call (eight gangs of the widest
        // SIMD) spread its fixed cost, the frame lookup and the stages' calls, 3% of a frame at 32.
        descriptor.threadExecutionWidth = 256;
        m_gpuContext->device = gpu::Device::create(descriptor);
        m_gpuContext->queue = m_gpuContext->device->newCommandQueue();
        hostOptions.gpuFramework = PF_GPU_Framework_METAL;
        hostOptions.gpuDevice = m_gpuContext->device.get();
        hostOptions.gpuCommandQueue = m_gpuContext->queue.get();
    }
    m_host = std::make_unique<hosts::Host>(hostOptions);
    const fs::path bundle = bundlePath(options.installedBundle);
    try {
        m_host->loadBundle(bundle);
    } catch (const std::exception& e) {
        throw SessionError("cannot load the effect bundle: " + oneLine(e.what()));
    }
    if (const PF_Err err = m_host->globalSetup(); err != PF_Err_NONE) {
        const std::string problem = scanProblem(m_root);
        throw SessionError("the effect could not start (" + errorCode(err) + ")" +
                           (problem.empty() ? std::string() : ": " + problem));
    }
    if (!s_scannedRoot)
        s_scannedRoot = m_root;
    if (const PF_Err err = m_host->paramsSetup(); err != PF_Err_NONE)
        throw SessionError("the effect could not declare its parameters (" + errorCode(err) + ")");
    if (const PF_Err err = m_host->sequenceSetup(); err != PF_Err_NONE)
        throw SessionError("the effect could not set up its instance (" + errorCode(err) + ")");
    if (m_gpu) {
        if (const PF_Err err = m_host->gpuDeviceSetup(PF_GPU_Framework_METAL); err != PF_Err_NONE)
            throw SessionError("the effect could not set up the GPU device (" + errorCode(err) + ")");
    }
    // The names are the effect's declarations, read through its engine interface with the same
    // library.
    m_table = std::make_unique<Settings>(Library::open(m_root, options.installedBundle));
}

HostSession::~HostSession()
{
    // The host sets down the instance and unloads the bundle before the GPU objects go.
    m_table.reset();
    m_host.reset();
}

hosts::PixelFormat HostSession::floatFormat() const
{
    return m_gpu ? hosts::PixelFormat::GPUBGRAFloat : hosts::PixelFormat::ARGBFloat;
}

PressResult HostSession::press(std::string_view label, const std::vector<std::string>& script,
                               const std::optional<fs::path>& documents)
{
    const int index = m_table->button(label);
    DesktopChannel& channel = DesktopChannel::get();
    const std::lock_guard turn(channel.mutex);
    writeLines(channel.script(), script);
    writeLines(channel.transcript(), {});
    PressResult result;
    {
        std::optional<ScopedEnvironment> documentsVariable;
        if (documents)
            documentsVariable.emplace("XDG_DOCUMENTS_DIR", fs::absolute(*documents).string());
        result.error = m_host->pressButton(index);
    }
    result.writtenParams = m_host->lastStats().writtenParams;
    result.requests = readLines(channel.transcript());
    result.scriptConsumed = readLines(channel.script()).empty();
    // An unused answer must not reach the next press.
    writeLines(channel.script(), {});
    return result;
}

std::vector<int> HostSession::importLook(const fs::path& document)
{
    requireLookDocument(document);
    const PressResult result = press("Import D01", {openStep(fs::absolute(document))});
    if (result.requests.empty())
        throw SessionError(
            "this build of the effect cannot import look documents (its Import D01 button does nothing)");
    if (result.error != PF_Err_NONE)
        throw SessionError("the effect could not import look document " + document.string() + " (" +
                           errorCode(result.error) + ")");
    return result.writtenParams;
}

void HostSession::applySettings(const std::vector<std::string>& settings)
{
    std::vector<std::pair<int, double>> values;
    values.reserve(settings.size());
    for (const std::string& setting : settings)
        values.push_back(m_table->parseSetting(setting));
    for (const auto& [index, value] : values)
        m_host->setParam(index, value);
}

void HostSession::render(const hosts::World& source, hosts::World& destination, const hosts::ParamSet* values) const
{
    // The GPU path reports a frame it could not draw (no kernel library, no pipeline, no memory)
    // as rendered and leaves the destination as it was: a marker shows such a frame.
    if (m_gpu && destination.width() > 0)
        markUndrawn(destination);
    hosts::RenderOptions options;
    options.path = m_gpu ? hosts::RenderPath::SmartGPU : hosts::RenderPath::Smart;
    options.params = values;
    if (const PF_Err err = m_host->renderFrame(source, destination, options); err != PF_Err_NONE)
        throw SessionError("the effect could not render (" + errorCode(err) + ")");
    if (m_gpu && anyUndrawn(destination))
        throw SessionError("the effect's GPU path did not draw the frame (is " + (m_root / kKernelFileName).string() +
                           " a working kernel library?)");
}

} // namespace tintwell
