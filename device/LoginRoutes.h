#pragma once
// Which device owns each login of each vendor library. Libraries whose message and exception
// callbacks are registered library-wide pass the login id, not a device's token: the callback
// finds its device here and holds it by its callback guard.
#include "device/CDevice.h"

namespace kv {

class LoginRoutes {
public:
    // The device of `token` owns the login from now on.
    static void Route(const void* library, int loginId, CDevice::CallbackToken token);
    // Forgets the login when the device of `token` still owns it; ids below 1 are no logins.
    static void Unroute(const void* library, int loginId, CDevice::CallbackToken token);
    // The owner of the login for the length of the guard; empty when no device owns it.
    static CDevice::CallbackGuard Guard(const void* library, int loginId);
};

}  // namespace kv
