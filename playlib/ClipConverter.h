#pragma once
// Cuts part of a recording file into an AVI file by remuxing with libavformat: the video
// access units are copied as they are (no re-encoding), one per AVI frame at the file's frame
// rate, with the A-law sound beside them. The part is given as start and end percentages of
// the file's time span, or as times; it begins at the key frame at or before the start (at
// most one group of pictures early) and ends at the last picture at or before the end. The output is
// written under a temporary name and renamed when complete; a cancelled or failed conversion
// leaves no file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kv {

class PlayTimeline;

struct ClipJob {
    std::string source;
    std::string destination;
    int startPercent = 0;
    int endPercent = 100;
    // When toMs > fromMs: the pictures of [fromMs, toMs] (ms since 1970) instead of percentages.
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

class ClipConverter {
public:
    struct Range {
        std::size_t first = 0;  // a key frame
        std::size_t last = 0;   // inclusive
    };
    // Percentages outside 0..100 are clamped; 0 and 0 together mean the whole file. Nothing
    // when the file has no frame to show.
    static std::optional<Range> SelectRange(const PlayTimeline& timeline, int startPercent, int endPercent);
    // The pictures of [fromMs, toMs], from the key frame at or before the first of them.
    // Nothing when the file has no frame to show; a span outside the file gives its nearest
    // picture.
    static std::optional<Range> SelectSpan(const PlayTimeline& timeline, std::int64_t fromMs, std::int64_t toMs);

    // `progress` gets 0..100 and returns false to cancel. False with a reason on failure or
    // cancel.
    static bool Convert(const ClipJob& job, const std::function<bool(int percent)>& progress,
                        std::string* error);
};

}  // namespace kv
