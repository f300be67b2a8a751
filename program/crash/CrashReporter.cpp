/*
 * Installs handlers for fatal signals and writes a timestamped report using only state that was
 * prepared earlier. InstallCrashReporter copies the configuration, the OS and processor texts,
 * PATH and the UTC offset into the fixed buffers of g. It then sets an alternate signal stack,
 * registers OnFatalSignal for each crash signal and arms the handler last. OnFatalSignal disarms
 * itself, opens the report in the report folder or the fallback folder, and writes the system
 * details. RunHelper then forks the helper to append the symbolised stack; if that fails, the
 * in-process backtrace is written instead. The handler notes the crash in the debug log and calls
 * _exit. RestoreCrashReporter disarms the handler and reinstalls the saved actions.
 */
#include "program/crash/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "program/DebugLog.h"
#include "program/crash/CrashReportText.h"
#include "program/crash/SignalSafeWriter.h"

namespace kv {

namespace {

using crash::SignalSafeWriter;

// InstallCrashReporter and RestoreCrashReporter index previous[] in this same order, and its size
// comes from this list.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t kTextMax = 1024;
// The wait is 3000 steps of 10 ms, so about 30 seconds, before the helper is killed and the
// in-process fallback runs.
constexpr int kHelperWaitSteps = 3000;  // 10 ms each: the helper's core can take a while
// SA_ONSTACK makes the handler run here, so it still has stack space when the fault was a stack
// overflow.
constexpr std::size_t kAltStackSize = 256 * 1024;

// Everything the handler reads, filled at installation.
struct CrashState {
    // The handler swaps this to false, so only the first fault writes a report. A later fault, or
    // a fault before installation finishes, goes straight to _exit.
    std::atomic<bool> armed{false};
    char programName[256];
    char reportFolder[PATH_MAX];
    char fallbackFolder[PATH_MAX];
    char helperPath[PATH_MAX];
    bool haveHelper = false;
    char product[kTextMax];
    char os[kTextMax];
    char processor[kTextMax];
    // This is read once at install, so a daylight-saving change later in the run is not reflected
    // in report times.
    long utcOffset = 0;  // seconds east of UTC when installed
    // The 8 extra bytes hold the "PATH=" prefix. This buffer becomes the helper's whole
    // environment apart from DEBUGINFOD_URLS.
    char envPath[PATH_MAX + 8];
    struct sigaction previous[sizeof kCrashSignals / sizeof kCrashSignals[0]];
};

// Only InstallCrashReporter and RestoreCrashReporter write g; the handler only reads it, apart
// from armed.
CrashState g;

// Truncates to size-1 bytes and always terminates the result. For example, size 4 with "abcdef"
// gives "abc". size must be at least 1.
void Copy(char* out, std::size_t size, const std::string& text) {
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Copies until s ends or one byte of room is left, terminates, and returns the new end. Chained
// calls therefore build a path that is silently truncated at size-1. pos must be below size.
std::size_t Append(char* out, std::size_t size, std::size_t pos, const char* s) {
    while (*s && pos + 1 < size)
        out[pos++] = *s++;
    out[pos] = '\0';
    return pos;
}

struct CivilTime {
    int year, month, day, hour, minute, second;
};

// Local time without the C library (which may take locks): days to a civil date.
CivilTime LocalNow() {
    // The handler cannot use localtime, so it shifts the realtime seconds by the offset captured
    // at install.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    long long t = static_cast<long long>(ts.tv_sec) + g.utcOffset;
    // These steps form a floor division: for a negative t, secs ends up in [0, 86400) and days
    // moves back one.
    long long days = t / 86400;
    long long secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Counts days from 0000-03-01, so the leap day falls at the end of each counted year. For
    // example, t=0 gives days=719468, era=4, doe=135080, yoe=369, doy=306, mp=10, which yields
    // 1970-01-01.
    days += 719468;
    // An era is a 400-year cycle of 146097 days. Subtracting 146096 first makes the division round
    // down for negative days.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    // Year within the era (0..399), with the leap days removed before dividing by 365.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March = 0, so 153 days span five months of the 31/30 pattern.
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February (mp 10 and 11) belong to the next civil year.
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year,
            month,
            day,
            static_cast<int>(secs / 3600),
            static_cast<int>(secs / 60 % 60),
            static_cast<int>(secs % 60)};
}

// Builds folder + program name + stamp + suffix and opens it for writing. The folder must already
// end in '/'. O_TRUNC overwrites a report from the same second. O_NOFOLLOW refuses a symlink as
// the last path component. Mode 0600 keeps the report private. The return is -1 on failure.
int OpenIn(const char* folder, const char* stamp, const char* suffix, char* pathOut, std::size_t size) {
    std::size_t pos = Append(pathOut, size, 0, folder);
    pos = Append(pathOut, size, pos, g.programName);
    pos = Append(pathOut, size, pos, stamp);
    Append(pathOut, size, pos, suffix);
    return ::open(pathOut, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Starts the helper and waits for it; true when it wrote the fault address and the stack.
bool RunHelper(int reportFd, std::uintptr_t pc, const char* dumpPath) {
    // Returns false when the helper was missing or not executable at install, so the caller writes
    // the fallback stack.
    if (!g.haveHelper) return false;
    // The child blocks on this pipe until the parent has let it attach with ptrace.
    int go[2];
    if (::pipe(go) != 0) return false;
    // The arguments are formatted before fork, so the child only reads, clears a flag and calls
    // execve.
    char pidText[24], tidText[24], pcText[24], fdText[24];
    crash::FormatDec(pidText, sizeof pidText, static_cast<std::uint64_t>(::getpid()));
    crash::FormatDec(tidText, sizeof tidText, static_cast<std::uint64_t>(::gettid()));
    crash::FormatHex(pcText, sizeof pcText, pc);
    crash::FormatDec(fdText, sizeof fdText, static_cast<std::uint64_t>(reportFd));
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(go[0]);
        ::close(go[1]);
        return false;
    }
    if (child == 0) {
        ::close(go[1]);
        char byte;
        // read returns 1 when the parent writes and 0 if the parent closes the pipe first. Only
        // EINTR repeats the read.
        while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::fcntl(reportFd, F_SETFD, 0);
        char* argv[] = {g.helperPath, pidText, tidText, pcText, fdText, const_cast<char*>(dumpPath), nullptr};
        // An empty DEBUGINFOD_URLS keeps libdw from fetching debug info over the network. Together
        // with PATH, this is the helper's entire environment.
        char noDebuginfod[] = "DEBUGINFOD_URLS=";
        char* envp[] = {g.envPath, noDebuginfod, nullptr};
        ::execve(g.helperPath, argv, envp);
        // If execve fails, status 127 reaches the parent as a nonzero exit, so the fallback stack
        // is written.
        _exit(127);
    }
    ::close(go[0]);
    // The helper attaches to this process to read its threads' stacks.
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
    // The go byte is sent only after both prctl calls, so the helper cannot try to attach before
    // permission is granted.
    ssize_t ignored = ::write(go[1], "g", 1);
    (void)ignored;
    ::close(go[1]);
    int status = 0;
    for (int i = 0; i < kHelperWaitSteps; ++i) {
        const pid_t r = ::waitpid(child, &status, WNOHANG);
        // Only a clean exit with status 0 counts. The helper returns 0 only when it wrote at least
        // one frame.
        if (r == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // An interrupted waitpid is retried on the next step; any other error gives up without
        // killing the child.
        if (r < 0 && errno != EINTR) return false;
        timespec step{0, 10 * 1000 * 1000};
        ::nanosleep(&step, nullptr);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
    // The second and later faults, including any fault inside this handler, end the process at
    // once.
    if (!g.armed.exchange(false)) _exit(kCrashExitCode);
    const CivilTime now = LocalNow();
    // Holds "MMDD-hhmmss", which is 11 characters plus the terminator. For example, 3 March at
    // 14:05:09 gives "0303-140509".
    char stamp[16];
    std::size_t s = crash::FormatDec(stamp, sizeof stamp, static_cast<std::uint64_t>(now.month), 2);
    s += crash::FormatDec(stamp + s, sizeof stamp - s, static_cast<std::uint64_t>(now.day), 2);
    stamp[s++] = '-';
    s += crash::FormatDec(stamp + s, sizeof stamp - s, static_cast<std::uint64_t>(now.hour), 2);
    s += crash::FormatDec(stamp + s, sizeof stamp - s, static_cast<std::uint64_t>(now.minute), 2);
    crash::FormatDec(stamp + s, sizeof stamp - s, static_cast<std::uint64_t>(now.second), 2);

    // These are static so they stay off the alternate stack. reportPath is also used in the log
    // line after the report is closed.
    static char reportPath[PATH_MAX + 64];
    static char dumpPath[PATH_MAX + 64];
    const char* folder = g.reportFolder;
    int fd = OpenIn(folder, stamp, ".rpt", reportPath, sizeof reportPath);
    if (fd < 0) {
        // An empty fallback folder makes this second try open the bare file name relative to the
        // working directory.
        folder = g.fallbackFolder;
        fd = OpenIn(folder, stamp, ".rpt", reportPath, sizeof reportPath);
    }
    if (fd < 0) _exit(kCrashExitCode);
    // The dump name has no stamp, so each crash replaces the previous dump.
    std::size_t d = Append(dumpPath, sizeof dumpPath, 0, folder);
    d = Append(dumpPath, sizeof dumpPath, d, g.programName);
    Append(dumpPath, sizeof dumpPath, d, ".dmp");

    // pc and sp stay 0 on other architectures or when no context is given. The helper then finds
    // no frame equal to pc and prints every frame.
    std::uintptr_t pc = 0, sp = 0;
#if defined(__x86_64__)
    if (context) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
        sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    }
#elif defined(__aarch64__)
    if (context) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        pc = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
        sp = static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
    }
#endif
    const auto fault = reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
    // Derives the exception code and name from the signal, si_code, the fault address and the
    // stack pointer.
    const crash::ExceptionCode ex = crash::ExceptionForSignal(sig, info ? info->si_code : 0, fault, sp);
    char memory[kTextMax];
    crash::MemoryText(memory, sizeof memory);
    {
        // The writer's scope ends before RunHelper, so its destructor flushes this text before the
        // helper appends to the same descriptor.
        SignalSafeWriter w(fd);
        w.Text("Exception report created by \r\n");
        w.Text("Created time  ").Dec(static_cast<std::uint64_t>(now.hour), 2).Char(':');
        w.Dec(static_cast<std::uint64_t>(now.minute), 2)
            .Char(':')
            .Dec(static_cast<std::uint64_t>(now.second), 2);
        w.Char(' ').Dec(static_cast<std::uint64_t>(now.year), 4).Char('/');
        w.Dec(static_cast<std::uint64_t>(now.month), 2).Char('/').Dec(static_cast<std::uint64_t>(now.day), 2);
        w.Text("\r\n").Text(g.product);
        w.Text("\r\n===================================================\r\n\r\n").Text("System details:\r\n");
        w.Text("---------------\r\n\r\nOperating System:      ");
        w.Text(g.os[0] ? g.os : "Could not get OS version").Text("\r\n");
        w.Text("Processor Information: ").Text(g.processor);
        w.Text("\r\nMemory Information:    ").Text(memory);
        w.Text("\r\nException Details:\r\n------------------\r\n\r\nException code: ").Hex(ex.code, 8);
        w.Char(' ').Text(ex.name);
    }
    // The report descriptor stays open here because the helper inherits it and appends at the
    // shared file offset.
    if (!RunHelper(fd, pc, dumpPath)) {
        // Without the helper: the address and the frames the C library can name by itself.
        {
            SignalSafeWriter w(fd);
            w.Text("\r\nFault address:  ").Hex(pc, 8).Text("\r\n");
            w.Text("\r\nCall stack:\r\n-----------\r\n\r\n");
            w.Text("Address   Frame    Moulde     Function\t\t\t        SourceFile\r\n");
        }
        // These frames include the handler's own frames, and only symbols the C library can name
        // appear.
        void* frames[64];
        const int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, fd);
    }
    ::close(fd);
    // The debug log's file is written past its lock: the crashed thread may hold it.
    const int logFd = DebugLogFdUnlocked();
    // No log entry is written when the debug log has no open file.
    if (logFd >= 0) {
        SignalSafeWriter w(logFd);
        w.Text("crash: fatal signal ")
            .Dec(static_cast<std::uint64_t>(sig))
            .Text(", report ")
            .Text(reportPath)
            .Char('\n');
    }
    // _exit skips atexit handlers and stream flushing, which could take locks held by the crashed
    // thread.
    _exit(kCrashExitCode);
}

// set_terminate routes uncaught exceptions here. std::abort raises SIGABRT, which OnFatalSignal
// handles.
void OnTerminate() {
    // An exception nobody caught: reported as an abort.
    std::abort();
}

// XDG_STATE_HOME is used only when it is an absolute path. Otherwise HOME/.local/state is used,
// and with neither set the result is empty.
std::string StateFolder() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/state";
    else
        return {};
    return base + "/kelvane/";
}

}  // namespace

// Each value is computed when this is called; InstallCrashReporter copies them into fixed buffers.
CrashReporterConfig DefaultCrashReporterConfig(const std::string& programName) {
    CrashReporterConfig c;
    c.programName = programName;
    c.reportFolder = GetAppDirectory();
    c.fallbackFolder = StateFolder();
    c.helperPath = ExecutableFolder() + "kelvane-crashdump";
    c.productText =
        crash::ProductVersionText(programName, KV_VERSION_MAJOR, KV_VERSION_MINOR, KV_VERSION_PATCH, 0);
    return c;
}

// Call this early in main. Every string is copied now, so the handler allocates nothing and reads
// no environment.
bool InstallCrashReporter(const CrashReporterConfig& config) {
    Copy(g.programName, sizeof g.programName, config.programName);
    Copy(g.reportFolder, sizeof g.reportFolder, config.reportFolder);
    std::string fallback = config.fallbackFolder;
    if (!fallback.empty()) {
        // The fallback folder is created and set to 0700 because reports and dumps hold process
        // memory.
        MakeDirs(fallback);
        ::chmod(fallback.c_str(), 0700);
    }
    Copy(g.fallbackFolder, sizeof g.fallbackFolder, fallback);
    Copy(g.helperPath, sizeof g.helperPath, config.helperPath);
    // Whether the helper can be used is decided once here; the handler does not check again.
    g.haveHelper = !config.helperPath.empty() && ::access(config.helperPath.c_str(), X_OK) == 0;
    Copy(g.product, sizeof g.product, config.productText);
    Copy(g.os, sizeof g.os, crash::OsText());
    Copy(g.processor, sizeof g.processor, crash::ProcessorText());
    const char* path = std::getenv("PATH");
    Copy(g.envPath, sizeof g.envPath, std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is in seconds east of UTC, as LocalNow expects.
    g.utcOffset = local.tm_gmtoff;
    // The C library's unwinder is loaded now, not inside the handler.
    void* warm[2];
    ::backtrace(warm, 2);

    // Static, so repeated installs reuse one allocation. sigaltstack only affects the calling
    // thread; faults on other threads run on their own stacks.
    static char* altStack = nullptr;
    if (!altStack) {
        altStack = static_cast<char*>(std::malloc(kAltStackSize));
        if (altStack) {
            stack_t ss{};
            ss.ss_sp = altStack;
            ss.ss_size = kAltStackSize;
            sigaltstack(&ss, nullptr);
        }
    }
    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    // An empty mask leaves other crash signals unblocked during the handler; a nested fault then
    // meets armed == false and exits.
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    bool ok = true;
    for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i)
        ok = sigaction(kCrashSignals[i], &sa, &g.previous[i]) == 0 && ok;
    std::set_terminate(OnTerminate);
    // Arming happens last so the handler never runs against half-filled state.
    g.armed.store(true);
    return ok;
}

// Disarms first, so a fault during the swap exits without a report. The previous actions are only
// meaningful after InstallCrashReporter.
void RestoreCrashReporter() {
    g.armed.store(false);
    for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i)
        sigaction(kCrashSignals[i], &g.previous[i], nullptr);
}

}  // namespace kv
