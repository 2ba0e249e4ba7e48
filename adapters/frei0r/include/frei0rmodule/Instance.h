#pragma once

// One frei0r instance: the library its parameters name (opened at the first frame, when that is
// known; instances on one folder share it), the values the frei0r host has set, and one look
// prepared from them (session/Engine.h).
//
// What a frame is graded with: the effect's defaults, then the look document's values (imported
// on the defaults whenever "look" changes), then the "settings" items, then every effect
// parameter whose value is now away from its default (hosts such as MLT set every parameter on
// every frame, and untouched defaults must not undo the look; Catalog::isNeutral); a popup set to
// the empty text leaves it to the look and the settings. Values are read again only on a frame
// after one of them changed, and the look is prepared again only when those values (or the
// library) differ from the ones it was prepared from: a frame of unchanged values is graded by
// the prepared look alone. Which values a frame is graded with depends on that frame's
// parameters alone, never on the frames rendered before it.
//
// Bad input (a missing or invalid look document or library, an unknown name, a popup entry the
// library does not have) is reported as one line on standard error (Report.h); a bad look,
// library or settings text keeps the last good one (none at first), a bad parameter value leaves
// that parameter to the look and the settings. Slider values outside 0..1 are clamped. Without a
// library the frames pass through unchanged.
//
// Frames: a frame goes through in slabs of rows, each converted into one float slab of the
// instance (Pixels.h), graded there in place as a window of the frame (the test pictures are
// placed by the whole frame), and converted back; so memory holds one slab of floats, never a
// float copy of the frame.
//
// Threads: frei0r calls one instance from one thread at a time, but some hosts cut a frame into
// slices and update them at once; the instance takes such calls in turn. Instances are
// independent. A slab is converted in bands on the instance's threads and graded on as many
// (the CPU chain's team or the compute device's workers).

#include "frei0rmodule/Catalog.h"

#include "Util/ThreadTeam.h"
#include "session/Engine.h"
#include "session/Settings.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tintwell::frei0r {

struct InstanceOptions {
    // The compute path needs the kernel library in the library root; without it, or when it
    // fails, the instance grades on the CPU. Both give the same values.
    RenderPath path = RenderPath::Cpu;
    int threads = 1;  // threads grading each frame
};

// What new instances use, read when each is made: the compute path (it took less time per frame
// than the CPU chain, with the same results; bench/frei0r measures both) unless $TINTWELL_RENDER
// is "cpu", and the threads of each frame by the session's rule (frameThreads). Unusable values
// are reported.
InstanceOptions moduleOptions();

class Instance {
public:
    Instance(const Catalog& catalog, unsigned width, unsigned height, InstanceOptions options);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // frei0r's conventions: `value` points to a double (booleans and doubles) or to a char*
    // (strings). Unknown indices and null pointers are ignored.
    void setParam(int index, const void* value);
    // Strings point into the instance and stay valid until the parameter is set again.
    void getParam(int index, void* value) const;

    // Grades one frame of width x height pixels (Pixels.h describes the format); `in` may be
    // `out`.
    void update(const std::uint32_t* in, std::uint32_t* out);

private:
    struct Named {
        double number = 0;           // checkbox or slider, as the host set it
        std::string text;            // popup
        bool active = false;         // away from its default
        bool changed = false;        // since the last frame
        std::optional<double> value;  // last good value in the effect's units
    };

    void refresh();
    void readLibrary();
    // `path` taken from the "resource" folder when it is relative and the folder is set.
    std::string resolved(const std::string& path) const;
    void readLook();
    void readSettings();
    void readNamed(std::size_t slot);
    void compose();
    void prepare();
    void render(const std::uint32_t* in, std::uint32_t* out);
    void passThrough(const std::uint32_t* in, std::uint32_t* out) const;

    const Catalog& m_catalog;
    const unsigned m_width;
    const unsigned m_height;
    const InstanceOptions m_options;

    mutable std::mutex m_mutex;  // every call of the instance, in turn

    // As the host set them.
    std::string m_look;
    std::string m_library;
    std::string m_settings;
    std::string m_base;          // "resource"
    std::vector<Named> m_named;  // the effect's parameters, from kFirstEffectParam on
    bool m_libraryChanged = true;
    bool m_lookChanged = true;
    bool m_settingsChanged = true;
    bool m_baseChanged = false;
    bool m_anyChanged = true;

    // As applied, all of the one library `m_opened`.
    std::shared_ptr<const Library> m_opened;
    std::optional<Settings> m_names;                        // the library's names and entries
    std::optional<Values> m_defaults;
    std::optional<Values> m_lookValues;                     // the imported look, when one is
    std::vector<std::pair<int, double>> m_settingsValues;   // last good settings
    std::optional<Values> m_values;                         // what frames are graded with
    RenderPath m_path = RenderPath::Cpu;                    // the options' until the compute path fails
    std::unique_ptr<PreparedLook> m_prepared;               // from m_values; made at the next frame
    bool m_renderFailed = false;                            // reported; frames pass through

    std::vector<float> m_slab;                              // rows of the frame as floats
    std::unique_ptr<kst::ThreadTeam> m_team;                // converts bands beside this thread
};

} // namespace tintwell::frei0r
