#pragma once
// Which XiongMai device owns which login of a network library. The library reports alarms and
// lost connections library-wide with the login id they concern; the family finds the device
// that owns the login here, so each reaches the right device and no other.
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace kv::xm {

class INetSdk;

class XmLoginRegistry {
public:
    using Token = std::uint64_t;

    static XmLoginRegistry& Instance();

    void Add(const INetSdk* sdk, int loginId, Token device);
    // Removes the login only while it still belongs to the device.
    void Remove(const INetSdk* sdk, int loginId, Token device);
    // 0 when no device owns the login.
    Token Find(const INetSdk* sdk, int loginId) const;

private:
    mutable std::mutex m_;
    std::map<std::pair<const INetSdk*, int>, Token> logins_;
};

}  // namespace kv::xm
