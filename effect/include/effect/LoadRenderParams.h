#pragma once

// Reads the effect's parameters at the host's current time into a PluginParams record.

#include <array>

#include "ae/AE_Effect.h"
#include "pipeline/PluginParams.h"

// The 66 parameters readPluginParams reads, in its order (pipeline/ReadParams.h's kParamReads).
extern const std::array<int, 66> paramsToCheckout;

// Fills `record` from the parameters at the current time: checks out every parameter of
// paramsToCheckout, reads them with readPluginParams and checks everything back in. Reports
// nothing: a failed checkout leaves what the host wrote into the checkout buffer.
void LoadRenderParams(PF_InData* in_data, PluginParams& record);
