#pragma once

// Parameter values in the host's PrParam form, for hosts that serve them.

#include "pr/PrGPUFilter.h"

PrParam PrParamFloat64(double value);
PrParam PrParamInt32(csSDK_int32 value);
PrParam PrParamBool(bool value);

// "suiteError_..." name of a suite error code, or "unknown suite error".
const char* PrSuiteErrorName(prSuiteError error);
