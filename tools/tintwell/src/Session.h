#pragma once

// One run of the effect: the bundle loaded into a host of our own, set up as a video host does
// (global setup with the library root, parameter setup, sequence setup, and GPU device setup for
// GPU renders), its parameters set by name, its buttons pressed with the desktop's panels and
// dialogs answered from a script, and frames rendered.

#include "Images.h"
#include "ParamNames.h"

#include "hosts/Host.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tintwell {

namespace fs = std::filesystem;

struct SessionOptions {
    std::optional<fs::path> library;  // --library
    int iteratorThreads = 1;          // threads of each frame's pixel iteration
    bool gpu = false;                 // render through the GPU path
};

// The host worlds a frame renders through, owned by one rendering thread.
struct FrameWorlds {
    std::optional<hosts::World> source;
    std::optional<hosts::World> destination;
};

// What a button press did, as the host and the desktop saw it.
struct PressResult {
    PF_Err error = PF_Err_NONE;
    std::vector<int> writtenParams;  // indices the effect wrote back
    std::vector<std::string> requests;  // the desktop's transcript lines, in order
    bool scriptConsumed = true;         // every scripted answer was used
};

class Session {
public:
    // Throws ToolError when the library folder is missing, the bundle cannot be loaded or a setup
    // command fails.
    explicit Session(const SessionOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    hosts::Host& host() { return *m_host; }
    const hosts::Host& host() const { return *m_host; }
    const ParamTable& params() const { return *m_table; }
    const fs::path& libraryRoot() const { return m_root; }
    bool gpu() const { return m_gpu; }

    // Import D01 with its open panel answered by `document`; the parameters it wrote. Throws
    // ToolError for an unreadable or invalid document (nothing is changed then).
    std::vector<int> importLook(const fs::path& document);
    // Applies "NAME=VALUE" settings in order, all checked before any is applied.
    void applySettings(const std::vector<std::string>& settings);

    // Presses the button labelled `label`; the desktop answers from `script` (one step per
    // line, as desktop/Headless.h describes); `documents` is the Documents folder it reports.
    PressResult press(std::string_view label, const std::vector<std::string>& script,
                      const std::optional<fs::path>& documents = std::nullopt);

    // Grades `image` in place through the effect, in a world of `depth` (float on the GPU).
    // Thread-safe once the parameters are set. `worlds` are kept for the caller's next frame:
    // frames of one size and format reuse them instead of allocating and clearing new ones.
    void render(Image& image, Depth depth, FrameWorlds& worlds) const;
    void render(Image& image, Depth depth) const
    {
        FrameWorlds worlds;
        render(image, depth, worlds);
    }

private:
    struct GpuContext;

    fs::path m_root;
    bool m_gpu = false;
    std::unique_ptr<GpuContext> m_gpuContext;
    std::unique_ptr<hosts::Host> m_host;
    std::unique_ptr<ParamTable> m_table;
};

// A script line answering a save panel with `path` (absolute), an open panel, or the export
// dialog with its four fields.
std::string saveStep(const fs::path& path);
std::string openStep(const fs::path& path);
std::string dialogStep(const std::vector<std::pair<std::string, std::string>>& fields);

// A session with a look imported (when given) and the settings applied on top. The look
// document is checked before the bundle is loaded.
std::unique_ptr<Session> openSession(const SessionOptions& options, const std::optional<fs::path>& look,
                                     const std::vector<std::string>& settings);

// Checks that `document` is a readable look document. Throws ToolError naming the problem.
void requireLookDocument(const fs::path& document);

} // namespace tintwell
