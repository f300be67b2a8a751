#pragma once
// The facade's core: the library life cycle, the four library families (loaded on first use,
// one of each per process), the facade's ports and the callbacks registered on them.
//
// Locks: the manager lock guards the port counter and the port map; the family lock guards
// loading, reloading and unloading (a separate lock, so that a library's threads calling back
// while it is unloaded never wait for the thread that unloads it). Calls into a library run
// outside both. Play libraries get the facade port as the user value of every callback
// registration; a trampoline looks the port up under the manager lock, so a freed port is
// never reached.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "playhub/QUDA_Interface.h"
#include "sdk/simvendor/CallbackSlot.h"

// A caller's callback and its user value.
template <class Func>
struct CallerCallback {
    Func func = nullptr;
    intptr_t user = 0;
    explicit operator bool() const { return func != nullptr; }
};

// The facade reports a throwing callback in its own debug lines: it links none of the
// program's libraries.
struct PlayHubCallbackLog {
    static void Line(const char* text);
};
template <class Callback>
using CallerSlot = kv::sim::CallbackSlot<CallerCallback<Callback>, PlayHubCallbackLog>;

struct PlayPortInfo {
    int port = 0;        // the facade's
    int vendorPort = 0;  // the play library's
    int state = 2;
    int libType = 0;
    // Removal waits until no call of the callback runs on another thread.
    CallerSlot<QUDA_SourceBufCallBack> sourceBuf;
    CallerSlot<QUDA_FrameCallBack> decVideo;
    CallerSlot<QUDA_FrameCallBack> display;
    CallerSlot<QUDA_FileEndCallBack> fileEnd;
    std::shared_ptr<QUDA_Interface> family;
};

class CFactoryManager {
public:
    // Library families, in the order of their file paths.
    enum Family { kKWE = 0, kDH = 1, kHK = 2, kZL = 3, kFamilies = 4 };
    static constexpr std::size_t kMaxPath = QUDA_PLAY_MAX_PATH;

    CFactoryManager();
    ~CFactoryManager();
    CFactoryManager(const CFactoryManager&) = delete;
    CFactoryManager& operator=(const CFactoryManager&) = delete;

    // The exports' library life cycle (QUDA_PLAY_InitLib, QUDA_PLAY_CleanUp).
    static int InitLib();
    static int CleanUp();
    // The manager while the library is initialised; null otherwise.
    static std::shared_ptr<CFactoryManager> Current();

    // The facade's last failure and the texts of the error codes (empty while the library is
    // not initialised); the exports return neither.
    static int LastError();
    static void SetLastError(int code);
    static std::string ErrorText(int code, bool chinese = false);

    // Tests: the seed of the next manager's port numbers (nullopt: the current time).
    static void SeedPortNumbers(std::optional<unsigned> seed);

    // The default library file of a type's family.
    static const char* DefaultLibraryFile(Family family);
    static int FamilyOfType(int type);  // -1 for a type outside 0..4

    bool Initialised() const { return initialised_ != 0; }
    int GetPort(int type, int* port);
    int FreePort(int port);
    int SetFactorySDKFile(int type, const char* path);
    int GetFileHeadLength(int type);
    std::shared_ptr<PlayPortInfo> FindPort(int port) const;
    // The family serving `type`, loaded when needed; null for an unknown type (last error -4)
    // or a library that cannot be loaded (-5).
    std::shared_ptr<QUDA_Interface> GetFamily(int type);
    std::string LibraryPath(Family family) const;

    // Runs `call(facadePort, callback)` with the caller's callback in `slot` of the port a play
    // library named by its user value, unless the port is gone or has no such callback.
    template <class Callback, class Call>
    static void Dispatch(intptr_t facadePort, CallerSlot<Callback> PlayPortInfo::*slot, Call call) {
        const DispatchScope scope;  // declared first: ends after the references below are gone
        std::shared_ptr<CFactoryManager> m = Current();
        if (!m || facadePort <= 0 || facadePort > INT32_MAX) return;
        std::shared_ptr<PlayPortInfo> rec = m->FindPort(static_cast<int>(facadePort));
        if (!rec) return;
        ((*rec).*slot).Invoke([&](const CallerCallback<Callback>& cb) { call(rec->port, cb); });
    }

private:
    // Marks the calling thread as running a callback for its whole life; an unloading thread
    // waits for the end of every such scope that may hold a reference to the library.
    class DispatchScope {
    public:
        DispatchScope();
        ~DispatchScope();
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;
    };
    // Drops the last reference to a family on this thread, once no callback or call holds
    // another: a library is never unloaded by one of its own threads.
    static void ReleaseFamily(std::shared_ptr<QUDA_Interface> family);

    int NextPortNumber();
    // Stops, closes and gives back the ports (the library's calls), then waits until none of
    // their callbacks runs.
    static void ReleasePorts(const std::vector<std::shared_ptr<PlayPortInfo>>& ports);
    // Takes the ports of `family` (all for kFamilies) out of the map.
    std::vector<std::shared_ptr<PlayPortInfo>> TakePorts(int family);
    void Shutdown();

    std::atomic<int> initialised_{0};
    std::array<std::string, kFamilies> paths_;

    mutable std::mutex mutex_;  // the manager lock
    int counter_ = 0;
    bool seeded_ = false;
    std::minstd_rand random_;
    std::map<int, std::shared_ptr<PlayPortInfo>> ports_;

    mutable std::mutex familyMutex_;
    std::array<std::shared_ptr<QUDA_Interface>, kFamilies> families_;
};
