/*
 * Maps each (library, login id) pair to the callback token of the device that owns that login, in
 * one table behind one mutex. Route overwrites any earlier owner. Unroute erases the route only
 * while the token still matches, so a device that lost the login to a newer owner cannot remove
 * the newer owner's route.
 */
#include "device/LoginRoutes.h"

#include <map>
#include <mutex>
#include <utility>

namespace kv {
namespace {

struct Routes {
    std::mutex m;
    std::map<std::pair<const void*, int>, CDevice::CallbackToken> tokens;
};

Routes& Table() {
    static Routes routes;
    return routes;
}

}  // namespace

void LoginRoutes::Route(const void* library, int loginId, CDevice::CallbackToken token) {
    std::lock_guard l(Table().m);
    Table().tokens[{library, loginId}] = token;
}

void LoginRoutes::Unroute(const void* library, int loginId, CDevice::CallbackToken token) {
    if (loginId <= 0) return;
    std::lock_guard l(Table().m);
    auto it = Table().tokens.find({library, loginId});
    if (it != Table().tokens.end() && it->second == token) Table().tokens.erase(it);
}

CDevice::CallbackGuard LoginRoutes::Guard(const void* library, int loginId) {
    CDevice::CallbackToken token = 0;
    {
        std::lock_guard l(Table().m);
        auto it = Table().tokens.find({library, loginId});
        // The token is copied out and the lock released before GuardCallback, so the table's mutex
        // is never held while a device is being guarded.
        if (it == Table().tokens.end()) return {};
        token = it->second;
    }
    return CDevice::GuardCallback(token);
}

}  // namespace kv
