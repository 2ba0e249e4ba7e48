#include "frei0rmodule/KdenliveEffect.h"

#include "session/Errors.h"

#include <frei0r.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace tintwell::frei0r {

namespace {

std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The effect's topic of each parameter: the group it is declared in.
std::map<int, std::string> topics(const Library& declared)
{
    std::map<int, std::string> out;
    std::vector<std::string> open;
    for (int i = 1; i <= Library::kParams; ++i) {
        const ParamKind kind = declared.kind(i);
        if (kind == ParamKind::GroupStart)
            open.push_back(declared.name(i));
        else if (kind == ParamKind::GroupEnd && !open.empty())
            open.pop_back();
        else if (!open.empty())
            out[i] = open.back();
    }
    return out;
}

// Kdenlive 22.12 reads an empty default as the number 0 and sets the text "0"; without a default
// it sets the empty text.
std::string defaultAttribute(const std::string& text)
{
    return text.empty() ? std::string() : " default=\"" + escaped(text) + "\"";
}

void appendParameter(std::string& xml, const std::string& attributes, const std::string& name,
                     const std::string& comment, const std::string& inner = {})
{
    xml += "  <parameter " + attributes + ">\n";
    xml += inner;
    xml += "    <name>" + escaped(name) + "</name>\n";
    if (!comment.empty())
        xml += "    <comment>" + escaped(comment) + "</comment>\n";
    xml += "  </parameter>\n";
}

} // namespace

std::string kdenliveEffect(const Catalog& catalog, const Library& declared,
                           const std::filesystem::path& library)
{
    const std::map<int, std::string> topicOf = topics(declared);
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    xml += "<!-- Made by `tintwell integrate kdenlive` from the effect's parameters";
    xml += library.empty() ? "" : " and library " + escaped(library.string());
    xml += "; made again, it is replaced. -->\n";
    xml += "<effect tag=\"frei0r.tintwell\" id=\"frei0r.tintwell\">\n";
    xml += "  <name>Tintwell</name>\n";
    xml += "  <description>" + escaped(catalog.explanation()) + "</description>\n";
    for (const ModuleParam& param : catalog.params()) {
        const std::string name = "name=\"" + escaped(param.name) + "\"";
        const auto topic = topicOf.find(param.effectIndex);
        const std::string comment = topic == topicOf.end() ? std::string() : topic->second;
        if (param.name == "look") {
            appendParameter(xml, "type=\"url\" " + name + " filter=\"*.d01\"", "Look",
                            "look document (.d01); its values come first, the controls below change them");
        } else if (param.name == "library") {
            appendParameter(xml, "type=\"keywords\" " + name + defaultAttribute(library.string()) + " keywords=\"\" keywordsdisplay=\"\"",
                            "Library", {});
        } else if (param.name == kBaseParamName) {
            // Unseen; MLT reads "./" back as the project's folder (Catalog.h). Kdenlive 22.12 sets a
            // "fixed" parameter as a number ("0"); a "readonly" one keeps its text and shows nothing.
            appendParameter(xml, "type=\"readonly\" " + name + " default=\"" + kProjectFolder + "\"", param.name,
                            {});
        } else if (param.name == "settings") {
            appendParameter(xml, "type=\"keywords\" " + name + " keywords=\"\" keywordsdisplay=\"\"", "Settings", {});
        } else if (param.type == F0R_PARAM_STRING) {
            const std::vector<std::string> values = Catalog::popupEntries(declared, param.effectIndex);
            std::string list, display = "(from the look)";
            for (const std::string& value : values) {
                list += ";" + value;
                display += "," + value;
            }
            // Kdenlive separates values with ';' (none holds one) and shown names with ','; without
            // the names it shows the values.
            const bool named = std::none_of(values.begin(), values.end(),
                                            [](const std::string& v) { return v.find(',') != std::string::npos; });
            appendParameter(xml, "type=\"list\" " + name + " paramlist=\"" + escaped(list) + "\"",
                            param.name, comment,
                            named ? "    <paramlistdisplay>" + escaped(display) + "</paramlistdisplay>\n" : "");
        } else if (param.type == F0R_PARAM_BOOL) {
            // Defaults exactly, as text that reads back the same: Kdenlive sets what it reads.
            appendParameter(xml, "type=\"bool\" " + name + " default=\"" + Catalog::exactText(param.hostDefault) + "\"",
                            param.name, comment);
        } else {
            const int decimals = param.kind == ParamKind::Slider ? 0 : std::clamp(param.precision, 1, 6);
            // Kdenlive 22.12 shows a value v as v * factor and ignores an offset: a range from 0
            // shows in the effect's units, any other as percent of the range.
            const auto shown = [](double value) { return formatNumber(static_cast<float>(value)); };
            const bool fromZero = param.low == 0;
            const std::string scale =
                fromZero ? " min=\"0\" max=\"" + shown(param.high) + "\" factor=\"" + shown(param.high) + "\" decimals=\"" +
                               std::to_string(decimals) + "\""
                         : std::string(" min=\"0\" max=\"100\" factor=\"100\" decimals=\"1\" suffix=\" %\"");
            const std::string range = fromZero ? std::string()
                                               : "0 to 100 % spans " + shown(param.low) + " to " + shown(param.high) +
                                                     ", neutral " + formatNumber(100 * param.hostDefault) + " %";
            appendParameter(xml,
                            "type=\"animated\" " + name + " default=\"" + Catalog::exactText(param.hostDefault) + "\"" +
                                scale,
                            param.name, comment.empty() ? range : range.empty() ? comment : comment + "; " + range);
        }
    }
    xml += "</effect>\n";
    return xml;
}

} // namespace tintwell::frei0r
