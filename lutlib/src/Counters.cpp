/*
 * Keeps two process-wide atomic tallies, one of LUT loads and one of image decodes, that tests
 * read back.
 */
#include "Counters.h"

#include "lutlib/Testing.h"

#include <atomic>

namespace {
std::atomic<int> s_lutLoads {0};
std::atomic<int> s_imageDecodes {0};
} // namespace

namespace lutlib_detail {
// Relaxed order is enough because the counts guard no other data.
void countLUTLoad() { s_lutLoads.fetch_add(1, std::memory_order_relaxed); }
void countImageDecode() { s_imageDecodes.fetch_add(1, std::memory_order_relaxed); }
} // namespace lutlib_detail

namespace lutlib_testing {
int lutLoadCount() { return s_lutLoads.load(); }
int imageDecodeCount() { return s_imageDecodes.load(); }
} // namespace lutlib_testing
