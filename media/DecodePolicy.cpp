#include "media/DecodePolicy.h"

#include <algorithm>

namespace kv::decodepolicy {

std::size_t UnitsForTurn(std::size_t decoded, std::size_t silentUntil, std::size_t size) {
    if (decoded >= size) return 0;
    const std::size_t end = std::max(silentUntil, decoded) + 1;
    return std::min(end, size) - decoded;
}

bool PoolBehind(std::size_t waitingThreads, std::chrono::nanoseconds busyFor) {
    // A thread woken for a queued turn still counts as waiting until it runs: on a loaded
    // machine that takes a while, and the pool had time to spare all along.
    return waitingThreads == 0 && busyFor >= kBusyBeforeBehind;
}

bool DropBacklogAtKey(std::size_t waiting, bool watched, bool sameCodec, bool poolBehind) {
    if (waiting == 0) return true;  // nothing is lost: the new group simply starts
    // Unseen units are never shown late, and another codec needs another decoder.
    if (!watched || !sameCodec) return true;
    return (poolBehind && waiting > kLateUnitsKept) || waiting > kMaxLateUnits;
}

}  // namespace kv::decodepolicy
