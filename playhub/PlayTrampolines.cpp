/*
 * Shared trampolines route end-of-file and two-value source-buffer callbacks from a library to the
 * caller's stored callback through CFactoryManager::Dispatch.
 */
#include "playhub/PlayTrampolines.h"

#include "playhub/FactoryManager.h"

namespace kv::playhub {

void FileEndTrampoline(int, intptr_t facadePort) {
    CFactoryManager::Dispatch(facadePort, &PlayPortInfo::fileEnd,
                              [](int port, const auto& cb) { cb.func(port, cb.user); });
}

// The library's own port is ignored, and the caller's third value is always 0.
void SourceBufTrampoline(int, int a, int b, intptr_t facadePort) {
    CFactoryManager::Dispatch(facadePort, &PlayPortInfo::sourceBuf,
                              [&](int port, const auto& cb) { cb.func(port, a, b, 0, cb.user); });
}

}  // namespace kv::playhub
