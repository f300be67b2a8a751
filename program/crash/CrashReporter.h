#pragma once
// The crash reporter: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS;
// an uncaught exception ends in SIGABRT) writes "<program><MMDD-hhmmss>.rpt" with the system
// details, the exception and the call stack, and "<program>.dmp" (an ELF core, replaced at each
// crash), then ends the process with exit code 255. The handler itself only makes
// async-signal-safe calls; the symbolised call stack comes from a helper program
// (kelvane-crashdump, libdw) that the handler starts and waits for, and the core from gdb when
// it is installed. When the program folder cannot be written, both files go to the per-user
// state folder instead. A second fault while a report is written ends the process at once.
#include <string>

namespace kv {

struct CrashReporterConfig {
    std::string programName;     // file name prefix of both files ("Kelvane")
    std::string reportFolder;    // the program folder, with its trailing '/'
    std::string fallbackFolder;  // $XDG_STATE_HOME/kelvane/ (created now), with its trailing '/'
    std::string helperPath;      // the helper program; empty or missing: in-process stack only
    std::string productText;     // the product and version line
};

// The configuration of the running program: its name, the program folder, the state folder,
// the helper next to the executable, the version of this build.
CrashReporterConfig DefaultCrashReporterConfig(const std::string& programName);

// Arms the reporter (precomputes every text and path). Call first thing in main.
bool InstallCrashReporter(const CrashReporterConfig& config);
// Puts the previous handlers back.
void RestoreCrashReporter();

constexpr int kCrashExitCode = 255;

}  // namespace kv
