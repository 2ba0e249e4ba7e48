// The effect's exchange buttons, for its user-changed-parameter command:
//
//     case PF_Cmd_USER_CHANGED_PARAM:
//         exchange::handleButton(extra->param_index, in_data, out_data, params, LoadRenderParams);
//         return PF_Err_NONE;
//
// Failures are thrown (std::exception) for the command's guard to turn into an error code; a
// cancelled panel or dialog is no failure.
#pragma once

#include "ae/AE_Effect.h"
#include "exchange/LUTExport.h"

namespace exchange {

/// The help page "Get Help" opens.
inline constexpr const char* kHelpAddress = "https://www.harrowgate.example/tintwell/help";

/// Runs the action of button `index` (tw::kParamExport33 .. tw::kParamGetHelp of
/// lutlib/ParamLayout.h): Export 33 / Export 65 (SaveLUT), Export D01 (the parameters through
/// `loadParams`, then exportD01), Import D01 (importD01, then writeImportedParams into `params`),
/// Get Help (openHelpPage). Returns false, doing nothing, for any other index.
bool handleButton(PF_ParamIndex index, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                  const ParamsLoader& loadParams);

/// Shows the help page in the default browser. Throws std::runtime_error when the system opener
/// cannot be started.
void openHelpPage();

}  // namespace exchange
