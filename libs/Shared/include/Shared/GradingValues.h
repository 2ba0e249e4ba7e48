// The grading value types in one include.
#pragma once

#include "Shared/CDLValue.h"
#include "Shared/ColorWheelValue.h"
#include "Shared/PrinterLightsValue.h"
