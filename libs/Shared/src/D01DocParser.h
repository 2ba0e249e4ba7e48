// The field table of look documents and the parser it drives. The table lists the 80 elements in
// file order; reading (D01DocParser.cpp) and writing (D01DocWriter.cpp) both visit it front to
// back and dispatch on each field's type.
#pragma once

#include "Shared/D01Doc.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace tinyxml2 {
// Declared rather than included, since this header refers to the element only by reference in
// ReadContext; a source file that looks inside an element has to include tinyxml2 itself.
class XMLElement;
}

namespace kst::internal {

// The writer opens this element around all fields, and the pre-scan compares against it before
// cutting a payload, so both take the name from here.
inline constexpr const char* kRootElement = "d01Doc";

// One entry of the field table: the element name and the member it maps to.
template <typename T>
struct field
{
    // Element name as it stands in the file. The pointer owns nothing; the entries below use
    // string literals, which live as long as the program.
    const char* key;
    // A plain function pointer, which keeps the entry usable in constant expressions. It returns a
    // mutable reference, so the same entry can serve to fill a member and to print it; the writer
    // therefore needs a non-const document too.
    T& (*accessor)(D01Doc&);
};

using Bytes = std::optional<std::vector<std::byte>>;
using Payload = lazy_field<D01CompressedLUT>;

// Calls f on the entries from first to last and returns whether every call gave true. The entries
// differ in type, so f must be generic, such as a lambda taking const auto&. An empty tuple yields
// true.
template <typename Tuple, typename F>
bool tuple_for_each(const Tuple& t, F&& f)
{
    // The fold over && runs left to right and stops at the first false: if the third of 80 calls
    // returns false, the other 77 are not made. A visitor that wants the whole table, like the
    // writer's, has to return true each time.
    return std::apply([&f](const auto&... x) { return (f(x) && ...); }, t);
}

// Builds an entry from a captureless lambda, which converts to the accessor pointer. The member
// may be a dotted path into nested structs. T has to be the member's exact type, because T& would
// not bind otherwise: a float entry on a double member does not compile.
#define KST_FIELD(T, key, member) field<T>{key, [](D01Doc& d) -> T& { return d.member; }}

// Groups the table with the functions that read by it. Its data and functions are static, so there
// is no parser object and no state between reads. The nine fields declared by name are also the
// last nine entries of the table, which lets other code address one of them without searching by
// key.
struct Parser
{
    // Raw bytes in memory, base64 text in the file. An unset optional prints no element, while a
    // present but empty vector still prints one.
    static constexpr field<Bytes> album_cover_field = KST_FIELD(Bytes, "XAK2", albumCover_);
    // The two payload entries have a lazy type: the value may be missing because it has not been
    // loaded yet. Code that needs it goes through get_lazy_field; code that only wants what is in
    // memory uses the accessor.
    static constexpr field<Payload> pplut_field = KST_FIELD(Payload, "XPLK3", preProcessLUT_);
    static constexpr field<Payload> lut_field = KST_FIELD(Payload, "XLK3", lut_);
    // Optional so that three states stay distinct in the file: no element when unset, 0 for false
    // and 1 for true.
    static constexpr field<std::optional<bool>> is_fav_field =
        KST_FIELD(std::optional<bool>, "FAV", favourite);
    // An unset string prints no element, whereas an empty one prints an element without text.
    static constexpr field<std::optional<std::string>> library_field =
        KST_FIELD(std::optional<std::string>, "LIB", library);
    static constexpr field<std::optional<float>> tw_blend_field =
        KST_FIELD(std::optional<float>, "TW_BLEND", twBlend);
    static constexpr field<std::optional<std::string>> project_owner_field =
        KST_FIELD(std::optional<std::string>, "PROJ", projectOwner);
    static constexpr field<std::optional<bool>> project_visible_to_other_field =
        KST_FIELD(std::optional<bool>, "VISTOALL", projectVisibleToOther);
    static constexpr field<std::optional<std::string>> reference_field =
        KST_FIELD(std::optional<std::string>, "XREF", refDataString_);

    // File order of the elements; reading and writing both visit it front to back.
    static constexpr auto xml_fields = std::make_tuple(
        KST_FIELD(bool, "MWTW", madeWithTintwell),
        KST_FIELD(std::string, "NAME", name),
        KST_FIELD(std::string, "UID", uid),
        KST_FIELD(std::optional<std::string>, "HOST", host),
        KST_FIELD(bool, "ARW", arw),
        KST_FIELD(std::string, "NOTE", note),
        KST_FIELD(D01DocIntent, "INTENT", intent),
        KST_FIELD(std::vector<std::string>, "TAGS", tags),
        KST_FIELD(std::vector<std::string>, "CATS", categories),
        KST_FIELD(bool, "PRPR_F", twParams_.preProcess.enabled),
        KST_FIELD(double, "PRPR_M", twParams_.preProcess.mix),
        KST_FIELD(bool, "CRNCH_F", twParams_.crunchEnabled),
        KST_FIELD(double, "CRNCH", twParams_.crunch),
        KST_FIELD(bool, "MOD_F", twParams_.lggEnabled),
        KST_FIELD(float, "OFF_R", twParams_.cdl.plo.r),
        KST_FIELD(float, "OFF_G", twParams_.cdl.plo.g),
        KST_FIELD(float, "OFF_B", twParams_.cdl.plo.b),
        KST_FIELD(float, "OFF_C", twParams_.cdl.plo.c),
        KST_FIELD(float, "OFF_M", twParams_.cdl.plo.m),
        KST_FIELD(float, "OFF_Y", twParams_.cdl.plo.y),
        KST_FIELD(double, "LIFT_MASTER", twParams_.lift.master),
        KST_FIELD(float, "LIFT_R", twParams_.lift.channels.r),
        KST_FIELD(float, "LIFT_G", twParams_.lift.channels.g),
        KST_FIELD(float, "LIFT_B", twParams_.lift.channels.b),
        KST_FIELD(float, "LIFT_C", twParams_.lift.channels.c),
        KST_FIELD(float, "LIFT_M", twParams_.lift.channels.m),
        KST_FIELD(float, "LIFT_Y", twParams_.lift.channels.y),
        KST_FIELD(double, "GAMMA_MASTER", twParams_.gamma.master),
        KST_FIELD(float, "GAMMA_R", twParams_.gamma.channels.r),
        KST_FIELD(float, "GAMMA_G", twParams_.gamma.channels.g),
        KST_FIELD(float, "GAMMA_B", twParams_.gamma.channels.b),
        KST_FIELD(float, "GAMMA_C", twParams_.gamma.channels.c),
        KST_FIELD(float, "GAMMA_M", twParams_.gamma.channels.m),
        KST_FIELD(float, "GAMMA_Y", twParams_.gamma.channels.y),
        KST_FIELD(double, "GAIN_MASTER", twParams_.gain.master),
        KST_FIELD(float, "GAIN_R", twParams_.gain.channels.r),
        KST_FIELD(float, "GAIN_G", twParams_.gain.channels.g),
        KST_FIELD(float, "GAIN_B", twParams_.gain.channels.b),
        KST_FIELD(float, "GAIN_C", twParams_.gain.channels.c),
        KST_FIELD(float, "GAIN_M", twParams_.gain.channels.m),
        KST_FIELD(float, "GAIN_Y", twParams_.gain.channels.y),
        KST_FIELD(bool, "OFF_RGB_F", twParams_.printerLightsEnabled),
        KST_FIELD(double, "OFF_RGB", twParams_.cdl.plo.l),
        KST_FIELD(bool, "CONTRAST_F", twParams_.cdlContrastEnabled),
        KST_FIELD(double, "CONTRAST", twParams_.cdl.con),
        KST_FIELD(double, "PIVOT", twParams_.cdl.piv),
        KST_FIELD(bool, "PIVOT_F", twParams_.cdlPivotEnabled),
        KST_FIELD(bool, "TMP_F", twParams_.temperatureEnabled),
        KST_FIELD(double, "TMP", twParams_.temperature),
        KST_FIELD(bool, "PP_F", twParams_.pushPullEnabled),
        KST_FIELD(double, "PP", twParams_.pushPull),
        KST_FIELD(bool, "SUB_F", twParams_.subtractiveEnabled),
        KST_FIELD(double, "SUB_C", twParams_.subtractive.cyan),
        KST_FIELD(double, "SUB_M", twParams_.subtractive.magenta),
        KST_FIELD(double, "SUB_Y", twParams_.subtractive.yellow),
        KST_FIELD(bool, "SAT_F", twParams_.saturationEnabled),
        KST_FIELD(double, "SAT", twParams_.saturation),
        KST_FIELD(bool, "N_F", twParams_.negative.enabled),
        KST_FIELD(std::optional<std::string>, "N_G_N", twParams_.negative.uid),
        KST_FIELD(double, "N_G_M", twParams_.negative.mix),
        KST_FIELD(bool, "P_C_F", twParams_.printContrast.enabled),
        KST_FIELD(std::optional<std::string>, "P_C_N", twParams_.printContrast.uid),
        KST_FIELD(double, "P_C_M", twParams_.printContrast.mix),
        KST_FIELD(bool, "P_G_F", twParams_.print.enabled),
        KST_FIELD(std::optional<std::string>, "P_G_N", twParams_.print.uid),
        KST_FIELD(double, "P_G_M", twParams_.print.mix),
        KST_FIELD(bool, "PPR_F", twParams_.postProcess.enabled),
        KST_FIELD(std::optional<std::string>, "PPR_N", twParams_.postProcess.uid),
        KST_FIELD(double, "PPR_M", twParams_.postProcess.mix),
        KST_FIELD(bool, "GLBL_F", twParams_.globalBlendEnabled),
        KST_FIELD(double, "GLBL", twParams_.globalBlend),
        album_cover_field,
        pplut_field,
        lut_field,
        is_fav_field,
        library_field,
        tw_blend_field,
        project_owner_field,
        project_visible_to_other_field,
        reference_field);

    // 71 entries written in place plus the nine named ones. The check catches a line dropped or
    // added by accident; it does not notice two entries swapped or a key misspelt.
    static_assert(std::tuple_size_v<decltype(xml_fields)> == 80);

    // ---- reading -------------------------------------------------------------------------

    struct ReadContext
    {
        // Borrowed, not owned: tinyxml2 elements belong to their XMLDocument, which has to stay
        // alive for the whole read.
        const tinyxml2::XMLElement& root;
        // True for a read that postpones the two payloads. They are then obtained through
        // get_lazy_field, so the document's file must still be readable at that time.
        bool deferLUTs;
    };

    // Visits the table in order; the first failing field ends the read with its error name.
    static std::optional<std::string> readFields(D01Doc& doc, const ReadContext& ctx);

    // Payload access with a re-read of the document's file on first use (see D01Doc.h).
    static std::optional<D01CompressedLUT>& get_lazy_field(D01Doc& doc, const field<Payload>& f);

    // Yields either the document or a string in its place, so a caller must test which alternative
    // is held before taking the document.
    static std::variant<D01Doc, std::string> fromFile(const std::filesystem::path& file,
                                                      const std::filesystem::path& folder,
                                                      bool deferLUTs);
};

#undef KST_FIELD

} // namespace kst::internal
