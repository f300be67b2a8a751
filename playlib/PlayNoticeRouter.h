#pragma once
// Messages the play library "posts to a window" (the end-of-file notice). A window is any u32
// the caller chooses (a surface id, or an id the receiver registered under); the notice
// carries the message number and the port. A receiver registered for the window gets it at
// once, on the play library's thread (a Qt window re-posts it to its own thread with a queued
// invocation); without a receiver the notice waits in a bounded per-window queue that the
// owner of the window can take or wait on.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace kv {

struct PlayNotice {
    std::uint32_t window = 0;
    std::uint32_t message = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;  // the port, for the end-of-file notice
};

class PlayNoticeRouter {
public:
    using Receiver = std::function<void(const PlayNotice&)>;
    static constexpr std::size_t kMaxQueued = 256;

    static PlayNoticeRouter& Instance();

    // Null removes the receiver. Notices queued for the window before are handed over at once.
    void SetReceiver(std::uint32_t window, Receiver receiver);
    void Post(const PlayNotice& notice);

    // Notices queued for the window (without receiver), oldest first; the queue is emptied.
    std::vector<PlayNotice> Take(std::uint32_t window);
    // Waits until a notice with `message` is queued for the window and takes it.
    bool WaitFor(std::uint32_t window, std::uint32_t message, std::chrono::milliseconds timeout,
                 PlayNotice* out = nullptr);

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::uint32_t, std::shared_ptr<Receiver>> receivers_;
    std::map<std::uint32_t, std::deque<PlayNotice>> queued_;
};

}  // namespace kv
