#pragma once
// What a live stream decodes and drops when the decoding pool cannot keep up: pure rules, the
// stream applies them.
//
//  - A pool turn decodes the units kept while nobody watched (a window shown again catches up
//    at once and shows only the newest picture of them) and then the units that arrived while
//    watched one by one, showing each picture: up to kMaxPicturesPerTurn while no other stream
//    waits for a turn, else one. A stream that is behind therefore shows every picture it pays
//    to decode, and takes its turns in line with the others instead of decoding a long backlog
//    in one turn to show only the last picture of it; alone, it decodes what it has back to
//    back on a warm core instead of going through the queue for each picture.
//  - A key frame makes the units of the group before it that are still waiting obsolete. They
//    are dropped only when the pool is behind (no thread waits for work, and none did for
//    kBusyBeforeBehind) and they are more than kLateUnitsKept, or the backlog is longer than
//    kMaxLateUnits; while a thread is idle they are decoded and shown late, since dropping them
//    would throw away pictures the machine has the time to show.
#include <chrono>
#include <cstddef>

namespace kv::decodepolicy {

// A second of pictures at 25 fps: a stream later than this jumps to its newest group even
// while the pool has time (one stream that cannot be decoded in real time must not fall ever
// further behind).
constexpr std::size_t kMaxLateUnits = 25;

// How long every thread of the pool must have had work without a break before the pool counts
// as behind. Pictures arrive in bursts (a device's, or a whole tick of a feeder's), so a pool
// with time to spare is still busy for a moment after each and runs dry before the next: a
// stream whose key frame came in that moment dropped the unit it still had waiting, a picture
// the pool had the time for, and the work it then lacked left threads idle. Other processes
// taking the cores for a moment look the same. Only a pool that stays busy this long is behind
// for good; until then its streams fall behind by no more than its shortfall over that time.
constexpr std::chrono::milliseconds kBusyBeforeBehind{400};

// Units a stream may be late at a key frame and still show while the pool is behind. A pool
// near its capacity is behind for a moment whenever the machine slows (other work on the
// cores or their caches moved a two-core machine's decoding speed by a fifth from one second
// to the next): its streams are then a picture or two late at their key frames, dropping those
// gave back no more than 80 ms of decoding, and the pool caught up once the moment passed.
// Under a lasting overload a stream falls further behind over its group of pictures and
// drops at the next key frame as before, two pictures later.
constexpr std::size_t kLateUnitsKept = 2;

// Whether the pool is behind: `waitingThreads` wait for work now, and a thread last began or
// ended a wait for work `busyFor` ago. Behind only when no thread waits now and none did for
// kBusyBeforeBehind.
bool PoolBehind(std::size_t waitingThreads, std::chrono::nanoseconds busyFor);

// Pictures a pool turn decodes and shows one after the other while no other stream waits: a
// few, so a stream that is late catches up on a warm core, and a turn never holds a thread for
// long (a third of a second of pictures).
constexpr std::size_t kMaxPicturesPerTurn = 8;

// How many units, from `decoded` on, one step of a pool turn decodes: the run holds `size`
// units, the first `silentUntil` of which were kept while the stream drew nowhere.
std::size_t UnitsForTurn(std::size_t decoded, std::size_t silentUntil, std::size_t size);

// Whether the `waiting` undecoded units of the group before a new key frame are dropped.
// `watched`: a surface wants the stream's pictures; `sameCodec`: the key frame continues the
// codec the decoder has; `poolBehind`: PoolBehind.
bool DropBacklogAtKey(std::size_t waiting, bool watched, bool sameCodec, bool poolBehind);

}  // namespace kv::decodepolicy
