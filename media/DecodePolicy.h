#pragma once
// What a live stream decodes and drops when the decoding pool cannot keep up: pure rules, the
// stream applies them.
//
//  - A pool turn decodes the units kept while nobody watched (a window shown again catches up
//    at once and shows only the newest picture of them) and then one unit that arrived while
//    watched, whose picture it shows. A stream that is behind therefore shows every picture it
//    pays to decode, and takes its turns in line with the others instead of decoding a long
//    backlog in one turn to show only the last picture of it.
//  - A key frame makes the units of the group before it that are still waiting obsolete. They
//    are dropped only when the pool is behind (no thread waits for work) or the backlog is
//    longer than kMaxLateUnits; while a thread is idle they are decoded and shown late, since
//    dropping them would throw away pictures the machine has the time to show.
#include <cstddef>

namespace kv::decodepolicy {

// A second of pictures at 25 fps: a stream later than this jumps to its newest group even
// while the pool has time (one stream that cannot be decoded in real time must not fall ever
// further behind).
constexpr std::size_t kMaxLateUnits = 25;

// How many units, from `decoded` on, a pool turn decodes: the run holds `size` units, the first
// `silentUntil` of which were kept while the stream drew nowhere.
std::size_t UnitsForTurn(std::size_t decoded, std::size_t silentUntil, std::size_t size);

// Whether the `waiting` undecoded units of the group before a new key frame are dropped.
// `watched`: a surface wants the stream's pictures; `sameCodec`: the key frame continues the
// codec the decoder has; `poolBehind`: every thread of the pool is busy.
bool DropBacklogAtKey(std::size_t waiting, bool watched, bool sameCodec, bool poolBehind);

}  // namespace kv::decodepolicy
