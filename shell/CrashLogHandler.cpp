/*
 * Replaces the default action of each signal in kFatalSignals with a handler that writes one
 * "crash: fatal signal N" line to the debug log's descriptor, or to standard error when that
 * descriptor is negative, and then calls _exit with kCrashExitCode. The 64 KiB alternate stack is
 * allocated once, however often InstallCrashLogHandler runs.
 */
#include "shell/CrashLogHandler.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "shell/DebugLog.h"

namespace kv {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Only async-signal-safe calls: the number is written by hand, the line with write(2).
void OnFatalSignal(int sig) {
    static const char kHead[] = "crash: fatal signal ";
    char line[64];
    std::size_t len = 0;
    for (const char* c = kHead; *c; ++c)
        line[len++] = *c;
    char digits[12];
    int count = 0;
    // Digits come out lowest first, e.g. 15 is stored as '5','1' and copied back in reverse; the
    // count == 0 test still writes a single '0' for zero.
    for (unsigned n = static_cast<unsigned>(sig); count == 0 || n > 0; n /= 10)
        digits[count++] = static_cast<char>('0' + n % 10);
    while (count > 0)
        line[len++] = digits[--count];
    line[len++] = '\n';
    const int fd = DebugLogFdUnlocked();
    ssize_t ignored = ::write(fd >= 0 ? fd : STDERR_FILENO, line, len);
    (void)ignored;
    _exit(kCrashExitCode);
}

}  // namespace

void InstallCrashLogHandler() {
    static char* altStack = nullptr;
    if (!altStack) {
        constexpr std::size_t kAltStackSize = 64 * 1024;
        altStack = static_cast<char*>(std::malloc(kAltStackSize));
        if (altStack) {
            stack_t ss{};
            ss.ss_sp = altStack;
            ss.ss_size = kAltStackSize;
            sigaltstack(&ss, nullptr);
        }
    }
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND restores the default action as the handler is entered, so a second fault inside
    // it does not enter it again.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : kFatalSignals)
        sigaction(sig, &sa, nullptr);
}

}  // namespace kv
