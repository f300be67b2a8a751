#pragma once
// Exit codes of the programs.
namespace kv {

constexpr int kExitOk = 0;
// Start-up could not finish (for example no program folder).
constexpr int kExitStartFailed = 1;
// Another instance of the same program holds the single-instance lock.
constexpr int kExitAnotherInstance = 3;
// The orderly shut-down did not finish in time and the watchdog ended the process.
constexpr int kExitShutdownTimedOut = 4;

}  // namespace kv
