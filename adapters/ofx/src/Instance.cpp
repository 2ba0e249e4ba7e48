#include "Instance.h"

#include "Suites.h"
#include "ofxplugin/Pixels.h"

#include "lutlib/ParamLayout.h"
#include "session/Errors.h"
#include "session/Locations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace tintwell::ofx {

namespace {

bool isEffectValue(const Param& param)
{
    return param.effectIndex > 0 && param.type != Type::String;
}

const Param& ownParam(const Catalog& catalog, const char* name)
{
    const Param* param = catalog.find(name);
    if (param == nullptr)
        throw SessionError(std::string("the plug-in has no parameter \"") + name + "\"");
    return *param;
}

// An image the host handed out, released when this goes.
class HeldImage {
public:
    HeldImage(OfxImageClipHandle clip, double time)
    {
        if (clip != nullptr)
            suites().effects->clipGetImage(clip, time, nullptr, &m_image);
    }
    ~HeldImage()
    {
        if (m_image != nullptr)
            suites().effects->clipReleaseImage(m_image);
    }
    HeldImage(const HeldImage&) = delete;
    HeldImage& operator=(const HeldImage&) = delete;
    OfxPropertySetHandle get() const { return m_image; }

private:
    OfxPropertySetHandle m_image = nullptr;
};

std::string stringProperty(OfxPropertySetHandle set, const char* name)
{
    char* value = nullptr;
    if (suites().props->propGetString(set, name, 0, &value) != kOfxStatOK || value == nullptr)
        return {};
    return value;
}

// Throws SessionError for an image this plug-in did not ask for.
ImageView viewOf(OfxPropertySetHandle image, const char* what)
{
    const OfxPropertySuiteV1& props = *suites().props;
    ImageView view;
    int bounds[4] = {0, 0, 0, 0};
    int rowBytes = 0;
    if (props.propGetPointer(image, kOfxImagePropData, 0, &view.data) != kOfxStatOK ||
        props.propGetIntN(image, kOfxImagePropBounds, 4, bounds) != kOfxStatOK ||
        props.propGetInt(image, kOfxImagePropRowBytes, 0, &rowBytes) != kOfxStatOK || view.data == nullptr)
        throw SessionError(std::string("the host's ") + what + " image has no pixels");
    view.bounds = {bounds[0], bounds[1], bounds[2], bounds[3]};
    view.rowBytes = rowBytes;
    const std::string depth = stringProperty(image, kOfxImageEffectPropPixelDepth);
    if (depth == kOfxBitDepthFloat)
        view.depth = Depth::Float;
    else if (depth == kOfxBitDepthShort)
        view.depth = Depth::Short;
    else if (depth == kOfxBitDepthByte)
        view.depth = Depth::Byte;
    else
        throw SessionError(std::string("the host's ") + what + " image has pixel depth \"" + depth +
                           "\" (the plug-in takes 8-bit, 16-bit and float)");
    const std::string components = stringProperty(image, kOfxImageEffectPropComponents);
    if (components == kOfxImageComponentRGBA)
        view.components = 4;
    else if (components == kOfxImageComponentRGB)
        view.components = 3;
    else
        throw SessionError(std::string("the host's ") + what + " image has components \"" + components +
                           "\" (the plug-in takes RGBA and RGB)");
    return view;
}

std::string rectText(const Rect& r)
{
    return "(" + std::to_string(r.x1) + ", " + std::to_string(r.y1) + ")-(" + std::to_string(r.x2) + ", " +
           std::to_string(r.y2) + ")";
}

// $TINTWELL_THREADS when it is a whole number from 1 on, else one per core.
unsigned int frameThreads()
{
    if (const auto text = environment(kThreadsVariable)) {
        unsigned int threads = 0;
        const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), threads);
        if (ec == std::errc() && end == text->data() + text->size() && threads >= 1)
            return threads;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// Whether the effect draws a picture over the frame (a test picture, or the zones guide), which it
// places by the frame's size and positions: a window of the frame is then graded as part of the
// whole frame, not as a frame of its own.
bool drawsOverFrame(const hosts::ParamSet& values)
{
    using namespace tw;
    const auto on = [&](int index) { return values.contains(index) && values.value(index) != 0; };
    return on(kParamSaturationRamp) || on(kParamLightnessRamp) || on(kParamTonemap) ||
           (on(kParamVarnelZones) && on(kParamVarnelZonesGuide));
}

// Keeps up to two frames' source and destination worlds: one frame per render thread a host
// commonly runs at once.
constexpr std::size_t kPooledWorlds = 4;

} // namespace

Instance::Instance(OfxImageEffectHandle effect, const Catalog& catalog)
    : m_effect(effect), m_catalog(catalog), m_threads(frameThreads())
{
    OfxParamSetHandle paramSet = nullptr;
    if (suites().effects->getParamSet(effect, &paramSet) != kOfxStatOK)
        throw SessionError("the host gave the instance no parameters");
    for (const Param& param : catalog.params()) {
        OfxParamHandle handle = nullptr;
        if (param.type != Type::Group)
            suites().params->paramGetHandle(paramSet, param.name.c_str(), &handle, nullptr);
        m_handles.push_back(handle);
    }
    if (!catalog.problem().empty() && !catalog.describesEffect())
        problem(catalog.problem());
    openSession();
    restoreChoices();
    adoptLook();
    askTiling(0);
}

void Instance::askTiling(double time) const
{
    bool whole = false;
    {
        const std::shared_lock lock(m_sessionMutex);
        whole = m_session && drawsOverFrame(valuesAt(time));
    }
    OfxPropertySetHandle props = nullptr;
    if (suites().effects->getPropertySet(m_effect, &props) == kOfxStatOK)
        suites().props->propSetInt(props, kOfxImageEffectPropSupportsTiles, 0, whole ? 0 : 1);
}

Instance::~Instance() = default;

OfxParamHandle Instance::handle(const Param& param) const
{
    return m_handles[static_cast<std::size_t>(&param - m_catalog.params().data())];
}

std::string Instance::text(const Param& param) const
{
    char* value = nullptr;
    const OfxParamHandle h = handle(param);
    if (h == nullptr || suites().params->paramGetValue(h, &value) != kOfxStatOK || value == nullptr)
        return {};
    return value;
}

void Instance::setText(const Param& param, const std::string& value) const
{
    if (const OfxParamHandle h = handle(param))
        suites().params->paramSetValue(h, value.c_str());
}

void Instance::problem(const std::string& text)
{
    const std::lock_guard lock(m_problemMutex);
    if (text == m_problem)
        return;
    m_problem = text;
    showProblem(m_effect, text);
}

void Instance::clearProblem()
{
    const std::shared_lock lock(m_sessionMutex);
    if (m_session)  // else the library's problem stays
        problem({});
}

void Instance::openSession()
{
    const std::string library = text(ownParam(m_catalog, kLibraryParam));
    try {
        SessionOptions options;
        if (!library.empty())
            options.library = fs::path(library);
        options.installedBundle = m_catalog.installedBundle();
        options.iteratorThreads = static_cast<int>(m_threads);
        const fs::path root = tintwell::libraryRoot(options.library);
        std::error_code ec;
        // The effect reads its kernel library from the library root; without one it grades on the CPU.
        options.gpu = fs::is_regular_file(root / kKernelFileName, ec);
        std::unique_ptr<HostSession> session;
        try {
            session = std::make_unique<HostSession>(options);
        } catch (const SessionError&) {
            if (!options.gpu)
                throw;
            options.gpu = false;
            session = std::make_unique<HostSession>(options);
        }
        hosts::ParamSet defaults = session->host().paramsSnapshot();
        const std::unique_lock lock(m_sessionMutex);
        m_session = std::move(session);
        m_defaults = std::move(defaults);
        problem({});
    } catch (const std::exception& e) {
        const std::shared_lock lock(m_sessionMutex);
        problem(oneLine(e.what()) + (m_session ? "; keeping library " + m_session->libraryRoot().string()
                                               : "; frames pass through unchanged"));
    }
}

double Instance::effectValueAt(const Param& param, double time) const
{
    const OfxParamHandle h = handle(param);
    double value = std::nan("");
    if (param.type == Type::Double) {
        suites().params->paramGetValueAtTime(h, time, &value);
    } else {
        int whole = 0;
        if (suites().params->paramGetValueAtTime(h, time, &whole) == kOfxStatOK)
            value = whole;
    }
    return Catalog::effectValue(param, value);
}

hosts::ParamSet Instance::valuesAt(double time) const
{
    hosts::ParamSet values = m_lookBase ? *m_lookBase : *m_defaults;
    const auto& params = m_catalog.params();
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& param = params[i];
        if (!isEffectValue(param) || m_handles[i] == nullptr)
            continue;
        const double value = effectValueAt(param, time);
        // Under a look the parameters never took, a parameter the project leaves on its default
        // keeps the look's value.
        if (m_lookBase && value == Catalog::effectValue(param, param.defaultValue))
            continue;
        values.setValue(param.effectIndex, value);
    }
    return values;
}

void Instance::writeValues(const hosts::ParamSet& values, const std::set<int>* only) const
{
    const auto& params = m_catalog.params();
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& param = params[i];
        const OfxParamHandle h = m_handles[i];
        if (h == nullptr || param.effectIndex <= 0 || (only != nullptr && !only->count(param.effectIndex)))
            continue;
        const double value = values.value(param.effectIndex);
        switch (param.type) {
        case Type::Double:
            suites().params->paramSetValue(h, value);
            break;
        case Type::Choice:
            suites().params->paramSetValue(h, Catalog::choicePosition(param, value));
            break;
        case Type::Boolean:
        case Type::Integer:
            suites().params->paramSetValue(h, static_cast<int>(std::lround(value)));
            break;
        case Type::String: {  // a choice's label
            const Param* choice = m_catalog.find(param.name.substr(0, param.name.size() - std::strlen(kLabelSuffix)));
            if (choice != nullptr)
                suites().params->paramSetValue(
                    h, choice->choices[static_cast<std::size_t>(Catalog::choicePosition(*choice, value))].c_str());
            break;
        }
        default:
            break;
        }
    }
}

void Instance::restoreChoices() const
{
    // A saved project holds each choice's position and its label: where the entries moved, the
    // label wins (the one value set while the instance is made: the host shows and renders the
    // position). An empty label (none saved) is left for the next change of the choice to fill.
    for (const Param& param : m_catalog.params()) {
        if (param.type != Type::Choice || param.effectIndex <= 0)
            continue;
        const Param* label = m_catalog.find(param.name + kLabelSuffix);
        const OfxParamHandle h = handle(param);
        if (label == nullptr || h == nullptr)
            continue;
        int position = 0;
        suites().params->paramGetValue(h, &position);
        const std::string saved = text(*label);
        const bool valid = position >= 0 && static_cast<std::size_t>(position) < param.choices.size();
        if (saved.empty() || (valid && param.choices[static_cast<std::size_t>(position)] == saved))
            continue;
        const auto found = std::find(param.choices.begin(), param.choices.end(), saved);
        if (found != param.choices.end())
            suites().params->paramSetValue(h, static_cast<int>(found - param.choices.begin()));
    }
}

void Instance::adoptLook()
{
    const std::string document = text(ownParam(m_catalog, kLookParam));
    if (document.empty() || document == text(ownParam(m_catalog, kLookImportedParam)))
        return;  // no look, or its values are in the parameters
    const std::unique_lock lock(m_sessionMutex);
    if (!m_session)
        return;  // the library's problem is shown
    try {
        hosts::Host& host = m_session->host();
        host.setParams(*m_defaults);
        m_session->importLook(fs::path(document));
        m_lookBase = host.paramsSnapshot();
        m_adoptedLook = document;
    } catch (const std::exception& e) {
        problem(oneLine(e.what()));
    }
}

void Instance::settleLook(const Param* changing)
{
    if (m_adoptedLook.empty())
        return;
    const std::string document = std::exchange(m_adoptedLook, {});
    hosts::ParamSet look;
    {
        const std::shared_lock lock(m_sessionMutex);
        look = *m_lookBase;
    }
    // The look's values go where frames already take them: parameters on their default, not
    // animated, and not the one the host is changing.
    std::set<int> indices;
    for (const Param& param : m_catalog.params()) {
        const OfxParamHandle h = handle(param);
        if (!isEffectValue(param) || h == nullptr || (changing != nullptr && param.effectIndex == changing->effectIndex))
            continue;
        unsigned int keys = 0;
        suites().params->paramGetNumKeys(h, &keys);
        if (keys == 0 && look.value(param.effectIndex) != m_defaults->value(param.effectIndex) &&
            effectValueAt(param, 0) == Catalog::effectValue(param, param.defaultValue))
            indices.insert(param.effectIndex);
    }
    // While they are written, frames still grade on the look, to the same values.
    writeValues(look, &indices);
    setText(ownParam(m_catalog, kLookImportedParam), document);
    const std::unique_lock lock(m_sessionMutex);
    m_lookBase.reset();
}

bool Instance::importLook(const fs::path& document)
{
    const std::shared_lock lock(m_sessionMutex);
    if (!m_session)
        return false;  // the library's problem is shown
    importLookLocked(document);
    return true;
}

void Instance::importLookLocked(const fs::path& document)
{
    // A look is imported on the defaults, as into a new instance of the effect.
    hosts::Host& host = m_session->host();
    host.setParams(*m_defaults);
    m_session->importLook(document);
    writeValues(host.paramsSnapshot());
}

bool Instance::press(const std::string& button, double time)
{
    const std::shared_lock lock(m_sessionMutex);
    if (!m_session)
        return false;
    const auto fileOf = [&](const char* name) {
        const std::string file = text(ownParam(m_catalog, name));
        if (file.empty())
            throw SessionError(std::string("name the file in \"") + name + "\" first");
        return fs::absolute(fs::path(file));
    };
    if (button == kImportLookButton) {
        importLookLocked(fileOf(kImportLookFile));
        return true;
    }
    m_session->host().setParams(valuesAt(time));
    std::string effectButton;
    std::vector<std::string> script;
    fs::path target;
    if (button == kExportCubeButton) {
        target = fileOf(kExportCubeFile);
        if (target.extension() != ".cube")
            throw SessionError("the .cube file " + target.string() + " must end in .cube");
        int position = 0;
        suites().params->paramGetValue(handle(ownParam(m_catalog, kCubePoints)), &position);
        const int size = kCubeSizes[position == 1 ? 1 : 0];
        effectButton = "Export " + std::to_string(size);
        script = {saveStep(target)};
    } else {
        target = fileOf(kExportLookFile);
        if (target.extension() != ".d01")
            throw SessionError("the look document " + target.string() + " must end in .d01");
        effectButton = "Export D01";
        script = {dialogStep({{"nameField", target.stem().string()},
                              {"noteField", ""},
                              {"categoriesField", ""},
                              {"tagsField", ""}}),
                  saveStep(target)};
    }
    std::error_code ec;
    if (!fs::is_directory(target.parent_path(), ec))
        throw SessionError("folder " + target.parent_path().string() + " does not exist");
    const PressResult result = m_session->press(effectButton, script, target.parent_path());
    if (result.requests.empty())
        throw SessionError("this build of the effect cannot write " + target.string() + " (its " + effectButton +
                           " button does nothing)");
    if (result.error != PF_Err_NONE)
        throw SessionError("the effect could not write " + target.string() + " (error " +
                           std::to_string(result.error) + ")");
    if (!result.scriptConsumed || !fs::is_regular_file(target, ec))
        throw SessionError("the effect did not write " + target.string());
    return true;
}

OfxStatus Instance::changed(const std::string& name, double time)
{
    const std::lock_guard turn(m_mainMutex);
    const Param* param = m_catalog.find(name);
    if (param == nullptr)
        return kOfxStatReplyDefault;
    try {
        settleLook(param);
        if (name == kLibraryParam) {
            openSession();
        } else if (name == kLookParam) {
            const std::string document = text(*param);
            if (document.empty()) {
                clearProblem();
            } else if (importLook(document)) {
                setText(ownParam(m_catalog, kLookImportedParam), document);
                clearProblem();
            }
        } else if (param->type == Type::PushButton) {
            if (press(name, time))
                problem({});
        } else if (param->type == Type::Choice && param->effectIndex > 0) {
            const Param* label = m_catalog.find(name + kLabelSuffix);
            int position = 0;
            suites().params->paramGetValue(handle(*param), &position);
            if (label != nullptr && position >= 0 && static_cast<std::size_t>(position) < param->choices.size())
                setText(*label, param->choices[static_cast<std::size_t>(position)]);
        }  // other values are read at each frame
        askTiling(time);  // any change (a look, a library) may turn a picture over the frame on or off
    } catch (const std::exception& e) {
        problem(oneLine(e.what()));
        return kOfxStatFailed;
    }
    return kOfxStatOK;
}

std::unique_ptr<hosts::World> Instance::takeWorld(hosts::PixelFormat format, int width, int height)
{
    {
        const std::lock_guard lock(m_worldsMutex);
        for (auto it = m_worlds.begin(); it != m_worlds.end(); ++it)
            if ((*it)->format() == format && (*it)->width() == width && (*it)->height() == height) {
                std::unique_ptr<hosts::World> world = std::move(*it);
                m_worlds.erase(it);
                return world;
            }
    }
    return std::make_unique<hosts::World>(format, width, height);
}

void Instance::giveWorld(std::unique_ptr<hosts::World> world)
{
    if (!world)
        return;
    const std::lock_guard lock(m_worldsMutex);
    // Frames of another size make the older worlds useless.
    std::erase_if(m_worlds, [&](const auto& w) {
        return w->format() != world->format() || w->width() != world->width() || w->height() != world->height();
    });
    if (m_worlds.size() < kPooledWorlds)
        m_worlds.push_back(std::move(world));
}

OfxStatus Instance::render(OfxPropertySetHandle inArgs)
{
    try {
        const OfxPropertySuiteV1& props = *suites().props;
        double time = 0;
        int window[4] = {0, 0, 0, 0};
        props.propGetDouble(inArgs, kOfxPropTime, 0, &time);
        if (props.propGetIntN(inArgs, kOfxImageEffectPropRenderWindow, 4, window) != kOfxStatOK)
            throw SessionError("the host gave no render window");
        const Rect area{window[0], window[1], window[2], window[3]};

        OfxImageClipHandle sourceClip = nullptr, outputClip = nullptr;
        suites().effects->clipGetHandle(m_effect, kOfxImageEffectSimpleSourceClipName, &sourceClip, nullptr);
        suites().effects->clipGetHandle(m_effect, kOfxImageEffectOutputClipName, &outputClip, nullptr);
        const HeldImage output(outputClip, time);
        const HeldImage input(sourceClip, time);
        if (output.get() == nullptr)
            throw SessionError("the host gave no output image");
        if (input.get() == nullptr)
            throw SessionError("the host gave no source image");
        const ImageView destination = viewOf(output.get(), "output");
        const ImageView source = viewOf(input.get(), "source");
        if (source.depth != destination.depth || source.components != destination.components)
            throw SessionError("the source and output images differ in pixel depth or components");
        if (area.width() <= 0 || area.height() <= 0 || !destination.bounds.contains(area))
            throw SessionError("render window " + rectText(area) + " lies outside the output image " +
                               rectText(destination.bounds));

        const std::shared_lock lock(m_sessionMutex);
        const hosts::PixelFormat format = m_session ? m_session->floatFormat() : hosts::PixelFormat::ARGBFloat;
        std::optional<hosts::ParamSet> values;
        if (m_session)
            values = valuesAt(time);
        // Over a picture the effect places by the frame, the whole source the host gave is graded
        // (all of the frame where the host honours the tiling the instance asks for).
        const Rect graded = values && drawsOverFrame(*values) && source.bounds.contains(area) ? source.bounds : area;
        std::unique_ptr<hosts::World> in = takeWorld(format, graded.width(), graded.height());
        inBands(graded.height(), m_threads, [&](int first, int end) { imageToWorld(source, graded, *in, first, end); });
        // Where the output image can hold the effect's world, the effect writes into it, and its rows
        // then only change order in place.
        const bool intoOutput = values && graded == area && holdsWorldRows(destination);
        std::unique_ptr<hosts::World> out;  // without a session the frame passes through
        if (values) {
            out = intoOutput ? worldOver(destination, area, format) : takeWorld(format, graded.width(), graded.height());
            m_session->render(*in, *out, &*values);
        }
        const hosts::World& result = out ? *out : *in;
        inBands(area.height(), m_threads,
                [&](int first, int end) { worldToImage(result, graded, area, destination, first, end); });
        if (!intoOutput)
            giveWorld(std::move(out));
        giveWorld(std::move(in));
        return kOfxStatOK;
    } catch (const std::exception& e) {
        problem(oneLine(e.what()));
        return kOfxStatFailed;
    }
}

} // namespace tintwell::ofx
