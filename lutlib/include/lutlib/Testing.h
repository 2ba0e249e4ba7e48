#pragma once

// Hooks for tests only. The product never resets its process-wide state; tests that scan several
// libraries or count loads within one process use these. No other thread may use the library,
// the LUT cache or the image cache (nor hold pointers from them) while a reset runs.

namespace lutlib_testing {

// Clears g_lutMatches, g_lutCategories, g_paletteAOptionsArray and g_matched.
void resetLibraryScan();
// Destroys every cached LUT loader.
void resetLUTCache();
// Destroys every cached picture.
void resetImageCache();

// Number of LUT loads (look documents and archive entries) and picture decodes so far.
int lutLoadCount();
int imageDecodeCount();

} // namespace lutlib_testing
