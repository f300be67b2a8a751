#pragma once
// Until the full crash reporter is in place: a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) leaves one line in the debug log and ends the process with exit code 255 instead of
// vanishing without a trace.
namespace kv {

constexpr int kCrashExitCode = 255;

// Installs the handlers (on an alternate stack, so a stack overflow is caught too).
void InstallCrashLogHandler();

}  // namespace kv
