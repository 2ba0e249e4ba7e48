/*
 * Keeps a table of RGB triples in two forms, compressed bytes and decoded values, and derives
 * either from the other with the current algorithm. Each conversion replaces its target only once
 * it has succeeded, so a failure leaves the earlier data in place.
 */
#include "Util/CompressedLUT.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <span>

namespace kst {

bool D01CompressedLUT::processCompressedData()
{
    if (compressed.empty() || !algorithm || dimensions == 0 || size == 0)
        return false;
    const auto decoded = decompress(*algorithm, compressed);
    if (!decoded || decoded->size() % sizeof(RGBTriple) != 0) {
        spdlog::error("Unable to decompress data of length {}", compressed.size());
        return false;
    }
    // The decoded bytes are the triples exactly as they lie in memory.
    std::vector<RGBTriple> triples(decoded->size() / sizeof(RGBTriple));
    // An empty result is accepted, and memcpy must not be handed the null pointers that empty
    // vectors may return.
    if (!triples.empty())
        std::memcpy(triples.data(), decoded->data(), decoded->size());
    values = std::move(triples);
    return true;
}

bool D01CompressedLUT::processUncompressedData()
{
    if (values.empty() || !algorithm || dimensions == 0 || size == 0)
        return false;
    auto encoded = compress(*algorithm, std::as_bytes(std::span(values)));
    if (!encoded)
        return false;
    compressed = std::move(*encoded);
    return true;
}

// Leaves the payload unchanged on failure, so that `compressed` always matches `algorithm`.
bool D01CompressedLUT::recompress(CompressionAlgorithm newAlgorithm)
{
    // Decoding has to happen before the switch below, while algorithm still describes the stored
    // bytes.
    if (values.empty() && !processCompressedData())
        return false;
    const auto previous = algorithm;
    algorithm = newAlgorithm;
    if (processUncompressedData())
        return true;
    algorithm = previous;
    return false;
}

} // namespace kst
