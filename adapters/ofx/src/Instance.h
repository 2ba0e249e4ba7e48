#pragma once

// One instance of the effect in an OpenFX host: a host session of its own (session/Session.h) on
// the library the "Library" parameter names, and the parameter handles of the catalog.
//
// Frames are graded with the effect's defaults overwritten by every parameter's value at the
// frame's time; a look (the "Look" parameter or the "Import look" button) is imported on the
// defaults and its values are written into the parameters, where the colourist sees and keys them.
// A Look the parameters never took when the instance is made (a project written without them) is
// imported then, and frames take its values wherever a parameter is on its default; they are
// written into those parameters at the first instance-changed action, where hosts take values.
//
// Threads: renders of one instance may run at once on any threads (the session renders with a
// copy of the values each frame, and each frame takes its own worlds from a pool), also while the
// host's main thread sends the instance-changed action. Replacing the session (the library
// changed) waits for the renders in flight.

#include "ofxplugin/Catalog.h"

#include "hosts/World.h"
#include "session/Session.h"

#include <ofx/OpenFX.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tintwell::ofx {

class Instance {
public:
    Instance(OfxImageEffectHandle effect, const Catalog& catalog);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    OfxStatus changed(const std::string& name, double time);
    OfxStatus render(OfxPropertySetHandle inArgs);

private:
    OfxParamHandle handle(const Param& param) const;
    std::string text(const Param& param) const;
    void setText(const Param& param, const std::string& value) const;
    void openSession();
    // The host's value of an effect parameter at `time`, in the effect's units.
    double effectValueAt(const Param& param, double time) const;
    // With the session lock held.
    hosts::ParamSet valuesAt(double time) const;
    // Every effect parameter's value, or those of the effect indices in `only`.
    void writeValues(const hosts::ParamSet& values, const std::set<int>* only = nullptr) const;
    void restoreChoices() const;
    // Tiles while no picture is drawn over the frame; whole frames while one is (hosts that honour
    // the instance's tiling then give the whole source).
    void askTiling(double time) const;
    void adoptLook();
    // Writes an adopted look's values into the parameters (but `changing`'s).
    void settleLook(const Param* changing);
    // False without a session (nothing imported or pressed).
    bool importLook(const fs::path& document);
    // With the session lock held.
    void importLookLocked(const fs::path& document);
    bool press(const std::string& button, double time);
    std::unique_ptr<hosts::World> takeWorld(hosts::PixelFormat format, int width, int height);
    void giveWorld(std::unique_ptr<hosts::World> world);
    void problem(const std::string& text);
    // Clears the message unless the session is missing (its problem stays shown).
    void clearProblem();

    const OfxImageEffectHandle m_effect;
    const Catalog& m_catalog;
    std::vector<OfxParamHandle> m_handles;  // by catalog position
    const unsigned int m_threads;           // grading and converting each frame

    mutable std::shared_mutex m_sessionMutex;  // renders share it; replacing the session owns it
    std::unique_ptr<HostSession> m_session;
    std::optional<hosts::ParamSet> m_defaults;
    std::optional<hosts::ParamSet> m_lookBase;  // the adopted look's values, until settled
    std::string m_adoptedLook;                  // its document; the main thread's
    // Instance-changed actions, in turn; recursive since hosts may report the values a look writes
    // from within the action that writes them.
    std::recursive_mutex m_mainMutex;
    std::mutex m_problemMutex;
    std::string m_problem;  // the persistent message shown

    std::mutex m_worldsMutex;
    std::vector<std::unique_ptr<hosts::World>> m_worlds;  // free worlds of the last frames' size
};

} // namespace tintwell::ofx
