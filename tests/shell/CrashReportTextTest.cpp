// The texts of a crash report that are fixed before any crash.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "program/crash/CrashReportText.h"
#include "program/crash/SignalSafeWriter.h"

namespace {

using kv::crash::ExceptionForSignal;

// Each row pairs a signal, its si_code, a fault address and a stack value with the code and name
// ExceptionForSignal must give. The first two rows differ only in the fault address. 0x10 lies far
// from the stack value 0x7ff0000, while 0x7feff00 lies 0x100 below it, and that alone changes the
// expected result.
TEST(CrashReportText, SignalsStandForTheExceptionsOfTheTable) {
    struct Case {
        int signal, code;
        std::uintptr_t fault, stack;
        std::uint32_t exception;
        const char* name;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0x10, 0x7ff0000, 0xC0000005, "ACCESS_VIOLATION"},
        {SIGSEGV, SEGV_MAPERR, 0x7feff00, 0x7ff0000, 0xC00000FD, "STACK_OVERFLOW"},
        {SIGBUS, BUS_ADRALN, 0, 0, 0x80000002, "DATATYPE_MISALIGNMENT"},
        {SIGBUS, BUS_ADRERR, 0, 0, 0xC0000006, "IN_PAGE_ERROR"},
        {SIGILL, ILL_ILLOPC, 0, 0, 0xC000001D, "ILLEGAL_INSTRUCTION"},
        {SIGILL, ILL_PRVOPC, 0, 0, 0xC0000096, "PRIV_INSTRUCTION"},
        {SIGFPE, FPE_INTDIV, 0, 0, 0xC0000094, "INT_DIVIDE_BY_ZERO"},
        {SIGFPE, FPE_INTOVF, 0, 0, 0xC0000095, "INT_OVERFLOW"},
        {SIGFPE, FPE_FLTDIV, 0, 0, 0xC000008E, "FLT_DIVIDE_BY_ZERO"},
        {SIGFPE, FPE_FLTUND, 0, 0, 0xC0000093, "FLT_UNDERFLOW"},
        {SIGFPE, FPE_FLTINV, 0, 0, 0xC0000090, "FLT_INVALID_OPERATION"},
        {SIGTRAP, TRAP_BRKPT, 0, 0, 0x80000003, "BREAKPOINT"},
        {SIGTRAP, TRAP_TRACE, 0, 0, 0x80000004, "SINGLE_STEP"},
        {SIGABRT, 0, 0, 0, 0x40000015, "Aborted"},
    };
    for (const auto& c : cases) {
        const auto e = ExceptionForSignal(c.signal, c.code, c.fault, c.stack);
        // Streaming the name labels the failing row, since all rows share one loop.
        EXPECT_EQ(e.code, c.exception) << c.name;
        EXPECT_STREQ(e.name, c.name);
    }
    // A code outside the table has no name, and ExceptionName answers nullptr.
    EXPECT_EQ(kv::crash::ExceptionName(0x12345678), nullptr);
}

TEST(CrashReportText, TheProductLineFollowsTheVersionNumbers) {
    using kv::crash::ProductVersionText;
    // The arguments are product, major, minor, patch and build. A zero patch is left out, builds
    // 100 and 200 become the letters a and b, and build 0 adds nothing. Major 0 prints "Beta" with
    // minor 1 shown as 1.0.
    EXPECT_EQ(ProductVersionText("Kelvane", 2, 0, 2, 1), "Kelvane version 2.0.2 beta 1");
    EXPECT_EQ(ProductVersionText("Kelvane", 2, 1, 0, 5), "Kelvane version 2.1 beta 5");
    EXPECT_EQ(ProductVersionText("Kelvane", 2, 1, 3, 200), "Kelvane version 2.1.3b");
    EXPECT_EQ(ProductVersionText("Kelvane", 2, 1, 0, 100), "Kelvane version 2.1a");
    EXPECT_EQ(ProductVersionText("Kelvane", 2, 1, 3, 0), "Kelvane version 2.1.3");
    EXPECT_EQ(ProductVersionText("Kelvane", 2, 1, 0, 0), "Kelvane version 2.1");
    EXPECT_EQ(ProductVersionText("Kelvane", 0, 1, 0, 7), "Kelvane Beta 1.0 beta 7");
    EXPECT_EQ(ProductVersionText("Kelvane", 0, 1, 0, 0), "Kelvane Beta 1.0");
}

TEST(CrashReportText, SystemTextsNameTheMachine) {
    // These texts come from the running machine, so only their fixed parts are checked.
    EXPECT_NE(kv::crash::OsText().find("Linux"), std::string::npos);
    const std::string cpu = kv::crash::ProcessorText();
    EXPECT_EQ(cpu.rfind("Vendor: ", 0), 0u) << cpu;
    EXPECT_NE(cpu.find(", Number Of Processors: "), std::string::npos);
    char memory[512];
    // The returned count must equal strlen, so it excludes the terminator.
    const std::size_t n = kv::crash::MemoryText(memory, sizeof memory);
    EXPECT_EQ(n, std::strlen(memory));
    EXPECT_EQ(std::string(memory).rfind("Memory Used ", 0), 0u);
    EXPECT_NE(std::string(memory).find("KB .\r\n"), std::string::npos);
    // A small buffer is cut, still terminated.
    char small[16];
    // sizeof small is 16, so 15 characters fit before the terminator, and that count is returned.
    EXPECT_EQ(kv::crash::MemoryText(small, sizeof small), 15u);
    EXPECT_EQ(small[15], '\0');
}

TEST(CrashReportText, NumbersAreFormattedWithoutTheCLibrary) {
    char text[32];
    // FormatHex pads to the width with zeros, uses capital letters and returns the digit count, 8
    // here.
    EXPECT_EQ(kv::crash::FormatHex(text, sizeof text, 0xC0000005, 8), 8u);
    EXPECT_STREQ(text, "C0000005");
    kv::crash::FormatHex(text, sizeof text, 0x1f, 8);
    EXPECT_STREQ(text, "0000001F");
    kv::crash::FormatDec(text, sizeof text, 7, 2);
    EXPECT_STREQ(text, "07");
    kv::crash::FormatDec(text, sizeof text, 18446744073709551615ull);
    EXPECT_STREQ(text, "18446744073709551615");
    // A 3-byte buffer leaves room for two digits, so 12345 keeps only its leading "12".
    kv::crash::FormatDec(text, 3, 12345);
    EXPECT_STREQ(text, "12");
}

}  // namespace
