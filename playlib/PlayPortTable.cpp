#include "playlib/PlayPortTable.h"

#include "media/SurfaceRegistry.h"
#include "playlib/PlayNoticeRouter.h"

namespace kv {

PlayPortTable::PlayPortTable() {
    // Made first, so they are destroyed after the table closes its ports at exit.
    Clock::System();
    SurfaceRegistry::Instance();
    PlayNoticeRouter::Instance();  // a play thread may post its end notice while it is closed
}

PlayPortTable& PlayPortTable::Instance() {
    static PlayPortTable table;
    return table;
}

PlayPortTable::~PlayPortTable() {
    CloseAll();
}

int PlayPortTable::Init() {
    std::lock_guard<std::mutex> l(m_);
    ++users_;
    return 1;
}

int PlayPortTable::UnInit() {
    {
        std::lock_guard<std::mutex> l(m_);
        // One more UnInit than Init (the playback program makes one) does no harm.
        if (users_ == 0) return 1;
        if (--users_ > 0) return 1;
    }
    CloseAll();
    converter_.Cancel({});
    return 1;
}

void PlayPortTable::CloseAll() {
    std::map<int, std::shared_ptr<PlayPort>> ports;
    {
        std::lock_guard<std::mutex> l(m_);
        ports.swap(ports_);
    }
    for (auto& [n, p] : ports)
        if (p) p->Close();  // null: a number reserved by an Add still under way
}

int PlayPortTable::Add(const std::function<std::shared_ptr<PlayPort>(int port)>& make) {
    int port;
    {
        std::lock_guard<std::mutex> l(m_);
        do {
            port = next_;
            next_ = next_ >= 0x7FFFFFFE ? 1 : next_ + 1;
        } while (port == kAllPorts || ports_.count(port));
        // Reserve the number while the player is made outside the lock.
        ports_[port] = nullptr;
    }
    std::shared_ptr<PlayPort> player = make(port);
    std::lock_guard<std::mutex> l(m_);
    if (!player) {
        ports_.erase(port);
        return -1;
    }
    ports_[port] = std::move(player);
    return port;
}

std::shared_ptr<PlayPort> PlayPortTable::Find(int port) const {
    if (port <= 0) return nullptr;
    std::lock_guard<std::mutex> l(m_);
    auto it = ports_.find(port);
    return it == ports_.end() ? nullptr : it->second;
}

bool PlayPortTable::Remove(int port) {
    std::shared_ptr<PlayPort> p;
    {
        std::lock_guard<std::mutex> l(m_);
        auto it = ports_.find(port);
        if (it == ports_.end() || !it->second) return false;
        p = std::move(it->second);
        ports_.erase(it);
    }
    p->Close();
    return true;
}

std::vector<std::shared_ptr<PlayPort>> PlayPortTable::All() const {
    std::lock_guard<std::mutex> l(m_);
    std::vector<std::shared_ptr<PlayPort>> out;
    for (const auto& [n, p] : ports_)
        if (p) out.push_back(p);
    return out;
}

void PlayPortTable::SetClock(Clock* clock) {
    std::lock_guard<std::mutex> l(m_);
    clock_ = clock;
}

Clock& PlayPortTable::GetClock() const {
    std::lock_guard<std::mutex> l(m_);
    return clock_ ? *clock_ : Clock::System();
}

}  // namespace kv
