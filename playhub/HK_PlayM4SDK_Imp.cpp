/*
 * Opens the PlayCtrl library file, logging errno when the open fails, then resolves each entry
 * point listed by KV_PLAYCTRL_ENTRY_POINTS through the resolve macro.
 */
#include "playhub/HK_PlayM4SDK_Imp.h"

#include <cerrno>

using kv::playhub::DebugLine;

bool HK_PlayM4SDK_Imp::Load(const std::string& path) {
    if (!Open(path)) {
        DebugLine("File-%s Line-%d load lib failure errorid=%d\n", ".\\HK_PlayM4SDK_Imp", __LINE__, errno);
        return false;
    }
    DebugLine("begin Load hikvision SDK functions ...\n");
    KV_PLAYCTRL_ENTRY_POINTS(KV_PLAYHUB_RESOLVE)
    DebugLine("begin Load hikvision SDK functions over\n");
    DebugLine("begin hikvision SDK initial OK\n");
    return true;
}
