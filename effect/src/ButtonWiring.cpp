/*
 * Picks the button callback at compile time: with TINTWELL_WITH_EXCHANGE defined, presses go to
 * the look-exchange layer; otherwise the result is null and must be tested before it is called.
 */
#include "effect/ButtonActions.h"

#if defined(TINTWELL_WITH_EXCHANGE)
#include "effect/LoadRenderParams.h"
#include "exchange/Buttons.h"
#endif

namespace tw {

ButtonHandler makeButtonHandler()
{
#if defined(TINTWELL_WITH_EXCHANGE)
    return [](PF_ParamIndex index, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]) {
        return exchange::handleButton(index, in_data, out_data, params, &LoadRenderParams);
    };
#else
    return nullptr;  // no look-exchange layer in this build
#endif
}

}  // namespace tw
