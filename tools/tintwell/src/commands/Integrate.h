#pragma once

// `tintwell integrate kdenlive|shotcut`: the frei0r module's panels for the video editors, made
// for one library's entries (frei0rmodule/KdenliveEffect.h, ShotcutFilter.h): Kdenlive's
// description in the user's Kdenlive effects folder or a named file, Shotcut's filter folder where
// named (Shotcut reads only its own installed folder).
// The module makes its panels from the engine's declarations with the library's entries
// (frei0rmodule/Catalog.h).

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tintwell {

class IntegrateCommand {
public:
    // Adds the command to `app`.
    explicit IntegrateCommand(CLI::App& app);
    bool parsed() const;
    // Writes the panels. Throws ToolError.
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

} // namespace tintwell
