#pragma once
// The longest gap between two ticks of a 5 ms timer of the GUI thread's event loop while it
// runs: a command that waits on a device or the disk on the GUI thread shows as a gap as long
// as that wait.
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace kvtest {

class EventLoopWatch {
public:
    static constexpr std::chrono::milliseconds kTick{5};

    EventLoopWatch() {
        timer_.setInterval(kTick);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            longest_ = std::max(longest_, std::chrono::duration_cast<std::chrono::milliseconds>(now - last_));
            last_ = now;
            ++ticks_;
        });
        last_ = std::chrono::steady_clock::now();
        timer_.start();
    }
    std::chrono::milliseconds LongestGap() const { return longest_; }
    int Ticks() const { return ticks_; }

private:
    QTimer timer_;
    std::chrono::steady_clock::time_point last_;
    std::chrono::milliseconds longest_{0};
    int ticks_ = 0;
};

}  // namespace kvtest
