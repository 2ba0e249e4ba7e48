#pragma once

// Binary interface between the compute runner and a kernel library.
//
// A kernel library is a shared object that exports
//   - the data symbol TWGPU_LIBRARY_ABI_SYMBOL (a uint32_t equal to TWGPU_LIBRARY_ABI_VERSION),
//     which marks the file as a kernel library of this interface version, and
//   - one C function per kernel, named as the kernel, of type twgpu_kernel_fn.
//
// The runner calls a kernel once per threadgroup. The kernel walks the threads of its group
// itself: thread (tx, ty, tz) of group (gx, gy, gz) sits at grid position
// (gx * threads_per_threadgroup[0] + tx, ...). The grid is whole threadgroups, so a kernel must
// check its own bounds. Groups of one dispatch may run concurrently on several CPU threads and in
// any order; a kernel must not rely on either.

#include <stdint.h>

#define TWGPU_LIBRARY_ABI_VERSION 2u
#define TWGPU_LIBRARY_ABI_SYMBOL "twgpu_library_abi_version"

// Buffer argument slots per dispatch, indices 0..30.
#define TWGPU_MAX_BUFFER_BINDINGS 31u

#ifdef __cplusplus
extern "C" {
#endif

// One buffer argument: the bound buffer's bytes from the binding offset on, and their count.
// contents is NULL and length 0 when nothing is bound at that index.
typedef struct twgpu_buffer_binding {
    void* contents;
    uint64_t length;
} twgpu_buffer_binding;

typedef struct twgpu_threadgroup {
    const twgpu_buffer_binding* buffers;  // TWGPU_MAX_BUFFER_BINDINGS entries, by index
    uint32_t threadgroup_position_in_grid[3];
    uint32_t threads_per_threadgroup[3];
    uint32_t threadgroups_per_grid[3];
    // The same for every group of one dispatch and never the same for two dispatches of one
    // process (never 0): what a kernel derives from its arguments once per dispatch can be kept
    // under it.
    uint64_t dispatch_serial;
} twgpu_threadgroup;

typedef void (*twgpu_kernel_fn)(const twgpu_threadgroup* group);

#ifdef __cplusplus
}
#endif

#define TWGPU_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define TWGPU_EXTERN_C extern "C"
#else
#define TWGPU_EXTERN_C
#endif

// Defines the library marker; use once per kernel library.
#define TWGPU_DEFINE_LIBRARY()                                                                  \
    TWGPU_EXTERN_C TWGPU_EXPORT const uint32_t twgpu_library_abi_version =                    \
        TWGPU_LIBRARY_ABI_VERSION

// Declares (or, followed by a body, defines) the kernel entry point `name`.
#define TWGPU_KERNEL(name) TWGPU_EXTERN_C TWGPU_EXPORT void name(const twgpu_threadgroup* group)
