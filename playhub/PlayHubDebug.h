#pragma once
// The facade's debug lines. They go to standard error when QUDA_PLAYHUB_DEBUG is set in the
// environment (a library must not write into its caller's output otherwise), and to a sink
// the tests install.
#include <functional>
#include <string>

namespace kv::playhub {

// Formats one line (at most 1023 bytes) and hands it on.
void DebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Null removes the sink.
void SetDebugSink(std::function<void(const std::string&)> sink);

}  // namespace kv::playhub
