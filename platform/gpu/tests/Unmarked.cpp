// A shared object with a kernel-shaped function but without the kernel library marker.
#include <gpu/KernelABI.h>

TWGPU_KERNEL(addOne) { (void)group; }
