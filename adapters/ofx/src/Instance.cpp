#include "Instance.h"

#include "Suites.h"
#include "ofxplugin/Pixels.h"

#include "Util/AtomicFile.h"
#include "lutlib/ParamLayout.h"
#include "session/EffectLog.h"
#include "session/Errors.h"
#include "session/Locations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// What the plug-in has to say beside the colourist's message (a thread count it cannot take, the
// compute path falling back) goes to the effect log.
void logLine(const std::string& line)
{
    writeEffectLog(line + "\n");
}

Snapshot snapshotOf(const Values& values)
{
    Snapshot snapshot{};
    for (int i = 1; i <= Library::kParams; ++i) {
        const double value = values.value(i);
        snapshot[static_cast<std::size_t>(i)] = std::isnan(value) ? 0.0 : value;
    }
    return snapshot;
}

// Whether the effect draws a picture over the frame (a test picture, or the zones guide), which it
// places by the frame's size and positions: a window of the frame is then graded as part of the
// whole frame, not as a frame of its own.
bool drawsOverFrame(const Snapshot& values)
{
    using namespace tw;
    const auto on = [&](int index) { return values[static_cast<std::size_t>(index)] != 0; };
    return on(kParamSaturationRamp) || on(kParamLightnessRamp) || on(kParamTonemap) ||
           (on(kParamVarnelZones) && on(kParamVarnelZonesGuide));
}

// Prepared looks kept: frames of a few times rendering at once or in turn (hosts commonly run one
// or two render threads), while each new value of an animated parameter prepares anew.
constexpr std::size_t kPreparedLooks = 4;

// Row buffers kept: one frame per render thread a host commonly runs at once.
constexpr std::size_t kPooledRows = 2;

} // namespace

Instance::Instance(OfxImageEffectHandle effect, const Catalog& catalog)
    : m_effect(effect), m_catalog(catalog), m_threads(frameThreads(logLine))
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
    useLibrary();
    restoreChoices();
    adoptLook();
    askTiling(0);
}

Instance::~Instance() = default;

void Instance::askTiling(double time) const
{
    const bool whole = m_library && drawsOverFrame(valuesAt(time));
    OfxPropertySetHandle props = nullptr;
    if (suites().effects->getPropertySet(m_effect, &props) == kOfxStatOK)
        suites().props->propSetInt(props, kOfxImageEffectPropSupportsTiles, 0, whole ? 0 : 1);
}

OfxParamHandle Instance::handle(const Param& param) const
{
    return m_handles[static_cast<std::size_t>(&param - m_catalog.params().data())];
}

const Param& Instance::valued(const Param& param) const
{
    return m_valued[static_cast<std::size_t>(&param - m_catalog.params().data())];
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
    if (m_library)  // else the library's problem stays
        problem({});
}

void Instance::useLibrary()
{
    const std::string folder = text(ownParam(m_catalog, kLibraryParam));
    try {
        const fs::path root = libraryRoot(folder.empty() ? std::nullopt : std::optional<fs::path>(folder));
        std::shared_ptr<const Library> library = Library::shared(root, m_catalog.installedBundle());
        const Snapshot defaultValues = snapshotOf(Values(library));
        std::vector<Param> valuedParams = m_catalog.params();
        for (Param& param : valuedParams)
            if (param.type == Type::Choice && param.effectIndex > 0)
                param = Catalog::inLibrary(param, library->choices(param.effectIndex));
        const RenderPath path = pathFor(*library, RenderPath::Compute);
        {
            const std::unique_lock lock(m_stateMutex);
            m_library = std::move(library);
            m_path = path;
            m_defaultValues = defaultValues;
            m_valued = std::move(valuedParams);
        }
        {
            // Looks of the library left are not rendered again (but by renders already under way).
            const std::lock_guard lock(m_preparedMutex);
            m_prepared.clear();
        }
        problem({});
    } catch (const std::exception& e) {
        problem(oneLine(e.what()) + (m_library ? "; keeping library " + m_library->root().string()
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
    return Catalog::effectValue(valued(param), value);
}

double Instance::effectDefault(const Param& param) const
{
    return Catalog::effectValue(valued(param), param.defaultValue);
}

Snapshot Instance::valuesAt(double time) const
{
    Snapshot values = m_lookBase ? *m_lookBase : m_defaultValues;
    const auto& params = m_catalog.params();
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& param = params[i];
        if (!isEffectValue(param) || m_handles[i] == nullptr)
            continue;
        const double value = effectValueAt(param, time);
        // Under a look the parameters never took, a parameter the project leaves on its default
        // keeps the look's value.
        if (m_lookBase && value == effectDefault(param))
            continue;
        values[static_cast<std::size_t>(param.effectIndex)] = value;
    }
    return values;
}

Values Instance::valuesOf(const Snapshot& snapshot) const
{
    // From the defaults, which hold every value the engine takes none for (a popup's 0, nothing
    // chosen at all).
    Values values(m_library);
    for (int i = 1; i <= Library::kParams; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (snapshot[at] != m_defaultValues[at])
            values.setValue(i, snapshot[at]);
    }
    return values;
}

std::shared_ptr<const Instance::Prepared> Instance::prepared(const Snapshot& values) const
{
    const auto same = [&](const std::shared_ptr<const Prepared>& p) {
        return p->library == m_library && p->path == m_path && p->threads == m_threads && p->values == values;
    };
    {
        const std::lock_guard lock(m_preparedMutex);
        if (const auto found = std::find_if(m_prepared.begin(), m_prepared.end(), same); found != m_prepared.end()) {
            std::shared_ptr<const Prepared> hit = *found;
            m_prepared.erase(found);
            m_prepared.push_front(hit);
            return hit;
        }
    }
    // Prepared without the lock: renders of other values go on meanwhile (two renders of new
    // values may both prepare them; the second keeps its own).
    auto look = std::make_shared<const Prepared>(
        Prepared{m_library, values, m_path, m_threads, prepareWithFallback(valuesOf(values), m_path, m_threads, logLine)});
    const std::lock_guard lock(m_preparedMutex);
    m_prepared.push_front(look);
    if (m_prepared.size() > kPreparedLooks)
        m_prepared.pop_back();
    return look;
}

void Instance::writeValues(const Snapshot& values, const std::set<int>* only) const
{
    const auto& params = m_catalog.params();
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& param = params[i];
        const OfxParamHandle h = m_handles[i];
        if (h == nullptr || param.effectIndex <= 0 || (only != nullptr && !only->count(param.effectIndex)))
            continue;
        const double value = values[static_cast<std::size_t>(param.effectIndex)];
        switch (param.type) {
        case Type::Double:
            suites().params->paramSetValue(h, value);
            break;
        case Type::Choice:
            suites().params->paramSetValue(h, Catalog::choicePosition(valued(param), value));
            break;
        case Type::Boolean:
        case Type::Integer:
            suites().params->paramSetValue(h, static_cast<int>(std::lround(value)));
            break;
        case Type::String: {  // a choice's label
            const Param* choice = m_catalog.find(param.name.substr(0, param.name.size() - std::strlen(kLabelSuffix)));
            if (choice != nullptr)
                suites().params->paramSetValue(
                    h, choice->choices[static_cast<std::size_t>(Catalog::choicePosition(valued(*choice), value))]
                           .c_str());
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

Snapshot Instance::lookValues(const fs::path& document) const
{
    requireReadableFile(document, "look document");
    return snapshotOf(lookOnDefaults(m_library, document));
}

void Instance::adoptLook()
{
    const std::string document = text(ownParam(m_catalog, kLookParam));
    if (document.empty() || document == text(ownParam(m_catalog, kLookImportedParam)))
        return;  // no look, or its values are in the parameters
    if (!m_library)
        return;  // the library's problem is shown
    try {
        Snapshot look = lookValues(fs::path(document));
        const std::unique_lock lock(m_stateMutex);
        m_lookBase = look;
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
    const Snapshot look = *m_lookBase;
    // The look's values go where frames already take them: parameters on their default, not
    // animated, and not the one the host is changing.
    std::set<int> indices;
    for (const Param& param : m_catalog.params()) {
        const OfxParamHandle h = handle(param);
        if (!isEffectValue(param) || h == nullptr || (changing != nullptr && param.effectIndex == changing->effectIndex))
            continue;
        unsigned int keys = 0;
        suites().params->paramGetNumKeys(h, &keys);
        const auto at = static_cast<std::size_t>(param.effectIndex);
        if (keys == 0 && look[at] != m_defaultValues[at] && effectValueAt(param, 0) == effectDefault(param))
            indices.insert(param.effectIndex);
    }
    // While they are written, frames still grade on the look, to the same values.
    writeValues(look, &indices);
    setText(ownParam(m_catalog, kLookImportedParam), document);
    const std::unique_lock lock(m_stateMutex);
    m_lookBase.reset();
}

bool Instance::importLook(const fs::path& document)
{
    if (!m_library)
        return false;  // the library's problem is shown
    writeValues(lookValues(document));
    return true;
}

bool Instance::press(const std::string& button, double time)
{
    if (!m_library)
        return false;
    const auto fileOf = [&](const char* name) {
        const std::string file = text(ownParam(m_catalog, name));
        if (file.empty())
            throw SessionError(std::string("name the file in \"") + name + "\" first");
        return fs::absolute(fs::path(file));
    };
    if (button == kImportLookButton)
        return importLook(fileOf(kImportLookFile));
    const bool cube = button == kExportCubeButton;
    const fs::path target = fileOf(cube ? kExportCubeFile : kExportLookFile);
    if (cube && target.extension() != ".cube")
        throw SessionError("the .cube file " + target.string() + " must end in .cube");
    if (!cube && target.extension() != ".d01")
        throw SessionError("the look document " + target.string() + " must end in .d01");
    std::error_code ec;
    if (!fs::is_directory(target.parent_path(), ec))
        throw SessionError("folder " + target.parent_path().string() + " does not exist");
    const Values values = valuesOf(valuesAt(time));
    std::string bytes;
    if (cube) {
        int position = 0;
        suites().params->paramGetValue(handle(ownParam(m_catalog, kCubePoints)), &position);
        bytes = values.bake(kCubeSizes[position == 1 ? 1 : 0]);
    } else {
        // Named after its file, as the tool's `look export` names it.
        bytes = values.exportLook(target.stem().string(), "", "", "");
    }
    if (const std::error_code written = kst::write_file_atomically(target, bytes))
        throw SessionError("cannot write " + target.string() + ": " + written.message());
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
            useLibrary();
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

std::unique_ptr<float[]> Instance::takeRows(std::size_t floats)
{
    {
        const std::lock_guard lock(m_rowsMutex);
        if (floats == m_rowFloats && !m_rows.empty()) {
            std::unique_ptr<float[]> rows = std::move(m_rows.back());
            m_rows.pop_back();
            return rows;
        }
    }
    return std::make_unique_for_overwrite<float[]>(floats);
}

void Instance::giveRows(std::unique_ptr<float[]> rows, std::size_t floats)
{
    const std::lock_guard lock(m_rowsMutex);
    // Frames of another size make the older buffers useless.
    if (floats != m_rowFloats) {
        m_rows.clear();
        m_rowFloats = floats;
    }
    if (m_rows.size() < kPooledRows)
        m_rows.push_back(std::move(rows));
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

        std::shared_ptr<const Prepared> look;  // without a library the frame passes through
        bool pictures = false;
        {
            const std::shared_lock lock(m_stateMutex);
            if (m_library) {
                const Snapshot values = valuesAt(time);
                pictures = drawsOverFrame(values);
                look = prepared(values);
            }
        }
        // Over a picture the effect places by the frame, the frame is the whole source the host
        // gave (all of it where the host honours the tiling the instance asks for), the window its
        // part; else the window is a frame of its own.
        const Rect frame = pictures && source.bounds.contains(area) ? source.bounds : area;
        const tw_window place{sizeof(tw_window), frame.width(), frame.height(), area.x1 - frame.x1,
                              area.y1 - frame.y1};
        if (look && holdsFloatRows(source, area) && holdsFloatRows(destination, area)) {
            look->look->render(floatRows(source, area), floatRows(destination, area), &place);
            return kOfxStatOK;
        }
        const std::size_t floats = 4 * static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height());
        std::unique_ptr<float[]> rows = takeRows(floats);
        const auto threads = static_cast<unsigned int>(m_threads);
        inBands(area.height(), threads, [&](int first, int end) { imageToRows(source, area, rows.get(), first, end); });
        if (look) {
            const tw_image graded =
                floatImage(rows.get(), 4 * static_cast<std::int64_t>(sizeof(float)) * area.width(), area.width(),
                           area.height(), TW_ORDER_RGBA);
            look->look->render(graded, graded, &place);
        }
        inBands(area.height(), threads, [&](int first, int end) { rowsToImage(rows.get(), area, destination, first, end); });
        giveRows(std::move(rows), floats);
        return kOfxStatOK;
    } catch (const std::exception& e) {
        problem(oneLine(e.what()));
        return kOfxStatFailed;
    }
}

} // namespace tintwell::ofx
