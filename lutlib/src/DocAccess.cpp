#include "DocAccess.h"

#include "lutlib/LUTLoader.h"
#include "lutlib/Logger.h"

#include <Shared/D01Doc.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <variant>

namespace lutlib_detail {

namespace {

kst::D01Doc readDoc(const std::filesystem::path& file)
{
    auto result = kst::D01Doc::fromFile(file, std::filesystem::path(), true);
    if (auto* error = std::get_if<std::string>(&result))
        throw std::runtime_error("Cannot read look document " + file.string() + ": " + *error);
    return std::move(std::get<kst::D01Doc>(result));
}

} // namespace

DocInfo readDocInfo(const std::filesystem::path& file)
{
    kst::D01Doc doc = readDoc(file);
    return DocInfo {std::move(doc.name), std::move(doc.uid), std::move(doc.categories)};
}

} // namespace lutlib_detail

bool LUTLoader::loadD01(std::filesystem::path file)
{
    data.clear();
    dimension = 0;
    type = ELUTType::Lut3D;

    kst::D01Doc doc = lutlib_detail::readDoc(file);
    uid = doc.uid;

    const std::optional<kst::D01CompressedLUT>& payload = doc.compressedLUT();
    if (!payload) {
        Logger().logstream() << "No usable LUT in look document " << file.string();
        return false;
    }

    // The declared size decides the table; it is checked before anything is allocated.
    std::size_t count = 0;
    if (payload->dimensions == 1 && payload->size >= 2 && std::uint32_t(payload->size) <= kMaxDimension1D) {
        type = ELUTType::Lut1D;
        count = 3 * std::size_t(payload->size);
    } else if (payload->dimensions == 3 && payload->size >= 2 && std::uint32_t(payload->size) <= kMaxDimension3D) {
        type = ELUTType::Lut3D;
        count = 3 * std::size_t(payload->size) * payload->size * payload->size;
    } else {
        Logger().logstream() << "Unsupported LUT in look document " << file.string() << ": "
                             << payload->dimensions << "D, size " << payload->size;
        type = ELUTType::Lut3D;
        return false;
    }
    // The payload must hold exactly the declared table: a few bytes declaring 256 points per axis
    // would otherwise claim 200 MB of zeros, and a table cut or padded is not the look.
    const std::size_t available = payload->values.size() * 3;
    if (available != count) {
        Logger().logstream() << "LUT payload of look document " << file.string() << " holds "
                             << payload->values.size() << " entries; " << payload->dimensions
                             << "D size " << payload->size << " needs " << count / 3;
        type = ELUTType::Lut3D;
        return false;
    }
    dimension = static_cast<std::uint32_t>(payload->size);
    // Stored order is kept (count >= 6, so the payload is not empty).
    data.resize(count);
    std::memcpy(data.data(), payload->values.data(), count * sizeof(float));
    return true;
}
