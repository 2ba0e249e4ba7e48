#pragma once

// The narrow view of look documents that the scan and the LUT cache need.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lutlib_detail {

struct DocInfo {
    std::string name;
    std::string uid;
    std::vector<std::string> categories;
};

// Name, UID and categories of a look document, payloads left unread. Throws std::runtime_error
// naming the path and the reader's error when the file cannot be read or parsed.
DocInfo readDocInfo(const std::filesystem::path& file);

} // namespace lutlib_detail
