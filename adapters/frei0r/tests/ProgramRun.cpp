/*
 * Runs child processes through the shared runner, and turns PNG files or raw bytes into RGBA
 * frames that can be compared channel by channel.
 */
#include "ProgramRun.h"

#include <lodepng.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace frei0rtest {

ProcessResult run(const std::vector<std::string>& argv, const fs::path& folder,
                  const std::map<std::string, std::string>& environment, int seconds)
{
    std::map<std::string, std::optional<std::string>> changes;
    // An empty string becomes nullopt, so no variable can be set to an empty value through here.
    for (const auto& [name, value] : environment)
        changes[name] = value.empty() ? std::nullopt : std::optional<std::string>(value);
    return twtest::runProcess(argv, changes, folder, std::chrono::seconds(seconds));
}

Frame readPng(const fs::path& file)
{
    Frame frame;
    // A nonzero code throws, so a caller never gets a partly decoded frame.
    if (const unsigned error = lodepng::decode(frame.rgba, frame.width, frame.height, file.string()))
        throw std::runtime_error("cannot read " + file.string() + ": " + lodepng_error_text(error));
    return frame;
}

std::vector<Frame> splitFrames(const std::string& bytes, unsigned width, unsigned height)
{
    const std::size_t size = std::size_t(width) * height * 4;
    std::vector<Frame> frames;
    // A zero width or height gives no frames instead of an endless loop. An incomplete last frame
    // is dropped: at 2x1, 20 bytes give two frames of 8.
    for (std::size_t at = 0; size > 0 && at + size <= bytes.size(); at += size) {
        Frame frame{width, height, {}};
        frame.rgba.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        frames.push_back(std::move(frame));
    }
    return frames;
}

int largestDifference(const Frame& a, const Frame& b)
{
    // One more than two bytes can differ, so mismatched sizes exceed every real difference.
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size())
        return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i)
        largest = std::max(largest, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return largest;
}

int occurrences(const std::string& in, const std::string& text)
{
    int count = 0;
    // Matches don't overlap: "aa" occurs once in "aaa". The search advances by the text's length,
    // so it must not be empty.
    for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size()))
        ++count;
    return count;
}

} // namespace frei0rtest
