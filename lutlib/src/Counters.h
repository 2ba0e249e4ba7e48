#pragma once

namespace lutlib_detail {

// Load counters behind lutlib_testing::lutLoadCount / imageDecodeCount.
void countLUTLoad();
void countImageDecode();

} // namespace lutlib_detail
