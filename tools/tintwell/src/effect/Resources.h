#pragma once

// The stages that read the library's resource archive: without it the effect serves no LUT, look
// documents included; from its entries come the gamut-limit curves and the zones LUT. The effect
// then leaves those stages out without a word; the tool says so. (A test picture it cannot read
// shows black, which is seen.)

#include <string>

namespace tintwell {

class Values;

// One line naming the archive, what is wrong with it and the stages `values` switch on that do
// nothing because of it; empty when there are none.
std::string archiveWarning(const Values& values);

} // namespace tintwell
