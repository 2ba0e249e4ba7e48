/*
 * Hands out the callback for button presses, which forwards each press to the look-exchange code
 * with LoadRenderParams as its parameter reader.
 */
#include "effect/ButtonActions.h"

#include "effect/LoadRenderParams.h"
#include "exchange/Buttons.h"

namespace tw {

ButtonHandler buttonHandler()
{
    return [](PF_ParamIndex index, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]) {
        return exchange::handleButton(index, in_data, out_data, params, &LoadRenderParams);
    };
}

}  // namespace tw
