#pragma once

// What the plug-in's tests in a host share: the plug-in found as a host finds it, float frames
// made in the test, and the tool's grade of the same frames.

#include "ofxhost/Host.h"

#include "twtest/TempDir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ofxtest {

namespace fs = std::filesystem;

inline constexpr int kWidth = 48;
inline constexpr int kHeight = 32;
inline const fs::path kLibrary = TW_TEST_LIBRARY;
inline const fs::path kLooks = TW_TEST_LOOKS;

// RGBA floats, rows in order, no padding.
using Frame = std::vector<float>;

// A smooth gradient with a fine pattern, a few channels below 0 and above 1 included.
Frame testFrame(int width = kWidth, int height = kHeight);

// The one plug-in binary of the build's plug-in folder, found by scanning it, loaded into a host of
// the process (made once; the plug-in is described with the library the process finds first).
// Before the first call the environment names `library` (none: a folder that does not exist) and
// a private home.
ofxhost::Host& host(const std::optional<fs::path>& library = kLibrary);
// The private home host() names.
const fs::path& home();

// An image of the frame's size holding `frame` (float RGBA), and the frame an image holds.
std::unique_ptr<ofxhost::Image> floatImage(const Frame& frame, int width = kWidth, int height = kHeight);
Frame frameOf(ofxhost::Image& image);

// `tintwell grade` of `frame` (an OpenEXR file each way) on `library` with the look and settings
// given.
Frame toolGrade(const Frame& frame, const std::vector<std::string>& arguments, const twtest::TempDir& dir,
                const fs::path& library = kLibrary);

// Runs the tool with `arguments`, expecting success.
void runTool(const std::vector<std::string>& arguments, const twtest::TempDir& dir);

// The largest difference of two frames of the same size (infinity for different sizes or where
// only one is NaN).
float maxDifference(const Frame& a, const Frame& b);

} // namespace ofxtest
