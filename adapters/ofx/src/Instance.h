#pragma once

// One instance of the effect in an OpenFX host: the library its "Library" parameter names (shared
// with the process's other instances on that folder, Library::shared), and the parameter
// handles of the catalog.
//
// Frames are graded with the library's defaults overwritten by every parameter's value at the
// frame's time; a look (the "Look" parameter or the "Import look" button) is imported on the
// defaults and its values are written into the parameters, where the colourist sees and keys them.
// A Look the parameters never took when the instance is made (a project written without them) is
// imported then, and frames take its values wherever a parameter is on its default; they are
// written into those parameters at the first instance-changed action, where hosts take values.
// The choices' options were listed from the catalog's library: on another library each option
// takes the entry of its text there (Catalog::inLibrary).
//
// A frame's values are prepared once (session::PreparedLook) and the preparation kept for the next
// frames with the same values; the last few are kept, as animated values differ per time and
// hosts render several times at once.
//
// Threads: renders of one instance may run at once on any threads, also while the host's main
// thread sends the instance-changed action. The main thread (the create and instance-changed
// actions, one at a time) alone changes the library and the look's values, holding m_stateMutex
// exclusively (it reads them without it); renders read them holding it shared, only while they
// take their frame's values and prepared look.

#include "ofxplugin/Catalog.h"

#include "session/Engine.h"

#include <ofx/OpenFX.h>

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tintwell::ofx {

// Every value of the effect by index (0 where an index has none).
using Snapshot = std::array<double, Library::kParams + 1>;

class Instance {
public:
    Instance(OfxImageEffectHandle effect, const Catalog& catalog);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    OfxStatus changed(const std::string& name, double time);
    OfxStatus render(OfxPropertySetHandle inArgs);

private:
    // A look prepared for one library, values, path and thread count.
    struct Prepared {
        std::shared_ptr<const Library> library;  // outlives the look
        Snapshot values;
        RenderPath path;
        int threads;
        std::unique_ptr<PreparedLook> look;
    };

    OfxParamHandle handle(const Param& param) const;
    // The catalog's parameter as the instance's library values it (the choices by their entries).
    const Param& valued(const Param& param) const;
    std::string text(const Param& param) const;
    void setText(const Param& param, const std::string& value) const;
    void useLibrary();
    // The host's value of an effect parameter at `time`, in the effect's units.
    double effectValueAt(const Param& param, double time) const;
    double effectDefault(const Param& param) const;
    // Main thread, or with the state held shared.
    Snapshot valuesAt(double time) const;
    Values valuesOf(const Snapshot& snapshot) const;
    std::shared_ptr<const Prepared> prepared(const Snapshot& values) const;
    // Every effect parameter's value, or those of the effect indices in `only`.
    void writeValues(const Snapshot& values, const std::set<int>* only = nullptr) const;
    void restoreChoices() const;
    // Tiles while no picture is drawn over the frame; whole frames while one is (hosts that honour
    // the instance's tiling then give the whole source).
    void askTiling(double time) const;
    void adoptLook();
    // Writes an adopted look's values into the parameters (but `changing`'s).
    void settleLook(const Param* changing);
    // The look document's values on the library's defaults.
    Snapshot lookValues(const fs::path& document) const;
    // False without a library (nothing imported or pressed).
    bool importLook(const fs::path& document);
    bool press(const std::string& button, double time);
    std::unique_ptr<float[]> takeRows(std::size_t floats);
    void giveRows(std::unique_ptr<float[]> rows, std::size_t floats);
    void problem(const std::string& text);
    // Clears the message unless the library is missing (its problem stays shown).
    void clearProblem();

    const OfxImageEffectHandle m_effect;
    const Catalog& m_catalog;
    std::vector<OfxParamHandle> m_handles;  // by catalog position
    const int m_threads;                    // grading and converting each frame

    mutable std::shared_mutex m_stateMutex;
    std::shared_ptr<const Library> m_library;  // null: frames pass through unchanged
    RenderPath m_path = RenderPath::Cpu;
    Snapshot m_defaultValues{};             // the library's defaults
    std::vector<Param> m_valued;            // by catalog position, for m_library
    std::optional<Snapshot> m_lookBase;     // the adopted look's values, until settled
    std::string m_adoptedLook;              // its document; the main thread's
    // Instance-changed actions, in turn; recursive since hosts may report the values a look writes
    // from within the action that writes them.
    std::recursive_mutex m_mainMutex;
    std::mutex m_problemMutex;
    std::string m_problem;  // the persistent message shown

    mutable std::mutex m_preparedMutex;
    mutable std::deque<std::shared_ptr<const Prepared>> m_prepared;  // the most recent first

    std::mutex m_rowsMutex;
    std::vector<std::unique_ptr<float[]>> m_rows;  // free row buffers of the last frames' size
    std::size_t m_rowFloats = 0;                   // their size
};

} // namespace tintwell::ofx
