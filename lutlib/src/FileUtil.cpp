/*
 * Runs the caller's writer on a stream over the AtomicFile's path and commits only if the stream
 * reports no error.
 */
#include "FileUtil.h"

#include "lutlib/Logger.h"

#include <Util/AtomicFile.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace lutlib_detail {

bool writeFileFromStream(const std::string& path, const std::function<void(std::ostream&)>& writer)
{
    std::error_code ec;
    kst::AtomicFile file(path, ec);
    if (ec) {
        Logger().logstream() << "Could not open file " << path << " for writing (" << ec.message() << ")";
        return false;
    }
    {
        // Cleared so that an older error is not reported; a failure that sets no errno becomes
        // EIO.
        errno = 0;
        std::ofstream os(file.path(), std::ios::binary | std::ios::trunc);
        if (os) {
            writer(os);
            os.flush();
        }
        if (!os)
            ec = {errno != 0 ? errno : EIO, std::generic_category()};
    }
    // The stream is flushed and closed by now, so commit comes after the last write.
    if (!ec)
        ec = file.commit();
    if (ec) {
        Logger().logstream() << "Could not write file " << path << " (" << ec.message() << ")";
        return false;
    }
    return true;
}

} // namespace lutlib_detail
