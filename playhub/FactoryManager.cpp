/*
 * Implements the facade's process-wide manager: InitLib publishes one CFactoryManager under a
 * global lock, and callers fetch it through Current. GetFamily loads families lazily under the
 * family lock and shares them by shared_ptr with every port record that uses them. GetPort asks a
 * family for a library port and wraps it in a PlayPortInfo under a generated facade number, which
 * callbacks later find through Dispatch. Replacing a file or shutting down first takes the
 * affected ports out and releases them. ReleaseFamily then waits for the remaining references
 * before it drops a family.
 */
#include "playhub/FactoryManager.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <new>

#include "playhub/IClass_DH.h"
#include "playhub/IClass_HK.h"
#include "playhub/IClass_KWE.h"
#include "playhub/PlayHubDebug.h"
#include "playhub/QUDA_IClass_ZL.h"

using kv::playhub::DebugLine;

namespace {

std::mutex gLibraryMutex;  // the manager of the library
std::shared_ptr<CFactoryManager> gManager;

// Global, shared by every manager and thread; LastError reads it back.
std::atomic<int> gLastError{0};

std::mutex gSeedMutex;
// Empty means the current time is used; it is read when a manager numbers its first port.
std::optional<unsigned> gSeed;

// Callbacks running on each thread, and the end of each callback for unloading threads.
thread_local int gDispatchDepth = 0;
// The end of each DispatchScope notifies here, so that ReleaseFamily checks the use count again.
std::mutex gDispatchMutex;
std::condition_variable gDispatchEnded;
// A library still in use after the wait stays loaded for the process's life: unmapping code
// that a thread still runs would crash it.
constexpr auto kUnloadWait = std::chrono::seconds(5);
std::mutex gAbandonedMutex;
// Allocated on first need and never deleted, so the families parked here stay alive for the rest
// of the process.
std::vector<std::shared_ptr<QUDA_Interface>>* gAbandoned = nullptr;

struct ErrorTexts {
    int code;
    const char* english;
    const char* chinese;
};

// ErrorText looks codes up here; a code missing from the table yields an empty string.
constexpr ErrorTexts kErrorTexts[] = {
    {QUDA_PLAY_OK, "OK", "成功"},
    {QUDA_PLAY_ERR_INIT, "Initial lib failure", "初始化库失败"},
    {QUDA_PLAY_ERR_NOT_INIT, "Lib not initialized", "库未初始化"},
    {QUDA_PLAY_ERR_PARAM, "Invalid paramter", "无效参数"},
    {QUDA_PLAY_ERR_LOAD, "Load dll failure", "加载动态库失败"},
};

// Loads a family's library and makes the family; null (reported) when the file cannot be
// loaded.
std::shared_ptr<QUDA_Interface> LoadFamily(int family, const std::string& path) {
    // KWE logs its own failure line and returns; the other three fall through to the shared line
    // below; an unknown family returns null without a line.
    switch (family) {
        case CFactoryManager::kKWE: {
            auto sdk = std::make_unique<TZ_PlayAVSDK_Imp>();
            if (sdk->Load(path)) return std::make_shared<IClass_KWE>(std::move(sdk));
            DebugLine("LoadLib KWE Failure\n");
            return nullptr;
        }
        case CFactoryManager::kHK: {
            auto sdk = std::make_unique<HK_PlayM4SDK_Imp>();
            if (sdk->Load(path)) return std::make_shared<hikvision::IClass_HK>(std::move(sdk));
            break;
        }
        case CFactoryManager::kDH: {
            auto sdk = std::make_unique<DH_PlaySDK_Imp>();
            if (sdk->Load(path)) return std::make_shared<dahua::IClass_DH>(std::move(sdk));
            break;
        }
        case CFactoryManager::kZL: {
            auto sdk = std::make_unique<ZL_PlaySDK_Imp>();
            if (sdk->Load(path)) return std::make_shared<_ZLPLAY::IClass_ZL>(std::move(sdk));
            break;
        }
        default:
            return nullptr;
    }
    DebugLine("Load Lib Failure\n");
    return nullptr;
}

}  // namespace

void PlayHubCallbackLog::Line(const char* text) {
    // The text goes in as the argument of %s, so a percent sign in it is printed and not taken as
    // a format.
    kv::playhub::DebugLine("%s", text);
}

CFactoryManager::DispatchScope::DispatchScope() {
    // The count is thread-local, so nested dispatches on one thread add up, and ReleaseFamily can
    // tell that it runs inside a callback.
    ++gDispatchDepth;
}

CFactoryManager::DispatchScope::~DispatchScope() {
    --gDispatchDepth;
    { std::lock_guard<std::mutex> l(gDispatchMutex); }
    gDispatchEnded.notify_all();
}

void CFactoryManager::ReleaseFamily(std::shared_ptr<QUDA_Interface> family) {
    // A null family, one that was never loaded or was already taken, needs no wait.
    if (!family) return;
    // A callback that cleans up cannot wait for itself; its own reference ends with it.
    if (gDispatchDepth == 0) {
        std::unique_lock<std::mutex> l(gDispatchMutex);
        const auto deadline = std::chrono::steady_clock::now() + kUnloadWait;
        // Calls of the exports on other threads end without a notice: look again now and then.
        while (family.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
            gDispatchEnded.wait_for(l, std::chrono::milliseconds(10));
        // Another holder still exists at the deadline, so the family is parked in gAbandoned and
        // not destroyed on this thread.
        if (family.use_count() > 1) {
            l.unlock();
            DebugLine("a play library still runs a call or callback: it stays loaded\n");
            std::lock_guard<std::mutex> a(gAbandonedMutex);
            if (!gAbandoned) gAbandoned = new std::vector<std::shared_ptr<QUDA_Interface>>;
            gAbandoned->push_back(std::move(family));
            return;
        }
    }
    // Drops this reference; when it was the last one, the family and its module are destroyed
    // here.
    family.reset();
}

CFactoryManager::CFactoryManager() {
    // Every family starts with its default file; SetFactorySDKFile may replace it later.
    for (int f = 0; f < kFamilies; ++f)
        paths_[f] = DefaultLibraryFile(static_cast<Family>(f));
}

CFactoryManager::~CFactoryManager() {
    Shutdown();
}

const char* CFactoryManager::DefaultLibraryFile(Family family) {
    switch (family) {
        case kKWE:
            return "libPlayAVLib.so";
        case kDH:
            return "libdhplay.so";
        case kHK:
            return "libPlayCtrl.so";
        case kZL:
            return "libzlplaysdk.so";
        default:
            // Reached only for kFamilies or a cast value outside the enum.
            return "";
    }
}

int CFactoryManager::FamilyOfType(int type) {
    switch (type) {
        // Types 0 and 1 both map to KWE, so they share one loaded library and one families_ slot:
        // GetFamily(1) after GetFamily(0) returns the same object.
        case 0:
        case 1:
            return kKWE;
        case 2:
            return kHK;
        case 3:
            return kDH;
        case 4:
            return kZL;
        default:
            return -1;
    }
}

int CFactoryManager::InitLib() {
    CleanUp();  // a second initialisation starts from nothing
    // With nothrow new, an allocation failure is returned as QUDA_PLAY_ERR_INIT and does not throw
    // out of an export.
    std::shared_ptr<CFactoryManager> m(new (std::nothrow) CFactoryManager);
    if (!m) {
        SetLastError(QUDA_PLAY_ERR_INIT);
        return QUDA_PLAY_ERR_INIT;
    }
    // Set before publishing, so Current never hands out a new manager that still reads as
    // uninitialised.
    m->initialised_ = 1;
    {
        std::lock_guard<std::mutex> l(gLibraryMutex);
        gManager = m;
    }
    // The first family loads now; when it cannot, its first use tries again.
    m->GetFamily(0);
    // OK is returned even when that first load fails; only LastError shows the failure.
    return QUDA_PLAY_OK;
}

int CFactoryManager::CleanUp() {
    std::shared_ptr<CFactoryManager> m;
    {
        std::lock_guard<std::mutex> l(gLibraryMutex);
        // Moved out under the lock, so later Current calls see null at once; Shutdown runs without
        // the global lock, and threads already holding the pointer keep the manager alive.
        m = std::move(gManager);
    }
    if (m) m->Shutdown();
    return QUDA_PLAY_OK;
}

std::shared_ptr<CFactoryManager> CFactoryManager::Current() {
    std::lock_guard<std::mutex> l(gLibraryMutex);
    return gManager;
}

int CFactoryManager::LastError() {
    return gLastError;
}

void CFactoryManager::SetLastError(int code) {
    gLastError = code;
}

std::string CFactoryManager::ErrorText(int code, bool chinese) {
    std::shared_ptr<CFactoryManager> m = Current();
    // Texts are given only while a manager exists and is initialised.
    if (!m || !m->Initialised()) return {};
    for (const ErrorTexts& t : kErrorTexts)
        if (t.code == code) return chinese ? t.chinese : t.english;
    return {};
}

void CFactoryManager::SeedPortNumbers(std::optional<unsigned> seed) {
    std::lock_guard<std::mutex> l(gSeedMutex);
    // Only managers that have not yet numbered a port use the new seed; a manager that already has
    // one keeps its sequence.
    gSeed = seed;
}

int CFactoryManager::NextPortNumber() {
    // Called with the manager lock held. A generator of our own: the caller's rand() sequence
    // stays untouched.
    if (!seeded_) {
        unsigned seed;
        {
            std::lock_guard<std::mutex> l(gSeedMutex);
            // Whole seconds since the epoch: two unseeded managers seeded in the same second start
            // from the same number.
            seed = gSeed.value_or(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch() /
                                                        std::chrono::seconds(1)));
        }
        random_.seed(seed);
        // The counter starts between 1000 and 1099: a first draw of 4237 gives 1037, so the first
        // port is 1038.
        counter_ = 1000 + static_cast<int>(random_() % 100);
        seeded_ = true;
    }
    // Each call returns one more than the previous one.
    return ++counter_;
}

std::shared_ptr<QUDA_Interface> CFactoryManager::GetFamily(int type) {
    const int family = FamilyOfType(type);
    if (family < 0) {
        SetLastError(QUDA_PLAY_ERR_PARAM);
        return nullptr;
    }
    std::lock_guard<std::mutex> l(familyMutex_);
    // A failed load leaves the slot null, so the next call tries the file again; a loaded family
    // stays cached until it is replaced or shut down.
    if (!families_[family]) {
        families_[family] = LoadFamily(family, paths_[family]);
        // The last error is written only when a load is tried; a cached family leaves it as it
        // was.
        SetLastError(families_[family] ? QUDA_PLAY_OK : QUDA_PLAY_ERR_LOAD);
    }
    return families_[family];
}

std::string CFactoryManager::LibraryPath(Family family) const {
    std::lock_guard<std::mutex> l(familyMutex_);
    return paths_[family];
}

int CFactoryManager::GetPort(int type, int* port) {
    if (!port) {
        SetLastError(QUDA_PLAY_ERR_PARAM);
        return 0;
    }
    std::shared_ptr<QUDA_Interface> family = GetFamily(type);
    if (!family) return 0;
    // The caller's value goes in as the library's input; on success the facade number replaces it.
    int vendorPort = *port;
    const int r = family->PlayAV_GetPort(&vendorPort);
    // Any result but 1 from the library is passed back unchanged, and no record is made.
    if (r != 1) return r;
    auto rec = std::make_shared<PlayPortInfo>();
    rec->vendorPort = vendorPort;
    rec->state = 2;
    // The record holds its own family reference, which keeps the library loaded while the port
    // exists.
    rec->family = family;
    rec->libType = type;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Numbered under the manager lock, which NextPortNumber needs for counter_ and the seed
        // state.
        rec->port = NextPortNumber();
        ports_[rec->port] = rec;
    }
    *port = rec->port;
    DebugLine("#####File-%s Line-%d Func-%s OutPort-%d InPort=%d\n", ".\\FactoryManager", 482,
              "CFactoryManager::QUDA_PLAY_GetPort", rec->port, rec->vendorPort);
    return 1;
}

std::shared_ptr<PlayPortInfo> CFactoryManager::FindPort(int port) const {
    // Facade numbers start above 1000, so zero and negatives are refused without locking.
    if (port <= 0) return nullptr;
    std::lock_guard<std::mutex> l(mutex_);
    auto it = ports_.find(port);
    return it == ports_.end() ? nullptr : it->second;
}

namespace {

void ClearCallbacks(PlayPortInfo& rec) {
    // Each Clear waits for calls of that slot still running on other threads, as noted on
    // PlayPortInfo.
    rec.fileEnd.Clear();
    rec.display.Clear();
    rec.decVideo.Clear();
    rec.sourceBuf.Clear();
}

}  // namespace

int CFactoryManager::FreePort(int port) {
    std::shared_ptr<PlayPortInfo> rec = FindPort(port);
    if (!rec) return 0;
    // When the library refuses, the port stays registered and its callbacks keep running.
    if (!rec->family->PlayAV_FreePort(rec->vendorPort)) return 0;
    {
        std::lock_guard<std::mutex> l(mutex_);
        ports_.erase(port);
    }
    // From here no trampoline finds the port; wait for those that already did.
    ClearCallbacks(*rec);
    return 1;
}

std::vector<std::shared_ptr<PlayPortInfo>> CFactoryManager::TakePorts(int family) {
    std::vector<std::shared_ptr<PlayPortInfo>> taken;
    std::lock_guard<std::mutex> l(mutex_);
    for (auto it = ports_.begin(); it != ports_.end();) {
        // kFamilies matches every record; otherwise the record's type is mapped, so ports opened
        // as type 0 and type 1 both go with KWE.
        if (family == kFamilies || FamilyOfType(it->second->libType) == family) {
            taken.push_back(std::move(it->second));
            it = ports_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void CFactoryManager::ReleasePorts(const std::vector<std::shared_ptr<PlayPortInfo>>& ports) {
    for (const auto& rec : ports) {
        QUDA_Interface& f = *rec->family;
        // Results are ignored, so one failing step never keeps the later ones from running.
        f.PlayAV_Stop(rec->vendorPort);
        f.PlayAV_CloseFile(rec->vendorPort);
        f.PlayAV_CloseStream(rec->vendorPort);
        f.PlayAV_FreePort(rec->vendorPort);
        // Callbacks are cleared only after the library port is freed, so the wait also covers
        // callbacks the library started before that.
        ClearCallbacks(*rec);
    }
}

int CFactoryManager::SetFactorySDKFile(int type, const char* path) {
    const int family = FamilyOfType(type);
    // A path of kMaxPath characters or more is refused.
    if (family < 0 || !path || std::strlen(path) >= kMaxPath) {
        SetLastError(QUDA_PLAY_ERR_PARAM);
        return QUDA_PLAY_ERR_PARAM;
    }
    // The ports of the library being replaced end first: nothing of it may run once it is
    // unloaded.
    ReleasePorts(TakePorts(family));
    std::shared_ptr<QUDA_Interface> old;
    {
        std::lock_guard<std::mutex> l(familyMutex_);
        paths_[family] = path;
        // The slot is emptied together with the path change, so a GetFamily running meanwhile
        // loads from the new path.
        old = std::move(families_[family]);
    }
    // Unloaded outside the family lock: a callback still ending may load a family itself.
    ReleaseFamily(std::move(old));
    {
        std::lock_guard<std::mutex> l(familyMutex_);
        SetLastError(QUDA_PLAY_OK);
        // Another thread may have loaded the new file during the wait; that instance is then kept.
        if (!families_[family]) families_[family] = LoadFamily(family, paths_[family]);
        SetLastError(families_[family] ? QUDA_PLAY_OK : QUDA_PLAY_ERR_LOAD);
    }
    // OK is returned even when the new file fails to load; LastError then holds
    // QUDA_PLAY_ERR_LOAD.
    return QUDA_PLAY_OK;
}

int CFactoryManager::GetFileHeadLength(int type) {
    std::shared_ptr<QUDA_Interface> family = GetFamily(type);
    // 0 when the type is unknown or its library cannot be loaded.
    return family ? family->PlayAV_GetFileHeadLength() : 0;
}

void CFactoryManager::Shutdown() {
    // The exchange makes the body run once, even when both CleanUp and the destructor call it.
    if (initialised_.exchange(0) == 0) return;
    ReleasePorts(TakePorts(kFamilies));
    std::array<std::shared_ptr<QUDA_Interface>, kFamilies> families;
    {
        std::lock_guard<std::mutex> l(familyMutex_);
        // Swapped out under the lock and released one by one outside it, as in SetFactorySDKFile.
        families.swap(families_);
    }
    for (auto& f : families)
        ReleaseFamily(std::move(f));
    SetLastError(QUDA_PLAY_OK);
}
