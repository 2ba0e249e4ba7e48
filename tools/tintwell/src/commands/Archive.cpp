// archive build / list / extract: resource archives ("data.bin") through lutlib's FileArchive.

#include "commands/Commands.h"
#include "common/Capture.h"
#include "common/Errors.h"
#include "common/Locations.h"

#include "lutlib/FileArchive.h"

#include <algorithm>
#include <ostream>
#include <set>

namespace tintwell {

namespace {

// Counted in bytes, not characters, so a UTF-8 name reaches it sooner: 255 bytes pass, 256 are
// refused. Only building applies the limit.
constexpr std::size_t kMaxNameLength = 255;

// Entry names are relative paths; one that climbs out of or starts above the folder it is
// extracted into is refused.
void requireSafeName(const std::string& name)
{
    // Tested first because front() below is undefined on an empty string.
    if (name.empty())
        throw ToolError("an archive entry name must not be empty");
    // Matches two dots anywhere, not only as a path component, so "a..b" is refused as well as
    // "../b".
    if (name.find("..") != std::string::npos)
        throw ToolError("refusing archive entry name \"" + name + "\": it contains \"..\"");
    if (name.front() == '/')
        throw ToolError("refusing archive entry name \"" + name + "\": it starts with \"/\"");
    if (name.find('\0') != std::string::npos)
        throw ToolError("refusing archive entry name with a NUL byte");
}

// Opens the file into the caller's archive object or throws. What is logged during the opening is
// captured and added to the error, so the user gets the cause in one message; finish() therefore
// has to run before the throw.
void openArchive(FileArchive& archive, const fs::path& file)
{
    requireReadableFile(file, "archive");
    CapturedLog capture;
    const bool opened = archive.openArchive(file.string());
    const std::string said = capture.finish();
    if (!opened)
        throw ToolError("cannot open archive " + file.string() + (said.empty() ? std::string() : ": " + said));
}

} // namespace

void archiveBuildCommand(const fs::path& output, const std::vector<std::string>& entries, std::ostream& out)
{
    FileArchive archive;
    std::set<std::string> names;
    for (const std::string& entry : entries) {
        // The first '=' splits the entry, so a file path may hold one but a name cannot: "a=b=c"
        // gives the name "a" and the file "b=c". "=file" and "name=" are usage errors.
        const auto equals = entry.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == entry.size())
            throw UsageError("archive entry \"" + entry + "\" is not of the form NAME=FILE");
        const std::string name = entry.substr(0, equals);
        const fs::path file = entry.substr(equals + 1);
        requireSafeName(name);
        if (name.size() > kMaxNameLength)
            throw ToolError("archive entry name \"" + name + "\" is longer than 255 bytes");
        if (!names.insert(name).second)
            throw ToolError("archive entry name \"" + name + "\" is given twice");
        requireReadableFile(file, "file");
        std::error_code ec;
        // On failure file_size returns the largest value, not 0, so a file whose size cannot be
        // read goes on to addFile instead of being reported as empty.
        if (fs::file_size(file, ec) == 0)
            throw ToolError("file " + file.string() + " is empty (an archive entry holds at least one byte)");
        if (!archive.addFile(file.string(), name))
            throw ToolError("cannot read file " + file.string());
    }
    // Reached only after every entry has passed, so a bad entry ends the command before the output
    // is written.
    requireWritableFolder(folderOf(output));
    CapturedLog capture;
    const bool written = archive.writeArchive(output.string());
    const std::string said = capture.finish();
    if (!written)
        throw ToolError("cannot write archive " + output.string() + (said.empty() ? std::string() : ": " + said));
    out << "wrote " << output.string() << " (" << names.size() << (names.size() == 1 ? " entry" : " entries")
        << ")\n";
}

void archiveListCommand(const fs::path& file, std::ostream& out)
{
    FileArchive archive;
    openArchive(archive, file);
    for (const std::string& name : archive.files())
        out << name << '\n';
}

void archiveExtractCommand(const fs::path& file, const std::string& name, const std::optional<fs::path>& output,
                           std::ostream& out)
{
    // Checked before the archive is opened, since the name can become part of the path written to.
    requireSafeName(name);
    FileArchive archive;
    openArchive(archive, file);
    const std::vector<std::string> names = archive.files();
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw ToolError("archive " + file.string() + " has no entry \"" + name + "\"");

    // With no output the entry's name is the path, relative to the current folder. An existing
    // folder gets the name added below it: "luts/a.cube" into "out" gives "out/luts/a.cube". Other
    // outputs are taken as the file itself.
    fs::path target = output ? *output : fs::path(name);
    std::error_code ec;
    if (output && fs::is_directory(*output, ec))
        target = *output / name;
    if (!output || fs::is_directory(*output, ec)) {
        // The entry's own folders are made below the chosen folder.
        const fs::path parent = target.parent_path();
        if (!parent.empty())
            fs::create_directories(parent, ec);
    }

    std::vector<char> bytes;
    CapturedLog capture;
    const bool read = archive.readFile(name, bytes);
    const std::string said = capture.finish();
    // The empty test also protects the subtraction below: size() is unsigned, so 0 - 1 would wrap
    // to a huge length.
    if (!read || bytes.empty())
        throw ToolError("cannot read entry \"" + name + "\" of " + file.string() +
                        (said.empty() ? std::string() : ": " + said));
    // readFile appends one NUL after the entry's bytes.
    writeFileAtomically(target, std::string_view(bytes.data(), bytes.size() - 1));
    out << "wrote " << target.string() << " (" << bytes.size() - 1 << " bytes)\n";
}

} // namespace tintwell
