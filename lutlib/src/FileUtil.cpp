#include "FileUtil.h"

#include "lutlib/Logger.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lutlib_detail {

bool writeFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& writer)
{
    std::string pattern = path + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        Logger().logstream() << "Could not open file " << path << " for writing (" << std::strerror(errno) << ")";
        return false;
    }
    const std::string tmp(name.data());
    ::fchmod(fd, 0644);

    bool ok = false;
    {
        std::ofstream os(tmp, std::ios::binary | std::ios::trunc);
        if (os) {
            writer(os);
            os.flush();
            ok = static_cast<bool>(os);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0)
        return true;

    Logger().logstream() << "Could not write file " << path << " (" << std::strerror(errno) << ")";
    ::unlink(tmp.c_str());
    return false;
}

} // namespace lutlib_detail
