#pragma once

// The effect log of the adapters inside host programs: the engine's log lines (session `engine()`
// sets its log function here) and the adapters' own libraries' lines. Standard output is the
// host's (frames piped to another program, `melt -query` and `gst-inspect-1.0` listings, an
// OpenFX host's console), so the log is quiet unless $TINTWELL_LOG is set (to anything but "0"),
// then each distinct line once, as "tintwell log: LINE" on standard error.

#include <string_view>

namespace tintwell {

inline constexpr const char* kLogVariable = "TINTWELL_LOG";

// One piece of the effect's log text; complete lines go on as described above.
void writeEffectLog(std::string_view text);

} // namespace tintwell
