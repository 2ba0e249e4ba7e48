/*
 * Converts between frame numbers or chunks and the text that names them. SequencePattern::parse
 * splits a file name around its token, path puts a number in the gap, and frameOf reverses that by
 * cutting the number out and formatting it again to compare. listFrames applies frameOf to the
 * names in a folder. Frame and chunk numbers read from text pass through wholeNumber, whose limit
 * on digits keeps the later differences and steps within 64 bits.
 */
#include "farm/Sequence.h"

#include "common/Errors.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace tintwell {

namespace {

// A frame list larger than this is a typing slip, not a shot.
constexpr std::size_t kMostFrames = 10'000'000;
// And a chunk count beyond this no farm's.
constexpr int kMostChunks = 1'000'000;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A whole decimal integer with an optional minus sign, or nothing.
std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    // Eighteen digits stay below 10^18, so both a value and the difference of two values fit in 64
    // bits.
    const std::size_t digits = text.size() - (!text.empty() && text.front() == '-' ? 1 : 0);
    if (digits == 0 || digits > 18)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text left over after the number, as in "12a", makes the whole text invalid. from_chars takes
    // no leading space or plus sign either.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text)
{
    // Only plain spaces are removed; a tab stays and makes the item malformed.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::string formatFrame(Frame frame, int padding)
{
    char text[32];
    const int size = std::snprintf(text, sizeof text, "%0*lld", padding, static_cast<long long>(frame));
    return std::string(text, static_cast<std::size_t>(size));
}

// A frame token at `at` of `name`: its length and padding, or nothing.
std::optional<std::pair<std::size_t, int>> tokenAt(const std::string& name, std::size_t at)
{
    // The caller must pass an `at` inside the name, since the character is read without a check.
    const char c = name[at];
    if (c == '#' || c == '@') {
        std::size_t end = at;
        while (end < name.size() && name[end] == c)
            ++end;
        const auto length = end - at;
        // Only a lone "#" widens to four digits; a lone "@" stays at one, and longer runs of
        // either count their characters.
        return std::pair{length, c == '#' && length == 1 ? 4 : static_cast<int>(length)};
    }
    if (c == '%') {
        // "%d" or "%0<width>d".
        if (at + 1 < name.size() && name[at + 1] == 'd')
            return std::pair{std::size_t{2}, 1};
        if (at + 1 < name.size() && name[at + 1] == '0') {
            std::size_t end = at + 2;
            while (end < name.size() && isDigit(name[end]))
                ++end;
            // The length test admits at most two width digits, so stoi cannot overflow. "%04d"
            // gives length 4 and width 4, while "%00d" has width 0 and is ordinary text.
            if (end > at + 2 && end < name.size() && name[end] == 'd' && end - at <= 4) {
                const int width = std::stoi(name.substr(at + 2, end - at - 2));
                if (width >= 1)
                    return std::pair{end + 1 - at, width};
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<SequencePattern> SequencePattern::parse(const std::string& text)
{
    // Tokens are looked for in the file name alone: folders may hold any character.
    const std::size_t slash = text.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::optional<SequencePattern> pattern;
    for (std::size_t at = nameStart; at < text.size();) {
        const auto token = tokenAt(text, at);
        if (!token) {
            ++at;
            continue;
        }
        // A run holds one kind of character, so "##@@" is two tokens and ends here as well.
        if (pattern)
            throw UsageError(text + " has more than one frame number; give one (shot.####.exr)");
        // "/a/shot.####.exr" splits into the prefix "/a/shot.", the suffix ".exr" and padding 4.
        pattern.emplace();
        pattern->m_text = text;
        pattern->m_prefix = text.substr(0, at);
        pattern->m_suffix = text.substr(at + token->first);
        pattern->m_padding = token->second;
        at += token->first;
    }
    return pattern;
}

fs::path SequencePattern::path(Frame frame) const
{
    return fs::path(m_prefix + formatFrame(frame, m_padding) + m_suffix);
}

std::optional<Frame> SequencePattern::frameOf(std::string_view name) const
{
    // The prefix includes the folders but `name` does not, so only its part after the last slash
    // is compared.
    const std::size_t slash = m_prefix.find_last_of('/');
    const std::string_view namePrefix =
        std::string_view(m_prefix).substr(slash == std::string::npos ? 0 : slash + 1);
    // The name must be longer than prefix and suffix together, which leaves at least one character
    // for the number and keeps the two from overlapping: "shot.exr" does not match shot.####.exr.
    if (name.size() <= namePrefix.size() + m_suffix.size() || name.substr(0, namePrefix.size()) != namePrefix ||
        name.substr(name.size() - m_suffix.size()) != m_suffix)
        return std::nullopt;
    const std::string_view number =
        name.substr(namePrefix.size(), name.size() - namePrefix.size() - m_suffix.size());
    const auto frame = wholeNumber(number);
    // Only the exact text the pattern makes: "01001" is no frame of "####".
    if (!frame || formatFrame(*frame, m_padding) != number)
        return std::nullopt;
    return frame;
}

// Each item between commas is split into first, last and step, checked, and expanded at once;
// sorting and removing duplicates wait until the end, so items may overlap and come in any order.
std::vector<Frame> parseFrames(std::string_view text)
{
    const auto malformed = [&](std::string_view item, const std::string& why) {
        return UsageError("--frames " + std::string(text) + ": \"" + std::string(item) + "\" " + why);
    };
    std::vector<Frame> frames;
    if (trimmed(text).empty())
        throw UsageError("--frames is empty; give frames like 1001-1240, 1001-1240x2 or 1001,1005,1010-1020");
    std::size_t from = 0;
    // The test includes the end of the text so that a trailing comma yields an empty item, which
    // is refused. After the last item `from` lies one past the end and the loop stops.
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string_view item = trimmed(text.substr(from, comma - from));
        from = comma + 1;
        const auto bad = [&] {
            return malformed(item, "is not a frame (1001), a range (1001-1240) or a stepped range (1001-1240x2)");
        };
        // first[-last[xstep]]; a minus right after a digit separates the ends.
        std::size_t dash = std::string_view::npos;
        // Starting at 1 leaves a leading minus to the first number. In "-10--1" the dash is found
        // at index 3, giving -10 and -1.
        for (std::size_t i = 1; i < item.size(); ++i)
            if (item[i] == '-' && isDigit(item[i - 1])) {
                dash = i;
                break;
            }
        const std::size_t x = item.find('x');
        const auto first = wholeNumber(item.substr(0, std::min(dash, x)));
        if (!first)
            throw bad();
        Frame last = *first, step = 1;
        if (dash != std::string_view::npos) {
            // In "1001-1240x2" the dash is at 4 and the x at 9, so 9 - 4 - 1 = 4 characters are
            // read: 1240.
            const auto end = wholeNumber(item.substr(dash + 1, x == std::string_view::npos ? x : x - dash - 1));
            if (!end)
                throw bad();
            last = *end;
        }
        if (x != std::string_view::npos) {
            // A step needs a range to apply to, so "1001x2" is refused.
            const auto by = dash == std::string_view::npos ? std::nullopt : wholeNumber(item.substr(x + 1));
            if (!by)
                throw bad();
            if (*by <= 0)
                throw malformed(item, "has a step below 1");
            step = *by;
        }
        if (last < *first)
            throw malformed(item, "runs backwards; give the first frame first");
        // Tested before expanding, so an enormous range fails before it takes memory. The quotient
        // is one less than the range's count (1001-1240x2 gives 119 for 120 frames), hence >=.
        // Duplicates count here.
        if (static_cast<std::uint64_t>(last - *first) / static_cast<std::uint64_t>(step) + frames.size() >= kMostFrames)
            throw malformed(item, "holds more than " + std::to_string(kMostFrames) + " frames");
        for (Frame f = *first; f <= last; f += step)
            frames.push_back(f);
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

// Expects ascending frames and folds only consecutive ones: 1001, 1002, 1003, 1005 becomes
// "1001-1003, 1005", while 1015 and 1020 stay separate.
std::string describeFrames(const std::vector<Frame>& frames)
{
    std::string text;
    for (std::size_t i = 0; i < frames.size();) {
        std::size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1)
            ++j;
        text += (text.empty() ? "" : ", ") + std::to_string(frames[i]) +
                (j > i ? "-" + std::to_string(frames[j]) : std::string());
        i = j + 1;
    }
    return text;
}

std::vector<Frame> listFrames(const SequencePattern& pattern)
{
    // The token is in the file name, so any frame number yields the same folder.
    const fs::path folder = pattern.path(0).parent_path();
    std::vector<Frame> frames;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, which listGradeWork reports as no frames
    // on disk.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (const auto frame = pattern.frameOf(it->path().filename().string()))
            frames.push_back(*frame);
    }
    // Directory order is unspecified. Duplicates cannot occur, as frameOf accepts just one
    // spelling of each number.
    std::sort(frames.begin(), frames.end());
    return frames;
}

std::size_t Chunk::begin(std::size_t total) const
{
    // Multiplying before dividing spreads the remainder: 10 items in 4 chunks have the bounds 0,
    // 2, 5, 7 and 10.
    return total * static_cast<std::size_t>(index) / static_cast<std::size_t>(count);
}

std::size_t Chunk::end(std::size_t total) const
{
    // This is the same formula as the next chunk's begin, so neighbours neither overlap nor leave
    // a gap, and the last chunk ends at `total`.
    return total * static_cast<std::size_t>(index + 1) / static_cast<std::size_t>(count);
}

std::string Chunk::text() const
{
    return std::to_string(index + 1) + "/" + std::to_string(count);
}

Chunk parseChunk(std::string_view text)
{
    const auto bad = [&] {
        return UsageError("--chunk " + std::string(text) + ": give I/N, the I-th of N chunks, 1 <= I <= N (2/4)");
    };
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        throw bad();
    const auto index = wholeNumber(text.substr(0, slash));
    const auto count = wholeNumber(text.substr(slash + 1));
    // Spaces around the slash and a second slash fail in wholeNumber. The bound on count also
    // makes the casts to int below lossless.
    if (!index || !count || *count < 1 || *count > kMostChunks || *index < 1 || *index > *count)
        throw bad();
    return Chunk{static_cast<int>(*index - 1), static_cast<int>(*count)};
}

Chunk chunkFromEnvironment(const std::function<std::optional<std::string>(const char*)>& variable)
{
    const auto read = [&](const char* name, std::optional<std::int64_t> fallback) -> std::int64_t {
        const std::optional<std::string> text = variable(name);
        // An empty variable is treated like an unset one; only the step has a fallback.
        if (!text || text->empty()) {
            if (fallback)
                return *fallback;
            throw UsageError(std::string("--chunk-from-env: ") + name +
                             " is not set; run inside a job array, or give --chunk I/N");
        }
        const auto value = wholeNumber(*text);
        if (!value)
            throw UsageError(std::string("--chunk-from-env: ") + name + " is \"" + *text + "\", not a whole number");
        return *value;
    };
    const std::int64_t id = read("SLURM_ARRAY_TASK_ID", std::nullopt);
    const std::int64_t min = read("SLURM_ARRAY_TASK_MIN", std::nullopt);
    const std::int64_t count = read("SLURM_ARRAY_TASK_COUNT", std::nullopt);
    const std::int64_t step = read("SLURM_ARRAY_TASK_STEP", 1);
    // The order matters: step is known to be positive before it divides, and id is at least min
    // before their difference is used.
    if (count < 1 || count > kMostChunks || step < 1 || id < min || (id - min) % step != 0 ||
        (id - min) / step >= count)
        throw UsageError("--chunk-from-env: task " + std::to_string(id) + " is not one of " + std::to_string(count) +
                         " tasks from " + std::to_string(min) + " in steps of " + std::to_string(step) +
                         "; submit the array as one evenly stepped range (--array=1-" + std::to_string(count) + ")");
    // Task 7 of an array from 1 in steps of 2 with 5 tasks gets index 3, shown as "4/5".
    return Chunk{static_cast<int>((id - min) / step), static_cast<int>(count)};
}

} // namespace tintwell
