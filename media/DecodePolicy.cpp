#include "media/DecodePolicy.h"

#include <algorithm>

namespace kv::decodepolicy {

std::size_t UnitsForTurn(std::size_t decoded, std::size_t silentUntil, std::size_t size) {
    if (decoded >= size) return 0;
    const std::size_t end = std::max(silentUntil, decoded) + 1;
    return std::min(end, size) - decoded;
}

bool PoolBehind(std::size_t waitingThreads, std::size_t queued, std::chrono::nanoseconds busyFor) {
    return waitingThreads <= queued && busyFor >= kBusyBeforeBehind;
}

bool DropBacklogAtKey(std::size_t waiting, bool watched, bool sameCodec, bool poolBehind) {
    if (waiting == 0) return true;  // nothing is lost: the new group simply starts
    // Unseen units are never shown late, and another codec needs another decoder.
    if (!watched || !sameCodec) return true;
    return poolBehind || waiting > kMaxLateUnits;
}

}  // namespace kv::decodepolicy
