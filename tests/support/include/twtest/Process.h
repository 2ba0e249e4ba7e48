#pragma once

// Child processes: a built program run as people run it, and a function run in a forked copy of
// this process (where a resource limit or a crash stays in the child).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace twtest {

struct ProcessResult {
    int status = -1;  // the exit status, or 128 + the signal number that ended the process
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv[0] (a path, or a name looked up in PATH; no shell) with the arguments argv[1...] and
// this process's environment changed by `environment`: a value sets the variable, no value unsets
// it. It reads /dev/null as standard input and runs in `folder` (this process's working folder
// when empty). Waits for it to end, or with `timeout`, kills it (SIGKILL) once that has passed.
// Throws std::runtime_error when it cannot be started.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& environment = {},
                         const std::filesystem::path& folder = {},
                         std::optional<std::chrono::seconds> timeout = std::nullopt);

// Runs `body` in a forked child and returns its exit status: what `body` returned, or 128 + the
// signal number that ended the child. With `fileSizeLimit`, the child cannot write a file larger
// than that many bytes (a limit that stops even the superuser): such writes fail instead of
// raising SIGXFSZ. An exception escaping `body` ends the child with status 125. Returns -1 when
// no child could be made.
int runInChild(const std::function<int()>& body, std::optional<std::uint64_t> fileSizeLimit = std::nullopt);

}  // namespace twtest
