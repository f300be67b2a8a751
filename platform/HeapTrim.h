#pragma once
// Gives back to the system the free memory the C library's allocator keeps. Every lost device
// frees its connection's buffers and its decoders' pictures, often on other threads than those
// that took them, and the allocator keeps what is freed inside its per-thread arenas: resident
// memory then rose with every reconnection although what the program holds stayed the same.
// A look now and then compares the two and trims once the memory held free has grown.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kv {

struct HeapFigures {
    std::uint64_t anonResident = 0;  // resident memory no file backs
    std::uint64_t heapInUse = 0;     // what the allocator has handed out and not had back

    // What is resident beyond what is in use: mostly memory the allocator holds free.
    std::uint64_t Slack() const { return anonResident > heapInUse ? anonResident - heapInUse : 0; }
};

// When a look trims: once the slack has grown by `growth` above the least slack seen since the
// last trim (the first look sets that level; a process that gives memory back lowers it).
struct HeapTrimRule {
    std::uint64_t growth = 16ull << 20;

    // `floor`: the least slack since the last trim, none before the first look.
    bool Due(std::uint64_t slack, std::optional<std::uint64_t> floor) const {
        return floor && slack >= *floor + growth;
    }
};

// The figures of this process (/proc/self/statm and the allocator's own count).
HeapFigures ReadHeapFigures();

class HeapTrimmer {
public:
    explicit HeapTrimmer(HeapTrimRule rule = {}) : rule_(rule) {}

    struct Look {
        HeapFigures before;
        std::optional<HeapFigures> after;  // set when the look trimmed
        std::chrono::microseconds took{0};  // the trim's own time
    };
    // One look at this process; trims when due.
    Look Pass();
    // One look at `now`; `trim` trims and answers the figures after it.
    Look Pass(const HeapFigures& now, const std::function<HeapFigures()>& trim);
    int Trims() const { return trims_; }

private:
    HeapTrimRule rule_;
    std::optional<std::uint64_t> floor_;
    int trims_ = 0;
};

}  // namespace kv
