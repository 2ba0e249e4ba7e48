#pragma once

// One run of the effect: the bundle loaded into a host of our own, set up as a video host does
// (global setup with the library root, parameter setup, sequence setup, and GPU device setup for
// GPU renders), its parameters set by name, its buttons pressed with the desktop's panels and
// dialogs answered from a script, and frames rendered. The adapters people use (the `tintwell`
// tool, the frei0r filter module) are built on it.
//
// Process-wide facts it keeps: the bundle scans one library per process (at the first global
// setup), so every session of a process uses the root the first successful one scanned; and the
// desktop's script and transcript files, named once in the environment for the whole process.

#include "session/LibraryScan.h"
#include "session/Settings.h"

#include "hosts/Host.h"
#include "hosts/World.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tintwell {

namespace fs = std::filesystem;

struct SessionOptions {
    std::optional<fs::path> library;  // the library root; else $TINTWELL_LIBRARY_ROOT, else the fixed one
    int iteratorThreads = 1;          // threads of each frame's pixel iteration
    bool gpu = false;                 // render through the GPU path
    fs::path installedBundle;         // where the adapter's installed layout puts the bundle
};

// What a button press did, as the host and the desktop saw it.
struct PressResult {
    PF_Err error = PF_Err_NONE;
    std::vector<int> writtenParams;  // indices the effect wrote back
    std::vector<std::string> requests;  // the desktop's transcript lines, in order
    bool scriptConsumed = true;         // every scripted answer was used
};

class HostSession {
public:
    // Throws SessionError when the library folder is missing, another library has already been
    // scanned in this process, the bundle cannot be loaded or a setup command fails.
    explicit HostSession(const SessionOptions& options);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    hosts::Host& host() { return *m_host; }
    const hosts::Host& host() const { return *m_host; }
    const Settings& params() const { return *m_table; }
    const fs::path& libraryRoot() const { return m_root; }
    bool gpu() const { return m_gpu; }
    // The world format frames render in on the float path this session uses.
    hosts::PixelFormat floatFormat() const;

    // Import D01 with its open panel answered by `document`; the parameters it wrote. Throws
    // SessionError for an unreadable or invalid document (nothing is changed then).
    std::vector<int> importLook(const fs::path& document);
    // Applies "NAME=VALUE" settings in order, all checked before any is applied.
    void applySettings(const std::vector<std::string>& settings);

    // Presses the button labelled `label`; the desktop answers from `script` (one step per
    // line, as desktop/Headless.h describes); `documents` is the Documents folder it reports.
    // Presses of all sessions of the process take turns.
    PressResult press(std::string_view label, const std::vector<std::string>& script,
                      const std::optional<fs::path>& documents = std::nullopt);

    // Renders `source` into `destination` (same size and format: floatFormat() on the GPU path)
    // with `values` (a set derived from host().params()), or the host's current values when
    // null. Thread-safe once the parameters are set. Throws SessionError when the effect fails or
    // the GPU path leaves the frame undrawn.
    void render(const hosts::World& source, hosts::World& destination,
                const hosts::ParamSet* values = nullptr) const;

private:
    struct GpuContext;

    fs::path m_root;
    bool m_gpu = false;
    std::unique_ptr<GpuContext> m_gpuContext;
    std::unique_ptr<hosts::Host> m_host;
    std::unique_ptr<Settings> m_table;
};

// A script line answering a save panel with `path` (absolute), an open panel, or the export
// dialog with its four fields.
std::string saveStep(const fs::path& path);
std::string openStep(const fs::path& path);
std::string dialogStep(const std::vector<std::pair<std::string, std::string>>& fields);

// Checks that `document` is a readable look document. Throws SessionError naming the problem.
void requireLookDocument(const fs::path& document);

// Throws SessionError when the process has already read another library than `root`: the bundle
// scans one library per process.
void requireLibraryOfProcess(const fs::path& root);

} // namespace tintwell
