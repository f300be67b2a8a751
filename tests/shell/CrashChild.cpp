// A small program that crashes on purpose under the crash reporter, for the crash report
// tests: crash_child FOLDER FALLBACK HELPER KIND, KIND one of segv, fpe, abort, throw.
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "program/crash/CrashReporter.h"

// Kept out of line and named, so that the report's call stack can be checked for it.
extern "C" __attribute__((noinline)) void CrashingFunction(const char* kind) {
    if (std::strcmp(kind, "fpe") == 0) {
        volatile int one = 1, zero = 0;  // both read at run time: a real division
        volatile int x = one / zero;
        (void)x;
    } else if (std::strcmp(kind, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(kind, "throw") == 0) {
        throw std::runtime_error("nobody catches this");
    } else {
        volatile int* nowhere = nullptr;
        *nowhere = 42;
    }
}

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    kv::CrashReporterConfig config;
    config.programName = "crash_child";
    config.reportFolder = argv[1];
    config.fallbackFolder = argv[2];
    config.helperPath = argv[3];
    config.productText = "crash_child version 1.2.3";
    kv::InstallCrashReporter(config);
    CrashingFunction(argv[4]);
    return 0;
}
