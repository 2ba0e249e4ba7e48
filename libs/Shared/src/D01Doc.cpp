/*
 * Implements the document object around its parser and printer: loading, export to text or disk,
 * copying, change tracking and hashing. Payloads may be deferred at load time; compressedLUT and
 * compressedPreProcessLUT then read the source again through filePath, which must stay set until
 * they have run. Setters raise modified only when the new value differs. Tags and categories share
 * the token helpers at the end, which trim and sort.
 */
#include "Shared/D01Doc.h"

#include "D01DocParser.h"
#include "D01DocWriter.h"
#include "Shared/Hash.h"
#include "Util/AtomicFile.h"
#include "Util/Filesystem.h"
#include "Util/Strings.h"
#include "Util/UUID.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kst {

std::optional<std::string> D01Doc::exportHostInfoString;

namespace {

[[noreturn]] void throwFileError(const std::error_code& ec, const char* what, const fs::path& path)
{
    throw std::system_error(ec, std::string(what) + to_string(path));
}

} // namespace

D01Doc::D01Doc() : uid(GenerateUUID()) {}

std::variant<D01Doc, std::string> D01Doc::fromFile(const fs::path& file, const fs::path& folder,
                                                   bool deferLUTs)
{
    // With deferLUTs set, the payloads stay unread until first asked for. On failure the variant
    // holds the error text.
    return internal::Parser::fromFile(file, folder, deferLUTs);
}

std::string D01Doc::exportToString()
{
    internal::DocPrinter printer;
    internal::exportDoc(*this, printer);
    // CStrSize counts the terminating null, which the string must not contain.
    return std::string(printer.CStr(), std::size_t(printer.CStrSize() - 1));
}

void D01Doc::exportToFile(const fs::path& path)
{
    constexpr const char* kOpenError = "Failed to open file ";
    constexpr const char* kWriteError = "Failed to write file ";
    // The text is built before the disk is touched, so a failure while exporting leaves an
    // existing file as it was.
    const std::string text = exportToString();

    // Refuse what opening the file for writing would refuse, before creating anything.
    struct stat st{};
    // access comes last in the condition, so errno is its own when the error is thrown. A path
    // that does not exist or is a directory passes on to AtomicFile.
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) != 0)
        throwFileError({errno, std::generic_category()}, kOpenError, path);

    std::error_code ec;
    AtomicFile file(path, ec);
    if (ec)
        throwFileError(ec, kOpenError, path);
    // A failed write skips the commit, and ec keeps the error of the step that failed.
    if ((ec = file.write(text)) || (ec = file.commit()))
        throwFileError(ec, kWriteError, path);
}

// Loading happens on the duplicate, so the payloads of this object stay deferred.
D01Doc D01Doc::copy() const
{
    D01Doc d = *this;
    // Load deferred payloads while the source file is still known, so the copy keeps them.
    d.compressedLUT();
    d.compressedPreProcessLUT();
    d.uid = GenerateUUID();
    d.filePath.reset();
    d.lutIntentLoaded = false;
    d.modified = true;
    d.arw = true;
    return d;
}

void D01Doc::setTWParams(const TWParams& p)
{
    // An equal value returns early so that it does not mark the document as modified.
    if (p == twParams_)
        return;
    twParams_ = p;
    modified = true;
}

std::string D01Doc::tagsAsTokenString() const { return join_string(tags, ","); }
std::string D01Doc::categoriesAsTokenString() const { return join_string(categories, ","); }

void D01Doc::setTagsFromTokenString(const std::string& s)
{
    // The new list is sorted, but tags read from a file keep their file order. Setting "b,a" on a
    // document loaded with "b,a" therefore stores a, b and marks it modified.
    std::vector<std::string> t = split_token_string(s);
    if (t == tags)
        return;
    tags = std::move(t);
    modified = true;
}

void D01Doc::setCategoriesFromTokenString(const std::string& s)
{
    std::vector<std::string> t = split_token_string(s);
    if (t == categories)
        return;
    categories = std::move(t);
    modified = true;
}

std::optional<D01CompressedLUT>& D01Doc::compressedLUT()
{
    // May read and parse the whole file. The result is empty if the payload is absent or could not
    // be decompressed.
    return internal::Parser::get_lazy_field(*this, internal::Parser::lut_field);
}

std::optional<D01CompressedLUT>& D01Doc::compressedPreProcessLUT()
{
    return internal::Parser::get_lazy_field(*this, internal::Parser::pplut_field);
}

bool D01Doc::isDefinitelyIdentity() const
{
    // A pre-process payload known to be in the file but not yet read rules out a definite yes. The
    // check does not load it, so false can also mean undecided.
    const bool preProcessPending = !preProcessLUT_.attempted && preProcessLUTInFile_ && filePath;
    return madeWithTintwell && !preProcessLUT_.value && !preProcessPending && twParams_.isIdentity();
}

std::string D01Doc::description() const
{
    return "<D01Doc " + uid + " (" + name + ") " + (insideFolder ? "1" : "0") + ">";
}

std::size_t D01Doc::hash() const
{
    // The uid, the file path and both payloads are left out, so a fresh copy() hashes like its
    // source. Tags and categories are fed in list order.
    std::size_t seed = twParams_.hash();
    hash_combine(seed, hash_value(name));
    hash_combine(seed, hash_value(note));
    for (const std::string& t : tags)
        hash_combine(seed, hash_value(t));
    for (const std::string& c : categories)
        hash_combine(seed, hash_value(c));
    hash_combine(seed, hash_value(library));
    hash_combine(seed, hash_value(projectOwner));
    hash_combine(seed, hash_value(refDataString_));
    if (albumCover_)
        for (const std::byte b : *albumCover_)
            hash_combine(seed, std::size_t(b));
    return seed;
}

std::vector<std::string> split_token_string(const std::string& s)
{
    // The cast is needed because isspace is undefined for negative char values.
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::vector<std::string> tokens;
    for (std::string_view piece : SplitByAnyChar(s, ",")) {
        while (!piece.empty() && space(piece.front()))
            piece.remove_prefix(1);
        while (!piece.empty() && space(piece.back()))
            piece.remove_suffix(1);
        // A piece of nothing but spaces is kept as an empty token, and duplicates stay: " b , ,A"
        // ends up as an empty token, A, b.
        tokens.emplace_back(piece);
    }
    std::sort(tokens.begin(), tokens.end(), lexicographical_compare_case_insensitive);
    return tokens;
}

std::string join_string(const std::vector<std::string>& tokens, std::string_view sep)
{
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i)
            out.append(sep);
        out.append(tokens[i]);
    }
    return out;
}

bool lexicographical_compare_case_insensitive(const std::string& a, const std::string& b)
{
    // Strings that differ only in case count as equivalent, so std::sort may leave them in either
    // order.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
    });
}

} // namespace kst
