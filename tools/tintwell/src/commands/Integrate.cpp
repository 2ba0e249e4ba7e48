#include "commands/Integrate.h"

#include "common/Errors.h"
#include "common/Locations.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tintwell {

IntegrateCommand::IntegrateCommand(CLI::App& app)
{
    CLI::App* integrate = app.add_subcommand("integrate", "make the frei0r module's panels for video editors");
    integrate->require_subcommand(1);
    m_kdenlive = integrate->add_subcommand(
        "kdenlive", "write Kdenlive's description of the effect, with the library's entries in its lists");
    addOptions(*m_kdenlive, m_kdenliveOptions);
    m_kdenlive->add_option("-o,--output", m_kdenliveOptions.output,
                           "file to write (default: ~/.local/share/kdenlive/effects/frei0r_tintwell.xml)");
    m_shotcut = integrate->add_subcommand(
        "shotcut", "write Shotcut's filter folder for the effect, with the library's entries in its lists");
    addOptions(*m_shotcut, m_shotcutOptions);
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

void runIntegrateProgram(const std::vector<std::string>& args)
{
    fs::path program = executableFolder() / kIntegrateProgram;
#ifdef TINTWELL_INTEGRATE_PATH
    std::error_code ec;
    if (!fs::is_regular_file(program, ec))
        program = TINTWELL_INTEGRATE_PATH;
#endif
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    ::execv(program.c_str(), pointers.data());
    throw ToolError("cannot run " + program.string() + ": " + std::generic_category().message(errno));
}

} // namespace tintwell
