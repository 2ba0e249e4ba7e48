#pragma once

// Helpers of the look document tests: scratch folders, file I/O, log capture, payload fixtures.

#include "Util/CompressedLUT.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kst::test {

// A fresh folder removed with its contents at the end of the test.
class ScratchDir
{
public:
    ScratchDir()
    {
        std::random_device rd;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 ("tw-shared-" + std::string(info ? info->name() : "test") + "-" + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
        m_path = std::filesystem::canonical(m_path);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline void WriteFile(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Routes spdlog's default logger into a string as "[level] message" lines while alive.
class LogCapture
{
public:
    LogCapture() : m_previous(spdlog::default_logger())
    {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(m_stream);
        auto logger = std::make_shared<spdlog::logger>("capture", std::move(sink));
        logger->set_pattern("[%l] %v");
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(std::move(logger));
    }
    ~LogCapture() { spdlog::set_default_logger(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return m_stream.str(); }

private:
    std::shared_ptr<spdlog::logger> m_previous;
    std::ostringstream m_stream;
};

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

// xmllint --noout (libxml2-utils, installed by scripts/setup) accepts the file. The path is one
// of our scratch paths, quoted for the shell.
inline void ExpectXmllintAccepts(const std::filesystem::path& file)
{
    const std::string cmd = "xmllint --noout '" + file.string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

} // namespace kst::test
