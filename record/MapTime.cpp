/*
 * Encode writes a time-index entry as 16 little-endian bytes: the time at 0–7 and the byte count
 * at 8–11, with 12–15 left zero; Decode reads that layout back.
 */
#include "record/MapTime.h"

#include "record/LittleEndian.h"

std::array<std::uint8_t, _MapTime::kSize> _MapTime::Encode() const {
    std::array<std::uint8_t, kSize> b{};
    kv::le::Put64(&b[0], time);
    kv::le::Put32(&b[8], byteCount);
    return b;
}

_MapTime _MapTime::Decode(const std::uint8_t* bytes) {
    _MapTime m;
    m.time = kv::le::U64(&bytes[0]);
    m.byteCount = kv::le::U32(&bytes[8]);
    return m;
}
