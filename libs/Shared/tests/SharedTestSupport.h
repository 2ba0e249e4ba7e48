#pragma once

// Helpers of the look document tests: payload fixtures and xmllint, with the shared temporary
// folders, file reads and writes and log capture.

#include "Util/CompressedLUT.h"
#include "twtest/Files.h"
#include "twtest/LogCapture.h"
#include "twtest/Process.h"
#include "twtest/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kst::test {

using twtest::LogCapture;
using twtest::readFile;
using twtest::TempDir;
using twtest::writeFile;

inline void AppendU32(std::vector<std::byte>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::byte((v >> (8 * i)) & 0xFF));
}

inline void AppendText(std::vector<std::byte>& out, const char* tag)
{
    for (const char* c = tag; *c; ++c)
        out.push_back(std::byte(*c));
}

// The stored (uncompressed) form of the LZ4 block framing: "bv4-", length, bytes, "bv4$".
inline std::vector<std::byte> StoredLZ4Frame(const std::vector<std::byte>& bytes)
{
    std::vector<std::byte> out;
    AppendText(out, "bv4-");
    AppendU32(out, std::uint32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    AppendText(out, "bv4$");
    return out;
}

inline std::vector<std::byte> StoredLZ4Frame(const std::vector<RGBTriple>& values)
{
    const auto* p = reinterpret_cast<const std::byte*>(values.data());
    return StoredLZ4Frame(std::vector<std::byte>(p, p + values.size() * sizeof(RGBTriple)));
}

// A 1D payload of the given triples in stored LZ4 framing, decoded values included.
inline D01CompressedLUT StoredPayload(const std::vector<RGBTriple>& values)
{
    D01CompressedLUT lut;
    lut.values = values;
    lut.compressed = StoredLZ4Frame(values);
    lut.dimensions = 1;
    lut.size = std::int32_t(values.size());
    lut.algorithm = CompressionAlgorithm::LZ4;
    return lut;
}

// xmllint --noout (libxml2-utils, installed by scripts/setup) accepts the file.
inline void ExpectXmllintAccepts(const std::filesystem::path& file)
{
    const twtest::ProcessResult result = twtest::runProcess({"xmllint", "--noout", file.string()});
    EXPECT_EQ(result.status, 0) << "xmllint --noout " << file << "\n" << result.out << result.err;
}

} // namespace kst::test
