#pragma once

// An OpenFX image-effect host of our own, speaking only the OpenFX ABI (ofx/OpenFX.h): it finds
// plug-in binaries by scanning a folder for *.ofx.bundle as hosts do, loads one, sends it the
// load, describe and describe-in-context actions, and creates instances whose parameters it sets
// by name and whose frames it renders from images the caller owns. It offers the property,
// parameter, image-effect, memory, multithread and message (V1, V2) suites.
//
// Parameters keep a current value and, for doubles and integers, keyframes: between two keys the
// value is interpolated linearly (integers rounded), outside them it is the nearest key's. When
// the caller or the plug-in sets a value the instance is sent kOfxActionInstanceChanged
// (kOfxChangeUserEdited or kOfxChangePluginEdited), the latter from within the plug-in's call.
// Values the plug-in sets in any other action (OpenFX has it set them in instance-changed and
// interacts alone) are kept, and the parameters' names noted in the instance's `setOutsideChanges`.
//
// Threads: actions other than renders come from one thread; renders of any instances may run on
// any threads at once (the host reads the parameters then, and the plug-in writes none).

#include <ofx/OpenFX.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ofxhost {

namespace fs = std::filesystem;

using Value = std::variant<int, double, std::string, void*>;

// A property set: named lists of values of one type each.
class Properties {
public:
    void set(const std::string& name, int index, Value value);
    void setAll(const std::string& name, std::vector<Value> values) { m_values[name] = std::move(values); }
    const std::vector<Value>* find(const std::string& name) const;
    std::vector<Value>* find(const std::string& name);
    int dimension(const std::string& name) const;
    // Typed reads for callers; defaults when absent or of another type.
    std::string text(const std::string& name, int index = 0) const;
    int integer(const std::string& name, int index = 0) const;
    double number(const std::string& name, int index = 0) const;
    std::vector<std::string> texts(const std::string& name) const;
    OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
    static Properties* from(OfxPropertySetHandle handle) { return reinterpret_cast<Properties*>(handle); }

private:
    std::map<std::string, std::vector<Value>> m_values;
};

struct Param {
    std::string type;  // kOfxParamType...
    std::string name;
    Properties props;
    Value value;                   // the current value
    std::map<double, Value> keys;  // keyframes by time
    class Effect* owner = nullptr;
};

// An image the caller owns: 8-bit, 16-bit or float RGBA or RGB rows bottom up.
struct Image {
    Image(const char* depth, const char* components, OfxRectI bounds);
    std::string depth;
    std::string components;
    OfxRectI bounds;
    int rowBytes;
    std::vector<unsigned char> data;
    float* floatPixel(int x, int y);  // float RGBA only
};

class Host;
class Instance;

class Effect {
public:
    Effect(Host& host, std::string context, bool instance);
    Properties props;
    std::vector<std::unique_ptr<Param>> params;  // in definition order
    std::map<std::string, Properties> clips;
    Param* param(const std::string& name) const;
    OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
    static Effect* from(const void* handle) { return static_cast<Effect*>(const_cast<void*>(handle)); }

    Host& host;
    std::string context;
    bool instance;
    // Images the clips return during a render, by clip name.
    std::map<std::string, Image*> images;
    std::mutex messageMutex;
    std::string persistentMessage;   // of the message suite; empty when cleared
    std::vector<std::string> messages;
    std::vector<std::string> setOutsideChanges;  // in order; under messageMutex
    class Instance* instanceObject = nullptr;  // instances only
};

class Instance {
public:
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    Effect& effect() { return *m_effect; }
    // Set the current value (a choice by its entry's label), then send instance-changed; the
    // plug-in's answer.
    OfxStatus setChoice(const std::string& name, const std::string& label);
    OfxStatus setBoolean(const std::string& name, bool value);
    OfxStatus setDouble(const std::string& name, double value);
    OfxStatus setInteger(const std::string& name, int value);
    OfxStatus setString(const std::string& name, const std::string& value);
    // A keyframe; the action is sent as for a current value.
    OfxStatus setDoubleKey(const std::string& name, double time, double value);
    // Stores a raw value without checks (what a confused host might send), then the action.
    OfxStatus setRaw(const std::string& name, Value value);
    OfxStatus press(const std::string& name);

    // The render action with source and output images for the clips. Thread-safe.
    OfxStatus render(double time, OfxRectI window, Image* source, Image* output, OfxPointD scale = {1, 1});
    std::string persistentMessage();

private:
    friend class Host;
    Instance(Host& host, std::unique_ptr<Effect> effect);
    friend OfxStatus notifyChanged(Instance& instance, const std::string& name, const char* reason);
    OfxStatus changed(const std::string& name, const char* reason);

    Host& m_host;
    std::unique_ptr<Effect> m_effect;
    std::mutex m_renderMutex;  // the images of one instance's render
};

class Host {
public:
    // Every binary of every *.ofx.bundle in `folder`: Contents/Linux-x86-64/*.ofx.
    static std::vector<fs::path> scan(const fs::path& folder);

    // Loads `binary`, and loads and describes its first plug-in in every context it offers of
    // Filter and General. Throws std::runtime_error naming the binary and the failing step.
    explicit Host(const fs::path& binary);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const OfxPlugin& plugin() const { return *m_plugin; }
    const Effect& descriptor() const { return *m_descriptor; }
    // The context's descriptor; null when the plug-in does not offer it.
    const Effect* descriptor(const std::string& context) const;

    // An instance whose parameters start from `saved` (values by name, as a host reopening a
    // project sets them before the create action) and the defaults. Throws std::runtime_error
    // when the plug-in refuses.
    std::unique_ptr<Instance> createInstance(const std::string& context,
                                             const std::map<std::string, Value>& saved = {});

    OfxStatus call(const char* action, const void* handle, Properties* in = nullptr, Properties* out = nullptr);
    Properties& hostProperties() { return m_hostProps; }

private:
    void* m_library = nullptr;
    OfxPlugin* m_plugin = nullptr;
    Properties m_hostProps;
    OfxHost m_host{};
    std::unique_ptr<Effect> m_descriptor;
    std::map<std::string, std::unique_ptr<Effect>> m_contexts;
};

} // namespace ofxhost
