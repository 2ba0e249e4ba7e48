/*
 * Diverts output for the length of a scope and hands back its text: spdlog messages by swapping
 * the default logger, standard output by swapping file descriptor 1. Both keep the original aside
 * and put it back at the end. Log text can be read repeatedly during a capture, whereas take()
 * ends the capture of standard output.
 */
#include "twtest/LogCapture.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace twtest {

struct LogCapture::State {
    std::shared_ptr<spdlog::logger> previous;
    std::ostringstream stream;
};

LogCapture::LogCapture()
    : m_state(std::make_unique<State>())
{
    m_state->previous = spdlog::default_logger();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_state->stream);
    auto logger = std::make_shared<spdlog::logger>("capture", std::move(sink));
    logger->set_pattern("[%l] %v");
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(std::move(logger));
}

LogCapture::~LogCapture()
{
    // This must happen before m_state goes away, because the capturing sink writes into the stream
    // held there.
    spdlog::set_default_logger(m_state->previous);
}

std::string LogCapture::text() const
{
    return m_state->stream.str();
}

StdoutCapture::StdoutCapture()
{
    // Text buffered before the capture has to leave for the original output now, or it would end
    // up in the captured file.
    std::cout.flush();
    std::fflush(stdout);
    std::FILE* file = std::tmpfile();  // already unlinked
    if (file == nullptr)
        throw std::runtime_error("cannot create a file for standard output");
    m_file = ::dup(::fileno(file));
    std::fclose(file);
    m_saved = ::dup(STDOUT_FILENO);
    if (m_file < 0 || m_saved < 0 || ::dup2(m_file, STDOUT_FILENO) < 0) {
        if (m_file >= 0)
            ::close(m_file);
        if (m_saved >= 0)
            ::close(m_saved);
        throw std::runtime_error("cannot redirect standard output");
    }
}

StdoutCapture::~StdoutCapture()
{
    take();
}

std::string StdoutCapture::take()
{
    if (m_saved < 0)
        return {};
    // Flushed while descriptor 1 still leads to the file, so that buffered text counts as
    // captured.
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
    m_saved = -1;

    std::string text;
    char buffer[4096];
    ::lseek(m_file, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(m_file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(m_file);
    m_file = -1;
    return text;
}

}  // namespace twtest
