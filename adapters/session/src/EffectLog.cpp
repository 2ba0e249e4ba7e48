#include "session/EffectLog.h"

#include "session/Locations.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <streambuf>
#include <string>

namespace tintwell {

namespace {

// Distinct lines kept to say each once; beyond it lines are dropped, so that a log that never
// repeats (a frame number in each line) cannot grow without bound.
constexpr std::size_t kDistinctLines = 4096;

class LogSink {
public:
    static LogSink& get()
    {
        static LogSink* const sink = new LogSink;  // used by the bundle until the process ends
        return *sink;
    }

    void write(std::string_view text)
    {
        if (!m_enabled)
            return;
        const std::lock_guard lock(m_mutex);
        m_pending.append(text);
        for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || m_seen.size() >= kDistinctLines || !m_seen.insert(line).second)
                continue;
            // Apart from the adapters' own problem lines, which are said once each on their own.
            const std::string out = "tintwell log: " + line + "\n";
            for (std::size_t at = 0; at < out.size();) {
                const ssize_t written = ::write(STDERR_FILENO, out.data() + at, out.size() - at);
                if (written <= 0)
                    break;
                at += static_cast<std::size_t>(written);
            }
        }
    }

private:
    LogSink()
    {
        const auto value = environment(kLogVariable);
        m_enabled = value && *value != "0";
    }

    bool m_enabled = false;
    std::mutex m_mutex;
    std::string m_pending;
    std::set<std::string> m_seen;
};

class LogStreambuf : public std::streambuf {
protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char ch = traits_type::to_char_type(c);
            LogSink::get().write(std::string_view(&ch, 1));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        LogSink::get().write(std::string_view(s, static_cast<std::size_t>(n)));
        return n;
    }
};

ssize_t cookieWrite(void*, const char* data, std::size_t size)
{
    LogSink::get().write(std::string_view(data, size));
    return static_cast<ssize_t>(size);
}

// What the bundle's standard output references become; never destroyed, as the bundle stays.
FILE* const g_logFile = [] {
    cookie_io_functions_t functions{};
    functions.write = cookieWrite;
    FILE* file = ::fopencookie(nullptr, "w", functions);
    if (file != nullptr)
        std::setvbuf(file, nullptr, _IOLBF, 0);
    return file;
}();
FILE* g_logStdout = g_logFile;
std::ostream* const g_logStream = new std::ostream(new LogStreambuf);

int logVprintf(const char* format, va_list args)
{
    return std::vfprintf(g_logStdout, format, args);
}

int logPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = logVprintf(format, args);
    va_end(args);
    return n;
}

int logPrintfChk(int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = logVprintf(format, args);
    va_end(args);
    return n;
}

int logVprintfChk(int, const char* format, va_list args)
{
    return logVprintf(format, args);
}

int logPuts(const char* text)
{
    return std::fprintf(g_logStdout, "%s\n", text);
}

int logPutchar(int c)
{
    return std::fputc(c, g_logStdout);
}

struct Replacement {
    const char* symbol;
    void* address;
};

const Replacement kReplacements[] = {
    {"stdout", &g_logStdout},
    {"_ZSt4cout", g_logStream},
    {"printf", reinterpret_cast<void*>(&logPrintf)},
    {"__printf_chk", reinterpret_cast<void*>(&logPrintfChk)},
    {"vprintf", reinterpret_cast<void*>(&logVprintf)},
    {"__vprintf_chk", reinterpret_cast<void*>(&logVprintfChk)},
    {"puts", reinterpret_cast<void*>(&logPuts)},
    {"putchar", reinterpret_cast<void*>(&logPutchar)},
};

const Replacement* replacementOf(const char* symbol)
{
    for (const Replacement& r : kReplacements)
        if (std::strcmp(r.symbol, symbol) == 0)
            return &r;
    return nullptr;
}

#if defined(__x86_64__)
constexpr unsigned kGlobDat = R_X86_64_GLOB_DAT, kJumpSlot = R_X86_64_JUMP_SLOT, kAbsolute = R_X86_64_64;
#elif defined(__aarch64__)
constexpr unsigned kGlobDat = R_AARCH64_GLOB_DAT, kJumpSlot = R_AARCH64_JUMP_SLOT, kAbsolute = R_AARCH64_ABS64;
#endif

#if defined(__x86_64__) || defined(__aarch64__)
struct RelroRange {
    std::uintptr_t begin = 0, end = 0;
};

int findRelro(dl_phdr_info* info, std::size_t, void* data)
{
    auto* wanted = static_cast<std::pair<ElfW(Addr), RelroRange>*>(data);
    if (info->dlpi_addr != wanted->first)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_GNU_RELRO) {
            wanted->second.begin = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            wanted->second.end = wanted->second.begin + info->dlpi_phdr[i].p_memsz;
        }
    return 1;
}

// Writes `value` into the slot, which may lie in the read-only part of the relocations.
void writeSlot(std::uintptr_t slot, std::uintptr_t value, const RelroRange& relro)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::uintptr_t page = slot & ~static_cast<std::uintptr_t>(pageSize - 1);
    const bool readOnly = slot >= relro.begin && slot < relro.end;
    if (readOnly && ::mprotect(reinterpret_cast<void*>(page), static_cast<std::size_t>(pageSize),
                               PROT_READ | PROT_WRITE) != 0)
        return;
    std::memcpy(reinterpret_cast<void*>(slot), &value, sizeof value);
    if (readOnly)
        ::mprotect(reinterpret_cast<void*>(page), static_cast<std::size_t>(pageSize), PROT_READ);
}

void patchRelocations(const link_map& object)
{
    // glibc keeps these addresses relocated on these platforms; the check guards a loader that
    // leaves them as offsets.
    const auto address = [&](ElfW(Addr) value) { return value < object.l_addr ? value + object.l_addr : value; };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const ElfW(Rela)* tables[2] = {nullptr, nullptr};
    std::size_t sizes[2] = {0, 0};
    for (const ElfW(Dyn)* d = object.l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
        case DT_STRTAB: names = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
        case DT_RELA: tables[0] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
        case DT_RELASZ: sizes[0] = d->d_un.d_val; break;
        case DT_JMPREL: tables[1] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
        case DT_PLTRELSZ: sizes[1] = d->d_un.d_val; break;
        default: break;
        }
    }
    if (symbols == nullptr || names == nullptr)
        return;
    std::pair<ElfW(Addr), RelroRange> relro{object.l_addr, {}};
    ::dl_iterate_phdr(findRelro, &relro);
    for (int t = 0; t < 2; ++t) {
        if (tables[t] == nullptr)
            continue;
        for (std::size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& rela = tables[t][i];
            const unsigned type = ELF64_R_TYPE(rela.r_info);
            if (type != kGlobDat && type != kJumpSlot && type != kAbsolute)
                continue;
            const std::size_t symbol = ELF64_R_SYM(rela.r_info);
            if (symbol == 0)
                continue;
            const Replacement* r = replacementOf(names + symbols[symbol].st_name);
            if (r == nullptr)
                continue;
            const auto addend = type == kAbsolute ? static_cast<std::uintptr_t>(rela.r_addend) : 0;
            writeSlot(object.l_addr + rela.r_offset, reinterpret_cast<std::uintptr_t>(r->address) + addend,
                      relro.second);
        }
    }
}
#endif

class LogSpdlogSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        LogSink::get().write(std::string_view(formatted.data(), formatted.size()));
    }
    void flush_() override {}
};

} // namespace

void writeEffectLog(std::string_view text)
{
    LogSink::get().write(text);
}

void divertEffectLog(const std::filesystem::path& bundle)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        auto logger = std::make_shared<spdlog::logger>("", std::make_shared<LogSpdlogSink>());
        logger->set_pattern("[%l] %v");
        spdlog::set_default_logger(std::move(logger));
        if (g_logFile == nullptr)
            return;
#if defined(__x86_64__) || defined(__aarch64__)
        void* handle = ::dlopen(bundle.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr)
            return;
        link_map* object = nullptr;
        if (::dlinfo(handle, RTLD_DI_LINKMAP, &object) == 0 && object != nullptr)
            patchRelocations(*object);
        ::dlclose(handle);
#else
        (void)bundle;
#endif
    });
}

} // namespace tintwell
