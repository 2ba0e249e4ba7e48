// Runs one exchange flow in a process of its own, on the desktop the environment describes
// (TINTWELL_DESKTOP_SCRIPT, XDG_CONFIG_HOME, XDG_DOCUMENTS_DIR):
//   exchange_probe export [FILE_SIZE_LIMIT]   Export D01 of a fixed grade
//   exchange_probe import                     Import D01; prints the look's name
// Exit status: 0 done (or cancelled), 3 the flow failed (reason on standard error), 2 usage.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "exchange/LookExchange.h"

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "export") == 0) {
        if (argc == 3) {
            // A file size limit makes writes fail even for root.
            signal(SIGXFSZ, SIG_IGN);
            const rlim_t bytes = std::strtoull(argv[2], nullptr, 10);
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        PluginParams record;
        for (int i = 0; i < 4; ++i)
            record.gamma[i] = record.gain[i] = record.cmy[i] = 1;
        record.gamma[0] = 0.55f;
        record.gammaEnabled = true;
        try {
            exchange::exportD01(record);
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 3;
        }
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "import") == 0) {
        PluginParams record;
        try {
            if (exchange::importD01(record))
                std::cout << record.lookName;
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 3;
        }
        return 0;
    }
    std::cerr << "usage: exchange_probe export [FILE_SIZE_LIMIT] | import\n";
    return 2;
}
