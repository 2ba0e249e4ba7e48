/*
 * Registers `integrate` with a kdenlive and a shotcut child, then writes the panel files of
 * whichever child the command line named. The constructor ties each child's options to a separate
 * Options member, which CLI11 fills while parsing, so run() has meaning only after a successful
 * parse. run() settles the output path and makes its folder before it opens the library, then
 * builds one catalog that the written files and the closing report share. Built without the frei0r
 * module's headers, the command still parses but run() throws.
 */
#include "commands/Integrate.h"

#include "common/Errors.h"
#include "common/Locations.h"
#include "effect/Effect.h"

#if __has_include("frei0rmodule/KdenliveEffect.h")
#include "frei0rmodule/Catalog.h"
#include "frei0rmodule/KdenliveEffect.h"
#include "frei0rmodule/ShotcutFilter.h"
#define TW_FREI0R_MODULE 1
#endif

#include <system_error>

namespace tintwell {

// CLI11 keeps references to the option members and owns the subcommands behind the two pointers,
// so this object must stay where it is until parsing ends, and `app` must outlive it.
IntegrateCommand::IntegrateCommand(CLI::App& app)
{
    CLI::App* integrate = app.add_subcommand("integrate", "make the frei0r module's panels for video editors");
    // Exactly one child per call, which lets run() take "not kdenlive" to mean shotcut.
    integrate->require_subcommand(1);
    m_kdenlive = integrate->add_subcommand(
        "kdenlive", "write Kdenlive's description of the effect, with the library's entries in its lists");
    addOptions(*m_kdenlive, m_kdenliveOptions);
    m_kdenlive->add_option("-o,--output", m_kdenliveOptions.output,
                           "file to write (default: ~/.local/share/kdenlive/effects/frei0r_tintwell.xml)");
    m_shotcut = integrate->add_subcommand(
        "shotcut", "write Shotcut's filter folder for the effect, with the library's entries in its lists");
    addOptions(*m_shotcut, m_shotcutOptions);
    // Being required, this output is always set for shotcut, so the default path in run() serves
    // Kdenlive alone.
    m_shotcut
        ->add_option("-o,--output", m_shotcutOptions.output,
                     "folder to write (Debian's Shotcut reads /usr/share/shotcut/qml/filters/tintwell)")
        ->required();
}

void IntegrateCommand::addOptions(CLI::App& command, Options& options)
{
    command.add_option("--library", options.library,
                       "LUT library folder (default: $TINTWELL_LIBRARY_ROOT, else ~/.local/share/tintwell/library, "
                       "else the product's folder)");
    command.add_flag("--any-library", options.anyLibrary,
                     "leave the library to the module's own search instead of fixing this one");
}

bool IntegrateCommand::parsed() const
{
    return m_kdenlive->parsed() || m_shotcut->parsed();
}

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
    // Kdenlive's output is a file and Shotcut's a folder. `-o panels/a.xml` makes `panels`; `-o
    // a.xml` has an empty parent, which names nothing to make, so the call is skipped and `ec`
    // stays clear.
    const fs::path folder = kdenlive ? output.parent_path() : output;
    std::error_code ec;
    if (!folder.empty())
        fs::create_directories(folder, ec);
    if (ec)
        throw ToolError("cannot make folder " + folder.string() + ": " + ec.message());

    // The module describes the effect from the engine's declarations with the library's entries.
    const std::shared_ptr<const Library> declared = openLibrary(options.library);
    const frei0r::Catalog catalog(*declared);
    // An empty path stands for --any-library. Otherwise the path is made absolute, since an editor
    // started from another folder would resolve a relative one differently.
    const fs::path library = options.anyLibrary ? fs::path() : fs::absolute(declared->root(), ec);
    if (kdenlive) {
        writeFileAtomically(output, frei0r::kdenliveEffect(catalog, *declared, library));
    } else {
        const frei0r::ShotcutFilter filter = frei0r::shotcutFilter(catalog, *declared, library);
        writeFileAtomically(output / frei0r::kShotcutMetadataFile, filter.metadata);
        writeFileAtomically(output / frei0r::kShotcutPanelFile, filter.panel);
    }
    out << "Wrote " << output.string() << " (" << catalog.params().size() << " parameters"
        << (options.anyLibrary ? "" : ", library " + library.string()) << "); "
        << (kdenlive ? "Kdenlive" : "Shotcut") << " reads it when it starts\n";
#endif
}

} // namespace tintwell
