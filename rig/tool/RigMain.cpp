// tintwell-rig: grades image files through the bundle's entry point PluginMain, driven by the
// rig's video host as the first host would (smart render on the CPU or the GPU path), so that any
// result of the engine interface can be held against the entry point's.
//
//   tintwell-rig grade IN -o OUT [--look F] [--set NAME=VALUE]... [--cpu] [--library DIR] [--threads N]
//
// The options mean what they mean to `tintwell grade`. Files are read and written with
// OpenImageIO as four float channels (a missing alpha is 1, written back without it); 8-bit files
// grade in 8-bit worlds, others in float worlds, as the tool grades them.

#include "session/Errors.h"
#include "session/Session.h"

#include "Pixel/Pixel.h"
#include "hosts/World.h"

#include <CLI/CLI.hpp>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <cstdio>
#include <iostream>

namespace fs = std::filesystem;
namespace OIIO = OIIO_NAMESPACE;

namespace {

using tintwell::SessionError;

struct Options {
    fs::path input, output;
    std::optional<fs::path> look, library;
    std::vector<std::string> settings;
    bool cpu = false;
    int threads = 1;
};

void convert(const std::byte* from, pixel::Format fromFormat, std::byte* to, pixel::Format toFormat, int width)
{
    pixel::convertRow(from, fromFormat, to, toFormat, width);
}

int grade(const Options& options)
{
    // Straight alpha as the file holds it, as the tool reads and writes it.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    OIIO::ImageBuf in(options.input.string(), 0, 0, nullptr, &config);
    if (!in.read(0, 0, true, OIIO::TypeDesc::FLOAT))
        throw SessionError("cannot read " + options.input.string() + ": " + in.geterror());
    const OIIO::ImageSpec spec = in.spec();
    const int width = spec.width, height = spec.height, channels = spec.nchannels;
    if (channels < 3)
        throw SessionError(options.input.string() + " has no red, green and blue channels");

    tintwell::SessionOptions sessionOptions;
    sessionOptions.library = options.library;
    sessionOptions.gpu = !options.cpu;
    sessionOptions.iteratorThreads = options.threads;
    tintwell::HostSession session(sessionOptions);
    if (options.look)
        session.importLook(*options.look);
    session.applySettings(options.settings);

    const bool eightBit = spec.format == OIIO::TypeDesc::UINT8;
    const hosts::PixelFormat format = !options.cpu ? session.floatFormat()
                                      : eightBit   ? hosts::PixelFormat::ARGB8
                                                   : hosts::PixelFormat::ARGBFloat;
    hosts::World source(format, width, height), destination(format, width, height);
    std::vector<float> row(static_cast<std::size_t>(width) * 4);
    const auto* pixels = static_cast<const float*>(in.localpixels());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = c < channels ? pixels[(std::size_t(y) * width + x) * channels + c] : 1.0f;
        convert(reinterpret_cast<const std::byte*>(row.data()), pixel::kRGBAFloat, source.row(y),
                hosts::pixelFormat(format), width);
    }
    session.render(source, destination);

    OIIO::ImageSpec outSpec(width, height, channels, OIIO::TypeDesc::FLOAT);
    outSpec.channelnames = spec.channelnames;
    outSpec.alpha_channel = spec.alpha_channel;
    outSpec.attribute("oiio:UnassociatedAlpha", 1);
    OIIO::ImageBuf out(outSpec);
    auto* written = static_cast<float*>(out.localpixels());
    for (int y = 0; y < height; ++y) {
        convert(destination.row(y), hosts::pixelFormat(format), reinterpret_cast<std::byte*>(row.data()),
                pixel::kRGBAFloat, width);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                written[(std::size_t(y) * width + x) * channels + c] =
                    c < 4 ? row[4 * x + c] : pixels[(std::size_t(y) * width + x) * channels + c];
    }
    out.set_write_format(spec.format);
    if (!out.write(options.output.string()))
        throw SessionError("cannot write " + options.output.string() + ": " + out.geterror());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Grades image files through the effect's entry point PluginMain, as the first video host does"};
    app.require_subcommand(1);
    Options options;
    CLI::App* gradeCommand = app.add_subcommand("grade", "grade IN into OUT");
    gradeCommand->add_option("input", options.input, "the image to grade")->required();
    gradeCommand->add_option("-o,--output", options.output, "the graded image")->required();
    gradeCommand->add_option("--look", options.look, "a look document imported through \"Import D01\"");
    gradeCommand->add_option("--set", options.settings, "NAME=VALUE, applied after the look");
    gradeCommand->add_flag("--cpu", options.cpu, "the CPU smart render (default: the GPU smart render)");
    gradeCommand->add_option("--library", options.library, "the library root");
    gradeCommand->add_option("--threads", options.threads, "threads of the pixel iteration")->check(CLI::Range(1, 256));
    CLI11_PARSE(app, argc, argv);
    try {
        return grade(options);
    } catch (const std::exception& e) {
        std::cerr << "tintwell-rig: " << tintwell::oneLine(e.what()) << "\n";
        return 1;
    }
}
