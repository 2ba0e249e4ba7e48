#pragma once

// The buttons "Export 33", "Export 65", "Export D01", "Import D01" and "Get Help" are carried out
// by the look-exchange layer, which the effect reaches through one handler.

#include "ae/AE_Effect.h"

namespace tw {

// Runs button `index` of a user-changed-parameter command; imported values are written back into
// `params` with PF_ChangeFlag_CHANGED_VALUE. Returns false for an index it does not handle.
// Failures are thrown, for PluginMain to turn into an error code.
using ButtonHandler = bool (*)(PF_ParamIndex index, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);

ButtonHandler buttonHandler();

}  // namespace tw
