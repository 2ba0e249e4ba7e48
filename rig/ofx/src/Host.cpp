/*
 * Runs an OpenFX plug-in: the Host constructor loads the binary, offers the suites through
 * fetchSuite and collects descriptors, createInstance copies one into a live effect, and Instance
 * changes parameters or renders. The C handles given to the plug-in are plain pointers to
 * Properties, Param and Effect objects, so those must stay at one address while the plug-in can
 * use them. Every action passes through Host::call, which records it for the current thread; the
 * parameter suite reads that record when the plug-in sets a value. Instance's setters store first
 * and then send instance-changed, inside which the plug-in may set further values.
 */
#include "ofxhost/Host.h"

#include <dlfcn.h>

#include "Util/ThreadTeam.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace ofxhost {

// ---- Properties ----

void Properties::set(const std::string& name, int index, Value value)
{
    std::vector<Value>& values = m_values[name];
    // Setting past the end grows the list and fills the gap with the same value, so that no
    // default of another type slips in: index 2 on an empty list gives three equal entries.
    if (index >= static_cast<int>(values.size()))
        values.resize(static_cast<std::size_t>(index) + 1, value);
    values[static_cast<std::size_t>(index)] = std::move(value);
}

const std::vector<Value>* Properties::find(const std::string& name) const
{
    const auto found = m_values.find(name);
    return found == m_values.end() ? nullptr : &found->second;
}

std::vector<Value>* Properties::find(const std::string& name)
{
    const auto found = m_values.find(name);
    return found == m_values.end() ? nullptr : &found->second;
}

int Properties::dimension(const std::string& name) const
{
    const auto* values = find(name);
    return values ? static_cast<int>(values->size()) : 0;
}

namespace {

// Null for an absent name, an index out of range or a value of another type; the typed reads turn
// that into their defaults.
template <class T>
const T* valueAt(const Properties& props, const std::string& name, int index)
{
    const auto* values = props.find(name);
    if (values == nullptr || index < 0 || index >= static_cast<int>(values->size()))
        return nullptr;
    return std::get_if<T>(&(*values)[static_cast<std::size_t>(index)]);
}

} // namespace

std::string Properties::text(const std::string& name, int index) const
{
    const auto* v = valueAt<std::string>(*this, name, index);
    return v ? *v : std::string();
}

int Properties::integer(const std::string& name, int index) const
{
    const auto* v = valueAt<int>(*this, name, index);
    return v ? *v : 0;
}

double Properties::number(const std::string& name, int index) const
{
    // An integer is accepted where a number is wanted, as propGet does for doubles; a value of any
    // other type reads as 0.
    if (const auto* v = valueAt<double>(*this, name, index))
        return *v;
    const auto* i = valueAt<int>(*this, name, index);
    return i ? *i : 0.0;
}

std::vector<std::string> Properties::texts(const std::string& name) const
{
    // An entry that is not a string comes out empty rather than being dropped, so positions match
    // the property's indices.
    std::vector<std::string> out;
    for (int i = 0; i < dimension(name); ++i)
        out.push_back(text(name, i));
    return out;
}

// ---- Images and effects ----

Image::Image(const char* d, const char* c, OfxRectI b) : depth(d), components(c), bounds(b)
{
    // Anything but RGBA counts as three channels, and anything but float or short as one byte per
    // channel. Rows are packed without padding: 10 pixels of short RGBA take 10 * 4 * 2 = 80
    // bytes.
    const int channels = components == kOfxImageComponentRGBA ? 4 : 3;
    const int bytes = depth == kOfxBitDepthFloat ? 4 : depth == kOfxBitDepthShort ? 2 : 1;
    rowBytes = (bounds.x2 - bounds.x1) * channels * bytes;
    data.assign(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(bounds.y2 - bounds.y1), 0);
}

float* Image::floatPixel(int x, int y)
{
    // The row step is in bytes and is taken before the cast; the column step is in floats, four to
    // a pixel. Coordinates are in the bounds' system and must lie inside them: with x1 = 10, x =
    // 12 is 8 floats into the row.
    return reinterpret_cast<float*>(data.data() + static_cast<std::size_t>(y - bounds.y1) * rowBytes) +
           static_cast<std::size_t>(x - bounds.x1) * 4;
}

Effect::Effect(Host& h, std::string c, bool i) : host(h), context(std::move(c)), instance(i)
{
    props.set(kOfxPropType, 0, std::string(i ? kOfxTypeImageEffectInstance : kOfxTypeImageEffect));
    if (!context.empty())
        props.set(kOfxImageEffectPropContext, 0, context);
}

Param* Effect::param(const std::string& name) const
{
    for (const auto& p : params)
        if (p->name == name)
            return p.get();
    return nullptr;
}

namespace {

// ---- Property suite ----

template <class T>
OfxStatus propSet(OfxPropertySetHandle set, const char* name, int index, T value)
{
    if (set == nullptr || name == nullptr || index < 0)
        return kOfxStatErrBadHandle;
    Properties* props = Properties::from(set);
    // The first value fixes a property's type: once a string is stored under a name, setting an
    // int there is refused, at whichever index. That keeps each list to one type for its readers.
    // An absent name is created.
    if (const auto* values = props->find(name); values != nullptr && !values->empty() &&
                                                 !std::holds_alternative<T>(values->front()))
        return kOfxStatErrValue;
    props->set(name, index, Value(std::move(value)));
    return kOfxStatOK;
}

// Reads one value into the plug-in's variable. A string is handed out as a pointer into the stored
// text, valid until that property is changed or its set destroyed, so the plug-in must not free
// it.
template <class T, class Out>
OfxStatus propGet(OfxPropertySetHandle set, const char* name, int index, Out* out)
{
    if (set == nullptr || name == nullptr || out == nullptr)
        return kOfxStatErrBadHandle;
    std::vector<Value>* values = Properties::from(set)->find(name);
    if (values == nullptr)
        return kOfxStatErrUnknown;
    if (index < 0 || index >= static_cast<int>(values->size()))
        return kOfxStatErrBadIndex;
    Value& value = (*values)[static_cast<std::size_t>(index)];
    // Integers widen to double on request; the reverse is refused with kOfxStatErrValue.
    if constexpr (std::is_same_v<T, double>) {
        if (const int* i = std::get_if<int>(&value)) {
            *out = *i;
            return kOfxStatOK;
        }
    }
    T* v = std::get_if<T>(&value);
    if (v == nullptr)
        return kOfxStatErrValue;
    if constexpr (std::is_same_v<T, std::string>)
        *out = v->data();
    else
        *out = *v;
    return kOfxStatOK;
}

OfxStatus propSetPointer(OfxPropertySetHandle s, const char* n, int i, void* v) { return propSet<void*>(s, n, i, v); }
// A null string is stored as an empty one, as std::string cannot be built from null.
OfxStatus propSetString(OfxPropertySetHandle s, const char* n, int i, const char* v)
{
    return propSet<std::string>(s, n, i, v ? v : "");
}
OfxStatus propSetDouble(OfxPropertySetHandle s, const char* n, int i, double v) { return propSet<double>(s, n, i, v); }
OfxStatus propSetInt(OfxPropertySetHandle s, const char* n, int i, int v) { return propSet<int>(s, n, i, v); }

// Stops at the first failure and keeps the values already written. A list longer than `count`
// keeps its tail: two values written over three leave the third in place.
template <class T, class In>
OfxStatus propSetN(OfxPropertySetHandle s, const char* n, int count, const In* v)
{
    for (int i = 0; i < count; ++i)
        if (const OfxStatus st = propSet<T>(s, n, i, T(v[i])); st != kOfxStatOK)
            return st;
    return kOfxStatOK;
}
OfxStatus propSetPointerN(OfxPropertySetHandle s, const char* n, int c, void* const* v) { return propSetN<void*>(s, n, c, v); }
OfxStatus propSetStringN(OfxPropertySetHandle s, const char* n, int c, const char* const* v)
{
    return propSetN<std::string>(s, n, c, v);
}
OfxStatus propSetDoubleN(OfxPropertySetHandle s, const char* n, int c, const double* v) { return propSetN<double>(s, n, c, v); }
OfxStatus propSetIntN(OfxPropertySetHandle s, const char* n, int c, const int* v) { return propSetN<int>(s, n, c, v); }

OfxStatus propGetPointer(OfxPropertySetHandle s, const char* n, int i, void** v) { return propGet<void*>(s, n, i, v); }
OfxStatus propGetString(OfxPropertySetHandle s, const char* n, int i, char** v) { return propGet<std::string>(s, n, i, v); }
OfxStatus propGetDouble(OfxPropertySetHandle s, const char* n, int i, double* v) { return propGet<double>(s, n, i, v); }
OfxStatus propGetInt(OfxPropertySetHandle s, const char* n, int i, int* v) { return propGet<int>(s, n, i, v); }

template <class T, class Out>
OfxStatus propGetN(OfxPropertySetHandle s, const char* n, int count, Out* v)
{
    for (int i = 0; i < count; ++i)
        if (const OfxStatus st = propGet<T>(s, n, i, &v[i]); st != kOfxStatOK)
            return st;
    return kOfxStatOK;
}
OfxStatus propGetPointerN(OfxPropertySetHandle s, const char* n, int c, void** v) { return propGetN<void*>(s, n, c, v); }
OfxStatus propGetStringN(OfxPropertySetHandle s, const char* n, int c, char** v) { return propGetN<std::string>(s, n, c, v); }
OfxStatus propGetDoubleN(OfxPropertySetHandle s, const char* n, int c, double* v) { return propGetN<double>(s, n, c, v); }
OfxStatus propGetIntN(OfxPropertySetHandle s, const char* n, int c, int* v) { return propGetN<int>(s, n, c, v); }

OfxStatus propReset(OfxPropertySetHandle s, const char* n)
{
    return s && Properties::from(s)->find(n) ? kOfxStatOK : kOfxStatErrUnknown;
}

OfxStatus propGetDimension(OfxPropertySetHandle s, const char* n, int* count)
{
    if (s == nullptr || count == nullptr)
        return kOfxStatErrBadHandle;
    if (Properties::from(s)->find(n) == nullptr)
        return kOfxStatErrUnknown;
    *count = Properties::from(s)->dimension(n);
    return kOfxStatOK;
}

// The entries are matched by position to the function pointers of the C struct, so their order
// must follow the OpenFX header.
const OfxPropertySuiteV1 s_propertySuite = {
    propSetPointer,  propSetString,  propSetDouble,  propSetInt,  propSetPointerN, propSetStringN,
    propSetDoubleN,  propSetIntN,    propGetPointer, propGetString, propGetDouble,  propGetInt,
    propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN, propReset,       propGetDimension};

// ---- Parameter suite ----

Param* paramOf(OfxParamHandle handle)
{
    return reinterpret_cast<Param*>(handle);
}

// Booleans and choices are stored as int like plain integers, a choice as its zero-based entry
// index; readValue and writeValue rely on that grouping.
bool isInteger(const Param& p)
{
    return p.type == kOfxParamTypeInteger || p.type == kOfxParamTypeBoolean || p.type == kOfxParamTypeChoice;
}

// An absent default reads as 0 or an empty string. Parameter types not handled here get an int 0
// as a placeholder, which writeValue does not hand out because it answers kOfxStatErrUnsupported
// for them.
Value defaultOf(const Param& p)
{
    if (p.type == kOfxParamTypeDouble)
        return p.props.number(kOfxParamPropDefault);
    if (isInteger(p))
        return p.props.integer(kOfxParamPropDefault);
    if (p.type == kOfxParamTypeString)
        return p.props.text(kOfxParamPropDefault);
    return 0;
}

// The parameter set handle is the effect itself (see getParamSet). Each Param is allocated on its
// own, so the handles given out stay valid while `params` grows.
OfxStatus paramDefine(OfxParamSetHandle set, const char* type, const char* name, OfxPropertySetHandle* props)
{
    if (set == nullptr || type == nullptr || name == nullptr)
        return kOfxStatErrBadHandle;
    Effect* effect = Effect::from(set);
    if (effect->param(name) != nullptr)
        return kOfxStatErrExists;
    auto param = std::make_unique<Param>();
    param->type = type;
    param->name = name;
    param->owner = effect;
    param->props.set(kOfxPropType, 0, std::string(kOfxTypeParameter));
    param->props.set(kOfxPropName, 0, std::string(name));
    param->props.set(kOfxParamPropType, 0, std::string(type));
    if (props != nullptr)
        *props = param->props.handle();
    effect->params.push_back(std::move(param));
    return kOfxStatOK;
}

OfxStatus paramGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param, OfxPropertySetHandle* props)
{
    if (set == nullptr || name == nullptr)
        return kOfxStatErrBadHandle;
    Param* p = Effect::from(set)->param(name);
    if (p == nullptr)
        return kOfxStatErrUnknown;
    if (param != nullptr)
        *param = reinterpret_cast<OfxParamHandle>(p);
    if (props != nullptr)
        *props = p->props.handle();
    return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle set, OfxPropertySetHandle* props)
{
    if (set == nullptr || props == nullptr)
        return kOfxStatErrBadHandle;
    *props = Effect::from(set)->props.handle();
    return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* props)
{
    if (param == nullptr || props == nullptr)
        return kOfxStatErrBadHandle;
    *props = paramOf(param)->props.handle();
    return kOfxStatOK;
}

Value valueAtTime(const Param& p, double time)
{
    if (p.keys.empty())
        return p.value;
    // The first key at or after `time`. With keys at 0 and 10, time 12 finds none and takes the
    // key at 10, time -1 finds the first key and takes it as it is, and time 10 hits exactly.
    const auto after = p.keys.lower_bound(time);
    if (after == p.keys.end())
        return std::prev(after)->second;
    if (after->first == time || after == p.keys.begin())
        return after->second;
    const auto before = std::prev(after);
    const auto number = [](const Value& v) {
        return std::holds_alternative<double>(v) ? std::get<double>(v) : static_cast<double>(std::get<int>(v));
    };
    // With value 1 at time 0 and 4 at time 10, time 5 gives t = 0.5 and v = 2.5. A double
    // parameter returns that; an integer one rounds it to 3, as lround takes halves away from
    // zero.
    const double t = (time - before->first) / (after->first - before->first);
    const double v = number(before->second) + t * (number(after->second) - number(before->second));
    if (p.type == kOfxParamTypeDouble)
        return v;
    return static_cast<int>(std::lround(v));
}

// The variable arguments carry one output pointer whose type follows from the parameter's type, so
// va_arg must ask for exactly that pointer type. The caller starts the va_list and ends it.
OfxStatus writeValue(const Param& p, const Value& value, va_list args)
{
    if (p.type == kOfxParamTypeDouble) {
        double* out = va_arg(args, double*);
        // A double parameter can hold an int when setRaw or a restored value put one there; it is
        // converted instead of refused.
        if (const double* d = std::get_if<double>(&value))
            *out = *d;
        else
            *out = std::get<int>(value);
    } else if (isInteger(p)) {
        int* out = va_arg(args, int*);
        *out = std::holds_alternative<int>(value) ? std::get<int>(value)
                                                  : static_cast<int>(std::get<double>(value));
    } else if (p.type == kOfxParamTypeString) {
        char** out = va_arg(args, char**);
        // The host keeps the text; the pointer lasts until the value changes.
        *out = const_cast<char*>(std::get<std::string>(p.value).c_str());
    } else {
        return kOfxStatErrUnsupported;
    }
    return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle param, ...)
{
    if (param == nullptr)
        return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, param);
    const Param& p = *paramOf(param);
    // The current time is taken as 0, so for a keyed parameter this reads the curve at 0, the same
    // time at which paramSetValue writes.
    const OfxStatus status = writeValue(p, valueAtTime(p, 0), args);
    va_end(args);
    return status;
}

OfxStatus paramGetValueAtTime(OfxParamHandle param, OfxTime time, ...)
{
    if (param == nullptr)
        return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, time);
    const Param& p = *paramOf(param);
    const OfxStatus status = writeValue(p, valueAtTime(p, time), args);
    va_end(args);
    return status;
}

OfxStatus unsupported(OfxParamHandle, OfxTime, ...)
{
    return kOfxStatErrUnsupported;
}
OfxStatus unsupportedIntegral(OfxParamHandle, OfxTime, OfxTime, ...)
{
    return kOfxStatErrUnsupported;
}

// The counterpart of writeValue: the plug-in passes the value itself, and the parameter's type
// decides how it is fetched. A text is copied, so the plug-in's buffer need not outlive the call.
// An empty result means the type cannot be set through this suite.
std::optional<Value> readValue(const Param& p, va_list args)
{
    if (p.type == kOfxParamTypeDouble)
        return Value(va_arg(args, double));
    if (isInteger(p))
        return Value(va_arg(args, int));
    if (p.type == kOfxParamTypeString) {
        const char* text = va_arg(args, const char*);
        return Value(std::string(text ? text : ""));
    }
    return std::nullopt;
}

} // namespace

// Defined outside the unnamed namespaces because Instance declares it a friend; through it the
// parameter suite reaches the private `changed`.
OfxStatus notifyChanged(Instance& instance, const std::string& name, const char* reason)
{
    return instance.changed(name, reason);
}

namespace {

// The action the plug-in is in on this thread; null outside any.
thread_local const char* t_action = nullptr;

void noteSet(const Param& p)
{
    // Values set on a descriptor, and those set inside instance-changed, are not noted. With no
    // action running on this thread t_action is null and the set counts as outside.
    if (p.owner == nullptr || !p.owner->instance ||
        (t_action != nullptr && std::strcmp(t_action, kOfxActionInstanceChanged) == 0))
        return;
    const std::lock_guard lock(p.owner->messageMutex);
    p.owner->setOutsideChanges.push_back(p.name);
}

OfxStatus paramSetValue(OfxParamHandle param, ...)
{
    if (param == nullptr)
        return kOfxStatErrBadHandle;
    Param& p = *paramOf(param);
    va_list args;
    va_start(args, param);
    const std::optional<Value> value = readValue(p, args);
    va_end(args);
    if (!value)
        return kOfxStatErrUnsupported;
    noteSet(p);
    if (p.keys.empty())
        p.value = *value;
    else
        p.keys[0] = *value;  // a keyed parameter's value set at the current time (0)
    // The plug-in is called back before this returns, with the new value already stored, so that
    // it reads that value. instanceObject is null on descriptors, until the create action has
    // succeeded, and again during the destroy action; no notification is sent then.
    if (p.owner != nullptr && p.owner->instanceObject != nullptr)
        notifyChanged(*p.owner->instanceObject, p.name, kOfxChangePluginEdited);
    return kOfxStatOK;
}

OfxStatus paramSetValueAtTime(OfxParamHandle param, OfxTime time, ...)
{
    if (param == nullptr)
        return kOfxStatErrBadHandle;
    Param& p = *paramOf(param);
    va_list args;
    va_start(args, time);
    const std::optional<Value> value = readValue(p, args);
    va_end(args);
    if (!value)
        return kOfxStatErrUnsupported;
    noteSet(p);
    // The first key turns the parameter into a keyed one, for which valueAtTime no longer looks at
    // `value`. A key already at that exact time is replaced.
    p.keys[time] = *value;
    return kOfxStatOK;
}

OfxStatus paramGetNumKeys(OfxParamHandle param, unsigned int* count)
{
    if (param == nullptr || count == nullptr)
        return kOfxStatErrBadHandle;
    *count = static_cast<unsigned int>(paramOf(param)->keys.size());
    return kOfxStatOK;
}

OfxStatus paramGetKeyTime(OfxParamHandle param, unsigned int nth, OfxTime* time)
{
    if (param == nullptr || time == nullptr)
        return kOfxStatErrBadHandle;
    // Keys are ordered by time, so `nth` counts from the earliest, starting at 0.
    const auto& keys = paramOf(param)->keys;
    if (nth >= keys.size())
        return kOfxStatErrBadIndex;
    *time = std::next(keys.begin(), nth)->first;
    return kOfxStatOK;
}

OfxStatus paramGetKeyIndex(OfxParamHandle, OfxTime, int, int*)
{
    return kOfxStatErrUnsupported;
}
// Needs the exact time of a key; a null handle and a time without a key get the same answer.
OfxStatus paramDeleteKey(OfxParamHandle param, OfxTime time)
{
    return param && paramOf(param)->keys.erase(time) ? kOfxStatOK : kOfxStatErrBadIndex;
}
OfxStatus paramDeleteAllKeys(OfxParamHandle param)
{
    if (param == nullptr)
        return kOfxStatErrBadHandle;
    // Without keys, reads go back to `value`, which was left alone while keys existed.
    paramOf(param)->keys.clear();
    return kOfxStatOK;
}
OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*)
{
    return kOfxStatErrUnsupported;
}
OfxStatus paramEditBegin(OfxParamSetHandle, const char*)
{
    return kOfxStatOK;
}
OfxStatus paramEditEnd(OfxParamSetHandle)
{
    return kOfxStatOK;
}

const OfxParameterSuiteV1 s_parameterSuite = {
    paramDefine,     paramGetHandle,    paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, unsupported,   unsupportedIntegral,    paramSetValue,       paramSetValueAtTime,
    paramGetNumKeys, paramGetKeyTime,   paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,       paramEditBegin,    paramEditEnd};

// ---- Image effect suite ----

struct ClipHandle {
    Effect* effect;
    std::string name;
};

OfxStatus getPropertySet(OfxImageEffectHandle effect, OfxPropertySetHandle* props)
{
    if (effect == nullptr || props == nullptr)
        return kOfxStatErrBadHandle;
    *props = Effect::from(effect)->props.handle();
    return kOfxStatOK;
}

// The effect serves as its own parameter set, so both handles have the same address and
// Effect::from takes either.
OfxStatus getParamSet(OfxImageEffectHandle effect, OfxParamSetHandle* set)
{
    if (effect == nullptr || set == nullptr)
        return kOfxStatErrBadHandle;
    *set = reinterpret_cast<OfxParamSetHandle>(effect);
    return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* props)
{
    if (effect == nullptr || name == nullptr)
        return kOfxStatErrBadHandle;
    // A repeated name returns to the same clip and refreshes its two basic properties. Map entries
    // do not move, so the handle stays valid as more clips are defined.
    Properties& clip = Effect::from(effect)->clips[name];
    clip.set(kOfxPropType, 0, std::string(kOfxTypeClip));
    clip.set(kOfxPropName, 0, std::string(name));
    if (props != nullptr)
        *props = clip.handle();
    return kOfxStatOK;
}

// Clip handles are the clip's property set; the name is in it.
OfxStatus clipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props)
{
    if (effect == nullptr || name == nullptr)
        return kOfxStatErrBadHandle;
    Effect* e = Effect::from(effect);
    const auto found = e->clips.find(name);
    if (found == e->clips.end())
        return kOfxStatErrUnknown;
    if (clip != nullptr)
        *clip = reinterpret_cast<OfxImageClipHandle>(&found->second);
    if (props != nullptr)
        *props = found->second.handle();
    return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* props)
{
    if (clip == nullptr || props == nullptr)
        return kOfxStatErrBadHandle;
    *props = reinterpret_cast<OfxPropertySetHandle>(clip);
    return kOfxStatOK;
}

// Builds a fresh property set that describes the image given to Instance::render for this clip.
// The pixels are not copied: the data pointer leads into the caller's buffer. The plug-in holds
// the set until it passes it to clipReleaseImage, which deletes it. The time and region arguments
// are ignored and the whole image is offered.
OfxStatus clipGetImage(OfxImageClipHandle clip, OfxTime, const OfxRectD*, OfxPropertySetHandle* imageHandle)
{
    if (clip == nullptr || imageHandle == nullptr)
        return kOfxStatErrBadHandle;
    auto* clipProps = reinterpret_cast<Properties*>(clip);
    // copyOf stores the owning effect under this name; the clips of a mere descriptor lack it, so
    // images can be asked for on instances alone.
    auto* effect = static_cast<Effect*>(std::get<void*>((*clipProps->find("tw.effect"))[0]));
    const auto found = effect->images.find(clipProps->text(kOfxPropName));
    if (found == effect->images.end() || found->second == nullptr)
        return kOfxStatFailed;
    Image& image = *found->second;
    auto* props = new Properties;
    props->set(kOfxPropType, 0, std::string(kOfxTypeImage));
    props->set(kOfxImagePropData, 0, static_cast<void*>(image.data.data()));
    props->setAll(kOfxImagePropBounds, {image.bounds.x1, image.bounds.y1, image.bounds.x2, image.bounds.y2});
    props->setAll(kOfxImagePropRegionOfDefinition,
                  {image.bounds.x1, image.bounds.y1, image.bounds.x2, image.bounds.y2});
    props->set(kOfxImagePropRowBytes, 0, image.rowBytes);
    props->set(kOfxImageEffectPropPixelDepth, 0, image.depth);
    props->set(kOfxImageEffectPropComponents, 0, image.components);
    props->set(kOfxImageEffectPropPreMultiplication, 0, std::string(kOfxImageUnPreMultiplied));
    props->setAll(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    props->set(kOfxImagePropPixelAspectRatio, 0, 1.0);
    props->set(kOfxImagePropField, 0, std::string(kOfxImageFieldNone));
    *imageHandle = props->handle();
    return kOfxStatOK;
}

// Frees the property set made by clipGetImage; the pixels stay with the caller of render. Each set
// may be released once.
OfxStatus clipReleaseImage(OfxPropertySetHandle image)
{
    if (image == nullptr)
        return kOfxStatErrBadHandle;
    delete Properties::from(image);
    return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle, OfxTime, OfxRectD*)
{
    return kOfxStatErrUnsupported;
}

int abortRender(OfxImageEffectHandle)
{
    return 0;
}

// The handle is the allocated block itself, which is why locking just returns the same pointer and
// unlocking has nothing to do.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t bytes, OfxImageMemoryHandle* memory)
{
    if (memory == nullptr)
        return kOfxStatErrBadHandle;
    *memory = static_cast<OfxImageMemoryHandle>(std::malloc(bytes));
    return *memory ? kOfxStatOK : kOfxStatErrMemory;
}
OfxStatus imageMemoryFree(OfxImageMemoryHandle memory)
{
    std::free(memory);
    return kOfxStatOK;
}
OfxStatus imageMemoryLock(OfxImageMemoryHandle memory, void** pointer)
{
    if (pointer == nullptr)
        return kOfxStatErrBadHandle;
    *pointer = memory;
    return kOfxStatOK;
}
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle)
{
    return kOfxStatOK;
}

const OfxImageEffectSuiteV1 s_imageEffectSuite = {
    getPropertySet, getParamSet,  clipDefine,       clipGetHandle,   clipGetPropertySet, clipGetImage,
    clipReleaseImage, clipGetRegionOfDefinition, abortRender, imageMemoryAlloc, imageMemoryFree,
    imageMemoryLock, imageMemoryUnlock};

// ---- Memory suite ----

OfxStatus memoryAlloc(void*, size_t bytes, void** data)
{
    if (data == nullptr)
        return kOfxStatErrBadHandle;
    *data = std::malloc(bytes);
    return *data ? kOfxStatOK : kOfxStatErrMemory;
}
OfxStatus memoryFree(void* data)
{
    std::free(data);
    return kOfxStatOK;
}
const OfxMemorySuiteV1 s_memorySuite = {memoryAlloc, memoryFree};

// ---- Multithread suite ----

thread_local unsigned int t_threadIndex = 0;
// This and the index are set just while the plug-in's function runs under multiThread; elsewhere a
// thread reports index 0 and not spawned.
thread_local bool t_spawned = false;

// Teams of helpers by size, kept as a host keeps its render threads; a call takes a free team
// (or makes one), so calls from several threads run at once.
class Teams {
public:
    // The lock covers finding or making a team, not running it. A taken team is out of the list,
    // so no other call can use it until `give` puts it back.
    std::unique_ptr<kst::ThreadTeam> take(std::size_t helpers)
    {
        const std::lock_guard lock(m_mutex);
        auto& free = m_free[helpers];
        if (free.empty())
            return std::make_unique<kst::ThreadTeam>(helpers);
        std::unique_ptr<kst::ThreadTeam> team = std::move(free.back());
        free.pop_back();
        return team;
    }
    void give(std::unique_ptr<kst::ThreadTeam> team)
    {
        const std::lock_guard lock(m_mutex);
        m_free[team->helpers()].push_back(std::move(team));
    }

private:
    std::mutex m_mutex;
    std::map<std::size_t, std::vector<std::unique_ptr<kst::ThreadTeam>>> m_free;
};

OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int count, void* argument)
{
    if (func == nullptr)
        return kOfxStatErrBadHandle;
    // Raised to 1 first, since 0 - 1 would wrap in unsigned arithmetic. A count of 4 then takes a
    // team of 3 helpers, and index 0 is the share not marked as spawned.
    count = std::max(1u, count);
    static Teams teams;
    std::unique_ptr<kst::ThreadTeam> team = teams.take(count - 1);
    team->run([&](std::size_t thread) {
        const auto index = static_cast<unsigned int>(thread);
        t_threadIndex = index;
        t_spawned = index != 0;
        func(index, count, argument);
        // Cleared because the thread lives on after the call and would otherwise go on reporting
        // this index.
        t_threadIndex = 0;
        t_spawned = false;
    });
    teams.give(std::move(team));
    return kOfxStatOK;
}
// hardware_concurrency may return 0 when the number is not known, so the answer is raised to at
// least 1.
OfxStatus multiThreadNumCPUs(unsigned int* count)
{
    if (count == nullptr)
        return kOfxStatErrBadHandle;
    *count = std::max(1u, std::thread::hardware_concurrency());
    return kOfxStatOK;
}
OfxStatus multiThreadIndex(unsigned int* index)
{
    if (index == nullptr)
        return kOfxStatErrBadHandle;
    *index = t_threadIndex;
    return kOfxStatOK;
}
int multiThreadIsSpawnedThread()
{
    return t_spawned ? 1 : 0;
}
OfxStatus mutexCreate(OfxMutexHandle* mutex, int lockCount)
{
    if (mutex == nullptr)
        return kOfxStatErrBadHandle;
    // Recursive, so that the thread that holds it can lock it again. A positive `lockCount` leaves
    // it held that many times by the creating thread, which then has to unlock it as often before
    // another thread gets in.
    auto* m = new std::recursive_mutex;
    for (int i = 0; i < lockCount; ++i)
        m->lock();
    *mutex = reinterpret_cast<OfxMutexHandle>(m);
    return kOfxStatOK;
}
OfxStatus mutexDestroy(const OfxMutexHandle mutex)
{
    delete reinterpret_cast<std::recursive_mutex*>(mutex);
    return kOfxStatOK;
}
OfxStatus mutexLock(const OfxMutexHandle mutex)
{
    reinterpret_cast<std::recursive_mutex*>(mutex)->lock();
    return kOfxStatOK;
}
OfxStatus mutexUnLock(const OfxMutexHandle mutex)
{
    reinterpret_cast<std::recursive_mutex*>(mutex)->unlock();
    return kOfxStatOK;
}
OfxStatus mutexTryLock(const OfxMutexHandle mutex)
{
    return reinterpret_cast<std::recursive_mutex*>(mutex)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}
const OfxMultiThreadSuiteV1 s_multiThreadSuite = {multiThread, multiThreadNumCPUs, multiThreadIndex,
                                                  multiThreadIsSpawnedThread, mutexCreate, mutexDestroy,
                                                  mutexLock, mutexUnLock, mutexTryLock};

// ---- Message suites ----

std::string format(const char* pattern, va_list args)
{
    if (pattern == nullptr)
        return {};
    // Text beyond 4095 characters is cut off; vsnprintf still ends it with a null.
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    return buffer;
}

OfxStatus message(void* handle, const char*, const char*, const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    const std::string text = format(pattern, args);
    va_end(args);
    if (handle != nullptr) {
        Effect* effect = Effect::from(handle);
        const std::lock_guard lock(effect->messageMutex);
        effect->messages.push_back(text);
    }
    return kOfxStatOK;
}

OfxStatus setPersistentMessage(void* handle, const char*, const char*, const char* pattern, ...)
{
    if (handle == nullptr)
        return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, pattern);
    const std::string text = format(pattern, args);
    va_end(args);
    Effect* effect = Effect::from(handle);
    // Renders on other threads may post messages at the same time, so the text is replaced under
    // the same lock that Instance::persistentMessage takes to copy it.
    const std::lock_guard lock(effect->messageMutex);
    effect->persistentMessage = text;
    return kOfxStatOK;
}

OfxStatus clearPersistentMessage(void* handle)
{
    if (handle == nullptr)
        return kOfxStatErrBadHandle;
    Effect* effect = Effect::from(handle);
    const std::lock_guard lock(effect->messageMutex);
    effect->persistentMessage.clear();
    return kOfxStatOK;
}

const OfxMessageSuiteV1 s_messageSuiteV1 = {message};
const OfxMessageSuiteV2 s_messageSuiteV2 = {message, setPersistentMessage, clearPersistentMessage};

// The answers point at static tables, so the plug-in may keep them. Name and version must both
// match exactly, and anything else gets null. Version 2 of the message suite adds the persistent
// calls to the same `message` function.
const void* fetchSuite(OfxPropertySetHandle, const char* name, int version)
{
    if (name == nullptr)
        return nullptr;
    const std::string_view n = name;
    if (n == kOfxPropertySuite && version == 1)
        return &s_propertySuite;
    if (n == kOfxParameterSuite && version == 1)
        return &s_parameterSuite;
    if (n == kOfxImageEffectSuite && version == 1)
        return &s_imageEffectSuite;
    if (n == kOfxMemorySuite && version == 1)
        return &s_memorySuite;
    if (n == kOfxMultiThreadSuite && version == 1)
        return &s_multiThreadSuite;
    if (n == kOfxMessageSuite && version == 1)
        return &s_messageSuiteV1;
    if (n == kOfxMessageSuite && version == 2)
        return &s_messageSuiteV2;
    return nullptr;
}

std::unique_ptr<Effect> copyOf(const Effect& descriptor, bool instance)
{
    auto effect = std::make_unique<Effect>(descriptor.host, descriptor.context, instance);
    for (const auto& p : descriptor.params) {
        // A copy of its own, so that values and properties changed on an instance do not reach the
        // descriptor or other instances. The copied owner still points at the descriptor's effect
        // and has to be redirected below.
        auto param = std::make_unique<Param>(*p);
        param->props.set(kOfxPropType, 0, std::string(kOfxTypeParameterInstance));
        param->value = defaultOf(*param);
        param->owner = effect.get();
        effect->params.push_back(std::move(param));
    }
    effect->clips = descriptor.clips;
    for (auto& [name, clip] : effect->clips) {
        // The back pointer that clipGetImage needs. The effect is on the heap, so the address
        // holds when the unique_ptr is moved to the caller.
        clip.set("tw.effect", 0, static_cast<void*>(effect.get()));
        clip.set(kOfxImageClipPropConnected, 0, 1);
    }
    return effect;
}

} // namespace

// ---- Host ----

std::vector<fs::path> Host::scan(const fs::path& folder)
{
    std::vector<fs::path> binaries;
    // With an error code, a folder that cannot be opened gives an empty iteration instead of an
    // exception; a bundle without the architecture folder is passed over the same way.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The suffix has 11 characters; a name of 11 or fewer has nothing before it and is
        // skipped.
        if (!entry.is_directory() || name.size() <= 11 || name.substr(name.size() - 11) != ".ofx.bundle")
            continue;
        const fs::path architecture = entry.path() / "Contents" / "Linux-x86-64";
        for (const auto& file : fs::directory_iterator(architecture, ec))
            if (file.path().extension() == ".ofx")
                binaries.push_back(file.path());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(binaries.begin(), binaries.end());
    return binaries;
}

Host::Host(const fs::path& binary)
{
    const auto fail = [&](const std::string& step) {
        throw std::runtime_error(binary.string() + ": " + step);
    };
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of an action, and
    // RTLD_LOCAL keeps the plug-in's symbols out of other libraries' lookups.
    m_library = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr)
        fail(std::string("cannot load: ") + ::dlerror());
    const auto getPlugin = reinterpret_cast<OfxGetPluginFunction>(::dlsym(m_library, "OfxGetPlugin"));
    const auto getCount = reinterpret_cast<OfxGetNumberOfPluginsFunction>(::dlsym(m_library, "OfxGetNumberOfPlugins"));
    const auto setHost = reinterpret_cast<OfxSetHostFunction>(::dlsym(m_library, "OfxSetHost"));
    // OfxSetHost is optional and is called just when exported; the other two are required.
    if (getPlugin == nullptr || getCount == nullptr)
        fail("not an OpenFX plug-in binary");

    m_hostProps.set(kOfxPropName, 0, std::string("org.tintwell.testhost"));
    m_hostProps.set(kOfxPropLabel, 0, std::string("Tintwell test host"));
    m_hostProps.set(kOfxPropType, 0, std::string(kOfxTypeImageEffectHost));
    m_hostProps.setAll(kOfxImageEffectPropSupportedContexts,
                       {std::string(kOfxImageEffectContextFilter), std::string(kOfxImageEffectContextGeneral)});
    m_hostProps.setAll(kOfxImageEffectPropSupportedPixelDepths,
                       {std::string(kOfxBitDepthFloat), std::string(kOfxBitDepthShort), std::string(kOfxBitDepthByte)});
    m_hostProps.setAll(kOfxImageEffectPropSupportedComponents,
                       {std::string(kOfxImageComponentRGBA), std::string(kOfxImageComponentRGB)});
    m_hostProps.set(kOfxImageEffectPropSupportsTiles, 0, 1);
    m_hostProps.set(kOfxImageEffectPropSupportsMultiResolution, 0, 1);
    // The plug-in may keep the host pointer, so it leads to members; Host cannot be copied, and it
    // must outlive the plug-in's use of it.
    m_host.host = m_hostProps.handle();
    m_host.fetchSuite = fetchSuite;

    if (setHost != nullptr && setHost(&m_host) != kOfxStatOK)
        fail("OfxSetHost refused the host");
    // getPlugin(0) runs only when the count is at least 1, and the assignment inside the condition
    // sets m_plugin, which `call` needs from here on.
    if (getCount() < 1 || (m_plugin = getPlugin(0)) == nullptr)
        fail("no plug-in inside");
    if (m_plugin->pluginApi == nullptr || std::strcmp(m_plugin->pluginApi, kOfxImageEffectPluginApi) != 0 ||
        m_plugin->apiVersion != kOfxImageEffectPluginApiVersion)
        fail("not an image-effect plug-in of API version 1");
    // The host has to be set before the load action, in which the plug-in may already fetch
    // suites.
    m_plugin->setHost(&m_host);
    // The plug-in may leave load to the default; describe and describe-in-context below must
    // answer kOfxStatOK.
    if (const OfxStatus st = call(kOfxActionLoad, nullptr); st != kOfxStatOK && st != kOfxStatReplyDefault)
        fail("the load action failed (" + std::to_string(st) + ")");
    m_descriptor = std::make_unique<Effect>(*this, "", false);
    if (call(kOfxActionDescribe, m_descriptor->handle()) != kOfxStatOK)
        fail("the describe action failed");
    for (const std::string& context : m_descriptor->props.texts(kOfxImageEffectPropSupportedContexts)) {
        if (context != kOfxImageEffectContextFilter && context != kOfxImageEffectContextGeneral)
            continue;
        auto effect = std::make_unique<Effect>(*this, context, false);
        // Each context starts from what the describe action set. The assignment replaces the
        // properties the constructor had filled in, the context among them, so that one is set
        // again.
        effect->props = m_descriptor->props;
        effect->props.set(kOfxImageEffectPropContext, 0, context);
        Properties in;
        in.set(kOfxImageEffectPropContext, 0, context);
        if (call(kOfxImageEffectActionDescribeInContext, effect->handle(), &in) != kOfxStatOK)
            fail("describing the " + context + " context failed");
        m_contexts[context] = std::move(effect);
    }
}

Host::~Host()
{
    m_contexts.clear();
    if (m_plugin != nullptr)
        call(kOfxActionUnload, nullptr);
    // The binary stays mapped, as hosts keep plug-ins for the process.
}

const Effect* Host::descriptor(const std::string& context) const
{
    const auto found = m_contexts.find(context);
    return found == m_contexts.end() ? nullptr : found->second.get();
}

OfxStatus Host::call(const char* action, const void* handle, Properties* in, Properties* out)
{
    // Kept per thread, since renders may run at once. Restoring the outer action rather than null
    // matters when they nest: after an inner instance-changed returns, further sets still count as
    // made inside the outer one.
    const char* outer = std::exchange(t_action, action);  // actions nest: instance-changed in instance-changed
    const OfxStatus status =
        m_plugin->mainEntry(action, handle, in ? in->handle() : nullptr, out ? out->handle() : nullptr);
    t_action = outer;
    return status;
}

std::unique_ptr<Instance> Host::createInstance(const std::string& context, const std::map<std::string, Value>& saved)
{
    const Effect* descriptor = this->descriptor(context);
    if (descriptor == nullptr)
        throw std::runtime_error("the plug-in has no " + context + " context");
    // Instance's constructor is private, so make_unique cannot reach it.
    std::unique_ptr<Instance> instance(new Instance(*this, copyOf(*descriptor, true)));
    for (const auto& [name, value] : saved) {
        Param* param = instance->effect().param(name);
        if (param == nullptr)
            throw std::runtime_error("no parameter \"" + name + "\" to restore");
        // Stored directly, without instance-changed, so that the plug-in finds the saved values
        // when it reads them in the create action.
        param->value = value;
    }
    if (const OfxStatus st = call(kOfxActionCreateInstance, instance->effect().handle()); st != kOfxStatOK)
        throw std::runtime_error("the plug-in refused an instance (" + std::to_string(st) + ")");
    // Set after the create action, so values the plug-in sets while creating do not call it back
    // on an instance still being made.
    instance->effect().instanceObject = instance.get();
    return instance;
}

// ---- Instance ----

Instance::Instance(Host& host, std::unique_ptr<Effect> effect) : m_host(host), m_effect(std::move(effect)) {}

Instance::~Instance()
{
    // Stops paramSetValue from sending instance-changed during the destroy action. The effect
    // itself is still alive here, as members are destroyed after this body; the Host must still be
    // alive as well.
    m_effect->instanceObject = nullptr;
    m_host.call(kOfxActionDestroyInstance, m_effect->handle());
}

// Expects the value to be stored already: the setters write first and call this last. The
// plug-in's own status is passed back, and a refusal does not undo the change.
OfxStatus Instance::changed(const std::string& name, const char* reason)
{
    Properties in;
    in.set(kOfxPropType, 0, std::string(kOfxTypeParameter));
    in.set(kOfxPropName, 0, name);
    in.set(kOfxPropChangeReason, 0, std::string(reason));
    in.set(kOfxPropTime, 0, 0.0);
    in.setAll(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    return m_host.call(kOfxActionInstanceChanged, m_effect->handle(), &in);
}

OfxStatus Instance::setRaw(const std::string& name, Value value)
{
    Param* p = m_effect->param(name);
    if (p == nullptr)
        throw std::runtime_error("no parameter \"" + name + "\"");
    // Keys would hide the new value, because valueAtTime looks at `value` just when there are
    // none.
    p->keys.clear();
    p->value = std::move(value);
    return changed(name, kOfxChangeUserEdited);
}

OfxStatus Instance::setChoice(const std::string& name, const std::string& label)
{
    Param* p = m_effect->param(name);
    if (p == nullptr)
        throw std::runtime_error("no parameter \"" + name + "\"");
    // The labels come from the option property the plug-in filled in; with options Off, Low and
    // High, "Low" is stored as 1.
    const std::vector<std::string> options = p->props.texts(kOfxParamPropChoiceOption);
    const auto found = std::find(options.begin(), options.end(), label);
    if (found == options.end())
        throw std::runtime_error("choice \"" + name + "\" has no entry \"" + label + "\"");
    return setRaw(name, static_cast<int>(found - options.begin()));
}

OfxStatus Instance::setBoolean(const std::string& name, bool value)
{
    // Value has no bool; boolean parameters are stored as int 0 or 1.
    return setRaw(name, value ? 1 : 0);
}

OfxStatus Instance::setDouble(const std::string& name, double value)
{
    return setRaw(name, value);
}

OfxStatus Instance::setInteger(const std::string& name, int value)
{
    return setRaw(name, value);
}

OfxStatus Instance::setString(const std::string& name, const std::string& value)
{
    return setRaw(name, value);
}

OfxStatus Instance::setDoubleKey(const std::string& name, double time, double value)
{
    Param* p = m_effect->param(name);
    if (p == nullptr)
        throw std::runtime_error("no parameter \"" + name + "\"");
    // Adds to the keys already there, or replaces the one at this time, and leaves `value`
    // untouched. A later setDouble drops all keys through setRaw.
    p->keys[time] = value;
    return changed(name, kOfxChangeUserEdited);
}

// Sends the action without storing anything, as for a button. The name is passed on without a
// lookup.
OfxStatus Instance::press(const std::string& name)
{
    return changed(name, kOfxChangeUserEdited);
}

OfxStatus Instance::render(double time, OfxRectI window, Image* source, Image* output, OfxPointD scale)
{
    // The clips hand out the images of this render; renders of one instance take turns over them
    // (renders of different instances run at once).
    const std::lock_guard lock(m_renderMutex);
    // Set under the lock and needed until the action returns, because clipGetImage looks them up
    // without locking. A null image makes that clip answer kOfxStatFailed.
    m_effect->images[kOfxImageEffectSimpleSourceClipName] = source;
    m_effect->images[kOfxImageEffectOutputClipName] = output;
    Properties in;
    in.set(kOfxPropTime, 0, time);
    in.set(kOfxImageEffectPropFieldToRender, 0, std::string(kOfxImageFieldNone));
    in.setAll(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    in.setAll(kOfxImageEffectPropRenderScale, {scale.x, scale.y});
    return m_host.call(kOfxImageEffectActionRender, m_effect->handle(), &in);
}

std::string Instance::persistentMessage()
{
    // The text is copied out under the lock, since a render may replace it as soon as the lock is
    // released.
    const std::lock_guard lock(m_effect->messageMutex);
    return m_effect->persistentMessage;
}

} // namespace ofxhost
