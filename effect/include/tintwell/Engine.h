/* Tintwell's engine interface: the effect as a library, for hosts that are not the two video hosts
 * whose entry points (PluginMain, xGPUFilterEntry) the bundle also exports.
 *
 * It runs the code behind those entry points: the parameters, their reading into the effect's
 * record, the per-frame precomputation and the LUT cache, the chain and the compute dispatch, the
 * look import and export and the .cube bake. What a host does with it:
 *
 *   tw_library_open(root)          a LUT library (several may be open at once)
 *   tw_values_create(library)      the 100 parameters at their defaults; set by index or name,
 *                                  import a look document, export one, bake a .cube
 *   tw_look_prepare(values)        the frame-independent work done once: reused for every frame
 *                                  until the values change
 *   tw_look_render(look, ...)      any window of a frame, float RGBA or BGRA rows with a stride,
 *                                  in place allowed, on the caller's thread or a team of threads
 *
 * Conventions:
 *   - Every call that can fail returns a tw_status; tw_last_error() then holds one line of text
 *     naming the problem (the file, the parameter, the value), for the calling thread.
 *   - Structs the caller fills begin with `struct_size` (sizeof the struct as the caller knows it),
 *     so later versions can add fields at the end.
 *   - Nothing is written to standard output or standard error: messages go to the function set
 *     with tw_set_log_function, or nowhere.
 *   - Parameters are addressed by their index 1..100 (TW_PARAM_COUNT); popups count their header as
 *     choice 1 and the separator as choice 2 ("PP Options" has neither).
 *   - A library outlives the values and looks made from it; values may be destroyed once a look
 *     is prepared from them.
 *   - Threads: libraries, values and looks may be used from any thread; a values object by one
 *     thread at a time; a look by several at once.
 */
#ifndef TINTWELL_ENGINE_H
#define TINTWELL_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#define TW_API_VERSION 1u
#define TW_PARAM_COUNT 100

#if defined(__GNUC__)
#define TW_API __attribute__((visibility("default")))
#else
#define TW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tw_status {
    TW_OK = 0,
    TW_ERROR_ARGUMENT = 1,  /* null handle, unknown struct size, value out of range */
    TW_ERROR_NOT_FOUND = 2, /* no parameter or popup entry of that name or index */
    TW_ERROR_FILE = 3,      /* a file that cannot be read or is not what it should be */
    TW_ERROR_LIBRARY = 4,   /* the library cannot be read */
    TW_ERROR_DEVICE = 5,    /* the compute path cannot run */
    TW_ERROR_INTERNAL = 6
} tw_status;

/* TW_API_VERSION of the bundle. */
TW_API uint32_t tw_api_version(void);
/* The calling thread's last failure, "" after a success; valid until its next call. */
TW_API const char* tw_last_error(void);

typedef enum tw_log_level { TW_LOG_DEBUG = 0, TW_LOG_INFO = 1, TW_LOG_WARNING = 2, TW_LOG_ERROR = 3 } tw_log_level;
/* One line of the engine's log (no line break), on the thread that logged it. */
typedef void (*tw_log_function)(void* context, int32_t level, const char* line);
/* Sets the process's log function (NULL: messages are dropped, the default). */
TW_API void tw_set_log_function(tw_log_function function, void* context);

typedef struct tw_effect_info {
    uint32_t struct_size;
    const char* name;        /* "Tintwell" */
    const char* description; /* one line */
    const char* designer;
    const char* rights;
    const char* web_address;
    int32_t major_version;
    int32_t minor_version;
    const char* version; /* "3.1.1" */
} tw_effect_info;
/* What the effect tells about itself (the texts live as long as the bundle). */
TW_API tw_status tw_effect_describe(tw_effect_info* info);

/* ---- library ------------------------------------------------------------------------------ */

typedef struct tw_library tw_library;

/* Scans the library at `root` (look documents by family, the resource archive "data.bin", the
 * kernel library "default.metallib"). Fails when the folder or a document cannot be read. */
TW_API tw_status tw_library_open(const char* root, tw_library** library);
TW_API void tw_library_close(tw_library* library);
TW_API const char* tw_library_root(const tw_library* library);
/* What will not work with this library, one line each ("" when nothing): no resource archive
 * (no LUT stage and no test picture can be served), no kernel library (no compute path). */
TW_API const char* tw_library_problems(const tw_library* library);

/* ---- parameters --------------------------------------------------------------------------- */

typedef enum tw_param_kind {
    TW_PARAM_GROUP_START = 0,
    TW_PARAM_GROUP_END = 1,
    TW_PARAM_POPUP = 2,
    TW_PARAM_CHECKBOX = 3,
    TW_PARAM_FLOAT_SLIDER = 4,
    TW_PARAM_SLIDER = 5, /* whole numbers */
    TW_PARAM_BUTTON = 6
} tw_param_kind;

typedef struct tw_param_info {
    uint32_t struct_size;
    int32_t kind;             /* tw_param_kind */
    const char* name;         /* as declared; a button's label */
    const char* setting_name; /* the name tw_param_find takes; "" for kinds without a value */
    double minimum;           /* sliders; popups 1; checkboxes 0 */
    double maximum;           /* sliders; popups the choice count; checkboxes 1 */
    double default_value;     /* in this library (the output profile preselects an entry) */
    int32_t precision;        /* decimals a float slider shows */
    int32_t choice_count;     /* popups */
} tw_param_info;

/* Parameter `index` (1..TW_PARAM_COUNT) as declared with `library`'s popups. Strings live as long
 * as the library. A NULL library gives the declarations with no library: popups hold their header
 * and separator alone. */
TW_API tw_status tw_param_describe(const tw_library* library, int32_t index, tw_param_info* info);
/* A popup's choice text (1..choice_count); NULL when there is none. The header is choice 1 and
 * the separator "(-" choice 2 of a library popup. A NULL library as for tw_param_describe. */
TW_API const char* tw_param_choice(const tw_library* library, int32_t index, int32_t choice);
/* The index of the parameter whose setting name is `name` (exactly, else ignoring ASCII case);
 * 0 when none. Where a checkbox shares its name with a slider ("Gamut Limit Red"), the slider
 * keeps the name and the checkbox is "<name> enabled". */
TW_API int32_t tw_param_find(const char* name);

/* ---- values ------------------------------------------------------------------------------- */

typedef struct tw_values tw_values;

/* The values the effect declares by default with `library`. */
TW_API tw_status tw_values_create(const tw_library* library, tw_values** values);
TW_API tw_status tw_values_copy(const tw_values* values, tw_values** copy);
TW_API void tw_values_destroy(tw_values* values);

/* Value of parameter `index`: sliders their number, checkboxes 0 or 1, popups the choice number
 * (0 for a popup left at its declared value, which chooses nothing); NaN for an index without a
 * value. */
TW_API double tw_values_get(const tw_values* values, int32_t index);
/* Sets a value: checkboxes 0 or 1, popups 0..choice_count, integer sliders whole numbers. Sliders
 * take any finite number, as a host's parameter may hold one beyond its slider (an expression, a
 * script): hosts check what people type against minimum..maximum. */
TW_API tw_status tw_values_set(tw_values* values, int32_t index, double value);
/* Sets a popup to the choice whose text is `entry` (exactly, else ignoring ASCII case). */
TW_API tw_status tw_values_set_choice(tw_values* values, int32_t index, const char* entry);

/* Imports the look document at `path` by the effect's "Import D01" rules (the values it does not
 * name are kept). `written`, when not NULL, holds TW_PARAM_COUNT + 1 flags, set for the indices
 * the import wrote. Nothing changes when the document cannot be read. */
TW_API tw_status tw_values_import_look(tw_values* values, const char* path, uint8_t* written);

typedef struct tw_bytes {
    char* data;
    size_t size;
} tw_bytes;
TW_API void tw_bytes_free(tw_bytes* bytes);

typedef struct tw_look_metadata {
    uint32_t struct_size;
    const char* name;       /* the look's name */
    const char* note;       /* NULL: empty */
    const char* categories; /* comma-separated; NULL: none */
    const char* tags;       /* comma-separated; NULL: none */
    const char* uid;        /* the document's UID; NULL: a new one */
} tw_look_metadata;

/* The look document "Export D01" writes for these values. */
TW_API tw_status tw_values_export_look(const tw_values* values, const tw_look_metadata* metadata, tw_bytes* document);
/* The .cube text "Export 33" / "Export 65" writes: the chain baked on `points` (2..256) per axis. */
TW_API tw_status tw_values_bake(const tw_values* values, int32_t points, tw_bytes* cube);

/* ---- prepared looks ----------------------------------------------------------------------- */

typedef enum tw_render_path {
    TW_PATH_CPU = 0,    /* the effect's per-pixel chain, exact single precision */
    TW_PATH_COMPUTE = 1 /* the kernel library's chain on SIMD lanes through the compute device */
} tw_render_path;

typedef struct tw_prepare_options {
    uint32_t struct_size;
    int32_t path;    /* tw_render_path */
    int32_t threads; /* threads grading each frame, the caller's included; 1 or less: the caller alone */
} tw_prepare_options;

typedef struct tw_look tw_look;

/* Reads `values` into the effect's record and precomputes what does not depend on the frame: the
 * LUT stages through the library's cache and, on the compute path, the device, its pipeline and
 * its tables. */
TW_API tw_status tw_look_prepare(const tw_values* values, const tw_prepare_options* options, tw_look** look);
TW_API void tw_look_destroy(tw_look* look);

typedef enum tw_pixel_order { TW_ORDER_RGBA = 0, TW_ORDER_BGRA = 1 } tw_pixel_order;

/* Rows of four 32-bit floats a pixel. Values outside 0..1, infinities and NaN are allowed. */
typedef struct tw_image {
    uint32_t struct_size;
    void* pixels;      /* the first pixel of the first (top) row */
    int64_t row_bytes; /* from one row to the next; negative where rows run down in memory */
    int32_t width;
    int32_t height;
    int32_t order; /* tw_pixel_order */
} tw_image;

/* Where the images lie in the frame: the test pictures and the zones guide are placed by the
 * whole frame, so a window or a tile shows its part of them. */
typedef struct tw_window {
    uint32_t struct_size;
    int32_t frame_width;
    int32_t frame_height;
    int32_t x; /* the images' first column in the frame */
    int32_t y; /* their first row, counted from the top */
} tw_window;

/* Grades `source` into `destination` (same size; the same memory allowed). NULL `window`: the
 * images are the whole frame. Alpha passes through. */
TW_API tw_status tw_look_render(const tw_look* look, const tw_window* window, const tw_image* source,
                                const tw_image* destination);

/* Every function of the interface, for hosts that look them up by name in the loaded bundle:
 * X(name) once for each. */
#define TW_ENGINE_FUNCTIONS(X)                                                                      \
    X(tw_api_version) X(tw_last_error) X(tw_set_log_function) X(tw_effect_describe)                  \
    X(tw_library_open) X(tw_library_close) X(tw_library_root) X(tw_library_problems)                 \
    X(tw_param_describe) X(tw_param_choice) X(tw_param_find)                                         \
    X(tw_values_create) X(tw_values_copy) X(tw_values_destroy) X(tw_values_get) X(tw_values_set)     \
    X(tw_values_set_choice) X(tw_values_import_look) X(tw_bytes_free) X(tw_values_export_look)       \
    X(tw_values_bake) X(tw_look_prepare) X(tw_look_destroy) X(tw_look_render)

#ifdef __cplusplus
}
#endif

#endif /* TINTWELL_ENGINE_H */
