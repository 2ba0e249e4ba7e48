// Look document (.d01): a named, tagged record of every grading parameter of a look, optionally
// carrying two compressed 3D LUT payloads and a small picture. XML, root element "d01Doc", one
// child element per field, driven by one 80-field table in file order.
#pragma once

#include "Shared/CDLValue.h"
#include "Shared/TWParams.h"
#include "Util/CompressedLUT.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kst {

// The four valid intents of a document. The effect's export writes Intent0; Intent2 with a loaded
// main LUT sets D01Doc::lutIntentLoaded. No other meaning is attached here.
enum class D01DocIntent : std::int32_t
{
    Intent0 = 0,
    Intent1 = 1,
    Intent2 = 2,
    Intent3 = 3,
};

// A member read from its element on first use. value empty with attempted false: not looked at
// yet; with attempted true: looked at and found unusable.
template <typename T>
struct lazy_field
{
    std::optional<T> value;
    bool attempted = false;
};

// Reference record kept beside the document; never written or read. The library never fills it:
// its members are the caller's to define and use.
struct D01Ref
{
    std::string name;
    CDLValue cdl;
    std::optional<std::string> source;
    std::optional<std::string> target;
    std::optional<std::vector<RGBTriple>> samples;
    std::optional<std::string> info;
};

namespace internal {
struct Parser;
}

class D01Doc
{
public:
    // A new document: defaults of every member and a freshly generated uid.
    D01Doc();
    D01Doc(const D01Doc&) = default;
    D01Doc(D01Doc&&) noexcept = default;
    D01Doc& operator=(const D01Doc&) = default;
    D01Doc& operator=(D01Doc&&) noexcept = default;
    ~D01Doc() = default;

    // Reads a document; the string alternative is the error text ("Failed to open file", a
    // tinyxml2 error name, "No <d01Doc> element.", or a size/complexity refusal naming the file).
    // deferLUTs leaves both payloads to compressedLUT()/compressedPreProcessLUT(). insideFolder is
    // set when file lies below folder (an empty folder means no folder); making a non-empty folder
    // canonical may throw std::filesystem::filesystem_error.
    static std::variant<D01Doc, std::string> fromFile(const std::filesystem::path& file,
                                                      const std::filesystem::path& folder,
                                                      bool deferLUTs);

    // Writes the XML text and replaces `path` atomically (temporary file in the same folder,
    // flushed, renamed over the target). Throws std::system_error (errno, generic category) with
    // "Failed to open file <path>" when the file cannot be created, or "Failed to write file
    // <path>" when writing or replacing fails; the previous file is then left whole.
    void exportToFile(const std::filesystem::path& path);
    // The same XML text in memory.
    std::string exportToString();

    // A new document with the same content: fresh uid, no filePath, lutIntentLoaded false,
    // modified and arw true. Payloads not yet loaded are loaded from the source file first, so the
    // copy keeps them.
    D01Doc copy() const;

    const TWParams& twParams() const { return twParams_; }
    // Assigns and marks modified unless equal to the current record.
    void setTWParams(const TWParams& p);

    std::string tagsAsTokenString() const;
    std::string categoriesAsTokenString() const;
    // Tokens from split_token_string; marks modified only when the token list changes.
    void setTagsFromTokenString(const std::string& s);
    void setCategoriesFromTokenString(const std::string& s);

    // The payloads, read from filePath on first access when the read was deferred. Assigning
    // through the reference replaces the payload in memory. A payload is written from its
    // `compressed` bytes: one built from `values` needs processUncompressedData() first.
    std::optional<D01CompressedLUT>& compressedLUT();
    std::optional<D01CompressedLUT>& compressedPreProcessLUT();

    bool isFavourite() const { return favourite.value_or(false); }
    // Does not mark the document modified.
    void setFavourite(bool f) { favourite = f; }

    const std::optional<std::vector<std::byte>>& albumCoverImageData() const { return albumCover_; }
    std::optional<std::vector<std::byte>>& albumCoverImageData() { return albumCover_; }
    void setAlbumCoverData(const std::optional<std::vector<std::byte>>& data) { albumCover_ = data; }

    const std::optional<D01Ref>& refData() const { return refData_; }
    std::optional<D01Ref>& refData() { return refData_; }
    const std::optional<std::string>& refDataAsString() const { return refDataString_; }
    std::optional<std::string>& refDataAsString() { return refDataString_; }
    bool hasReference() const { return refDataString_.has_value(); }

    // madeWithTintwell, no pre-process LUT (loaded, or present but not yet loaded) and identity
    // parameters.
    bool isDefinitelyIdentity() const;

    // "<D01Doc " uid " (" name ") " insideFolder ">".
    std::string description() const;

    // Never persisted; equal content hashes equally.
    std::size_t hash() const;

    // When set, every write first copies it into the written document's host.
    static std::optional<std::string> exportHostInfoString;

    // Set by fromFile: intent is Intent2 and the main payload was loaded during the read.
    bool lutIntentLoaded = false;
    // Set by fromFile: the file lies below the folder passed to it.
    bool insideFolder = false;
    // The file the document was read from; the lazy payload accessors re-open it.
    std::optional<std::filesystem::path> filePath;

    std::string name = "Untitled Show Look";
    std::string uid;
    std::optional<std::string> host;
    D01DocIntent intent = D01DocIntent::Intent0;
    bool arw = false;
    std::optional<bool> favourite;
    std::optional<bool> projectVisibleToOther;
    std::optional<float> twBlend;
    std::string note;
    std::vector<std::string> tags;
    std::vector<std::string> categories;
    std::optional<std::string> library;
    std::optional<std::string> projectOwner;
    // The look is fully described by twParams().
    bool madeWithTintwell = false;
    // Set by the setters when they change content and by copy(); never persisted.
    bool modified = false;

private:
    friend struct internal::Parser;

    std::optional<std::vector<std::byte>> albumCover_;
    lazy_field<D01CompressedLUT> lut_;
    lazy_field<D01CompressedLUT> preProcessLUT_;
    TWParams twParams_;
    std::optional<std::string> refDataString_;
    std::optional<D01Ref> refData_;
    // XPLK3 element seen by a deferred read (keeps isDefinitelyIdentity conservative).
    bool preProcessLUTInFile_ = false;
};

// Splits at "," (empty pieces vanish), trims C white space from each piece (a blank piece stays
// as an empty token) and sorts case-insensitively.
std::vector<std::string> split_token_string(const std::string& s);

// The tokens joined with sep, nothing else.
std::string join_string(const std::vector<std::string>& tokens, std::string_view sep);

// Lexicographic order on the upper-cased bytes; a proper prefix sorts first.
bool lexicographical_compare_case_insensitive(const std::string& a, const std::string& b);

} // namespace kst
