#pragma once
// The handles a stand-in library hands out, kept the same way by every library: logins by login
// id, and live streams, talks and transfers by the library's handle, each tied to the login it
// runs on. One lock guards them all and nothing is called under it: a library takes a login out
// whole (TakeLogin) and ends its parts outside. Stream and Transfer types carry `int handle` and
// `int loginId`; ids and handles count from 1, handles shared by everything the library hands out.
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kv::sim {

template <class Login, class Stream, class Transfer>
class SimHandleTable {
public:
    int NewLoginId() {
        std::lock_guard l(m_);
        return nextLogin_++;
    }
    int NewHandle() {
        std::lock_guard l(m_);
        return nextHandle_++;
    }

    void AddLogin(int id, std::shared_ptr<Login> login) {
        std::lock_guard l(m_);
        logins_[id] = std::move(login);
    }
    std::shared_ptr<Login> FindLogin(int id) const {
        std::lock_guard l(m_);
        return FindIn(logins_, id);
    }
    std::vector<int> LoginIds() const {
        std::lock_guard l(m_);
        std::vector<int> ids;
        for (const auto& [id, login] : logins_)
            ids.push_back(id);
        return ids;
    }
    int Logins() const {
        std::lock_guard l(m_);
        return static_cast<int>(logins_.size());
    }

    struct LoginParts {
        std::shared_ptr<Login> login;  // null: no such login
        std::map<int, std::shared_ptr<Stream>> streams;
        std::map<int, std::shared_ptr<Transfer>> transfers;
    };
    // Takes out a login with its streams, talks and transfers.
    LoginParts TakeLogin(int id) {
        std::lock_guard l(m_);
        LoginParts parts;
        auto it = logins_.find(id);
        if (it == logins_.end()) return parts;
        parts.login = std::move(it->second);
        logins_.erase(it);
        parts.streams = TakeWhere(streams_, [&](const auto& st) { return st->loginId == id; });
        parts.transfers = TakeWhere(transfers_, [&](const auto& t) { return t->loginId == id; });
        TakeWhere(talks_, [&](int login) { return login == id; });
        return parts;
    }

    void AddStream(std::shared_ptr<Stream> st) {
        std::lock_guard l(m_);
        const int handle = st->handle;
        streams_[handle] = std::move(st);
    }
    std::shared_ptr<Stream> FindStream(int handle) const {
        std::lock_guard l(m_);
        return FindIn(streams_, handle);
    }
    // A stream and its login, or nulls when either is gone.
    std::pair<std::shared_ptr<Stream>, std::shared_ptr<Login>> StreamAndLogin(int handle) const {
        std::lock_guard l(m_);
        auto st = FindIn(streams_, handle);
        auto login = st ? FindIn(logins_, st->loginId) : nullptr;
        if (!login) return {};
        return {std::move(st), std::move(login)};
    }
    std::shared_ptr<Stream> TakeStream(int handle) {
        std::lock_guard l(m_);
        return TakeOut(streams_, handle);
    }
    template <class Pred>
    std::vector<std::shared_ptr<Stream>> StreamsWhere(Pred pred) const {
        std::lock_guard l(m_);
        std::vector<std::shared_ptr<Stream>> found;
        for (const auto& [handle, st] : streams_)
            if (pred(*st)) found.push_back(st);
        return found;
    }

    // A talk on a login; its handle.
    int AddTalk(int loginId) {
        std::lock_guard l(m_);
        const int handle = nextHandle_++;
        talks_[handle] = loginId;
        return handle;
    }
    // The login of a talk; null when the talk or its login is gone.
    std::shared_ptr<Login> TalkLogin(int talk) const {
        std::lock_guard l(m_);
        auto it = talks_.find(talk);
        return it == talks_.end() ? nullptr : FindIn(logins_, it->second);
    }
    // Forgets a talk; false for an unknown one. `login` gets its login while it is still there.
    bool TakeTalk(int talk, std::shared_ptr<Login>* login) {
        std::lock_guard l(m_);
        auto it = talks_.find(talk);
        if (it == talks_.end()) return false;
        *login = FindIn(logins_, it->second);
        talks_.erase(it);
        return true;
    }

    void AddTransfer(std::shared_ptr<Transfer> t) {
        std::lock_guard l(m_);
        const int handle = t->handle;
        transfers_[handle] = std::move(t);
    }
    std::shared_ptr<Transfer> FindTransfer(int handle) const {
        std::lock_guard l(m_);
        return FindIn(transfers_, handle);
    }
    // Takes out a transfer when `pred` accepts it (a stop of the right kind).
    template <class Pred>
    std::shared_ptr<Transfer> TakeTransfer(int handle, Pred pred) {
        std::lock_guard l(m_);
        auto it = transfers_.find(handle);
        if (it == transfers_.end() || !pred(*it->second)) return nullptr;
        auto t = std::move(it->second);
        transfers_.erase(it);
        return t;
    }
    std::vector<std::shared_ptr<Transfer>> TransfersOf(int loginId) const {
        std::lock_guard l(m_);
        std::vector<std::shared_ptr<Transfer>> found;
        for (const auto& [handle, t] : transfers_)
            if (t->loginId == loginId) found.push_back(t);
        return found;
    }
    int Transfers() const {
        std::lock_guard l(m_);
        return static_cast<int>(transfers_.size());
    }

private:
    template <class Key, class Value>
    static Value FindIn(const std::map<Key, Value>& table, const Key& key) {
        auto it = table.find(key);
        return it == table.end() ? Value{} : it->second;
    }
    template <class Key, class Value>
    static Value TakeOut(std::map<Key, Value>& table, const Key& key) {
        auto it = table.find(key);
        if (it == table.end()) return Value{};
        Value v = std::move(it->second);
        table.erase(it);
        return v;
    }
    template <class Key, class Value, class Pred>
    static std::map<Key, Value> TakeWhere(std::map<Key, Value>& table, Pred pred) {
        std::map<Key, Value> taken;
        for (auto it = table.begin(); it != table.end();) {
            if (pred(it->second)) {
                taken.insert(table.extract(it++));
            } else {
                ++it;
            }
        }
        return taken;
    }

    mutable std::mutex m_;
    int nextLogin_ = 1;
    int nextHandle_ = 1;
    std::map<int, std::shared_ptr<Login>> logins_;
    std::map<int, std::shared_ptr<Stream>> streams_;
    std::map<int, int> talks_;  // talk handle -> login id
    std::map<int, std::shared_ptr<Transfer>> transfers_;
};

}  // namespace kv::sim
