/*
 * Checks the export dialog and the button handler that ties the dialogs and conversions to the
 * host's parameters. The dialog tests go from the window layout through the modal model, which
 * keeps the confirmed texts, to the controller that dispatches actions. The button tests call
 * handleButton with a parameter index and a loader that fills the record to export. A TestDesktop
 * answers each window from a script and logs the requests, so steps must be pushed before the call
 * that uses them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "ExchangeTestSupport.h"
#include "exchange/Buttons.h"
#include "exchange/ExportD01Window.h"
#include "exchange/LookExchange.h"
#include "lutlib/ParamLayout.h"

using namespace exchange;
using exchange_test::neutralRecord;
using exchange_test::TestDesktop;
namespace fs = std::filesystem;

TEST(ExportD01Layout, DescribesFourFieldsTwoButtonsAndTheDelegate)
{
    const auto& layout = exportD01WindowLayout();
    EXPECT_EQ(layout.name, "ExportD01Window");
    EXPECT_TRUE(layout.ownerIsDelegate);
    // These are assertions because the pointers are dereferenced below; a missing field must end
    // the test first.
    ASSERT_NE(layout.field("nameField"), nullptr);
    ASSERT_NE(layout.field("noteField"), nullptr);
    ASSERT_NE(layout.field("categoriesField"), nullptr);
    ASSERT_NE(layout.field("tagsField"), nullptr);
    EXPECT_EQ(layout.field("nameField")->kind, desktop::FieldKind::Text);
    EXPECT_EQ(layout.field("noteField")->kind, desktop::FieldKind::Text);
    EXPECT_EQ(layout.field("categoriesField")->kind, desktop::FieldKind::Tokens);
    EXPECT_EQ(layout.field("tagsField")->separator, ',');
    // The action strings link the layout to the controller, which rejects any name it doesn't
    // know.
    EXPECT_EQ(layout.button(desktop::ButtonRole::Default)->action, "okClicked:");
    EXPECT_EQ(layout.button(desktop::ButtonRole::Cancel)->action, "cancelClicked:");
}

TEST(ExportD01Dialog, ConfirmedTextsAndCancelledDialogs)
{
    TestDesktop desktop;
    // One model serves all four dialogs, which is what makes it visible whether a cancelled dialog
    // keeps the earlier texts.
    Tintwell_ExportD01ModalWindow model(desktop::current());

    // OK with every field empty: confirmed, four empty strings.
    desktop->pushScript("dialog ok");
    EXPECT_TRUE(model.showModalWindow());
    // The joined string is empty only if all four texts are.
    EXPECT_EQ(model.name() + model.note() + model.categories() + model.tags(), "");

    // Tokens typed as "Film, Warm" arrive as the token text "Film,Warm".
    desktop->pushScript("dialog ok nameField=\"Night Blue\" noteField=\"for dusk\" categoriesField=\"Film, Warm\" tagsField=cool");
    EXPECT_TRUE(model.showModalWindow());
    EXPECT_EQ(model.name(), "Night Blue");
    EXPECT_EQ(model.note(), "for dusk");
    EXPECT_EQ(model.categories(), "Film,Warm");
    EXPECT_EQ(model.tags(), "cool");

    // Cancel and the close box: false, and the strings keep their previous values. Each dialog
    // starts with empty fields.
    for (const char* step : {"dialog cancel nameField=Other", "dialog close nameField=Other"}) {
        desktop->pushScript(step);
        EXPECT_FALSE(model.showModalWindow()) << step;
        EXPECT_EQ(model.name(), "Night Blue");
        EXPECT_EQ(model.categories(), "Film,Warm");
    }
    for (const auto& request : desktop->requests()) {
        EXPECT_EQ(request.kind, desktop::Request::Kind::Dialog);
        EXPECT_EQ(request.title, "Export Look");
        EXPECT_TRUE(request.onMainThread);
    }
    // The fourth request is the closed dialog. It did receive the typed "Other", so the unchanged
    // name above shows that the model ignored the text, not that the text never arrived.
    EXPECT_EQ(desktop->requests()[3].fields.at(0), (std::pair<std::string, std::string>{"nameField", "Other"}));
}

TEST(ExportD01Dialog, FromAnotherThreadTheWindowStillRunsOnTheMainThread)
{
    TestDesktop desktop;
    desktop->pushScript("dialog ok nameField=Worker");
    bool confirmed = false;
    std::string name;
    std::thread worker([&] {
        Tintwell_ExportD01ModalWindow model(desktop::current());
        confirmed = model.showModalWindow();
        name = model.name();
    });
    // The worker writes to locals captured by reference, so it must be joined before they are
    // read.
    worker.join();
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(name, "Worker");
    EXPECT_TRUE(desktop->requests().at(0).onMainThread);
}

TEST(ExportD01Dialog, ControllerChecksItsOutletsAndActions)
{
    TestDesktop desktop;
    // This layout lacks only tagsField. The constructor must refuse it, so that a missing outlet
    // shows up before any window is run.
    const auto noTags = desktop::WindowLayout::parse("Partial", R"(window delegate=owner
field outlet=nameField kind=text
field outlet=noteField kind=text
field outlet=categoriesField kind=tokens
button action=cancelClicked: role=cancel
button action=okClicked: role=default)");
    EXPECT_THROW(Tintwell_ExportD01Window(*desktop, noTags), std::invalid_argument);

    Tintwell_ExportD01Window controller(*desktop);
    // Before any action has run, the result counts as not confirmed.
    EXPECT_FALSE(controller.result());
    EXPECT_THROW(controller.performAction("deleteEverything:"), std::invalid_argument);
}

// ---- buttons --------------------------------------------------------------------------------

TEST(ExchangeButtons, OtherIndicesDoNothing)
{
    // The loader fails the test if it is called, so an index that is not a button must be turned
    // away before any record is loaded.
    TestDesktop desktop;
    PF_OutData out{};
    for (const PF_ParamIndex index : {0, 94, 100, 101, -1})
        EXPECT_FALSE(handleButton(index, nullptr, &out, nullptr, [](PF_InData*, PluginParams&) { FAIL(); }));
    EXPECT_TRUE(desktop->requests().empty());
    EXPECT_EQ(out.out_flags, 0);
}

TEST(ExchangeButtons, ExportThenImportThroughTheHandler)
{
    TestDesktop desktop;
    // The loader replaces the whole record, so nothing from an earlier press remains. Only gamma
    // and gain differ from neutral.
    const auto loader = [](PF_InData*, PluginParams& r) {
        r = neutralRecord();
        r.gamma[0] = 0.55f;
        r.gain[0] = 1.25f;
        r.gammaEnabled = r.gainEnabled = true;
    };
    // The steps serve four presses in order: one save for each cube, a dialog and a save for the
    // document, then the open panel. "Round.d01" is relative and resolves in the folder the export
    // has just remembered.
    desktop->pushScript("save ok\nsave ok\ndialog ok nameField=Round\nsave ok\nopen ok Round.d01\n");
    EXPECT_TRUE(handleButton(tw::kParamExport33, nullptr, nullptr, nullptr, loader));
    EXPECT_TRUE(handleButton(tw::kParamExport65, nullptr, nullptr, nullptr, loader));
    EXPECT_TRUE(fs::exists(desktop.documents() / "Untitled-33.cube"));
    EXPECT_TRUE(fs::exists(desktop.documents() / "Untitled-65.cube"));
    EXPECT_TRUE(handleButton(tw::kParamExportD01, nullptr, nullptr, nullptr, loader));
    EXPECT_TRUE(fs::exists(desktop.documents() / "Round.d01"));

    exchange_test::FakeParams params;
    // Import needs no loader, since its record comes from the file; it needs the parameter list
    // instead.
    EXPECT_TRUE(handleButton(tw::kParamImportD01, nullptr, nullptr, params.list(), nullptr));
    EXPECT_FLOAT_EQ(static_cast<float>(params.value(28)), 0.55f);
    EXPECT_FLOAT_EQ(static_cast<float>(params.value(35)), 1.25f);
    // The gamma switch is stored inverted, so 0 means enabled.
    EXPECT_EQ(params.value(32), 0);
    EXPECT_TRUE(params.changed(28));
}

TEST(ExchangeButtons, FailuresAreThrownWithTheReasonForTheHost)
{
    TestDesktop desktop;
    exchange_test::writeFile(desktop.dir() / "broken.d01", "<d01Doc><INTENT>7</INTENT></d01Doc>");
    desktop->pushScript("open ok \"" + (desktop.dir() / "broken.d01").string() + "\"");
    exchange_test::FakeParams params;
    PF_OutData out{};
    // The handler does two things on failure: it fills the host's message and flag, and it still
    // lets the exception out to the caller.
    EXPECT_THROW(handleButton(tw::kParamImportD01, nullptr, &out, params.list(), nullptr), std::runtime_error);
    EXPECT_TRUE(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_NE(std::string(out.return_msg).find("XML_ERROR_PARSING_ELEMENT"), std::string::npos) << out.return_msg;
    EXPECT_TRUE(params.changedIndices().empty());

    // A message longer than the host's buffer is cut, never overrun.
    const std::string longName(600, 'n');
    desktop->pushScript("open ok \"" + (desktop.dir() / longName).string() + "\"");
    PF_OutData small{};
    EXPECT_THROW(handleButton(tw::kParamImportD01, nullptr, &small, params.list(), nullptr), std::runtime_error);
    EXPECT_EQ(std::strlen(small.return_msg), sizeof(small.return_msg) - 1);
}

TEST(ExchangeButtons, GetHelpOpensTheHelpPage)
{
    TestDesktop desktop;
    EXPECT_TRUE(handleButton(tw::kParamGetHelp, nullptr, nullptr, nullptr, nullptr));
    const auto requests = desktop->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, desktop::Request::Kind::URL);
    EXPECT_EQ(requests[0].title, kHelpAddress);
    EXPECT_EQ(requests[0].answer, "opened");

    // Without a system opener the press fails instead of pretending to have opened the page.
    exchange_test::TempDir empty;
    // PATH points to an empty directory, so no opener program can be found. The directory is
    // declared first and therefore outlives the changed variable.
    const exchange_test::ScopedEnv path("PATH", empty.path().string());
    desktop::HeadlessDesktop::Options options;
    options.useEnvironment = false;
    // The scripted desktop would answer the request itself, so it is replaced by one that ignores
    // the environment's script.
    desktop::setCurrent(std::make_shared<desktop::HeadlessDesktop>(options));
    EXPECT_THROW(openHelpPage(), std::runtime_error);
}
