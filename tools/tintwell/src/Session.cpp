/*
 * Opens a host session on the tool's bundle and runs images through it. openSession prepares the
 * parameters; render then copies an image into a source world, has the effect fill a destination
 * world and copies that back over the image.
 */
#include "Session.h"

#include "Locations.h"
#include "Resources.h"
#include "Warnings.h"

namespace tintwell {

namespace {

SessionOptions besideExecutable(SessionOptions options)
{
    // A bundle the caller has named is kept.
    if (options.installedBundle.empty())
        options.installedBundle = installedBundle();
    return options;
}

} // namespace

Session::Session(const SessionOptions& options) : HostSession(besideExecutable(options)) {}

std::unique_ptr<Session> openSession(const SessionOptions& options, const std::optional<fs::path>& look,
                                     const std::vector<std::string>& settings)
{
    if (look)
        requireLookDocument(*look);
    auto session = std::make_unique<Session>(options);
    if (look)
        session->importLook(*look);
    // Settings come after the look so that they override it, and before archiveWarning, which
    // judges the final parameter values.
    session->applySettings(settings);
    if (const std::string warning = archiveWarning(*session); !warning.empty())
        warn(warning);
    return session;
}

void Session::render(Image& image, Depth depth, FrameWorlds& worlds) const
{
    // On the GPU `depth` is ignored.
    const hosts::PixelFormat format = gpu() ? floatFormat() : worldFormat(depth);
    const auto fits = [&](const std::optional<hosts::World>& world) {
        return world && world->format() == format && world->width() == image.width &&
               world->height() == image.height;
    };
    // Each world is checked on its own and replaced only when its format or size differs from this
    // frame's.
    if (!fits(worlds.source))
        worlds.source.emplace(format, image.width, image.height);
    if (!fits(worlds.destination))
        worlds.destination.emplace(format, image.width, image.height);
    toWorld(image, *worlds.source);
    render(*worlds.source, *worlds.destination);
    fromWorld(*worlds.destination, image);
}

} // namespace tintwell
