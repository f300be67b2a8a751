/*
 * Logs which layout check failed along with the expected and actual sizes, then aborts.
 */
#include "wire/LayoutCodec.h"

#include <cstdlib>

#include "platform/Log.h"

namespace kv {

void LayoutMismatch(const char* what, std::size_t expected, std::size_t actual) {
    LogLine("layout codec: %s mismatch (expected %zu, got %zu)", what, expected, actual);
    std::abort();
}

}  // namespace kv
