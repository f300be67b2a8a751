/*
 * Drives the JS library's LAN search, which posts its results to a notify window stored under m_.
 * Search starts the search; Cleanup and the destructor stop it.
 */
#include "device/js/CJSLibrary.h"

CJSLibrary::CJSLibrary() : CJSLibrary(kv::js::DefaultJSNetProtocol(), kv::js::DefaultJSDec()) {}

CJSLibrary::CJSLibrary(kv::js::IJSNetProtocol& net, kv::js::IJSDec& dec)
    : CAVLibrary(DEVICE_TYPE_JS), net_(net), dec_(dec) {}

CJSLibrary::~CJSLibrary() {
    // No result may reach a window after its library is gone.
    net_.Search(0, notify_, kSearchMessage);
}

int CJSLibrary::Init() {
    return net_.Startup();
}

int CJSLibrary::Cleanup() {
    kv::js::JSNotifyWindow notify;
    {
        std::lock_guard l(m_);
        handleWord_ = 0;
        // The window is copied under the lock, and the library is called outside it.
        notify = notify_;
    }
    net_.Search(0, notify, kSearchMessage);
    dec_.Release();
    return net_.Release();
}

int CJSLibrary::Search() {
    kv::js::JSNotifyWindow notify;
    {
        std::lock_guard l(m_);
        notify = notify_;
    }
    // Search answers 1 whatever the library does.
    net_.Search(1, notify, kSearchMessage);
    return 1;
}

void CJSLibrary::SetNotifyWindow(kv::js::JSNotifyWindow window) {
    std::lock_guard l(m_);
    notify_ = window;
}
