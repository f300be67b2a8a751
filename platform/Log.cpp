/*
 * LogLine formats the message, adds a line end, and hands it to the installed sink under an output
 * lock, or writes it to standard error when no sink is installed. The sink is held by shared_ptr
 * and copied under its own mutex, so SetLogSink can replace it while a call is still using the old
 * one.
 */
#include "platform/Log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace kv {

namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<LogSink>& Sink() {
    static std::shared_ptr<LogSink> sink;
    return sink;
}
// Serialises the lines themselves so that two threads never interleave inside one line.
std::mutex& OutputMutex() {
    static std::mutex m;
    return m;
}
thread_local bool tInsideSink = false;

}  // namespace

void SetLogSink(LogSink sink) {
    std::lock_guard<std::mutex> l(SinkMutex());
    Sink() = sink ? std::make_shared<LogSink>(std::move(sink)) : nullptr;
}

void LogLine(const char* format, ...) {
    char small[512];
    std::string line;
    va_list ap;
    va_start(ap, format);
    va_list again;
    // vsnprintf consumes the list, so a copy is kept for the second pass.
    va_copy(again, ap);
    const int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n excludes the NUL, so n == 512 already means truncation; a 600-byte line is formatted again
    // into 601 bytes and then cut to 600.
    if (static_cast<std::size_t>(n) < sizeof small) {
        line.assign(small, static_cast<std::size_t>(n));
    } else {
        line.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    if (line.empty() || line.back() != '\n') line += '\n';

    std::shared_ptr<LogSink> sink;
    {
        std::lock_guard<std::mutex> l(SinkMutex());
        sink = Sink();
    }
    // A sink that logs itself would deadlock on the output lock: its own lines go to stderr.
    if (sink && !tInsideSink) {
        std::lock_guard<std::mutex> l(OutputMutex());
        tInsideSink = true;
        try {
            (*sink)(line);
        } catch (...) {
        }
        tInsideSink = false;
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kv
