#include "effect/Kestrian_MetalKernel.h"

// No compute layer is linked into this build, so no kernel library can be loaded: as with a
// missing kernel library, the destination stays as the host provided it and nothing is reported.
void RunMetalKernel(void*, int, int, const RenderParams&, void*, unsigned, void*, unsigned, int, int)
{
}
