#pragma once
// The JS family's library holder. Its LAN search does not use the search callback: the vendor
// library posts one text record per found device to the window the search dialog names
// (JSSearchRecord.h turns such a text into the common search record).
#include <mutex>

#include "device/CAVLibrary.h"
#include "device/DeviceCapabilities.h"
#include "sdk/jsdec/IJSDec.h"
#include "sdk/jsnetprotocol/IJSNetProtocol.h"
#include "wire/DeviceTypes.h"

class CJSLibrary : public CAVLibrary, public kv::ITextSearch {
public:
    // The message number under which search results reach the notify window.
    static constexpr std::uint32_t kSearchMessage = 0x46A;

    CJSLibrary();  // on the program's libraries
    CJSLibrary(kv::js::IJSNetProtocol& net, kv::js::IJSDec& dec);
    ~CJSLibrary() override;

    int Init() override;
    int Cleanup() override;
    int Search() override;
    void SetNotifyWindow(kv::js::JSNotifyWindow window);
    void SetSearchText(kv::SearchTextFunc post, void* user) override { SetNotifyWindow({post, user}); }

private:
    kv::js::IJSNetProtocol& net_;
    kv::js::IJSDec& dec_;
    std::mutex m_;
    std::uint32_t handleWord_ = 0;
    kv::js::JSNotifyWindow notify_;
};
