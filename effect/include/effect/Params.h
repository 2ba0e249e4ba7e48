#pragma once

// The effect's parameter set: declaration, the enable rules of the parameter panel and the
// button actions, over the layout of lutlib/ParamLayout.h.

#include <string>

#include "ae/AE_Effect.h"

// The choice text of a library popup: the header, "|(-" when the header is not empty, then "|"
// and each entry name of `category` in key order (an absent category counts as empty).
std::string MenuString(const std::string& category, const std::string& header);

// Declares the 100 parameters in index order; stops at the first declaration the host refuses
// and returns its error. On success sets num_params to 101.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// Applies the enable rules to the parameter panel through PF_UpdateParamUI, changing only what
// differs, then asks the host to refresh the panel.
PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);

// Runs the button behind `extra->param_index`; other indices do nothing.
PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra);
