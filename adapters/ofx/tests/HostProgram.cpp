// A host program of the plug-in, for the tests that read its standard output: loads the one plug-in
// binary of FOLDER (describing it), makes a Filter instance with the look document LOOK, renders
// one float frame and says "rendered" on standard output; problems go to standard error.
//
//     tw_ofx_host_program FOLDER LOOK

#include "ofxhost/Host.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER LOOK\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<ofxhost::fs::path> binaries = ofxhost::Host::scan(argv[1]);
        if (binaries.size() != 1) {
            std::fprintf(stderr, "%s holds %zu plug-in binaries, not 1\n", argv[1], binaries.size());
            return 1;
        }
        ofxhost::Host host(binaries.front());
        auto instance = host.createInstance(kOfxImageEffectContextFilter);
        if (instance->setString("Look", argv[2]) != kOfxStatOK) {
            std::fprintf(stderr, "the look was refused: %s\n", instance->persistentMessage().c_str());
            return 1;
        }
        const OfxRectI bounds{0, 0, 16, 8};
        ofxhost::Image source(kOfxBitDepthFloat, kOfxImageComponentRGBA, bounds);
        ofxhost::Image output(kOfxBitDepthFloat, kOfxImageComponentRGBA, bounds);
        if (const OfxStatus status = instance->render(0, bounds, &source, &output); status != kOfxStatOK) {
            std::fprintf(stderr, "the render failed (%d): %s\n", status, instance->persistentMessage().c_str());
            return 1;
        }
        std::printf("rendered\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
