// tintwell: the command line. Results go to standard output and messages to standard error; the
// effect and the libraries below the tool log to the effect log (session/EffectLog.h).

#include "tintwell/Tool.h"

#include "farm/MemoryLimit.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    tintwell::fitAllocatorToAddressLimit();
    tintwell::removeTemporaryFilesOnSignals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = tintwell::run(args, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
