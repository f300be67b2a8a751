/*
 * Maps fatal signals and their si_code onto entries of a fixed exception table, and builds the
 * report's fixed lines from /etc/os-release, uname, /proc/cpuinfo, sysinfo and /proc/self/status.
 * ExceptionForSignal names its result through ExceptionName's table lookup, except for abort and
 * bad system call, whose codes lie outside the table and carry literal names. The version, system
 * and processor lines use std::string and file streams. MemoryText instead writes into the
 * caller's buffer through sysinfo, open, read and close, with hand formatting and FormatDec for
 * numbers.
 */
#include "program/crash/CrashReportText.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "program/crash/SignalSafeWriter.h"

namespace kv::crash {

namespace {

struct NamedCode {
    std::uint32_t code;
    const char* name;
};

// Searched linearly by ExceptionName; the order has no meaning.
constexpr NamedCode kNames[] = {
    {0xC0000005, "ACCESS_VIOLATION"},
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

// Codes outside the table, named by the signal's own description.
constexpr std::uint32_t kAbortCode = 0x40000015;          // fatal application exit
constexpr std::uint32_t kBadSystemCallCode = 0xC000001C;  // invalid system service
// A fault this close below the stack pointer is the stack running into its guard page.
constexpr std::uintptr_t kStackGuardReach = 64 * 1024;

// Only for codes that are in kNames; for any other code the name would be null.
ExceptionCode Named(std::uint32_t code) {
    return {code, ExceptionName(code)};
}

// Strips spaces, tabs and newlines from the end, but only spaces and tabs from the start.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n'))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

// Number after "key:" in a /proc/self/status text held in buf (kB), 0 when absent.
std::uint64_t StatusKb(const char* buf, std::size_t len, const char* key) {
    const std::size_t keyLen = std::strlen(key);
    // The bound leaves at least one byte after the key before a match is tried.
    for (std::size_t i = 0; i + keyLen < len; ++i) {
        // Matches only at the start of a line, so a key that appears inside another line's text is
        // not taken.
        if ((i == 0 || buf[i - 1] == '\n') && std::memcmp(buf + i, key, keyLen) == 0) {
            std::uint64_t v = 0;
            for (std::size_t j = i + keyLen; j < len && buf[j] != '\n'; ++j)
                if (buf[j] >= '0' && buf[j] <= '9') v = v * 10 + static_cast<std::uint64_t>(buf[j] - '0');
            return v;
        }
    }
    return 0;
}

}  // namespace

const char* ExceptionName(std::uint32_t code) {
    for (const auto& n : kNames)
        if (n.code == code) return n.name;
    return nullptr;
}

ExceptionCode ExceptionForSignal(int signal, int c, std::uintptr_t fault, std::uintptr_t stack) {
    switch (signal) {
        case SIGSEGV:
            // A zero stack pointer means the stack is unknown, so the fault counts as an access
            // violation. Example: stack 0x7ffc0000 and fault 0x7ffbfff0 differ by 16 bytes, within
            // 64 KiB, which gives STACK_OVERFLOW; a fault above the stack pointer gives
            // ACCESS_VIOLATION.
            if (stack != 0 && fault < stack && stack - fault <= kStackGuardReach) return Named(0xC00000FD);
            return Named(0xC0000005);
        case SIGBUS:
            // An alignment fault is DATATYPE_MISALIGNMENT; every other bus error is IN_PAGE_ERROR.
            return Named(c == BUS_ADRALN ? 0x80000002 : 0xC0000006);
        case SIGILL:
            // A privileged opcode or register is PRIV_INSTRUCTION; any other illegal instruction
            // is ILLEGAL_INSTRUCTION.
            return Named(c == ILL_PRVOPC || c == ILL_PRVREG ? 0xC0000096 : 0xC000001D);
        case SIGFPE:
            switch (c) {
                case FPE_INTDIV:
                    return Named(0xC0000094);
                case FPE_INTOVF:
                    return Named(0xC0000095);
                case FPE_FLTDIV:
                    return Named(0xC000008E);
                case FPE_FLTOVF:
                    return Named(0xC0000091);
                case FPE_FLTUND:
                    return Named(0xC0000093);
                case FPE_FLTRES:
                    return Named(0xC000008F);
                case FPE_FLTSUB:
                    return Named(0xC000008C);
                // FPE_FLTINV and any unlisted code fall here, as FLT_INVALID_OPERATION.
                default:
                    return Named(0xC0000090);
            }
        case SIGTRAP:
            // A trace trap is SINGLE_STEP; every other trap is BREAKPOINT.
            return Named(c == TRAP_TRACE ? 0x80000004 : 0x80000003);
        case SIGABRT:
            return {kAbortCode, "Aborted"};
        case SIGSYS:
            return {kBadSystemCallCode, "Bad system call"};
        default:
            // Code 0 with a fixed name, so callers always get a non-null name.
            return {0, "Unknown signal"};
    }
}

std::string ProductVersionText(const std::string& name, int a, int b, int c, int d) {
    char text[256];
    // With a non-zero a, d's hundreds give a release letter and its last two digits give a beta
    // number; the beta number wins when both are set.
    if (a != 0) {
        if (d % 100 != 0) {
            if (c != 0)
                std::snprintf(text, sizeof text, "%s version %d.%d.%d beta %d", name.c_str(), a, b, c,
                              d % 100);
            else
                std::snprintf(text, sizeof text, "%s version %d.%d beta %d", name.c_str(), a, b, d % 100);
        } else if (d / 100 != 0) {
            // 1 is 'a', 2 is 'b', and so on: ("X", 2, 1, 0, 300) gives "X version 2.1c".
            const char letter = static_cast<char>('a' - 1 + d / 100);
            if (c != 0)
                std::snprintf(text, sizeof text, "%s version %d.%d.%d%c", name.c_str(), a, b, c, letter);
            else
                std::snprintf(text, sizeof text, "%s version %d.%d%c", name.c_str(), a, b, letter);
        } else if (c != 0) {
            std::snprintf(text, sizeof text, "%s version %d.%d.%d", name.c_str(), a, b, c);
        } else {
            std::snprintf(text, sizeof text, "%s version %d.%d", name.c_str(), a, b);
        }
    } else if (d != 0) {
        // With a zero a, d is printed whole rather than modulo 100: ("X", 0, 9, 2, 7) gives "X
        // Beta 9.2 beta 7".
        std::snprintf(text, sizeof text, "%s Beta %d.%d beta %d", name.c_str(), b, c, d);
    } else {
        std::snprintf(text, sizeof text, "%s Beta %d.%d", name.c_str(), b, c);
    }
    return text;
}

std::string OsText() {
    std::string pretty;
    std::ifstream release("/etc/os-release");
    // The loop reads to the end, so the last PRETTY_NAME line wins; a missing file leaves the name
    // empty.
    for (std::string line; std::getline(release, line);) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        pretty = line.substr(12);
        // Quotes are removed only when the value both starts and ends with one.
        if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"')
            pretty = pretty.substr(1, pretty.size() - 2);
    }
    utsname u{};
    // If uname fails, only the pretty name is returned, which may be empty.
    if (::uname(&u) != 0) return pretty;
    std::string text = pretty.empty() ? "" : pretty + " ";
    return text + u.sysname + " " + u.release + " " + u.machine;
}

std::string ProcessorText() {
    std::map<std::string, std::string> first;
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, colon));
        // Only the first value of each key is kept, so on a many-processor machine the fields come
        // from the first processor's block.
        if (!first.count(key)) first[key] = Trim(line.substr(colon + 1));
    }
    auto field = [&](const char* key) {
        auto it = first.find(key);
        // A missing or empty field reads "Unknown".
        return it == first.end() || it->second.empty() ? std::string("Unknown") : it->second;
    };
    std::string speed = "Unknown";
    // atoi stops at the decimal point: "2893.204" becomes "2893MHz".
    if (first.count("cpu MHz")) speed = std::to_string(std::atoi(first["cpu MHz"].c_str())) + "MHz";
    utsname u{};
    const std::string arch = ::uname(&u) == 0 ? u.machine : "Unknown";
    return "Vendor: " + field("vendor_id") + ", Speed: " + speed + ", Type: " + field("model name") +
           ", Number Of Processors: " + std::to_string(std::thread::hardware_concurrency()) +
           ", Architecture: " + arch + ", Level: " + field("cpu family") + ", Stepping: " + field("stepping");
}

std::size_t MemoryText(char* out, std::size_t size) {
    struct sysinfo si {};
    std::uint64_t total = 0, avail = 0, vtotal = 0, vavail = 0, load = 0;
    if (::sysinfo(&si) == 0) {
        // A zero unit is taken as 1, so the sizes do not all collapse to 0.
        const std::uint64_t unit = si.mem_unit ? si.mem_unit : 1;
        total = si.totalram * unit / 1024;
        // Available memory counts buffer RAM as well as free RAM; the virtual figures add swap to
        // both.
        avail = (si.freeram + si.bufferram) * unit / 1024;
        vtotal = (si.totalram + si.totalswap) * unit / 1024;
        vavail = (si.freeram + si.freeswap) * unit / 1024;
        // The load is the used share in percent: total 8000000 KB with 2000000 available gives 75;
        // a zero total gives 0.
        load = total ? (total - avail) * 100 / total : 0;
    }
    // One read buffer of 4096 bytes. Lines past it are cut off, so a key beyond that point, or a
    // file that failed to open, reads as 0.
    char status[4096];
    std::size_t len = 0;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n;
        while (len < sizeof status && (n = ::read(fd, status + len, sizeof status - len)) > 0)
            len += static_cast<std::size_t>(n);
        ::close(fd);
    }
    const std::uint64_t rss = StatusKb(status, len, "VmRSS:");
    const std::uint64_t hwm = StatusKb(status, len, "VmHWM:");
    std::size_t pos = 0;
    auto text = [&](const char* s) {
        // Stops one byte short of the end, which keeps room for the terminator.
        while (*s && pos + 1 < size)
            out[pos++] = *s++;
    };
    // FormatDec writes at the current position into the room that is left, and pos advances by the
    // length it reports.
    auto dec = [&](std::uint64_t v) { pos += FormatDec(out + pos, size - pos, v); };
    text("Memory Used ");
    dec(load);
    text("%, Total Physical Memory ");
    dec(total);
    text("KB, Physical Memory Available ");
    dec(avail);
    text("KB, Total Virtual Memory ");
    dec(vtotal);
    text("KB, Available Virtual Memory ");
    dec(vavail);
    text("KB, Working Set Min: ");
    dec(rss);
    text("KB Max: ");
    dec(hwm);
    text("KB .\r\n");
    // The terminator goes at pos, or on the last byte when the text fills the buffer; a zero size
    // writes nothing. The returned length does not count the terminator.
    if (size > 0) out[pos < size ? pos : size - 1] = '\0';
    return pos;
}

}  // namespace kv::crash
