/*
 * Formats debug lines, writes them to standard error when the environment switch is on, and passes
 * them to one replaceable sink under a mutex.
 */
#include "playhub/PlayHubDebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kv::playhub {
namespace {

// Function-local statics are built on first use, so the mutex and the sink exist even for a call
// made during static initialisation.
std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& Sink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

bool ToStderr() {
    // Read once; later changes to the variable have no effect. Unset, empty, or starting with '0'
    // means off.
    static const bool on = [] {
        const char* v = std::getenv("QUDA_PLAYHUB_DEBUG");
        return v && *v && *v != '0';
    }();
    return on;
}

}  // namespace

void DebugLine(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The standard-error write happens before the lock is taken.
    if (ToStderr()) std::fputs(buffer, stderr);
    std::lock_guard<std::mutex> l(SinkMutex());
    if (Sink()) Sink()(buffer);
}

void SetDebugSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> l(SinkMutex());
    Sink() = std::move(sink);
}

}  // namespace kv::playhub
