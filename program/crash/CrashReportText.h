#pragma once
// The texts of a crash report that do not depend on the moment of the crash: the exception
// code and name a signal stands for, the product and version line, and the system, processor
// and memory lines. Everything here is computed before any crash, except MemoryText, which the
// signal handler calls: it only makes system calls and formats by hand.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::crash {

struct ExceptionCode {
    std::uint32_t code = 0;
    const char* name = "";  // the table name, or the signal's description for codes not in it
};

// The exception a fatal signal stands for (SIGSEGV is an access violation, a fault just below
// the stack pointer a stack overflow, ...). `faultAddress` is the signal's address, `stack` the
// stack pointer at the fault.
ExceptionCode ExceptionForSignal(int signal, int signalCode, std::uintptr_t faultAddress,
                                 std::uintptr_t stack);

// The name of an exception code of the table, without its EXCEPTION_ prefix; null when the
// code is not in the table.
const char* ExceptionName(std::uint32_t code);

// "<name> version a.b.c", "<name> version a.b beta d", "<name> Beta b.c", ... from the four
// numbers of the program's version.
std::string ProductVersionText(const std::string& name, int a, int b, int c, int d);

// "Debian GNU/Linux 12 (bookworm) Linux 6.1.0 x86_64"; empty when nothing can be read.
std::string OsText();
// "Vendor: ..., Speed: ...MHz, Type: ..., Number Of Processors: n, Architecture: ..., Level: ...,
// Stepping: ..."
std::string ProcessorText();

// Async-signal-safe: the memory line of the report (load, physical and virtual totals, and the
// process's resident and peak resident set) into `out`; returns its length.
std::size_t MemoryText(char* out, std::size_t size);

}  // namespace kv::crash
