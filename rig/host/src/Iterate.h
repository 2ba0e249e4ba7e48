#pragma once

// The iterate suites' calls: rows shared out among the host's iterator threads.

#include "ae/AE_Suites.h"

namespace hosts {

PF_Err iterate8(PF_InData* inData, A_long base, A_long final, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                PF_IteratePixel8Func fn, PF_EffectWorld* dst);
PF_Err iterate16(PF_InData* inData, A_long base, A_long final, PF_EffectWorld* src, const PF_Rect* area,
                 void* refcon, PF_IteratePixel16Func fn, PF_EffectWorld* dst);
PF_Err iterateFloat(PF_InData* inData, A_long base, A_long final, PF_EffectWorld* src, const PF_Rect* area,
                    void* refcon, PF_IteratePixelFloatFunc fn, PF_EffectWorld* dst);

}  // namespace hosts
