/*
 * Guards the end-of-file message and the drawing callback with hookM_. PostFileEnd and DrawOsd
 * copy the settings under that lock and call out without it, so a callback or receiver may set
 * either hook again.
 */
#include "playlib/PlayPort.h"

#include "playlib/PlayNoticeRouter.h"

namespace kv {

void PlayPort::SetFileEndMsg(std::uint32_t window, std::uint32_t message) {
    std::lock_guard<std::mutex> l(hookM_);
    endWindow_ = window;
    endMessage_ = message;
    endSet_ = true;
}

void PlayPort::SetOsd(PlayOsdFunc func, void* user) {
    std::lock_guard<std::mutex> l(hookM_);
    osd_ = func;
    osdUser_ = user;
}

bool PlayPort::DrawOsd(void* dc, int width, int height) {
    PlayOsdFunc f;
    void* user;
    {
        std::lock_guard<std::mutex> l(hookM_);
        f = osd_;
        user = osdUser_;
    }
    if (!f) return false;
    f(dc, width, height, user);
    return true;
}

void PlayPort::PostFileEnd() {
    PlayNotice n;
    {
        std::lock_guard<std::mutex> l(hookM_);
        // Without a SetFileEndMsg call no notice is posted.
        if (!endSet_) return;
        n.window = endWindow_;
        n.message = endMessage_;
    }
    // The port number travels in lParam so one receiver can tell its ports apart.
    n.lParam = port_;
    PlayNoticeRouter::Instance().Post(n);
}

}  // namespace kv
