// tintwell-integrate: the program `tintwell integrate` becomes (Integrate.h). It hosts the bundle
// through the host session, whose parameter set the frei0r module's panels are made from; the
// bundle's log lines go to the effect log (session/EffectLog.h).

#include "commands/Integrate.h"
#include "common/Capture.h"
#include "common/Errors.h"
#include "common/Locations.h"

#include "session/EffectLog.h"
#include "session/Session.h"

#if __has_include("frei0rmodule/KdenliveEffect.h")
#include "frei0rmodule/Catalog.h"
#include "frei0rmodule/KdenliveEffect.h"
#include "frei0rmodule/ShotcutFilter.h"
#define TW_FREI0R_MODULE 1
#endif

#include <dlfcn.h>

#include <cstdlib>
#include <iostream>

namespace tintwell {

// Takes the parameters from the running effect: it loads the bundle, opens a host session on the
// chosen library and builds the catalog from what the session's host declares and says about
// itself.
void IntegrateCommand::run(std::ostream& out) const
{
#ifndef TW_FREI0R_MODULE
    (void)out;
    throw ToolError("this build has no frei0r module (frei0r.h was not found)");
#else
    const bool kdenlive = m_kdenlive->parsed();
    const Options& options = kdenlive ? m_kdenliveOptions : m_shotcutOptions;
    fs::path output;
    if (options.output) {
        output = *options.output;
    } else {
        const auto data = dataHome();
        if (!data)
            throw ToolError("no home folder to find Kdenlive's effects folder in: name the file with --output");
        output = *data / "kdenlive" / "effects" / frei0r::kKdenliveEffectFile;
    }
    const fs::path folder = kdenlive ? output.parent_path() : output;
    std::error_code ec;
    if (!folder.empty())
        fs::create_directories(folder, ec);
    if (ec)
        throw ToolError("cannot make folder " + folder.string() + ": " + ec.message());

    SessionOptions sessionOptions;
    sessionOptions.library = options.library;
    sessionOptions.installedBundle = installedBundle();
    // The bundle loaded first, so that its log reaches the effect log from the session's first
    // command on; it stays loaded for the process.
    const fs::path bundle = bundlePath(sessionOptions.installedBundle);
    // RTLD_NOW resolves every function here, so an unresolved one fails with this message and not
    // at its first call later. RTLD_LOCAL keeps the bundle's symbols from libraries loaded
    // afterwards. dlerror() describes the latest failure, so no other dl call may come between.
    if (::dlopen(bundle.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
        throw ToolError("cannot load the effect bundle: " + oneLine(::dlerror()));
    divertEffectLog(bundle);
    // Declared ahead of `declared` and the catalog, so it is destroyed after them and its host is
    // alive while the panels are written.
    HostSession session(sessionOptions);
    std::string about;
    // Fills `about` through the pointer, so it has to run before the catalog is constructed from
    // that text.
    session.host().about(&about);
    const hosts::ParamSet& declared = session.host().params();
    const frei0r::Catalog catalog(declared, about);
    const fs::path library = options.anyLibrary ? fs::path() : fs::absolute(session.libraryRoot(), ec);
    if (kdenlive) {
        writeFileAtomically(output, frei0r::kdenliveEffect(catalog, declared, library));
    } else {
        // Both texts are made before either is written, so a failure while making them leaves an
        // existing filter folder's files as they were.
        const frei0r::ShotcutFilter filter = frei0r::shotcutFilter(catalog, declared, library);
        writeFileAtomically(output / frei0r::kShotcutMetadataFile, filter.metadata);
        writeFileAtomically(output / frei0r::kShotcutPanelFile, filter.panel);
    }
    out << "Wrote " << output.string() << " (" << catalog.params().size() << " parameters"
        << (options.anyLibrary ? "" : ", library " + library.string()) << "); "
        << (kdenlive ? "Kdenlive" : "Shotcut") << " reads it when it starts\n";
#endif
}
} // namespace tintwell

int main(int argc, char** argv)
{
    CLI::App app{"Tintwell: the frei0r module's panels for video editors", "tintwell"};
    app.require_subcommand(1);
    // Subcommands inherit this setting when they are created, so it must precede IntegrateCommand.
    // It lets `integrate kdenlive --verbose` hand the flag, unknown to kdenlive, up to the
    // program.
    app.fallthrough();
    bool verbose = false;
    app.add_flag("--verbose", verbose, "show the effect's log lines on standard error");
    const tintwell::IntegrateCommand integrate(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help arrives here as well: exit() prints the help and returns 0, while for a real
        // parse error it prints the message and returns a nonzero code.
        return app.exit(e);
    }
    // Set before the log routes and the bundle load below, so that they start with it in place.
    // The last argument replaces a value already in the environment; without --verbose such a
    // value stands.
    if (verbose)
        ::setenv(tintwell::kLogVariable, "1", 1);
    tintwell::routeLibraryLogs();
    // A named object outside the try block, so it lasts through run() and the error message until
    // main returns; an unnamed temporary would end at its own semicolon.
    const tintwell::EffectLogRoute libraryLog;
    try {
        integrate.run(std::cout);
        std::cout.flush();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tintwell: " << tintwell::oneLine(e.what()) << "\n";
        return 1;
    }
}
