#pragma once

// Support for the module's tests: real programs run as child processes (the shared runner) with an
// environment of the test's choosing, and frames as bytes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "twtest/Process.h"

namespace frei0rtest {

namespace fs = std::filesystem;

using twtest::ProcessResult;

// Runs `argv` (argv[0] looked up in PATH) in `folder` with `environment` added to this process's
// (an empty value unsets); killed after `seconds`.
ProcessResult run(const std::vector<std::string>& argv, const fs::path& folder,
                  const std::map<std::string, std::string>& environment = {}, int seconds = 300);

// RGBA bytes of an 8-bit RGBA PNG file (lodepng converts other layouts).
struct Frame {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgba;
};
Frame readPng(const fs::path& file);

// Frames of width x height RGBA bytes, one after another.
std::vector<Frame> splitFrames(const std::string& bytes, unsigned width, unsigned height);

// Largest difference of one channel between two frames of one size; alpha included.
int largestDifference(const Frame& a, const Frame& b);

// How often `text` occurs in `in`.
int occurrences(const std::string& in, const std::string& text);

} // namespace frei0rtest
