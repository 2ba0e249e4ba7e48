#pragma once

// The effect logs on standard output (std::cout, stdio's stdout, printf and puts, spdlog's default
// logger). Inside a host program standard output is the host's: frames piped to another program,
// `melt -query` and `gst-inspect-1.0` listings, an OpenFX host's console. So the adapters inside
// host programs (the frei0r module, the OpenFX plug-in) turn the bundle's references to standard
// output, and spdlog's default logger, towards the effect log: quiet unless $TINTWELL_LOG is set
// (to anything but "0"), then each distinct line once, as "tintwell log: LINE" on standard error.

#include <filesystem>
#include <string_view>

namespace tintwell {

inline constexpr const char* kLogVariable = "TINTWELL_LOG";

// Points the standard-output references of the loaded bundle `bundle` at the effect log; once per
// process, before the bundle's first call. On a platform whose relocations it does not know, the
// bundle's own writes stay on standard output.
void divertEffectLog(const std::filesystem::path& bundle);

// One piece of the effect's log text; complete lines go on as described above.
void writeEffectLog(std::string_view text);

} // namespace tintwell
