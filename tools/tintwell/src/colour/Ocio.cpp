#include "colour/Ocio.h"

#include "common/Errors.h"

#include <OpenColorIO/OpenColorIO.h>

#include <iostream>
#include <mutex>

namespace OCIO = OCIO_NAMESPACE;

namespace tintwell {

void prepareOpenColorIO()
{
    static std::once_flag once;
    std::call_once(once, [] { OCIO::SetLoggingFunction([](const char* message) { std::cout << message; }); });
}

std::string ocioProblem(const std::string& message)
{
    // A file no reader takes: "... could not be loaded.\nAll formats have been tried. ... The
    // format(s) for the file's extension gave the error(s):\n\n    'fmt' failed with: Error
    // parsing X file (path).  PROBLEM    'fmt2' failed with: ..."; the first reader's problem
    // is the one of the format the extension names first.
    static const std::string failed = "failed with: ";
    std::string text = message;
    if (const auto at = text.find(failed); at != std::string::npos) {
        text = text.substr(at + failed.size());
        if (const auto next = text.find("    '"); next != std::string::npos)
            text.resize(next);
        if (text.rfind("Error parsing", 0) == 0)
            if (const auto end = text.find(").  "); end != std::string::npos)
                text = text.substr(end + 4);
    } else if (text.find("All formats have been tried") != std::string::npos) {
        return "not a LUT file in any format OpenColorIO reads";
    }
    return oneLine(text);
}

} // namespace tintwell
