#pragma once
// Trampolines whose shape several libraries share: the end-of-file callback (PlayAVLib,
// dhplay, zlplaysdk) and the two-value source-buffer callback (PlayCtrl, dhplay). Each finds
// the caller's callback by the facade port the library passes back.
#include <cstdint>

namespace kv::playhub {

void FileEndTrampoline(int vendorPort, intptr_t facadePort);
// The caller gets (port, a, b, 0, user value).
void SourceBufTrampoline(int vendorPort, int a, int b, intptr_t facadePort);

}  // namespace kv::playhub
