// The OpenFX entry points: one image-effect plug-in, "Tintwell". Nothing thrown crosses them;
// problems reach the colourist through the host's persistent message of the instance.

#include "Instance.h"
#include "Suites.h"
#include "ofxplugin/Catalog.h"

#include "session/Errors.h"

#include <ofx/OpenFX.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

// Hosts look the entry points up by their plain C names, so these need C linkage and must stay
// visible when the rest of the binary is built with hidden symbols.
#define TW_OFX_EXPORT extern "C" __attribute__((visibility("default")))

namespace tintwell::ofx {

// One table for the process. The host pointer is set first, load() fills in the suites, and the
// later actions here only read it, which lets concurrent renders use it without a lock.
Suites& suites()
{
    static Suites s;
    return s;
}

// Uses the best channel the host offers: a persistent message, a one-off message, or stderr. Empty
// text clears a persistent message and does nothing on the other two, which have nothing to clear.
void showProblem(OfxImageEffectHandle effect, const std::string& text)
{
    const Suites& s = suites();
    if (s.messages != nullptr) {
        // The text goes in as an argument of "%s", never as the format: a percent sign in a file
        // name would otherwise be read as a conversion.
        if (text.empty())
            s.messages->clearPersistentMessage(effect);
        else
            s.messages->setPersistentMessage(effect, kOfxMessageError, "", "%s", text.c_str());
    } else if (s.messagesV1 != nullptr && !text.empty()) {
        s.messagesV1->message(effect, kOfxMessageError, "", "%s", text.c_str());
    } else if (!text.empty()) {
        std::fprintf(stderr, "Tintwell: %s\n", text.c_str());
    }
}

namespace {

constexpr char kIdentifier[] = "org.tintwell.Tintwell";

// Null when the host lacks the suite or this version of it; load() decides which ones the plug-in
// can do without. The host must already be set.
template <class Suite>
const Suite* fetch(const char* name, int version)
{
    OfxHost* host = suites().host;
    return static_cast<const Suite*>(host->fetchSuite(host->host, name, version));
}

// Runs before any other action uses the suites. Properties, parameters and image effects are
// required, and without them the plug-in refuses to load. The thread and message suites may stay
// null, so code that uses them has to check first.
OfxStatus load()
{
    Suites& s = suites();
    if (s.host == nullptr)
        return kOfxStatErrMissingHostFeature;
    s.props = fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
    s.params = fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
    s.effects = fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
    s.threads = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
    s.messages = fetch<OfxMessageSuiteV2>(kOfxMessageSuite, 2);
    if (s.messages == nullptr)
        s.messagesV1 = fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 1);
    return s.props && s.params && s.effects ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

// Stays null if the host gives no property set, as the call's status isn't looked at.
OfxPropertySetHandle propertiesOf(OfxImageEffectHandle effect)
{
    OfxPropertySetHandle props = nullptr;
    suites().effects->getPropertySet(effect, &props);
    return props;
}

// Writes one string per index, which is how OpenFX holds a property with several values.
void setStrings(OfxPropertySetHandle set, const char* name, const std::vector<const char*>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        suites().props->propSetString(set, name, static_cast<int>(i), values[i]);
}

OfxStatus describe(OfxImageEffectHandle effect)
{
    const OfxPropertySuiteV1& p = *suites().props;
    OfxPropertySetHandle props = propertiesOf(effect);
    p.propSetString(props, kOfxPropLabel, 0, "Tintwell");
    p.propSetString(props, kOfxImageEffectPluginPropGrouping, 0, "Color");
    p.propSetString(props, kOfxPropPluginDescription, 0,
                    "Film-emulation grade: negative and print stocks, printer lights, lift, gamma, gain and more, "
                    "from a LUT library and look documents.");
    setStrings(props, kOfxImageEffectPropSupportedContexts,
               {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
    setStrings(props, kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat, kOfxBitDepthShort, kOfxBitDepthByte});
    p.propSetInt(props, kOfxImageEffectPluginPropSingleInstance, 0, 0);
    // A prepared look grades any number of frames at once, and every frame takes its own values
    // and row buffers: any number of renders of any instances at once.
    p.propSetString(props, kOfxImageEffectPluginRenderThreadSafety, 0, kOfxImageEffectRenderFullySafe);
    // A frame is already graded on every core (the compute device's workers or the CPU chain's
    // threads); the host cutting it into more pieces only adds calls.
    p.propSetInt(props, kOfxImageEffectPluginPropHostFrameThreading, 0, 0);
    // This is the plug-in's general answer; an instance may ask for whole frames later
    // (Instance::askTiling).
    p.propSetInt(props, kOfxImageEffectPropSupportsTiles, 0, 1);
    // Source and output may differ in size and origin, so a render window can reach past the
    // source; readRow fills that part with transparent black.
    p.propSetInt(props, kOfxImageEffectPropSupportsMultiResolution, 0, 1);
    // A frame is made from the source at its own time only, so the host need not offer frames of
    // other times.
    p.propSetInt(props, kOfxImageEffectPropTemporalClipAccess, 0, 0);
    p.propSetInt(props, kOfxImageEffectPropSupportsMultipleClipDepths, 0, 0);
    return kOfxStatOK;
}

// Both clips take RGB as well as RGBA, which is why the pixel conversions handle three components.
// The depths are declared for the whole plug-in in describe().
void defineClip(OfxImageEffectHandle effect, const char* name)
{
    OfxPropertySetHandle clip = nullptr;
    suites().effects->clipDefine(effect, name, &clip);
    setStrings(clip, kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA, kOfxImageComponentRGB});
    suites().props->propSetInt(clip, kOfxImageEffectPropSupportsTiles, 0, 1);
}

const char* typeName(Type type)
{
    // Without a default case the compiler can warn when a new Type isn't handled here. String
    // leaves the switch so that the function ends in a return.
    switch (type) {
    case Type::Group:
        return kOfxParamTypeGroup;
    case Type::Choice:
        return kOfxParamTypeChoice;
    case Type::Boolean:
        return kOfxParamTypeBoolean;
    case Type::Double:
        return kOfxParamTypeDouble;
    case Type::Integer:
        return kOfxParamTypeInteger;
    case Type::PushButton:
        return kOfxParamTypePushButton;
    case Type::String:
        break;
    }
    return kOfxParamTypeString;
}

// Files written by buttons and the labels change nothing in a frame.
bool changesFrames(const Param& param)
{
    // The answer becomes the parameter's evaluate-on-change property. A parameter wrongly excluded
    // here would leave old frames on screen after an edit, while one wrongly included only costs a
    // needless render.
    return !(param.type == Type::PushButton || param.secret || param.name == kExportCubeFile ||
             param.name == kExportLookFile || param.name == kImportLookFile || param.name == kCubePoints);
}

// Defines the same clips and parameters for each supported context, straight from the catalog and
// in its order. Names, types and choice order set here are what instances later read back, so they
// must agree with the catalog.
OfxStatus describeInContext(OfxImageEffectHandle effect)
{
    defineClip(effect, kOfxImageEffectSimpleSourceClipName);
    defineClip(effect, kOfxImageEffectOutputClipName);
    OfxParamSetHandle paramSet = nullptr;
    suites().effects->getParamSet(effect, &paramSet);
    const OfxPropertySuiteV1& p = *suites().props;
    std::vector<std::string> topLevel;
    for (const Param& param : Catalog::get().params()) {
        OfxPropertySetHandle props = nullptr;
        // One refused parameter fails the whole action, so no effect is offered with a catalog
        // entry missing from the host.
        if (suites().params->paramDefine(paramSet, typeName(param.type), param.name.c_str(), &props) != kOfxStatOK ||
            props == nullptr)
            return kOfxStatFailed;
        p.propSetString(props, kOfxPropLabel, 0, param.label.c_str());
        p.propSetString(props, kOfxParamPropScriptName, 0, param.name.c_str());
        if (!param.hint.empty())
            p.propSetString(props, kOfxParamPropHint, 0, param.hint.c_str());
        // Children are reached through their group, so the page built at the end lists just the
        // visible parameters without a parent.
        if (!param.parent.empty())
            p.propSetString(props, kOfxParamPropParent, 0, param.parent.c_str());
        else if (!param.secret)
            topLevel.push_back(param.name);
        // Groups and buttons hold no value to animate or evaluate.
        if (param.type != Type::Group && param.type != Type::PushButton) {
            p.propSetInt(props, kOfxParamPropAnimates, 0, param.animates ? 1 : 0);
            p.propSetInt(props, kOfxParamPropEvaluateOnChange, 0, changesFrames(param) ? 1 : 0);
        }
        if (param.secret)
            p.propSetInt(props, kOfxParamPropSecret, 0, 1);
        switch (param.type) {
        case Type::Group:
            p.propSetInt(props, kOfxParamPropGroupOpen, 0, 0);
            break;
        case Type::Choice:
            // A choice's value is the option's index: a default of 2 selects the third entry of
            // `choices`.
            for (std::size_t i = 0; i < param.choices.size(); ++i)
                p.propSetString(props, kOfxParamPropChoiceOption, static_cast<int>(i), param.choices[i].c_str());
            p.propSetInt(props, kOfxParamPropDefault, 0, static_cast<int>(param.defaultValue));
            break;
        case Type::Boolean:
            p.propSetInt(props, kOfxParamPropDefault, 0, param.defaultValue != 0 ? 1 : 0);
            break;
        case Type::Double:
            p.propSetString(props, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypePlain);
            p.propSetDouble(props, kOfxParamPropDefault, 0, param.defaultValue);
            // The hard and the displayed limits are the same, so the slider spans the full range.
            for (const char* name : {kOfxParamPropMin, kOfxParamPropDisplayMin})
                p.propSetDouble(props, name, 0, param.low);
            for (const char* name : {kOfxParamPropMax, kOfxParamPropDisplayMax})
                p.propSetDouble(props, name, 0, param.high);
            // A step is 1/200 of the range: from -1 to 1 that is 0.01.
            p.propSetDouble(props, kOfxParamPropIncrement, 0, (param.high - param.low) / 200.0);
            p.propSetInt(props, kOfxParamPropDigits, 0, param.digits);
            break;
        case Type::Integer:
            p.propSetInt(props, kOfxParamPropDefault, 0, static_cast<int>(param.defaultValue));
            for (const char* name : {kOfxParamPropMin, kOfxParamPropDisplayMin})
                p.propSetInt(props, name, 0, static_cast<int>(param.low));
            for (const char* name : {kOfxParamPropMax, kOfxParamPropDisplayMax})
                p.propSetInt(props, name, 0, static_cast<int>(param.high));
            break;
        case Type::String:
            p.propSetString(props, kOfxParamPropDefault, 0, param.defaultText.c_str());
            if (!param.secret) {
                p.propSetString(props, kOfxParamPropStringMode, 0,
                                param.folder ? kOfxParamStringIsDirectoryPath : kOfxParamStringIsFilePath);
                // Paths that are read must name something that exists. Export paths may name a
                // file yet to be written, so the property is turned off for them.
                const bool reads = param.name == kLookParam || param.name == kImportLookFile || param.folder;
                p.propSetInt(props, kOfxParamPropStringFilePathExists, 0, reads ? 1 : 0);
            }
            break;
        case Type::PushButton:
            break;
        }
    }
    // One page of everything at the top, for hosts that lay parameters out by pages.
    OfxPropertySetHandle page = nullptr;
    // The page is optional: a host that refuses it still gets the effect, unlike with a refused
    // parameter above.
    if (suites().params->paramDefine(paramSet, kOfxParamTypePage, "Controls", &page) == kOfxStatOK && page != nullptr)
        for (std::size_t i = 0; i < topLevel.size(); ++i)
            p.propSetString(page, kOfxParamPropPageChild, static_cast<int>(i), topLevel[i].c_str());
    return kOfxStatOK;
}

// Null before createInstance has stored the pointer, after destroyInstance has cleared it, or when
// the host can't return it; callers answer with a bad-handle status.
Instance* instanceOf(OfxImageEffectHandle effect)
{
    void* data = nullptr;
    suites().props->propGetPointer(propertiesOf(effect), kOfxPropInstanceData, 0, &data);
    return static_cast<Instance*>(data);
}

OfxStatus createInstance(OfxImageEffectHandle effect)
{
    // The host's property holds the only pointer, and destroyInstance frees it. If the constructor
    // throws, nothing is stored and mainEntry reports the failure.
    auto* instance = new Instance(effect, Catalog::get());
    suites().props->propSetPointer(propertiesOf(effect), kOfxPropInstanceData, 0, instance);
    return kOfxStatOK;
}

OfxStatus destroyInstance(OfxImageEffectHandle effect)
{
    delete instanceOf(effect);
    // With the pointer cleared, a later action on this handle finds null instead of a deleted
    // instance.
    suites().props->propSetPointer(propertiesOf(effect), kOfxPropInstanceData, 0, nullptr);
    return kOfxStatOK;
}

OfxStatus instanceChanged(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs)
{
    Instance* instance = instanceOf(effect);
    if (instance == nullptr)
        return kOfxStatErrBadHandle;
    char* type = nullptr;
    char* name = nullptr;
    double time = 0;
    const OfxPropertySuiteV1& p = *suites().props;
    // Only parameter changes matter here; a changed clip gets the default reply. The null test
    // comes before strcmp, which can't take null.
    if (p.propGetString(inArgs, kOfxPropType, 0, &type) != kOfxStatOK || type == nullptr ||
        std::strcmp(type, kOfxTypeParameter) != 0)
        return kOfxStatReplyDefault;
    if (p.propGetString(inArgs, kOfxPropName, 0, &name) != kOfxStatOK || name == nullptr)
        return kOfxStatReplyDefault;
    // Time stays 0 if the host sends none.
    p.propGetDouble(inArgs, kOfxPropTime, 0, &time);
    return instance->changed(name, time);
}

OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs)
{
    Instance* instance = instanceOf(effect);
    return instance == nullptr ? kOfxStatErrBadHandle : instance->render(inArgs);
}

// Every action arrives here, renders possibly from several threads at once. The handle is an
// effect for all actions but load and unload, which don't use it. The API passes it as const while
// the suites want it mutable, hence the cast.
OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle)
{
    if (action == nullptr)
        return kOfxStatErrUnknown;
    const auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    const std::string_view a = action;
    // The caller is the host, through a C function pointer, so an exception must become a status
    // here.
    try {
        if (a == kOfxActionLoad)
            return load();
        if (a == kOfxActionUnload)
            return kOfxStatOK;
        if (a == kOfxActionDescribe)
            return describe(effect);
        if (a == kOfxImageEffectActionDescribeInContext)
            return describeInContext(effect);
        if (a == kOfxActionCreateInstance)
            return createInstance(effect);
        if (a == kOfxActionDestroyInstance)
            return destroyInstance(effect);
        if (a == kOfxActionInstanceChanged)
            return instanceChanged(effect, inArgs);
        if (a == kOfxImageEffectActionRender)
            return render(effect, inArgs);
    } catch (const std::exception& e) {
        // In the two describe actions the handle is a descriptor, not an instance, so there is
        // nowhere to show a message; the failed status alone reports it.
        if (effect != nullptr && a != kOfxActionDescribe && a != kOfxImageEffectActionDescribeInContext)
            showProblem(effect, oneLine(e.what()));
        return kOfxStatFailed;
    } catch (...) {
        return kOfxStatFailed;
    }
    // Tells the host to apply its own default for an action not handled above, so leaving one out
    // is not an error.
    return kOfxStatReplyDefault;
}

// Hosts hand themselves over through this or through OfxSetHost. Both fill the same field, and one
// must have run before load().
void setHost(OfxHost* host)
{
    suites().host = host;
}

// Static because hosts keep the pointer from OfxGetPlugin. They recognise a saved effect by its
// identifier and major version, so changing either cuts existing projects off from it.
OfxPlugin s_plugin{kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, kIdentifier,
                   TINTWELL_VERSION_MAJOR, TINTWELL_VERSION_MINOR, &setHost, &mainEntry};

} // namespace

} // namespace tintwell::ofx

TW_OFX_EXPORT OfxStatus OfxSetHost(const OfxHost* host)
{
    // The host struct is only borrowed; the cast matches the mutable pointer that setHost
    // receives.
    tintwell::ofx::suites().host = const_cast<OfxHost*>(host);
    return kOfxStatOK;
}

// Must agree with the indices OfxGetPlugin answers: 0 gives the plug-in, anything else null.
TW_OFX_EXPORT int OfxGetNumberOfPlugins(void)
{
    return 1;
}

TW_OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth)
{
    return nth == 0 ? &tintwell::ofx::s_plugin : nullptr;
}
