#pragma once
// Runs n independent jobs at the same time and returns when all are done: the calling thread
// takes jobs too, helped by at most `maxHelpers` short-lived threads (never more than there
// are jobs left for). Each index in [0, n) runs exactly once; the order between jobs is free.
// Jobs must not throw.
#include <cstddef>
#include <functional>

namespace kv {

// The helpers a caller gets when it does not say: one per core but the caller's own.
std::size_t DefaultHelpers();

void RunTogether(std::size_t n, const std::function<void(std::size_t)>& job,
                 std::size_t maxHelpers = DefaultHelpers());

}  // namespace kv
