#pragma once

// The effect through its engine interface (tintwell/Engine.h), for the programs people use: the
// bundle loaded once per process, owners for its library, values and prepared looks, and the
// policy every adapter shares (where the bundle is, how many threads grade a frame, the compute
// path falling back to the CPU chain, a look layered under values).
//
// Every failure is a SessionError carrying the engine's one-line text.

#include "session/Declarations.h"

#include "tintwell/EngineFunctions.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tintwell {

namespace fs = std::filesystem;

// The bundle's interface, loaded on first use from bundlePath(installedBundle) and kept for the
// process; later calls return the same. Its log goes to the effect log (session/EffectLog.h).
// Throws SessionError when the bundle cannot be found or loaded.
const EngineFunctions& engine(const fs::path& installedBundle = {});

// What the effect tells about itself.
struct EffectInfo {
    std::string name, description, designer, rights, webAddress, version;
    int majorVersion = 0, minorVersion = 0;
};
const EffectInfo& effectInfo(const fs::path& installedBundle = {});

// How frames are graded: the effect's per-pixel chain, or the kernel library's on the compute
// device. One name for the tool, the session and both plug-ins.
enum class RenderPath { Cpu, Compute };

// A LUT library opened by the engine, with its parameter declarations.
class Library final : public ParamDeclarations {
public:
    // Throws SessionError naming the folder or the document that stops the scan.
    static std::shared_ptr<const Library> open(const fs::path& root, const fs::path& installedBundle = {});
    // The library at `root` as the process shares it: each folder is scanned the first time it is
    // named and its handle shared from then on by everyone naming it (through links or a trailing
    // separator too), several folders open at once, kept for the process (frames keep being graded
    // with them). A folder that fails to open is tried again the next time. Thread-safe.
    static std::shared_ptr<const Library> shared(const fs::path& root, const fs::path& installedBundle = {});
    // The declarations with no library: popups hold their header and separator alone. Values
    // cannot be made from it.
    static std::shared_ptr<const Library> declarations(const fs::path& installedBundle = {});
    ~Library() override;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const tw_library* handle() const { return m_handle; }
    const fs::path& root() const { return m_root; }
    // What will not work with this library, a line each; empty when nothing.
    std::vector<std::string> problems() const;

    // The parameters, indices 1..kParams.
    static_assert(kParams == TW_PARAM_COUNT);
    ParamKind kind(int index) const override;
    const std::string& name(int index) const override;
    const std::string& settingName(int index) const override;
    std::vector<std::string> choices(int index) const override;
    std::optional<std::pair<double, double>> range(int index) const override;
    double defaultValue(int index) const;
    int precision(int index) const;

private:
    explicit Library(const fs::path& root, tw_library* handle);

    fs::path m_root;
    tw_library* m_handle;
    struct Param {
        ParamKind kind;
        std::string name, settingName;
        double minimum, maximum, defaultValue;
        int precision;
    };
    std::vector<Param> m_params;  // by index; 0 unused
};

// The 100 values of one instance, from a library's defaults. Copies are independent.
class Values {
public:
    explicit Values(std::shared_ptr<const Library> library);
    Values(const Values& other);
    Values& operator=(const Values& other);
    Values(Values&&) noexcept = default;
    Values& operator=(Values&&) noexcept = default;
    ~Values();

    const Library& library() const { return *m_library; }
    const std::shared_ptr<const Library>& sharedLibrary() const { return m_library; }
    const tw_values* handle() const { return m_handle.get(); }

    // NaN for an index without a value.
    double value(int index) const;
    void setValue(int index, double value);
    void setChoice(int index, std::string_view entry);
    bool operator==(const Values& other) const;

    // The look document's values by the effect's "Import D01" rules; the indices written.
    std::vector<int> importLook(const fs::path& document);
    // What "Export D01" writes (a new UID when `uid` is empty).
    std::string exportLook(const std::string& name, const std::string& note, const std::string& categories,
                           const std::string& tags, const std::string& uid = {}) const;
    // What "Export 33" / "Export 65" write.
    std::string bake(int points) const;

private:
    struct Destroy {
        void operator()(tw_values* values) const;
    };
    std::shared_ptr<const Library> m_library;
    std::unique_ptr<tw_values, Destroy> m_handle;
};

// `library`'s defaults with the look document imported, as into a new instance of the effect:
// the layer the adapters put under the values their host sets. Throws SessionError ("look
// document PATH is not valid: WHY") when it cannot be imported.
Values lookOnDefaults(const std::shared_ptr<const Library>& library, const fs::path& document);

// A look prepared from values on one path and thread count; render() may run on several threads
// at once.
class PreparedLook {
public:
    PreparedLook(const Values& values, RenderPath path, int threads);
    ~PreparedLook();
    PreparedLook(const PreparedLook&) = delete;
    PreparedLook& operator=(const PreparedLook&) = delete;

    RenderPath path() const { return m_path; }
    // Grades `source` into `destination` (the same memory allowed); `window` places them in the
    // frame (null: they are the frame).
    void render(const tw_image& source, const tw_image& destination, const tw_window* window = nullptr) const;

private:
    tw_look* m_handle = nullptr;
    RenderPath m_path;
};

// `wanted`, but the CPU chain where the compute path would lack `library`'s kernel library.
RenderPath pathFor(const Library& library, RenderPath wanted);

// The compute path when it can be prepared, else the CPU chain; `report` hears why it fell back.
std::unique_ptr<PreparedLook> prepareWithFallback(const Values& values, RenderPath path, int threads,
                                                  const std::function<void(const std::string&)>& report);
// The same, `report` hearing why, "; " and `consequence` (above: "grading on the CPU instead"),
// for an adapter whose fallback lasts longer than the one look.
std::unique_ptr<PreparedLook> prepareWithFallback(const Values& values, RenderPath path, int threads,
                                                  const std::function<void(const std::string&)>& report,
                                                  std::string_view consequence);

// Threads that grade each frame: $TINTWELL_THREADS when it is a whole number from 1 to 256, else
// one per core; `report` hears a value that is not one.
int frameThreads(const std::function<void(const std::string&)>& report);

// A float image over rows of four floats: `pixels` is the first (top) row.
tw_image floatImage(void* pixels, std::int64_t rowBytes, int width, int height, tw_pixel_order order);

}  // namespace tintwell
