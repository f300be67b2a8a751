/*
 * Keeps one lazily created QTimer per number, a child of the owner, so repeated Set calls restart
 * it; a number never set reads as inactive.
 */
#include "shell/view/ViewTimers.h"

void ViewTimers::Set(int id, int ms) {
    QTimer*& t = timers_[id];
    if (!t) {
        t = new QTimer(&owner_);
        QObject::connect(t, &QTimer::timeout, &owner_, [this, id] { expired_(id); });
    }
    t->start(ms);
}

void ViewTimers::Kill(int id) {
    if (auto it = timers_.find(id); it != timers_.end() && it->second) it->second->stop();
}

bool ViewTimers::Active(int id) const {
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second && it->second->isActive();
}
