// A sequence graded on a real Slurm cluster (one node on this machine, started here through
// scripts/slurm-local): the job array of scripts/farm-grade.sbatch against one process, and a
// task cancelled mid-way finished by the array re-submitted with --skip-existing.

#include "ToolTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>
#include <tuple>

#ifndef TINTWELL_SCRIPTS
#error "TINTWELL_SCRIPTS names the source tree's scripts folder"
#endif

namespace tooltest {
namespace {

using namespace std::chrono_literals;

constexpr int kFirst = 1001;
constexpr int kFrames = 48;
constexpr int kTasks = 4;
// Large enough that a task's frames take a while to grade, so that the cancel lands mid-way.
constexpr int kWidth = 320;
constexpr int kHeight = 180;

const std::vector<std::string> kLook = {
    "--set", "Print Stock=Kodak Vision Color Print 2383",
    "--set", "Contrast Option=S2",
    "--set", "Saturation=0.3",
    "--set", "Temperature=500",
};

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string frameName(int frame)
{
    return "shot." + std::to_string(frame) + ".exr";
}

// The one-node cluster of scripts/slurm-local, stopped again on destruction.
class LocalCluster {
public:
    explicit LocalCluster(const fs::path& folder) : m_folder(folder)
    {
        const ProcessResult started =
            runProgram({"bash", std::string(TINTWELL_SCRIPTS) + "/slurm-local", "start", folder.string(), "2"});
        if (started.status == 77)
            m_cannotRun = trimmed(started.err);
        else if (started.status != 0)
            throw std::runtime_error("slurm-local start failed: " + started.err);
        else
            m_config = trimmed(started.out);
    }
    ~LocalCluster() { runProgram({"bash", std::string(TINTWELL_SCRIPTS) + "/slurm-local", "stop", m_folder.string()}); }
    LocalCluster(const LocalCluster&) = delete;
    LocalCluster& operator=(const LocalCluster&) = delete;

    const std::string& cannotRun() const { return m_cannotRun; }

    // A Slurm command with this cluster's configuration; the submitted jobs inherit the
    // environment, so the tool finds the test library.
    ProcessResult run(std::vector<std::string> argv) const
    {
        return runProgram(argv, {{"SLURM_CONF", m_config},
                                 {"TINTWELL", TINTWELL_TOOL},
                                 {"TINTWELL_LIBRARY_ROOT", TINTWELL_TEST_LIBRARY},
                                 {"OCIO", ""}});
    }

    // Submits the farm script as an array of kTasks tasks of one core; returns the job id.
    std::string submit(const fs::path& logs, const std::vector<std::string>& gradeArgs) const
    {
        std::vector<std::string> argv = {"sbatch", "--parsable", "--array=1-" + std::to_string(kTasks),
                                         "--cpus-per-task=1", "--output=" + (logs / "%A_%a.json").string(),
                                         "--error=" + (logs / "%A_%a.log").string()};
        argv.push_back(std::string(TINTWELL_SCRIPTS) + "/farm-grade.sbatch");
        argv.insert(argv.end(), gradeArgs.begin(), gradeArgs.end());
        const ProcessResult submitted = run(argv);
        EXPECT_EQ(submitted.status, 0) << submitted.err;
        return trimmed(submitted.out);
    }

    void waitFor(const std::string& job) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 300s;
        while (!trimmed(run({"squeue", "-h", "-j", job, "-o", "%i"}).out).empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "job " << job << " did not end";
            std::this_thread::sleep_for(200ms);
        }
    }

private:
    fs::path m_folder;
    std::string m_config;
    std::string m_cannotRun;
};

// The frames each task's JSON summary lists under `kind` ("gradedItems", "skippedItems").
std::multiset<int> framesListed(const fs::path& logs, const std::string& job, const char* kind)
{
    std::multiset<int> frames;
    for (int task = 1; task <= kTasks; ++task) {
        const std::string text = twtest::readFile(logs / (job + "_" + std::to_string(task) + ".json"));
        if (text.empty())
            continue;  // a cancelled task writes no summary
        const Json summary = parseJson(text);
        for (const Json& item : summary[kind].array())
            frames.insert(static_cast<int>(item["frame"].number()));
    }
    return frames;
}

// A file's identity and modification time: a rename over it or a rewrite changes them.
std::tuple<ino_t, time_t, long> stampOf(const fs::path& file)
{
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return {status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// Temporary files (".shot.1001.tmp-....exr") of writes that did not finish.
std::vector<std::string> leftovers(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : listFolder(folder))
        if (name.find(".tmp-") != std::string::npos)
            found.push_back(name);
    return found;
}

TEST(Farm, JobArrayGradesAsOneProcessAndResumesAfterACancel)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the farm test starts Slurm's daemons (munged, slurmctld, slurmd), which run as root";
    const TempDir dir;
    const LocalCluster cluster(dir / "cluster");
    if (!cluster.cannotRun().empty())
        GTEST_SKIP() << "Slurm cannot run here: " << cluster.cannotRun();

    fs::create_directories(dir / "shots");
    for (int f = 0; f < kFrames; ++f) {
        std::vector<float> rgba = pattern(kWidth, kHeight);
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] *= static_cast<float>(f + 1) / kFrames;  // every frame its own
        writePicture(dir / "shots" / frameName(kFirst + f), kWidth, kHeight, rgba, 4, OIIO::TypeDesc::HALF);
    }
    const std::string input = (dir / "shots/shot.####.exr").string();
    const std::string frames = std::to_string(kFirst) + "-" + std::to_string(kFirst + kFrames - 1);
    const auto gradeArgs = [&](const fs::path& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {input, "-o", (out / "shot.####.exr").string(), "--frames", frames, "--json"};
        args.insert(args.end(), kLook.begin(), kLook.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };

    fs::create_directories(dir / "single");
    std::vector<std::string> single = {"grade"};
    for (const std::string& arg : gradeArgs(dir / "single", {"--threads", "2"}))
        single.push_back(arg);
    const ProcessResult reference = runTool(single, dir.path());
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_EQ(parseJson(reference.out)["graded"].number(), kFrames);
    const auto sameAsSingle = [&](const fs::path& folder) {
        for (int f = kFirst; f < kFirst + kFrames; ++f) {
            const std::string bytes = twtest::readFile(folder / frameName(f));
            ASSERT_FALSE(bytes.empty()) << frameName(f) << " is missing in " << folder;
            EXPECT_TRUE(bytes == twtest::readFile(dir / "single" / frameName(f))) << frameName(f) << " differs";
        }
    };

    // The whole array: every task its chunk, together the single process's files.
    fs::create_directories(dir / "farm");
    fs::create_directories(dir / "logs");
    const std::string whole = cluster.submit(dir / "logs", gradeArgs(dir / "farm", {}));
    cluster.waitFor(whole);
    std::multiset<int> graded = framesListed(dir / "logs", whole, "gradedItems");
    EXPECT_EQ(graded.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(std::set<int>(graded.begin(), graded.end()).size(), static_cast<std::size_t>(kFrames));
    sameAsSingle(dir / "farm");

    // Task 2 cancelled once its first frame is written; the rest of the array runs on.
    fs::create_directories(dir / "resumed");
    const std::string broken = cluster.submit(dir / "logs", gradeArgs(dir / "resumed", {}));
    const int chunkBegin = kFirst + kFrames / kTasks, chunkEnd = chunkBegin + kFrames / kTasks;
    const auto doneInChunk = [&] {
        int done = 0;
        for (int f = chunkBegin; f < chunkEnd; ++f)
            done += fs::exists(dir / "resumed" / frameName(f)) ? 1 : 0;
        return done;
    };
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (doneInChunk() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "task 2 wrote nothing";
        std::this_thread::sleep_for(5ms);
    }
    const ProcessResult cancelled = cluster.run({"scancel", broken + "_2"});
    ASSERT_EQ(cancelled.status, 0) << cancelled.err;
    cluster.waitFor(broken);
    const int doneBeforeCancel = doneInChunk();
    ASSERT_LT(doneBeforeCancel, kFrames / kTasks) << "task 2 finished before it was cancelled";
    EXPECT_EQ(leftovers(dir / "resumed"), std::vector<std::string>{});

    std::map<int, std::tuple<ino_t, time_t, long>> before;  // every output the first submission finished
    for (int f = kFirst; f < kFirst + kFrames; ++f)
        if (fs::exists(dir / "resumed" / frameName(f)))
            before[f] = stampOf(dir / "resumed" / frameName(f));
    ASSERT_LT(before.size(), static_cast<std::size_t>(kFrames));

    const std::string again = cluster.submit(dir / "logs", gradeArgs(dir / "resumed", {"--skip-existing"}));
    cluster.waitFor(again);
    graded = framesListed(dir / "logs", again, "gradedItems");
    const std::multiset<int> skipped = framesListed(dir / "logs", again, "skippedItems");
    // Each frame written once: by the first submission or by the second, never by both.
    EXPECT_EQ(graded.size() + before.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(skipped.size(), before.size());
    for (const int f : graded)
        EXPECT_EQ(before.count(f), 0u) << "frame " << f << " graded twice";
    for (const auto& [f, stamp] : before)
        EXPECT_EQ(stampOf(dir / "resumed" / frameName(f)), stamp) << "frame " << f << " rewritten";
    sameAsSingle(dir / "resumed");
    EXPECT_EQ(leftovers(dir / "resumed"), std::vector<std::string>{});
}

} // namespace
} // namespace tooltest
