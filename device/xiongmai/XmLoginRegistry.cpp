/*
 * A function-local static holds the one registry, built on first use.
 */
#include "device/xiongmai/XmLoginRegistry.h"

namespace kv::xm {

XmLoginRegistry& XmLoginRegistry::Instance() {
    static XmLoginRegistry registry;
    return registry;
}

void XmLoginRegistry::Add(const INetSdk* sdk, int loginId, Token device) {
    std::lock_guard l(m_);
    // Keyed by library and login id together, so equal ids of two libraries stay apart; adding a
    // login that is already owned replaces its owner.
    logins_[{sdk, loginId}] = device;
}

void XmLoginRegistry::Remove(const INetSdk* sdk, int loginId, Token device) {
    std::lock_guard l(m_);
    auto it = logins_.find({sdk, loginId});
    // The token check keeps a device from erasing a login that has since passed to another device.
    if (it != logins_.end() && it->second == device) logins_.erase(it);
}

XmLoginRegistry::Token XmLoginRegistry::Find(const INetSdk* sdk, int loginId) const {
    std::lock_guard l(m_);
    auto it = logins_.find({sdk, loginId});
    return it == logins_.end() ? 0 : it->second;
}

}  // namespace kv::xm
