// grade: image files through the effect, several at once, each read into one float RGBA image
// graded in place at its depth. Every part, level and channel a file holds besides the graded ones
// is carried into the output.

#include "colour/Colour.h"
#include "commands/Commands.h"
#include "common/Errors.h"
#include "common/Locations.h"
#include "common/Warnings.h"
#include "effect/Effect.h"
#include "farm/GradeList.h"
#include "farm/MemoryLimit.h"
#include "farm/Progress.h"
#include "images/Images.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <ostream>
#include <set>
#include <thread>

namespace tintwell {

namespace {

struct Job {
    ImageInfo input;
    OutputPlan output;
    Depth depth = Depth::Float;
    GradingMemory memory;
};

fs::path normalised(const fs::path& p)
{
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(p), ec);
    return ec ? fs::absolute(p).lexically_normal() : canonical;
}

// The first input seen holding values outside 0..1 while nothing converts them: the look's stages
// work on 0..1 and clip the rest, which scene-linear footage needs converting to avoid.
class RangeWatch {
public:
    void look(const fs::path& input, const Image& image)
    {
        // A running minimum and maximum per channel, which compilers keep in one vector each.
        // NaN compares false and is left out.
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        float lows[4] = {kInfinity, kInfinity, kInfinity, kInfinity};
        float highs[4] = {-kInfinity, -kInfinity, -kInfinity, -kInfinity};
        const float* pixel = image.rgba.data();
        for (std::size_t i = 0; i < image.rgba.size(); i += 4)
            for (int c = 0; c < 4; ++c) {
                lows[c] = pixel[i + c] < lows[c] ? pixel[i + c] : lows[c];
                highs[c] = pixel[i + c] > highs[c] ? pixel[i + c] : highs[c];
            }
        const float low = std::min({lows[0], lows[1], lows[2]}), high = std::max({highs[0], highs[1], highs[2]});
        if (!(low < 0.0f || high > 1.0f))
            return;
        const std::lock_guard lock(m_mutex);
        if (m_inputs.empty())
            m_first = input.string() + " holds values from " + formatNumber(low) + " to " + formatNumber(high);
        m_inputs.insert(input);
    }
    // One line, or nothing.
    std::string warning() const
    {
        if (m_inputs.empty())
            return {};
        const std::size_t more = m_inputs.size() - 1;
        return "warning: " + m_first +
               (more > 0 ? " (" + std::to_string(more) + " more input" + (more > 1 ? "s" : "") + " too)" : "") +
               ", which the look clips to 0..1; to grade scene-linear footage, convert it into the look's working "
               "encoding with --iscolorspace (for example --iscolorspace ACEScg)";
    }

private:
    std::mutex m_mutex;
    std::string m_first;
    std::set<fs::path> m_inputs;
};

// Frames render through the compute path (the kernel library's chain, in float) unless --cpu or
// an integer depth (8 or 16), which only the CPU chain's frames have, asks for the effect's chain.
RenderPath renderPath(const GradeOptions& options)
{
    return !options.cpu && (!options.depth || *options.depth == 32) ? RenderPath::Compute : RenderPath::Cpu;
}

// Refuses a file whose headers declare more pixels than grading it may take memory for.
void requireMemory(const Job& job, std::uint64_t limit, bool given)
{
    if (job.memory.bytes <= limit)
        return;
    const auto& parts = job.input.parts;
    const OIIO::ImageSpec& level =
        parts[static_cast<std::size_t>(job.memory.part)][static_cast<std::size_t>(job.memory.level)];
    std::string where;
    if (parts.size() > 1)
        where += "part " + std::to_string(job.memory.part);
    if (job.memory.level > 0)
        where += (where.empty() ? "" : ", ") + std::string("MIP level ") + std::to_string(job.memory.level);
    throw ToolError("cannot grade " + job.input.path.string() + ": it declares " + std::to_string(level.width) + "x" +
                    std::to_string(level.height) + " pixels" + (where.empty() ? "" : " (" + where + ")") +
                    ", which need " + sizeText(job.memory.bytes) + " to grade, more than the limit of " +
                    sizeText(limit) +
                    (given ? " set by --max-memory"
                           : " (three quarters of the memory tintwell may use; --max-memory sets another)"));
}

std::vector<Job> planJobs(const GradeOptions& options, const std::vector<GradeItem>& items, bool converting,
                          std::uint64_t memoryLimit)
{
    if (options.cpu && options.gpu)
        throw UsageError("give either --cpu or --gpu, not both");
    if (options.gpu && options.depth && *options.depth != 32)
        throw UsageError("--gpu renders in 32-bit float; --depth " + std::to_string(*options.depth) +
                         " is for the CPU");

    std::vector<Job> jobs;
    for (const GradeItem& item : items) {
        Job job;
        job.input = probeImage(item.input, {options.subimage, options.view});
        job.output = planOutput(item.output, job.input);
        job.memory = memoryToGrade(job.input, job.output);
        requireMemory(job, memoryLimit, options.maxMemory.has_value());
        // The compute path and converted pixels (which lie between the file's steps) grade in float.
        job.depth = renderPath(options) == RenderPath::Compute || (converting && !options.depth)
                        ? Depth::Float
                        : (options.depth ? static_cast<Depth>(*options.depth) : defaultDepth(job.input));
        jobs.push_back(std::move(job));
    }
    return jobs;
}

void checkOutputs(const std::vector<Job>& jobs)
{
    std::map<fs::path, fs::path> targets;  // output -> input
    for (const Job& job : jobs) {
        const fs::path& input = job.input.path;
        const fs::path& output = job.output.path;
        requireWritableFolder(folderOf(output));
        std::error_code ec;
        if (fs::is_directory(output, ec))
            throw ToolError("output " + output.string() + " is a folder");
        const fs::path key = normalised(output);
        if (key == normalised(input))
            throw ToolError("output " + output.string() + " would replace its input");
        if (const auto [it, added] = targets.emplace(key, input); !added)
            throw ToolError("inputs " + it->second.string() + " and " + input.string() + " would both write " +
                            output.string());
    }
    for (const Job& job : jobs)
        if (targets.count(normalised(job.input.path)) != 0)
            throw ToolError("output " + job.input.path.string() + " would replace an input");
}

// The --out-dir folder, made when missing and removed again when the command fails before
// writing anything into it.
class OutputFolder {
public:
    explicit OutputFolder(const std::optional<fs::path>& folder)
    {
        if (!folder)
            return;
        std::error_code ec;
        if (fs::exists(*folder, ec)) {
            if (!fs::is_directory(*folder, ec))
                throw ToolError("output folder " + folder->string() + " is not a folder");
            return;
        }
        // Tasks of a farm start together: a folder another one made in between is as good.
        if (fs::create_directories(*folder, ec))
            m_created = *folder;
        else if (ec || !fs::is_directory(*folder, ec))
            throw ToolError("cannot create output folder " + folder->string() + ": " + ec.message());
    }
    ~OutputFolder()
    {
        if (m_created && !m_keep) {
            std::error_code ec;
            fs::remove(*m_created, ec);  // only when still empty
        }
    }
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    void keep() { m_keep = true; }

private:
    std::optional<fs::path> m_created;
    bool m_keep = false;
};

} // namespace

void gradeCommand(const GradeOptions& options, std::ostream& out, std::ostream& err)
{
    const auto started = std::chrono::steady_clock::now();
    const GradeList list = listGradeWork(options, [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    ColourConversion colour(options.colour);
    const std::uint64_t memoryLimit = options.maxMemory ? *options.maxMemory : defaultMemoryLimit();
    const std::vector<Job> jobs =
        planJobs(options, list.grade, colour.convertsInput() || colour.convertsOutput(), memoryLimit);
    OutputFolder outputFolder(options.outDir);
    checkOutputs(jobs);

    std::vector<std::string> errors(jobs.size());  // one per job: written by different threads
    std::vector<char> done(jobs.size(), 0);
    RangeWatch range;
    if (!jobs.empty()) {
        const int threads = options.threads > 0 ? options.threads : frameThreads(warn);
        // Frames grade side by side, as many as the memory limit holds; threads left over split
        // the rows of each frame.
        std::uint64_t largest = 1;
        for (const Job& job : jobs)
            largest = std::max(largest, job.memory.bytes);
        const std::uint64_t fit = std::max<std::uint64_t>(1, memoryLimit / largest);
        const int workers =
            static_cast<int>(std::min<std::uint64_t>(fit, std::min<std::size_t>(threads, jobs.size())));
        // OpenImageIO's own pool (format conversions, EXR blocks) keeps to the same count.
        OIIO::attribute("threads", threads);
        OIIO::attribute("exr_threads", threads);
        const Effect effect = openEffect(options.effect);
        // Popup values below 3 select nothing (the header and the separator).
        if (effect.values.value(effect.settings.find("Output Profile")) >= 3)
            colour.keepDisplayResult();
        // Compute renders take turns on the one device, whose dispatch then keeps every thread
        // busy; the CPU chain's frames share the threads out.
        const RenderPath path = renderPath(options);
        const int frameThreadCount = path == RenderPath::Compute ? threads : std::max(1, threads / workers);
        // Asked for by name, the compute path must run; by default it falls back to the CPU chain.
        const std::unique_ptr<PreparedLook> look =
            options.gpu ? std::make_unique<PreparedLook>(effect.values, path, frameThreadCount)
                        : prepareWithFallback(effect.values, path, frameThreadCount, warn);

        std::atomic<std::size_t> next{0};
        // Farm logs are no terminal: a line per frame there tells how far a task got.
        Progress progress("grading", static_cast<int>(jobs.size()), list.sequence || list.chunk);
        const auto work = [&] {
            // Frame memory lives across the thread's frames: 4K float frames are large, and fresh
            // pages cost clearing and faulting in.
            FileBuffers buffers;
            for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
                const Job& job = jobs[i];
                try {
                    const auto grade = [&](Image& image) {
                        if (!colour.convertsInput())
                            range.look(job.input.path, image);
                        colour.toWorking(image);
                        gradeImage(*look, image, job.depth);
                        colour.fromWorking(image);
                    };
                    gradeFile(job.input, job.output, grade, buffers);
                    done[i] = 1;
                } catch (const std::bad_alloc&) {
                    errors[i] = "cannot grade " + job.input.path.string() + ": not enough memory";
                } catch (const std::exception& e) {
                    errors[i] = oneLine(e.what());
                }
                progress.step(job.output.path.filename().string());
            }
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < workers; ++t)
            pool.emplace_back(work);
        work();
        for (std::thread& t : pool)
            t.join();
        // A folder made here stays only with something in it (removing it fails while another
        // task of a farm has written into it).
        if (std::find(done.begin(), done.end(), 1) != done.end())
            outputFolder.keep();
    }

    GradeOutcome outcome;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (done[i])
            outcome.graded.push_back(list.grade[i]);
        else
            outcome.failed.push_back({list.grade[i], errors[i]});
        if (!done[i] || options.json)
            continue;
        const std::string selection = jobs[i].input.selectionText();
        out << "graded " << jobs[i].input.path.string() << (selection.empty() ? "" : " (" + selection + ")") << " -> "
            << jobs[i].output.path.string() << "\n";
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    writeSummary(list, outcome, options.json, out);
    if (const std::string warning = range.warning(); !warning.empty())
        err << "tintwell: " << warning << "\n";
    const std::string missing = list.missing.empty() || options.skipMissing ? std::string() : missingMessage(list);
    if (!outcome.failed.empty()) {
        if (!missing.empty())
            err << "tintwell: " << missing << "\n";
        const std::size_t more = outcome.failed.size() - 1;
        throw ToolError(outcome.failed.front().second +
                        (more > 0 ? " (and " + std::to_string(more) + " more failures)" : std::string()));
    }
    if (!missing.empty())
        throw ToolError(missing);
}

} // namespace tintwell
