// look show / export / import / from-lut / recompress.

#include "colour/LutFiles.h"
#include "commands/Commands.h"
#include "common/Capture.h"
#include "common/Errors.h"
#include "common/Json.h"
#include "common/Locations.h"
#include "effect/Effect.h"
#include "effect/Families.h"
#include "effect/LookDocument.h"

#include "Shared/D01Doc.h"
#include "lutlib/lut.h"

#include <tinyxml2.h>

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace tintwell {

namespace {

kst::CompressionAlgorithm codecNamed(const std::string& name)
{
    if (name == "lz4")
        return kst::CompressionAlgorithm::LZ4;
    if (name == "xz")
        return kst::CompressionAlgorithm::LZMA;
    if (name == "zlib")
        return kst::CompressionAlgorithm::Zlib;
    throw UsageError("unknown codec \"" + name + "\" (lz4, xz or zlib)");
}

std::string codecName(const std::optional<kst::CompressionAlgorithm>& codec)
{
    if (!codec)
        return "none";
    switch (*codec) {
    case kst::CompressionAlgorithm::LZ4: return "lz4";
    case kst::CompressionAlgorithm::LZMA: return "xz";
    case kst::CompressionAlgorithm::Zlib: return "zlib";
    }
    return "unknown";
}

// Which payload elements the file holds ("XLK3", "XPLK3"), whatever their content; a payload
// that is present but does not decode must not be dropped by a rewrite.
struct PayloadElements {
    bool main = false;
    bool preProcess = false;
};

PayloadElements payloadElements(const fs::path& file)
{
    tinyxml2::XMLDocument xml;
    PayloadElements found;
    if (xml.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS)
        return found;
    const tinyxml2::XMLElement* root = xml.FirstChildElement("d01Doc");
    if (root == nullptr)
        return found;
    found.main = root->FirstChildElement("XLK3") != nullptr;
    found.preProcess = root->FirstChildElement("XPLK3") != nullptr;
    return found;
}

// "1 NaN value", "3 NaN values".
std::string countOf(std::size_t count, const std::string& what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

std::string joinTokens(const std::vector<std::string>& tokens)
{
    std::string text;
    for (const std::string& t : tokens)
        text += (text.empty() ? "" : ", ") + t;
    return text;
}

// The categories that file a document written to `file` into a family when its folder files
// documents by their category; empty for any other folder.
std::vector<std::string> familyCategories(const fs::path& file)
{
    std::vector<std::string> categories;
    for (const auto& [table, key] : g_knownCategoriesMatch) {
        const auto dot = key.find('.');
        if (dot == std::string_view::npos)
            continue;
        const std::string category(key.substr(dot + 1));
        if (std::find(categories.begin(), categories.end(), category) == categories.end() &&
            familyOfDocument(file, category))
            categories.push_back(category);
    }
    return categories;
}

// ---- look show ----

struct PayloadView {
    bool present = false;  // the element is in the file
    const kst::D01CompressedLUT* lut = nullptr;
};

void jsonPayload(JsonWriter& w, const PayloadView& p)
{
    if (!p.present && p.lut == nullptr) {
        w.null();
        return;
    }
    w.beginObject();
    if (p.lut == nullptr) {
        w.key("error").value("the payload does not decode");
    } else {
        w.key("dimensions").value(p.lut->dimensions).key("size").value(p.lut->size);
        w.key("codec").value(codecName(p.lut->algorithm));
        w.key("entries").value(static_cast<std::int64_t>(p.lut->values.size()));
        w.key("compressedBytes").value(static_cast<std::int64_t>(p.lut->compressed.size()));
    }
    w.endObject();
}

std::string textPayload(const PayloadView& p)
{
    if (!p.present && p.lut == nullptr)
        return "none";
    if (p.lut == nullptr)
        return "present, but it does not decode";
    return std::to_string(p.lut->dimensions) + "D, " + std::to_string(p.lut->size) + " points, " +
           codecName(p.lut->algorithm) + " (" + std::to_string(p.lut->values.size()) + " entries, " +
           std::to_string(p.lut->compressed.size()) + " bytes compressed)";
}

void jsonStage(JsonWriter& w, const char* key, const kst::LUTStage& s)
{
    w.key(key).beginObject().key("enabled").value(s.enabled);
    if (s.uid)
        w.key("uid").value(*s.uid);
    else
        w.key("uid").null();
    w.key("mix").value(s.mix).endObject();
}

void jsonTrim(JsonWriter& w, const char* key, const kst::TrimGroup& t)
{
    w.key(key).beginObject().key("master").value(t.master);
    w.key("red").value(t.channels.r).key("green").value(t.channels.g).key("blue").value(t.channels.b);
    w.key("cyan").value(t.channels.c).key("magenta").value(t.channels.m).key("yellow").value(t.channels.y);
    w.endObject();
}

void jsonOptional(JsonWriter& w, const char* key, const std::optional<std::string>& v)
{
    w.key(key);
    if (v)
        w.value(*v);
    else
        w.null();
}

void showJson(const fs::path& file, kst::D01Doc& doc, const PayloadView& main, const PayloadView& pre,
              std::ostream& out)
{
    const kst::TWParams& p = doc.twParams();
    JsonWriter w(out);
    w.beginObject();
    w.key("file").value(file.string()).key("name").value(doc.name).key("uid").value(doc.uid);
    jsonOptional(w, "host", doc.host);
    w.key("intent").value(static_cast<int>(doc.intent)).key("madeWithTintwell").value(doc.madeWithTintwell);
    w.key("note").value(doc.note);
    w.key("tags").beginArray();
    for (const auto& t : doc.tags)
        w.value(t);
    w.endArray().key("categories").beginArray();
    for (const auto& c : doc.categories)
        w.value(c);
    w.endArray();
    jsonOptional(w, "library", doc.library);
    w.key("favourite").value(doc.isFavourite());
    w.key("parameters").beginObject();
    jsonStage(w, "preProcess", p.preProcess);
    w.key("crunch").beginObject().key("enabled").value(p.crunchEnabled).key("value").value(p.crunch).endObject();
    w.key("printerLights").beginObject().key("enabled").value(p.printerLightsEnabled);
    w.key("master").value(p.cdl.plo.l).key("red").value(p.cdl.plo.r).key("green").value(p.cdl.plo.g);
    w.key("blue").value(p.cdl.plo.b).key("cyan").value(p.cdl.plo.c).key("magenta").value(p.cdl.plo.m);
    w.key("yellow").value(p.cdl.plo.y).endObject();
    w.key("liftGammaGainEnabled").value(p.lggEnabled);
    jsonTrim(w, "lift", p.lift);
    jsonTrim(w, "gamma", p.gamma);
    jsonTrim(w, "gain", p.gain);
    w.key("contrast").beginObject().key("enabled").value(p.cdlContrastEnabled).key("value").value(p.cdl.con);
    w.endObject();
    w.key("pivot").beginObject().key("enabled").value(p.cdlPivotEnabled).key("value").value(p.cdl.piv).endObject();
    w.key("temperature").beginObject().key("enabled").value(p.temperatureEnabled).key("value").value(p.temperature);
    w.endObject();
    w.key("pushPull").beginObject().key("enabled").value(p.pushPullEnabled).key("value").value(p.pushPull).endObject();
    w.key("subtractive").beginObject().key("enabled").value(p.subtractiveEnabled);
    w.key("cyan").value(p.subtractive.cyan).key("magenta").value(p.subtractive.magenta);
    w.key("yellow").value(p.subtractive.yellow).endObject();
    w.key("saturation").beginObject().key("enabled").value(p.saturationEnabled).key("value").value(p.saturation);
    w.endObject();
    jsonStage(w, "negative", p.negative);
    jsonStage(w, "printContrast", p.printContrast);
    jsonStage(w, "print", p.print);
    jsonStage(w, "postProcess", p.postProcess);
    w.key("globalBlend").beginObject().key("enabled").value(p.globalBlendEnabled).key("value").value(p.globalBlend);
    w.endObject();
    w.endObject();
    w.key("lut");
    jsonPayload(w, main);
    w.key("preProcessLut");
    jsonPayload(w, pre);
    w.endObject();
}

std::string onOff(bool on)
{
    return on ? "on " : "off";
}

std::string stageText(const kst::LUTStage& s)
{
    return onOff(s.enabled) + " " + (s.uid && !s.uid->empty() ? *s.uid : std::string("(no LUT)")) + ", mix " +
           formatNumber(s.mix);
}

std::string trimText(const kst::TrimGroup& t)
{
    return "master " + formatNumber(t.master) + ", r " + formatNumber(t.channels.r) + " g " +
           formatNumber(t.channels.g) + " b " + formatNumber(t.channels.b) + " c " + formatNumber(t.channels.c) +
           " m " + formatNumber(t.channels.m) + " y " + formatNumber(t.channels.y);
}

void showText(const fs::path& file, kst::D01Doc& doc, const PayloadView& main, const PayloadView& pre,
              std::ostream& out)
{
    const kst::TWParams& p = doc.twParams();
    const auto row = [&](const char* label, const std::string& value) {
        out << std::left << std::setw(20) << label << std::right << value << "\n";
    };
    row("file", file.string());
    row("name", doc.name);
    row("uid", doc.uid);
    row("host", doc.host.value_or("(none)"));
    row("intent", std::to_string(static_cast<int>(doc.intent)));
    row("made with Tintwell", doc.madeWithTintwell ? "yes" : "no");
    row("note", doc.note);
    row("categories", joinTokens(doc.categories));
    row("tags", joinTokens(doc.tags));
    if (doc.library)
        row("library", *doc.library);
    row("LUT", textPayload(main));
    row("pre-process LUT", textPayload(pre));
    out << "parameters\n";
    row("  pre-process", stageText(p.preProcess));
    row("  crunch", onOff(p.crunchEnabled) + " " + formatNumber(p.crunch));
    row("  printer lights", onOff(p.printerLightsEnabled) + " master " + formatNumber(p.cdl.plo.l) + ", r " +
                                formatNumber(p.cdl.plo.r) + " g " + formatNumber(p.cdl.plo.g) + " b " +
                                formatNumber(p.cdl.plo.b));
    row("  lift", onOff(p.lggEnabled) + " " + trimText(p.lift));
    row("  gamma", onOff(p.lggEnabled) + " " + trimText(p.gamma));
    row("  gain", onOff(p.lggEnabled) + " " + trimText(p.gain));
    row("  contrast", onOff(p.cdlContrastEnabled) + " " + formatNumber(p.cdl.con));
    row("  pivot", onOff(p.cdlPivotEnabled) + " " + formatNumber(p.cdl.piv));
    row("  temperature", onOff(p.temperatureEnabled) + " " + formatNumber(p.temperature));
    row("  push/pull", onOff(p.pushPullEnabled) + " " + formatNumber(p.pushPull));
    row("  subtractive", onOff(p.subtractiveEnabled) + " c " + formatNumber(p.subtractive.cyan) + " m " +
                             formatNumber(p.subtractive.magenta) + " y " + formatNumber(p.subtractive.yellow));
    row("  saturation", onOff(p.saturationEnabled) + " " + formatNumber(p.saturation));
    row("  negative", stageText(p.negative));
    row("  print contrast", stageText(p.printContrast));
    row("  print", stageText(p.print));
    row("  post-process", stageText(p.postProcess));
    row("  global blend", onOff(p.globalBlendEnabled) + " " + formatNumber(p.globalBlend));
}

} // namespace

void lookShowCommand(const fs::path& document, bool json, std::ostream& out)
{
    // Payloads are read on their own, so that one that does not decode is shown as such.
    kst::D01Doc doc = readLookDocument(document, true);
    const PayloadElements elements = payloadElements(document);
    CapturedLog quiet;
    const auto& mainLut = doc.compressedLUT();
    const auto& preLut = doc.compressedPreProcessLUT();
    quiet.finish();
    const PayloadView main{elements.main, mainLut ? &*mainLut : nullptr};
    const PayloadView pre{elements.preProcess, preLut ? &*preLut : nullptr};
    if (json)
        showJson(document, doc, main, pre, out);
    else
        showText(document, doc, main, pre, out);
}

void lookFromLutCommand(const fs::path& lut, const fs::path& output, const std::string& name,
                        const std::string& category, const std::string& codec, std::ostream& out)
{
    if (normalize(name).empty())
        throw ToolError("the name \"" + name + "\" needs at least one letter or digit (the library files documents by it)");
    if (category.empty() || category.find(',') != std::string::npos)
        throw ToolError("the category must be one non-empty word without commas");
    if (output.extension() != ".d01")
        throw ToolError("output " + output.string() + " must end in .d01 (the library reads only .d01 files)");
    const kst::CompressionAlgorithm algorithm = codecNamed(codec);
    requireWritableFolder(folderOf(output));

    const LutFile file(lut);
    // The family the document joins decides the table's dimension; outside a family folder the
    // file's own does.
    const std::optional<Family> family = familyOfDocument(output, category);
    if (!family) {
        // A folder that files documents into families by their category files nothing else.
        const std::vector<std::string> categories = familyCategories(output);
        if (!categories.empty())
            throw ToolError("cannot make " + output.string() + ": the library files a document there by its category (" +
                            joinTokens(categories) + ") and \"" + category +
                            "\" is none of them, so the effect would never list it");
    }
    if (family && family->dimensions != file.dimensions())
        throw ToolError("cannot make " + output.string() + " from " + lut.string() + ": " + familyNeeds(*family) +
                        " and " + lut.filename().string() + " is a " + std::to_string(file.dimensions()) + "D LUT");
    const LutTable table = file.table(family ? family->dimensions : file.dimensions());
    if (!table.sampledBecause.empty())
        out << "sampled " << lut.string() << " through OpenColorIO "
            << (table.dimensions == 3 ? "on a " + std::to_string(table.size) + "-point lattice"
                                      : "at " + std::to_string(table.size) + " points")
            << " over 0..1 (" << table.sampledBecause << ")\n";
    if (table.replacedNaN + table.replacedInfinite > 0) {
        std::vector<std::string> replaced;
        if (table.replacedNaN > 0)
            replaced.push_back(countOf(table.replacedNaN, "NaN value") + " as 0");
        if (table.replacedInfinite > 0)
            replaced.push_back(countOf(table.replacedInfinite, "infinite value") +
                               " as the largest float of their sign");
        out << "stored " << replaced.front() << (replaced.size() > 1 ? " and " + replaced.back() : std::string())
            << ", as OpenColorIO applies them\n";
    }

    kst::D01CompressedLUT payload;
    payload.values = table.values;
    payload.dimensions = table.dimensions;
    payload.size = static_cast<std::int32_t>(table.size);
    payload.algorithm = algorithm;
    {
        CapturedLog quiet;
        if (!payload.processUncompressedData())
            throw ToolError("cannot compress the LUT of " + lut.string() + " with " + codec);
    }

    kst::D01Doc doc;
    doc.name = name;
    doc.categories = {category};
    doc.note = "Made from " + lut.filename().string();
    doc.compressedLUT() = std::move(payload);
    writeLookDocument(doc, output);
    out << "wrote " << output.string() << " (" << table.dimensions << "D LUT, " << table.size << " points, " << codec
        << (family ? ", " + family->label + " family" : std::string()) << ", uid " << doc.uid << ")\n";
}

void lookRecompressCommand(const fs::path& document, const std::string& codec, std::ostream& out)
{
    const kst::CompressionAlgorithm algorithm = codecNamed(codec);
    kst::D01Doc doc = readLookDocument(document, true);
    const PayloadElements elements = payloadElements(document);
    if (!elements.main && !elements.preProcess)
        throw ToolError("look document " + document.string() + " has no LUT payload to recompress");
    std::string report;
    const auto recompress = [&](std::optional<kst::D01CompressedLUT>& lut, bool present, const char* what) {
        if (!present)
            return;
        if (!lut)
            throw ToolError(std::string("the ") + what + " of " + document.string() +
                            " does not decode; the document was left unchanged");
        const std::string before = codecName(lut->algorithm);
        const std::size_t bytesBefore = lut->compressed.size();
        CapturedLog quiet;
        if (!lut->recompress(algorithm))
            throw ToolError(std::string("cannot recompress the ") + what + " of " + document.string() + " with " +
                            codec);
        report += std::string(report.empty() ? "" : "; ") + what + " " + before + " -> " + codec + " (" +
                  std::to_string(bytesBefore) + " -> " + std::to_string(lut->compressed.size()) + " bytes)";
    };
    {
        CapturedLog quiet;  // the lazy payload reads log their failures
        doc.compressedLUT();
        doc.compressedPreProcessLUT();
    }
    recompress(doc.compressedLUT(), elements.main, "LUT");
    recompress(doc.compressedPreProcessLUT(), elements.preProcess, "pre-process LUT");
    writeLookDocument(doc, document);
    out << "recompressed " << document.string() << ": " << report << "\n";
}

void lookExportCommand(const LookExportOptions& options, std::ostream& out)
{
    if (options.output.extension() != ".d01")
        throw ToolError("output " + options.output.string() + " must end in .d01");
    const std::string name = options.name ? *options.name : options.output.stem().string();
    // The export dialog's fields are single lines.
    const std::pair<const char*, const std::string*> fields[] = {
        {"the name", &name}, {"the note", &options.note}, {"the categories", &options.categories},
        {"the tags", &options.tags}};
    for (const auto& [what, text] : fields)
        if (std::any_of(text->begin(), text->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }))
            throw ToolError(std::string(what) + " must be one line of text without control characters");
    requireWritableFolder(folderOf(options.output));
    const Effect effect = openEffect(options.effect);
    writeFileAtomically(options.output,
                        effect.values.exportLook(name, options.note, options.categories, options.tags));
    out << "wrote " << options.output.string() << "\n";
}

void lookImportCommand(const fs::path& document, const std::optional<fs::path>& library, bool json,
                       std::ostream& out)
{
    readLookDocument(document, true);
    const std::shared_ptr<const Library> opened = openLibrary(library);
    const Settings settings(opened);
    Values values(opened);
    const std::vector<int> written = values.importLook(document);
    if (json) {
        JsonWriter w(out);
        w.beginArray();
        for (const int index : written) {
            w.beginObject().key("index").value(index).key("name").value(settings.info(index).name);
            if (opened->kind(index) == ParamKind::FloatSlider)
                w.key("value").value(static_cast<float>(values.value(index)));
            else
                w.key("value").value(values.value(index));
            w.endObject();
        }
        w.endArray();
        return;
    }
    for (const int index : written)
        out << std::left << std::setw(28) << settings.info(index).settingName << std::right << " = "
            << settings.valueText(index, values.value(index)) << "\n";
}

} // namespace tintwell
