#include "effect/ButtonActions.h"

namespace tw {

ButtonHandler buttonHandler()
{
    static const ButtonHandler handler = makeButtonHandler();
    return handler;
}

}  // namespace tw
