#pragma once
// The view's numbered timers (the alarm sound's end, the record marks, the enlarged alarm
// window): started, stopped and asked by number; each one's expiry goes to one handler.
#include <QTimer>
#include <functional>
#include <map>

class ViewTimers {
public:
    // The timers are children of `owner`; `expired` gets the number of each that runs out.
    ViewTimers(QObject& owner, std::function<void(int)> expired)
        : owner_(owner), expired_(std::move(expired)) {}

    // Starts (or restarts) the timer `id` with the period `ms`.
    void Set(int id, int ms);
    void Kill(int id);
    bool Active(int id) const;

private:
    QObject& owner_;
    std::function<void(int)> expired_;
    std::map<int, QTimer*> timers_;
};
