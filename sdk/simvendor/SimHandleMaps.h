#pragma once
// Helpers for the handle tables of the stand-in libraries (logins, streams, transfers, talks by
// the library's handle). The caller holds the table's lock.
#include <map>
#include <utility>
#include <vector>

namespace kv::sim {

// The entry of a handle, or an empty value.
template <class Key, class Value>
Value FindIn(const std::map<Key, Value>& table, const Key& key) {
    auto it = table.find(key);
    return it == table.end() ? Value{} : it->second;
}

// Takes out the entry of a handle when its value matches; else leaves the table as it is and
// gives an empty value.
template <class Key, class Value, class Pred>
Value TakeOut(std::map<Key, Value>& table, const Key& key, Pred pred) {
    auto it = table.find(key);
    if (it == table.end() || !pred(it->second)) return Value{};
    Value v = std::move(it->second);
    table.erase(it);
    return v;
}

template <class Key, class Value>
Value TakeOut(std::map<Key, Value>& table, const Key& key) {
    return TakeOut(table, key, [](const Value&) { return true; });
}

template <class Key, class Value>
std::vector<Key> KeysOf(const std::map<Key, Value>& table) {
    std::vector<Key> keys;
    keys.reserve(table.size());
    for (const auto& [key, value] : table)
        keys.push_back(key);
    return keys;
}

// Takes out every entry whose value matches, so that a login's streams, transfers and talks
// can be ended outside the table's lock.
template <class Key, class Value, class Pred>
std::map<Key, Value> TakeWhere(std::map<Key, Value>& table, Pred pred) {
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

}  // namespace kv::sim
