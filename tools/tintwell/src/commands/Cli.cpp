/*
 * Turns an argument list into one command call and an exit code. The parser writes into option
 * structs and variables that live in run, and the dispatch then hands those of the chosen
 * subcommand to its function. Parsing comes first, so help, version and usage errors return before
 * any log routing is set up or a command starts. Exceptions from a command end here as one line on
 * the error stream and a usage or failure code. Signal handling is separate and has to be
 * installed by the caller.
 */
#include "tintwell/Tool.h"

#include "commands/Commands.h"
#include "commands/Integrate.h"
#include "common/Capture.h"
#include "common/Errors.h"
#include "common/Locations.h"
#include "common/Warnings.h"

#include "session/EffectLog.h"

#include <CLI/CLI.hpp>
#include <lutlib/LibraryLayout.h>
#include <tintwell/Version.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <sstream>

namespace tintwell {

namespace {

// Adds the options shared by the commands that load the effect. The parser keeps references to the
// fields of `effect`, so that struct must outlive the parse. With withLook false only --library is
// added.
void addEffectOptions(CLI::App& command, EffectOptions& effect, bool withLook = true)
{
    command.add_option("--library", effect.library,
                       std::string("LUT library folder (default: $") + tw::kLibraryRootVariable +
                           ", else ~/.local/share/tintwell/library, else the product's folder)");
    if (withLook) {
        command.add_option("--look", effect.look, "look document (.d01) applied through the effect's import");
        // A vector option would otherwise go on taking the arguments that follow it. With one
        // value per --set, "grade --set Gain=1.1 a.exr" still leaves a.exr as an INPUT; several
        // settings need --set repeated.
        command.add_option("--set", effect.settings, "parameter setting \"NAME=VALUE\" (repeatable)")
            ->allow_extra_args(false);
    }
}

// Clears up, then restores the default action and raises the same signal again, so the process
// still ends by that signal and its parent sees an interrupted run, not an ordinary exit code.
void onSignal(int signal)
{
    removePendingFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

// The three signals share one handler, which gets the signal's number and so can raise the right
// one again. run does not call this.
void removeTemporaryFilesOnSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, onSignal);
}

// `args` must not hold the program's name, because this form of the parser would read it as an
// argument. Results and help go to `out`, errors and warnings to `err`, and the return value is
// the process's exit code.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // The version is joined to its neighbours as adjacent literals, so TINTWELL_VERSION must be a
    // string literal macro.
    CLI::App app{"Tintwell " TINTWELL_VERSION ": grade images, bake LUTs, manage looks, libraries and archives",
                 "tintwell"};
    app.set_version_flag("--version", "tintwell " TINTWELL_VERSION, "print the version and exit");
    // Exactly one subcommand must be given. look, library and archive ask the same of their own
    // subcommands, which is what lets the dispatch below test the innermost ones only.
    app.require_subcommand(1);
    // Lets a subcommand pass an option it does not know up to the app, so "tintwell bake x.cube
    // --verbose" works as well as --verbose in front. Subcommands copy this setting when they are
    // added, so it has to come before them.
    app.fallthrough();
    bool verbose = false;
    app.add_flag("--verbose", verbose, "show the effect's log lines on standard error");

    // The parser stores references to these fields and fills them during parse, so the option
    // variables here and below must stay in scope until the dispatch has used them.
    GradeOptions grade;
    CLI::App* gradeCmd = app.add_subcommand("grade", "grade image files through the effect");
    gradeCmd->add_option("INPUT", grade.inputs,
                         "image files (EXR, TIFF, DPX, PNG, JPEG), or one sequence: shot.####.exr, shot.%04d.exr")->required();
    gradeCmd->add_option("-o,--output", grade.output, "output file (one input), or the output sequence's pattern");
    gradeCmd->add_option("--out-dir", grade.outDir, "output folder (outputs keep the inputs' names)");
    addEffectOptions(*gradeCmd, grade.effect);
    // The field is an optional and stays empty when the option is absent, so the command can tell
    // "not given" from a chosen depth and pick one by file.
    gradeCmd->add_option("--depth", grade.depth,
                         "depth graded at: 8, 16 (the effect's 15-bit) or 32 (float); default 8 for 8-bit files, else 32")
        ->check(CLI::IsMember({8, 16, 32}));
    gradeCmd->add_option("--subimage", grade.subimage,
                         "the part to grade, by index or name (default: the first); the others are carried");
    gradeCmd->add_option("--view", grade.view,
                         "the view of a stereo file to grade (default: the first); the others are carried");
    gradeCmd->add_option("--iscolorspace", grade.colour.input,
                         "the inputs' colour space, converted into the look's working space before the effect");
    gradeCmd->add_option("--workingspace", grade.colour.working,
                         "the look's working encoding (default: the config's color_timing role; built in: ACEScct)");
    gradeCmd->add_option("--tocolorspace", grade.colour.output,
                         "the outputs' colour space, converted into after the effect (default: --iscolorspace)");
    gradeCmd->add_option("--colorconfig", grade.colour.config,
                         "OpenColorIO config (default: $OCIO, else the built-in ACES and camera colour spaces)");
    gradeCmd->add_flag("--cpu", grade.cpu, "grade through the effect's CPU chain");
    gradeCmd->add_flag("--gpu", grade.gpu,
                       "grade through the compute path, the default (given, it must run; by default the CPU chain "
                       "stands in when it cannot)");
    // The range starts at 1 although the field's default is 0: leaving the option out means one
    // thread per core, while "--threads 0" is a usage error.
    gradeCmd->add_option("--threads", grade.threads, "threads (default: one per core)")
        ->check(CLI::Range(1, 256));
    gradeCmd->add_option("--frames", grade.frames,
                         "frames of a sequence INPUT (shot.####.exr): 1001-1240, 1001-1240x2, 1001,1010-1020 "
                         "(default: the frames on disk)");
    // Kept as text here; the parser does not check the I/N form.
    gradeCmd->add_option("--chunk", grade.chunk, "grade the I-th of N contiguous chunks of the frames: I/N (2/4)");
    gradeCmd->add_flag("--chunk-from-env", grade.chunkFromEnv,
                       "the chunk of this job-array task (SLURM_ARRAY_TASK_ID, _MIN, _COUNT)");
    gradeCmd->add_flag("--skip-existing", grade.skipExisting,
                       "leave outputs already there (complete: every write is atomic) and grade the rest");
    gradeCmd->add_flag("--skip-missing", grade.skipMissing, "missing frames of the range are no failure");
    gradeCmd->add_flag("--json", grade.json, "print the summary as JSON (counts, frames graded, skipped, failed)");
    // The transform turns the text into a plain byte count before it is stored in the integer.
    // With false, K, M and G are powers of 1024: 800M becomes 838860800 and 24G becomes
    // 25769803776.
    gradeCmd->add_option("--max-memory", grade.maxMemory,
                         "memory one file may take to grade, as 800M or 24G (default: three quarters of what the "
                         "machine and the process's limits allow); files whose headers declare more are refused")
        ->transform(CLI::AsSizeValue(false));

    BakeOptions bake;
    CLI::App* bakeCmd = app.add_subcommand("bake", "bake the look into a .cube 3D LUT (the Export 33/65 button)");
    bakeCmd->add_option("OUTPUT", bake.output, "output .cube file")->required();
    // Without the option the struct's default of 33 stands. bakeCommand tests the same two sizes
    // again, so a caller that does not come through the parser is held to them too.
    bakeCmd->add_option("--size", bake.size, "points per axis: 33 or 65")->check(CLI::IsMember({33, 65}));
    addEffectOptions(*bakeCmd, bake.effect);

    CLI::App* lookCmd = app.add_subcommand("look", "look documents (.d01)");
    lookCmd->require_subcommand(1);
    fs::path showFile;
    bool showJson = false;
    CLI::App* showCmd = lookCmd->add_subcommand("show", "describe a look document");
    showCmd->add_option("FILE", showFile, "look document")->required();
    showCmd->add_flag("--json", showJson, "print JSON");

    LookExportOptions lookExport;
    CLI::App* exportCmd = lookCmd->add_subcommand("export", "write the look as a document (the Export D01 button)");
    exportCmd->add_option("OUTPUT", lookExport.output, "output .d01 file")->required();
    exportCmd->add_option("--name", lookExport.name, "the look's name (default: the file's name)");
    exportCmd->add_option("--note", lookExport.note, "a note");
    exportCmd->add_option("--categories", lookExport.categories, "comma-separated categories");
    exportCmd->add_option("--tags", lookExport.tags, "comma-separated tags");
    addEffectOptions(*exportCmd, lookExport.effect);

    fs::path importFile;
    bool importJson = false;
    // Import has its own --library instead of the shared effect options, so --look and --set are
    // not accepted here.
    std::optional<fs::path> importLibrary;
    CLI::App* importCmd = lookCmd->add_subcommand("import", "import a document (the Import D01 button)");
    importCmd->add_option("FILE", importFile, "look document")->required();
    importCmd->add_flag("--json", importJson, "print the written parameters as JSON");
    importCmd->add_option("--library", importLibrary, "LUT library folder");

    fs::path lutFile, lutOutput;
    // The codec's initial value is its default, used when --codec is absent. recompress below has
    // no such default because its --codec is required.
    std::string lutName, lutCategory, lutCodec = "lz4";
    CLI::App* fromLutCmd = lookCmd->add_subcommand(
        "from-lut", "make a library document from a LUT file (.cube, .3dl, .csp, .spi1d, .spi3d, .clf, ...)");
    // Both names lead to the same subcommand, so one parsed() test in the dispatch covers them.
    fromLutCmd->alias("from-cube");
    fromLutCmd->add_option("INPUT", lutFile, "LUT file, in any format OpenColorIO reads")->required();
    fromLutCmd->add_option("OUTPUT", lutOutput, "output .d01 file (in a family folder, it joins that family)")
        ->required();
    fromLutCmd->add_option("--name", lutName, "the document's name")->required();
    fromLutCmd->add_option("--category", lutCategory, "the document's category")->required();
    fromLutCmd->add_option("--codec", lutCodec, "payload codec: lz4, xz or zlib")
        ->check(CLI::IsMember({"lz4", "xz", "zlib"}));

    fs::path recompressFile;
    std::string recompressCodec;
    CLI::App* recompressCmd = lookCmd->add_subcommand("recompress", "re-encode a document's LUT payloads");
    recompressCmd->add_option("FILE", recompressFile, "look document")->required();
    recompressCmd->add_option("--codec", recompressCodec, "lz4, xz or zlib")
        ->required()
        ->check(CLI::IsMember({"lz4", "xz", "zlib"}));

    std::optional<fs::path> paramsLibrary;
    bool paramsJson = false;
    CLI::App* paramsCmd = app.add_subcommand("params", "list the effect's parameters");
    paramsCmd->add_flag("--json", paramsJson, "print JSON");
    paramsCmd->add_option("--library", paramsLibrary, "LUT library folder");

    CLI::App* libraryCmd = app.add_subcommand("library", "the LUT library");
    libraryCmd->require_subcommand(1);
    std::optional<fs::path> listLibrary;
    bool listJson = false;
    CLI::App* listCmd = libraryCmd->add_subcommand("list", "categories and entries as scanned");
    listCmd->add_flag("--json", listJson, "print JSON");
    listCmd->add_option("--library", listLibrary, "LUT library folder");
    fs::path makeFolder;
    CLI::App* makeCmd = libraryCmd->add_subcommand("make", "write the sample library");
    makeCmd->add_option("DIR", makeFolder, "library folder to write")->required();

    CLI::App* archiveCmd = app.add_subcommand("archive", std::string("resource archives (") + tw::kArchiveFileName + ")");
    archiveCmd->require_subcommand(1);
    fs::path buildOutput;
    std::vector<std::string> buildEntries;
    CLI::App* buildCmd = archiveCmd->add_subcommand("build", "build an archive from files");
    buildCmd->add_option("OUTPUT", buildOutput, "archive to write")->required();
    // A vector positional, so it takes what follows OUTPUT: "archive build data.bin a=x b=y" gives
    // the output data.bin and two entries. The split at '=' is left to archiveBuildCommand.
    buildCmd->add_option("ENTRY", buildEntries, "NAME=FILE")->required();
    fs::path listArchive;
    CLI::App* archiveListCmd = archiveCmd->add_subcommand("list", "list an archive's entries");
    archiveListCmd->add_option("FILE", listArchive, "archive")->required();
    fs::path extractArchive;
    std::string extractName;
    std::optional<fs::path> extractOutput;
    CLI::App* extractCmd = archiveCmd->add_subcommand("extract", "extract one entry");
    extractCmd->add_option("FILE", extractArchive, "archive")->required();
    extractCmd->add_option("NAME", extractName, "entry name")->required();
    extractCmd->add_option("-o,--output", extractOutput, "output file (default: the entry's name here)");

    std::optional<fs::path> spacesConfig;
    bool spacesJson = false;
    CLI::App* spacesCmd = app.add_subcommand("colorspaces", "list the colour spaces grade --iscolorspace can name");
    spacesCmd->add_option("--colorconfig", spacesConfig, "OpenColorIO config (default: $OCIO, else the built-in ones)");
    spacesCmd->add_flag("--json", spacesJson, "print JSON");

    std::optional<fs::path> demoOutDir;
    CLI::App* demoCmd = app.add_subcommand("demo", "grade sample pictures with a few looks and make a contact sheet");
    demoCmd->add_option("--out-dir", demoOutDir, "output folder (default: tintwell-demo)");

    // Must be constructed before the parse, like the subcommands above, since the dispatch asks it
    // too whether it was chosen.
    const IntegrateCommand integrate(app);

    try {
        // This overload of parse reads its vector from the back and consumes it, so it gets a
        // reversed copy: {"bake", "x.cube"} is passed as {"x.cube", "bake"}.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        // Help and version requests arrive as exceptions derived from ParseError. Their handlers
        // must stay above the ParseError one, or --help would be reported as an error and return
        // the usage code.
        app.exit(e, out, err);
        return kExitSuccess;
    } catch (const CLI::CallForAllHelp& e) {
        app.exit(e, out, err);
        return kExitSuccess;
    } catch (const CLI::CallForVersion& e) {
        app.exit(e, out, err);
        return kExitSuccess;
    } catch (const CLI::ParseError& e) {
        err << "tintwell: " << oneLine(e.what()) << " (see tintwell --help)\n";
        return kExitUsage;
    }

    // The effect log is quiet unless asked for (session/EffectLog.h).
    if (verbose)
        ::setenv(kLogVariable, "1", 1);
    routeLibraryLogs();
    // A named object, as is the warning stream, so both last until run returns. They stand outside
    // the try block and are still in place while its handlers write their messages.
    const EffectLogRoute libraryLog;
    const WarningStream warnings(err);
    try {
        // The parent commands are parsed as well: "look show f.d01" marks both look and show.
        // Testing only the innermost commands makes one branch match. A new subcommand needs a
        // branch here, or it would do nothing and report success.
        if (gradeCmd->parsed())
            gradeCommand(grade, out, err);
        else if (bakeCmd->parsed())
            bakeCommand(bake, out);
        else if (showCmd->parsed())
            lookShowCommand(showFile, showJson, out);
        else if (exportCmd->parsed())
            lookExportCommand(lookExport, out);
        else if (importCmd->parsed())
            lookImportCommand(importFile, importLibrary, importJson, out);
        else if (fromLutCmd->parsed())
            lookFromLutCommand(lutFile, lutOutput, lutName, lutCategory, lutCodec, out);
        else if (recompressCmd->parsed())
            lookRecompressCommand(recompressFile, recompressCodec, out);
        else if (paramsCmd->parsed())
            paramsCommand(paramsLibrary, paramsJson, out);
        else if (listCmd->parsed())
            libraryListCommand(listLibrary, listJson, out);
        else if (makeCmd->parsed())
            libraryMakeCommand(makeFolder, out);
        else if (buildCmd->parsed())
            archiveBuildCommand(buildOutput, buildEntries, out);
        else if (archiveListCmd->parsed())
            archiveListCommand(listArchive, out);
        else if (extractCmd->parsed())
            archiveExtractCommand(extractArchive, extractName, extractOutput, out);
        else if (spacesCmd->parsed())
            colourSpacesCommand(spacesConfig, spacesJson, out);
        else if (demoCmd->parsed())
            demoCommand(demoOutDir, out);
        else if (integrate.parsed())
            integrate.run(out);
        // Reached only when the command did not throw; buffered results are pushed out before
        // success is returned.
        out.flush();
        return kExitSuccess;
    } catch (const UsageError& e) {
        // Stands before the general handler so that a mistake found only inside a command, such as
        // an archive entry without '=', returns the same code as one found by the parser.
        err << "tintwell: " << oneLine(e.what()) << "\n";
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        // A fixed text, without e.what() or oneLine, so no new string has to be built while memory
        // is short. bad_alloc is a std::exception, so this handler must precede the general one.
        err << "tintwell: not enough memory\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        err << "tintwell: " << oneLine(e.what()) << "\n";
        return kExitFailure;
    }
}

} // namespace tintwell
