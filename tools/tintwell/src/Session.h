#pragma once

// The tool's run of the effect: a host session (session/Session.h) that finds the bundle beside
// the executable and grades images through the host's worlds.

#include "Images.h"

#include "session/ParamNames.h"
#include "session/Session.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tintwell {

namespace fs = std::filesystem;

// The host worlds a frame renders through, owned by one rendering thread.
struct FrameWorlds {
    std::optional<hosts::World> source;
    std::optional<hosts::World> destination;
};

class Session : public HostSession {
public:
    // Throws ToolError when the library folder is missing, the bundle cannot be loaded or a setup
    // command fails.
    explicit Session(const SessionOptions& options);

    using HostSession::render;
    // Grades `image` in place through the effect, in a world of `depth` (float on the GPU).
    // Thread-safe once the parameters are set. `worlds` are kept for the caller's next frame:
    // frames of one size and format reuse them instead of allocating and clearing new ones.
    void render(Image& image, Depth depth, FrameWorlds& worlds) const;
    void render(Image& image, Depth depth) const
    {
        FrameWorlds worlds;
        render(image, depth, worlds);
    }
};

// A session with a look imported (when given) and the settings applied on top. The look
// document is checked before the bundle is loaded.
std::unique_ptr<Session> openSession(const SessionOptions& options, const std::optional<fs::path>& look,
                                     const std::vector<std::string>& settings);

} // namespace tintwell
