#pragma once
// Objects closed from inside one of their own callbacks, kept until they can be freed from
// another thread (a thread cannot join itself). Owners reap the list from their other calls.
#include <memory>
#include <mutex>
#include <vector>

namespace kv::sim {

template <class T>
class RetiredList {
public:
    void Add(std::shared_ptr<T> object) {
        std::lock_guard l(m_);
        objects_.push_back(std::move(object));
    }

    // Frees the objects nobody else holds for which idle(object) holds; the freeing (which
    // joins their threads) happens outside the list's lock.
    template <class Idle>
    void Reap(Idle idle) {
        std::vector<std::shared_ptr<T>> free;
        {
            std::lock_guard l(m_);
            for (auto it = objects_.begin(); it != objects_.end();) {
                if (it->use_count() == 1 && idle(**it)) {
                    free.push_back(std::move(*it));
                    it = objects_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    bool Empty() {
        std::lock_guard l(m_);
        return objects_.empty();
    }
    std::size_t Size() {
        std::lock_guard l(m_);
        return objects_.size();
    }

    // One list per kind of object for the whole program, never destroyed: libraries' static
    // objects reap it from their destructors at exit.
    static RetiredList& Program() {
        static auto* list = new RetiredList;
        return *list;
    }

private:
    std::mutex m_;
    std::vector<std::shared_ptr<T>> objects_;
};

}  // namespace kv::sim
