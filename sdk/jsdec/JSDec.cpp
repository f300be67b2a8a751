/*
 * Counts the decoder library's users under a mutex: Startup adds one, and Release takes one away
 * but returns 0 once none remain.
 */
#include "sdk/jsdec/JSDec.h"

namespace kv::js {

int JSDec::Startup(int) {
    std::lock_guard l(m_);
    ++users_;
    return 1;
}

int JSDec::Release() {
    std::lock_guard l(m_);
    if (users_ == 0) return 0;
    --users_;
    return 1;
}

int JSDec::Users() const {
    std::lock_guard l(m_);
    return users_;
}

IJSDec& DefaultJSDec() {
    static JSDec dec;
    return dec;
}

}  // namespace kv::js
