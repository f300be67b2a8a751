#pragma once
// Internal diagnostics of the lower layers. Lines go to the sink the program installs (the
// rolling debug log); before that, to standard error. Never pass secrets.
#include <functional>
#include <string_view>

namespace kv {

using LogSink = std::function<void(std::string_view line)>;

void SetLogSink(LogSink sink);
// printf-style; a line end is added when missing.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kv
