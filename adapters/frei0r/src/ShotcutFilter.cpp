/*
 * Generates the two QML texts of a Shotcut filter: the metadata, with the parameters that can be
 * keyframed, and the panel. One pass over the catalog sorts the effect's parameters into popups,
 * checkboxes and sliders, written as JavaScript object literals; sliders also yield the keyframe
 * entries. The fixed text kPanelControls reads these arrays by property name, so name, entries,
 * neutral, low, high and decimals must be spelled alike in both places. The filter stores slider
 * values as 0..1, and the panel converts them to the effect's range and back.
 */
#include "frei0rmodule/ShotcutFilter.h"

#include "session/Errors.h"

#include <frei0r.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tintwell::frei0r {

namespace {

// A JavaScript string literal.
std::string jsString(std::string_view text)
{
    std::string out = "'";
    for (const char c : text) {
        // The text it's becomes 'it\'s'. The backslash needs escaping too, or one at the end of
        // the text would swallow the closing quote. Double quotes pass unchanged, as the literal
        // uses single ones.
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}


// The panel: the parameters as data, the controls made from them. The controls show the filter's
// values through bindings that depend on `revision`, raised whenever the filter or the playhead
// changes; a control writes only a value the user changed.
constexpr const char* kPanelControls = R"qml(
    id: root

    property int revision: 0
    property bool ready: false

    function position() {
        return Math.max(producer.position - (filter.in - producer.in), 0);
    }

    // Rounded to what the slider shows: MLT keeps six digits, so Gamma's 1 comes back as 0.9999996.
    function sliderValue(s) {
        var scale = Math.pow(10, s.decimals);
        return Math.round((s.low + filter.getDouble(s.name, position()) * (s.high - s.low)) * scale) / scale;
    }

    // Keyframed sliders change at the playhead, the others everywhere.
    function setSlider(s, shown) {
        var value = (shown - s.low) / (s.high - s.low);
        if (filter.keyframeCount(s.name) > 0)
            filter.set(s.name, value, position());
        else
            filter.set(s.name, value);
    }

    width: 400
    height: controls.implicitHeight + 16
    Component.onCompleted: {
        if (filter.isNew) {
            filter.set('look', '');
            filter.set('library', library);
            filter.set('settings', '');
            filter.set('resource', projectFolder);
            for (var p = 0; p < popups.length; ++p)
                filter.set(popups[p].name, '');
            for (var c = 0; c < checkboxes.length; ++c)
                filter.set(checkboxes[c].name, checkboxes[c].neutral);
            for (var s = 0; s < sliders.length; ++s)
                filter.set(sliders[s].name, sliders[s].neutral);
        }
        ready = true;
        revision++;
        lookFile.url = 'file://' + filter.get('look');
        lookLabel.text = filter.get('look') === '' ? qsTr('No look') : lookFile.fileName;
    }

    Connections {
        function onChanged() {
            revision++;
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            revision++;
        }

        target: producer
    }

    Shotcut.File {
        id: lookFile
    }

    FileDialog {
        id: lookDialog

        title: qsTr('Open Look')
        modality: application.dialogModality
        selectMultiple: false
        selectFolder: false
        nameFilters: [qsTr('Look documents') + ' (*.d01)', qsTr('All files') + ' (*)']
        onAccepted: {
            lookFile.url = lookDialog.fileUrl;
            filter.set('look', lookFile.path);
            lookLabel.text = lookFile.fileName;
        }
    }

    ColumnLayout {
        id: controls

        anchors.fill: parent
        anchors.margins: 8

        RowLayout {
            Label {
                text: qsTr('Look')
                Layout.preferredWidth: 150
            }

            Shotcut.Button {
                text: qsTr('Open...')
                onClicked: lookDialog.open()
            }

            Shotcut.Button {
                text: qsTr('None')
                onClicked: {
                    filter.set('look', '');
                    lookLabel.text = qsTr('No look');
                }
            }

            Label {
                id: lookLabel

                Layout.fillWidth: true
                elide: Text.ElideMiddle
            }
        }

        Repeater {
            model: popups

            RowLayout {
                Label {
                    text: modelData.name
                    Layout.preferredWidth: 150
                }

                Shotcut.ComboBox {
                    Layout.fillWidth: true
                    model: [qsTr('(from the look)')].concat(modelData.entries)
                    currentIndex: revision, modelData.entries.indexOf(filter.get(modelData.name)) + 1
                    onActivated: filter.set(modelData.name, index > 0 ? modelData.entries[index - 1] : '')
                }
            }
        }

        Repeater {
            model: checkboxes

            CheckBox {
                text: modelData.name
                checked: revision, filter.getDouble(modelData.name) >= 0.5
                onClicked: filter.set(modelData.name, checked ? 1 : 0)
            }
        }

        Repeater {
            model: sliders

            RowLayout {
                Label {
                    text: modelData.name
                    Layout.preferredWidth: 150
                }

                Shotcut.SliderSpinner {
                    id: slider

                    Layout.fillWidth: true
                    minimumValue: modelData.low
                    maximumValue: modelData.high
                    decimals: modelData.decimals
                    stepSize: Math.pow(10, -modelData.decimals)
                    value: revision, sliderValue(modelData)
                    onValueChanged: {
                        if (ready && Math.abs(value - sliderValue(modelData)) > stepSize / 2)
                            setSlider(modelData, value);
                    }
                }

                Shotcut.UndoButton {
                    onClicked: slider.value = modelData.low + modelData.neutral * (modelData.high - modelData.low)
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
)qml";

} // namespace

// Returns both texts and writes no file. The metadata names the panel 'ui.qml', so the panel has
// to be stored under that name. An empty library path gives an empty `library` property, which a
// new filter then receives as its value.
ShotcutFilter shotcutFilter(const Catalog& catalog, const Library& declared, const std::filesystem::path& library)
{
    std::string popups, checkboxes, sliders, keyframes;
    // Each list keeps the catalog's order, but the panel shows the kinds one after another:
    // popups, checkboxes, then sliders.
    for (const ModuleParam& param : catalog.params()) {
        if (param.effectIndex == 0)
            continue;  // look, library, settings, resource: controls of their own or none
        if (param.type == F0R_PARAM_STRING) {
            std::string entries;
            // The panel puts "(from the look)" in front of the entries, so entry i is row i + 1.
            // With entries A and B, a stored B has index 1 and selects row 2; an empty or unknown
            // value has index -1 and selects row 0. Choosing row 0 stores the empty text.
            for (const std::string& entry : Catalog::popupEntries(declared, param.effectIndex))
                entries += (entries.empty() ? "" : ", ") + jsString(entry);
            popups += "        {name: " + jsString(param.name) + ", entries: [" + entries + "]},\n";
        } else if (param.type == F0R_PARAM_BOOL) {
            // The neutral value is written as a bare number, not a string: a new filter is set to
            // it, and the box shows as checked from 0.5 up.
            checkboxes += "        {name: " + jsString(param.name) + ", neutral: " + Catalog::exactText(param.hostDefault) + "},\n";
        } else {
            // A step of 0.01 has the logarithm -2 and gives 2 decimals. Rounding matters because
            // the logarithm may come out just below a whole number, which a plain cast would cut
            // to one decimal fewer. Steps from 1 up are handled apart, since 10 would otherwise
            // give -1. The panel derives its step size from the decimals, not from param.step.
            const int decimals = param.step >= 1 ? 0 : static_cast<int>(std::lround(-std::log10(param.step)));
            // Low and high are in the effect's units, while neutral is on the 0..1 scale. With low
            // -100, high 100 and neutral 0.5, the undo button shows -100 + 0.5 * 200 = 0.
            sliders += "        {name: " + jsString(param.name) + ", low: " + formatNumber(static_cast<float>(param.low)) +
                       ", high: " + formatNumber(static_cast<float>(param.high)) +
                       ", neutral: " + Catalog::exactText(param.hostDefault) + ", decimals: " + std::to_string(decimals) + "},\n";
            // Minimum and maximum are 0 and 1 because keyframes hold the stored value, not the
            // shown one. The property must be the name under which the panel sets the slider, or
            // the keyframes would belong to another property. The comma goes before each entry but
            // the first, so none trails in this QML list; the JavaScript arrays above may end in
            // one.
            keyframes += std::string(keyframes.empty() ? "" : ",\n") + "            Parameter {\n" +
                         "                name: " + jsString(param.name) + "\n" +
                         "                property: " + jsString(param.name) + "\n" +
                         "                isCurve: true\n                minimum: 0\n                maximum: 1\n" +
                         "            }";
        }
    }
    // Heads both texts as a QML line comment; its newline is needed so that the first import is
    // not part of the comment.
    const std::string made = "// Made by `tintwell integrate shotcut` from the effect's parameters" +
                             (library.empty() ? std::string() : " and library " + library.string()) +
                             "; made again, it is replaced.\n";

    ShotcutFilter filter;
    // The explanation is free text from the catalog, so it goes through jsString together with the
    // search words to form one literal.
    filter.metadata = made +
                      "import QtQuick 2.0\n"
                      "import org.shotcut.qml 1.0\n\n"
                      "Metadata {\n"
                      "    type: Metadata.Filter\n"
                      "    name: 'Tintwell'\n"
                      "    keywords: " +
                      jsString(std::string("film emulation grade look lut print stock negative ") + catalog.explanation()) +
                      "\n"
                      "    mlt_service: 'frei0r.tintwell'\n"
                      "    qml: 'ui.qml'\n\n"
                      "    keyframes {\n"
                      "        parameters: [\n" +
                      keyframes +
                      "\n        ]\n"
                      "    }\n"
                      "}\n";
    // The `Item {` opened here is left open: kPanelControls continues its body and holds the
    // closing brace, so it has to come last. New properties for the controls belong before it. The
    // library and project folder given here are used when a new filter is set up, the latter as
    // its 'resource'.
    filter.panel = made +
                   "import QtQuick 2.12\n"
                   "import QtQuick.Controls 2.12\n"
                   "import QtQuick.Dialogs 1.2\n"
                   "import QtQuick.Layouts 1.12\n"
                   "import Shotcut.Controls 1.0 as Shotcut\n"
                   "import org.shotcut.qml 1.0 as Shotcut\n\n"
                   "Item {\n"
                   "    // Sliders are the module's 0..1 on the effect's range: shown = low + value * (high - low).\n"
                   "    readonly property string library: " +
                   jsString(library.string()) +
                   "\n"
                   "    readonly property string projectFolder: " +  // MLT reads it back as the project's
                   jsString(kProjectFolder) +
                   "\n"
                   "    readonly property var popups: [\n" +
                   popups +
                   "    ]\n"
                   "    readonly property var checkboxes: [\n" +
                   checkboxes +
                   "    ]\n"
                   "    readonly property var sliders: [\n" +
                   sliders + "    ]\n" + kPanelControls;
    return filter;
}

} // namespace tintwell::frei0r
