#pragma once

// `tintwell integrate kdenlive|shotcut`: the frei0r module's panels for the video editors, made
// for one library's entries (frei0rmodule/KdenliveEffect.h, ShotcutFilter.h): Kdenlive's
// description in the user's Kdenlive effects folder or a named file, Shotcut's filter folder where
// named (Shotcut reads only its own installed folder).
//
// The module makes its panels from the parameters as the host session declares them
// (frei0rmodule/Catalog.h), which the tool itself does not link: the panels are written by a
// program of their own, kIntegrateProgram beside the tool, which `tintwell integrate` becomes.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tintwell {

inline constexpr const char* kIntegrateProgram = "tintwell-integrate";

class IntegrateCommand {
public:
    // Adds the command to `app`.
    explicit IntegrateCommand(CLI::App& app);
    bool parsed() const;
    // Writes the panels (in kIntegrateProgram only). Throws ToolError.
    void run(std::ostream& out) const;

private:
    struct Options {
        std::optional<std::filesystem::path> library;
        std::optional<std::filesystem::path> output;
        bool anyLibrary = false;
    };
    static void addOptions(CLI::App& command, Options& options);

    CLI::App* m_kdenlive = nullptr;
    CLI::App* m_shotcut = nullptr;
    Options m_kdenliveOptions;
    Options m_shotcutOptions;
};

// Replaces the process with kIntegrateProgram given the tool's arguments `args`. Throws ToolError
// when it cannot be run.
[[noreturn]] void runIntegrateProgram(const std::vector<std::string>& args);

} // namespace tintwell
