#include "lutlib/LUTLoader.h"

#include "lutlib/FileArchive.h"
#include "lutlib/Logger.h"
#include "FileUtil.h"
#include "Output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::string_view kNumberChars = "-+E0123456789., ";

bool onlyNumberChars(const std::string& line)
{
    return line.find_first_not_of(kNumberChars) == std::string::npos;
}

// Parses the size that follows a size keyword as stream extraction would (leading decimal digits,
// an optional "+", anything after the digits ignored), but refuses signs, overflow and sizes
// outside 2..maxSize instead of wrapping.
std::optional<std::uint32_t> parseSize(std::istringstream& words, std::uint32_t maxSize)
{
    std::string token;
    if (!(words >> token))
        return std::nullopt;
    const char* begin = token.data();
    const char* end = token.data() + token.size();
    if (begin != end && *begin == '+')
        ++begin;
    std::uint64_t value = 0;
    const auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || stop == begin || value < 2 || value > maxSize)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace

bool LUTLoader::readLine(std::istringstream& in, std::string& line, char delim)
{
    if (in.eof())
        return false;
    for (;;) {
        if (!std::getline(in, line, delim))
            return false;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.back() == '\r' || line.back() == '\n')
            line.pop_back();
        if (line.empty())
            continue;
        for (char& c : line)
            c = static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
        return true;
    }
}

bool LUTLoader::load(std::vector<char>& text)
{
    data.clear();
    dimension = 0;
    type = ELUTType::Lut3D;
    sourceName.clear();

    const auto nul = std::find(text.begin(), text.end(), '\0');
    const std::size_t length = static_cast<std::size_t>(nul - text.begin());

    char delim = '\n';
    for (std::size_t i = 0; i < std::min<std::size_t>(length, 256); ++i) {
        if (text[i] == '\r' && (i + 1 >= length || text[i + 1] != '\n')) {
            Logger().logstream() << "Use linefeed as delim";
            delim = '\r';
            break;
        }
    }

    std::istringstream in(std::string(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length)));
    std::string line;

    // Header: keyword lines up to the first line made only of number characters.
    for (;;) {
        const std::streampos position = in.tellg();
        if (!readLine(in, line, delim)) {
            lutlib_detail::writeStdout("Unexpected end of file ");
            return false;
        }
        if (onlyNumberChars(line)) {
            in.clear();
            in.seekg(position);
            break;
        }
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        const bool is3D = keyword == "LUT_3D_SIZE";
        if (!is3D && keyword != "LUT_1D_SIZE")
            continue;  // TITLE, DOMAIN_MIN, DOMAIN_MAX and other keywords are ignored
        if (dimension != 0) {
            lutlib_detail::writeStdout(is3D ? "Duplicated keyword LUT_3D_SIZE - "
                                            : "Duplicated keyword LUT_1D_SIZE - ");
            return false;
        }
        // Sizes that cannot be a real LUT are refused before anything is allocated.
        const std::uint32_t maxSize = is3D ? kMaxDimension3D : kMaxDimension1D;
        const auto size = parseSize(words, maxSize);
        if (!size) {
            lutlib_detail::writeStdout("Invalid size in \"" + line + "\" (expected 2.." +
                                       std::to_string(maxSize) + "), .cube file is corrupted - ");
            return false;
        }
        dimension = *size;
        type = is3D ? ELUTType::Lut3D : ELUTType::Lut1D;
    }

    if (dimension == 0) {
        Logger().logstream() << "m_dims == 0, .cube file is corrupted";
        return false;
    }

    const std::size_t entries = type == ELUTType::Lut3D
                                    ? std::size_t(dimension) * dimension * dimension
                                    : std::size_t(dimension);
    // The table grows with the lines actually read: every entry needs at least one character and
    // a delimiter, so a short text with a large declared size never causes a large allocation.
    const std::size_t remaining = length - std::min<std::size_t>(length, static_cast<std::size_t>(in.tellg()));
    data.reserve(3 * std::min(entries, remaining / 2 + 1));

    std::istringstream numbers;
    for (std::size_t i = 0; i < entries; ++i) {
        if (!readLine(in, line, delim)) {
            lutlib_detail::writeStdout("Unexpected end of file during parsing - ");
            return false;
        }
        if (!onlyNumberChars(line)) {
            Logger().logstream() << "The line must contain only digits, file is corrupted (" << line << ")";
            return false;
        }
        // Values that do not read as numbers stay 0; no clamping, values are kept as written.
        float rgb[3] = {0.0f, 0.0f, 0.0f};
        numbers.clear();
        numbers.str(line);
        numbers >> rgb[0] >> rgb[1] >> rgb[2];
        data.insert(data.end(), rgb, rgb + 3);
    }
    return true;
}

bool LUTLoader::load(FileArchive* archive, std::string name)
{
    if (!sourceName.empty() && name == sourceName)
        return true;
    if (archive == nullptr)
        return false;
    std::vector<char> text;
    if (!archive->readFile(name, text))
        return false;
    if (!load(text)) {
        Logger().logstream() << name;
        return false;
    }
    sourceName = std::move(name);
    return true;
}

bool LUTLoader::save(std::string path, const std::vector<float>& data, unsigned size, ELUTType /*type*/)
{
    constexpr std::string_view extension = ".cube";
    if (!path.empty() && !(path.size() >= extension.size() &&
                           path.compare(path.size() - extension.size(), extension.size(), extension) == 0))
        path += extension;

    if (path.empty()) {
        Logger().logstream() << "Could not open file " << path << " for writing";
        return false;
    }
    std::string text;
    try {
        text = cubeText(data, size);
    } catch (const std::invalid_argument& e) {
        Logger().logstream() << "Could not write file " << path << ": " << e.what();
        return false;
    }
    return lutlib_detail::writeFileFromStream(path, [&](std::ostream& os) {
        os.write(text.data(), static_cast<std::streamsize>(text.size()));
    });
}

std::string LUTLoader::cubeText(const std::vector<float>& data, unsigned size)
{
    const std::size_t entries = std::size_t(size) * size * size;
    if (size > kMaxDimension3D || data.size() < 3 * entries)
        throw std::invalid_argument(std::to_string(data.size()) + " values do not fill a LUT of size " +
                                    std::to_string(size));
    // NaN and infinities have no .cube form: written as "nan" or "inf" they make a file that no
    // reader (this one included) accepts.
    const auto end = data.begin() + std::ptrdiff_t(3 * entries);
    if (const auto nonFinite = std::find_if(data.begin(), end, [](float v) { return !std::isfinite(v); });
        nonFinite != end) {
        std::ostringstream problem;
        problem << "value " << *nonFinite << " of entry " << (nonFinite - data.begin()) / 3
                << " is not a finite number";
        throw std::invalid_argument(problem.str());
    }
    std::string text = "LUT_3D_SIZE " + std::to_string(size) + "\n\n";
    text.reserve(text.size() + entries * 3 * 14);
    // Fixed notation, 10 decimals, independent of the process locale.
    char number[64];
    for (std::size_t i = 0; i < entries; ++i) {
        for (int c = 0; c < 3; ++c) {
            const auto result =
                std::to_chars(number, number + sizeof number, data[3 * i + c], std::chars_format::fixed, 10);
            text.append(number, result.ptr);
            text.push_back(c < 2 ? ' ' : '\n');
        }
    }
    return text;
}
