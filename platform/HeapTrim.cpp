/*
 * Measures the process's anonymous resident memory and the allocator's in-use bytes, and
 * HeapTrimmer decides from their difference when to call malloc_trim. Each Pass either trims,
 * timing the trim and resetting the floor to the slack left afterwards, or lowers the floor to the
 * least slack seen so far.
 */
#include "platform/HeapTrim.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kv {

namespace {

HeapFigures TrimAndRead() {
    ::malloc_trim(0);
    return ReadHeapFigures();
}

}  // namespace

HeapFigures ReadHeapFigures() {
    HeapFigures f;
    const struct mallinfo2 m = ::mallinfo2();
    // In-use chunks of the arenas and the blocks mapped on their own.
    f.heapInUse = static_cast<std::uint64_t>(m.uordblks) + static_cast<std::uint64_t>(m.hblkhd);
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long long size = 0, resident = 0, shared = 0;
        if (std::fscanf(statm, "%llu %llu %llu", &size, &resident, &shared) == 3 && resident >= shared) {
            const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
            // statm counts pages: for example, 5000 resident and 1000 shared pages at 4096 bytes
            // give 16384000 bytes.
            f.anonResident = (resident - shared) * page;
        }
        std::fclose(statm);
    }
    return f;
}

HeapTrimmer::Look HeapTrimmer::Pass() {
    return Pass(ReadHeapFigures(), TrimAndRead);
}

HeapTrimmer::Look HeapTrimmer::Pass(const HeapFigures& now, const std::function<HeapFigures()>& trim) {
    Look look{now, std::nullopt};
    const std::uint64_t slack = now.Slack();
    if (rule_.Due(slack, floor_)) {
        const auto start = std::chrono::steady_clock::now();
        look.after = trim();
        look.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        ++trims_;
        floor_ = look.after->Slack();
        return look;
    }
    // The first look only sets the floor, since Due never fires without one.
    floor_ = floor_ ? std::min(*floor_, slack) : slack;
    return look;
}

}  // namespace kv
