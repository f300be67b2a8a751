/*
 * Loads the zlplaysdk library and resolves its entry points; each wrapped call first passes
 * through Announce, which logs the call or the missing entry point.
 */
#include "playhub/ZL_PlaySDK_Imp.h"

#include <cstring>

using kv::playhub::DebugLine;

bool ZL_PlaySDK_Imp::Load(const std::string& path) {
    if (!Open(path)) return false;
    DebugLine("begin Load ZENOINTEL SDK functions ...\n");
    KV_ZLPLAYSDK_ENTRY_POINTS(KV_PLAYHUB_RESOLVE)
    DebugLine("begin Load ZENOINTEL PlayerSDK functions over\n");
    DebugLine("begin ZENOINTEL PlayerSDK initial OK\n");
    return true;
}

// Returns present unchanged, so a missing entry point makes the wrapper return a default value;
// the name check only decides whether to log.
bool ZL_PlaySDK_Imp::Announce(bool present, const char* name) {
    // Stream data comes many times a second; its calls are not reported.
    if (std::strcmp(name, "ZLPLAY_InputData") != 0) {
        if (present)
            DebugLine("File-%s Line-%d,fn%s will be called\n", ".\\ZL_PlaySDK_Imp", __LINE__, name);
        else
            DebugLine("File-%s Line-%d,fn%s is NULL\n", ".\\ZL_PlaySDK_Imp", __LINE__, name);
    }
    return present;
}
