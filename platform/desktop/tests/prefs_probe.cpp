// Reads or writes one key of a preferences store from a process of its own:
//   desktop_prefs_probe get STORE KEY         prints the value, exit 1 when absent
//   desktop_prefs_probe set STORE KEY VALUE   exit 1 when the write fails
#include <cstring>
#include <iostream>

#include "desktop/Preferences.h"

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "get") == 0) {
        const auto value = desktop::PreferencesStore(argv[2]).stringForKey(argv[3]);
        if (!value)
            return 1;
        std::cout << *value;
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "set") == 0)
        return desktop::PreferencesStore(argv[2]).setString(argv[3], argv[4]) ? 0 : 1;
    std::cerr << "usage: desktop_prefs_probe get STORE KEY | set STORE KEY VALUE\n";
    return 2;
}
