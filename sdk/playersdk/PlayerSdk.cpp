/*
 * Implements the player interface over simulator play sessions, keeping one mutex-guarded map of
 * searches and one of transfers (playbacks and downloads), both keyed by handles from a single
 * counter. Start and Release keep a use count: searches, playbacks and downloads are refused while
 * it is 0, and the release that brings it to 0 closes everything still open. Each operation
 * decodes the caller's byte records, converts their times to seconds, opens a session of its own
 * and registers a handle only after the session call succeeds. Lookups copy a shared pointer out
 * under the lock and make the session call after releasing it, so a concurrent close only drops
 * the map's reference.
 */
#include "sdk/playersdk/PlayerSdk.h"

#include <algorithm>
#include <vector>

#include "platform/Log.h"
#include "platform/WorkerThread.h"
#include "sdk/playersdk/PlayerRecords.h"

namespace kv::lc {

namespace {
// Passed as the first argument of every SimPlaySession created here.
constexpr std::uint32_t kFamily = 2;
// A type mask equal to this skips the per-file type test in SearchRecords.
constexpr std::uint32_t kAllTypes = 0xFF;
}  // namespace

// Shared by the map and the search thread. CloseSearch sets cancel, and the thread checks it
// before each file; the thread closes the session once its query returns.
struct PlayerSdk::Search {
    int handle = 0;
    std::atomic<bool> cancel{false};
    std::shared_ptr<sim::SimPlaySession> play;
    kv::WorkerThread worker{"player-search"};
};

// download separates the two kinds, so the download calls refuse a playback handle and the
// playback calls refuse a download handle. id is the session's number for the stream, and 0 means
// the session refused it.
struct PlayerSdk::Transfer {
    int handle = 0;
    bool download = false;
    std::shared_ptr<sim::SimPlaySession> play;
    std::uint32_t id = 0;
};

PlayerSdk::PlayerSdk() : PlayerSdk(Options{}) {}
PlayerSdk::PlayerSdk(Options options) : options_(std::move(options)) {
    // The registry must outlive a process-wide library, whose playbacks blank their windows.
    if (!options_.session.registry) SurfaceRegistry::Instance();
}

// Closes everything whatever the start count, because the object is going away.
PlayerSdk::~PlayerSdk() {
    CloseAll();
}

void PlayerSdk::CloseAll() {
    // Handles are collected under the lock and closed after it is released, because CloseSearch
    // and End take the same non-recursive mutex themselves.
    std::vector<int> searches, plays, downloads;
    {
        std::lock_guard l(m_);
        for (auto& [h, s] : searches_)
            searches.push_back(h);
        for (auto& [h, t] : transfers_)
            (t->download ? downloads : plays).push_back(h);
    }
    for (int h : searches)
        CloseSearch(h);
    for (int h : plays)
        End(h, false);
    for (int h : downloads)
        End(h, true);
}

// The argument is ignored; every call adds one use and returns 1.
int PlayerSdk::Start(int) {
    std::lock_guard l(m_);
    ++startCount_;
    return 1;
}

int PlayerSdk::Release() {
    {
        std::lock_guard l(m_);
        // A Release with no matching Start returns 0 and leaves the count at 0.
        if (startCount_ == 0) return 0;
        // Every user starts and releases the library: only the last release ends what is left.
        if (--startCount_ > 0) return 1;
    }
    CloseAll();
    return 1;
}

// Null for an unknown handle or one of the other kind; the returned pointer keeps the transfer
// alive even if End removes it meanwhile.
std::shared_ptr<PlayerSdk::Transfer> PlayerSdk::Get(int handle, bool download) const {
    std::lock_guard l(m_);
    auto it = transfers_.find(handle);
    if (it == transfers_.end() || it->second->download != download) return nullptr;
    return it->second;
}

// The entry is removed under the lock before the session is closed outside it, so a second End of
// the same handle finds nothing and returns false.
bool PlayerSdk::End(int handle, bool download) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard l(m_);
        auto it = transfers_.find(handle);
        if (it == transfers_.end() || it->second->download != download) return false;
        t = std::move(it->second);
        transfers_.erase(it);
    }
    t->play->Close();
    return true;
}

int PlayerSdk::StopPlay(int playHandle) {
    return End(playHandle, false) ? 1 : 0;
}

int PlayerSdk::Faster(int playHandle) {
    auto t = Get(playHandle, false);
    return t && t->play->Control(t->id, sim::PlayOp::Faster, 0) ? 1 : 0;
}

int PlayerSdk::Slower(int playHandle) {
    auto t = Get(playHandle, false);
    return t && t->play->Control(t->id, sim::PlayOp::Slower, 0) ? 1 : 0;
}

double PlayerSdk::PlayPosition(int playHandle) {
    auto t = Get(playHandle, false);
    if (!t) return 0.0;
    // A negative percent is clamped to 0, then scaled to a fraction: 45 gives 0.45 and -1 gives
    // 0.0.
    return std::max(t->play->Percent(t->id), 0) / 100.0;
}

int PlayerSdk::CapturePicture(int playHandle, const char* path) {
    auto t = Get(playHandle, false);
    // A null or empty path is refused before the session is asked.
    return t && path && *path && t->play->Snapshot(t->id, path) ? 1 : 0;
}

int PlayerSdk::CloseSearch(int searchHandle) {
    std::shared_ptr<Search> s;
    {
        std::lock_guard l(m_);
        auto it = searches_.find(searchHandle);
        if (it == searches_.end()) return 0;
        s = std::move(it->second);
        searches_.erase(it);
    }
    // Set before joining, so the thread delivers no more files once it next checks.
    s->cancel = true;
    // A search still asking ends within the reply time-out; a callback that closes its own
    // search cannot wait for itself (Join returns at once), the thread then ends on its own.
    s->worker.Join();
    return 1;
}

int PlayerSdk::StopDownload(int downloadHandle) {
    return End(downloadHandle, true) ? 1 : 0;
}

int PlayerSdk::DownloadPosition(int downloadHandle) {
    auto t = Get(downloadHandle, true);
    // -1 for an unknown handle or a playback handle; otherwise the session's percent, unchanged.
    return t ? t->play->Percent(t->id) : -1;
}

int PlayerSdk::SearchRecords(const char* address, const char* user, const char* password,
                             const std::uint8_t* request, RecordFoundFunc func, void* funcUser,
                             std::uint16_t port) {
    // Every failure here returns -1, whereas PlayByTime returns 0.
    if (!address || !user || !password || !request || !func) return -1;
    {
        std::lock_guard l(m_);
        if (startCount_ == 0) return -1;
    }
    // Reads exactly 156 bytes at request.
    const LcSearchRequest r = DecodeSearchRequest(
        std::span<const std::uint8_t, LcSearchRequest::kSize>(request, LcSearchRequest::kSize));
    const auto from = LcTimeToSeconds(r.start);
    const auto to = LcTimeToSeconds(r.end);
    // Rejects times the calendar refuses, an end before the start (an equal end is allowed here,
    // unlike the transfer calls) and channels that do not fit the 16-bit request field; the
    // channel is passed on still counted from 0.
    if (!from || !to || *to < *from || r.channel > 0xFFFF) return -1;
    auto play = std::make_shared<sim::SimPlaySession>(kFamily, options_.session);
    // On an open failure no handle has been taken yet, so nothing is left in the map.
    if (play->Open(address, port, user, password) != sim::Status::Ok) return -1;
    auto s = std::make_shared<Search>();
    s->play = play;
    {
        std::lock_guard l(m_);
        // Registered before the thread starts, so a callback can already find and close its
        // search.
        s->handle = nextHandle_++;
        searches_[s->handle] = s;
    }
    sim::RecFindRequest req;
    req.channel = static_cast<std::uint16_t>(r.channel);
    req.start = static_cast<std::uint64_t>(*from);
    req.end = static_cast<std::uint64_t>(*to);
    const std::uint32_t mask = r.typeMask;
    // The thread holds its search: a callback that closes its own search leaves it running.
    std::shared_ptr<Search> self = s;
    s->worker.Start([self, req, mask, func, funcUser](kv::WorkerThread&) mutable {
        std::vector<sim::RecordInfo> files;
        // Find blocks until the simulator replies. The session is closed straight after, so every
        // delivery below works from the local list without a connection.
        const sim::Status st = self->play->Find(req, &files);
        self->play->Close();
        // NotFound is treated as an ordinary empty result and is not logged.
        if (st != sim::Status::Ok && st != sim::Status::NotFound)
            LogLine("player stand-in: search failed: %s", sim::StatusName(st));
        for (const auto& f : files) {
            // Checked before each file: after CloseSearch no new callback starts, though one
            // already running finishes.
            if (self->cancel.load()) return;
            // Any shared bit passes: mask 3 accepts types 1, 2 and 3 but not 4.
            if (mask != kAllTypes && (f.type & mask) == 0) continue;
            LcFoundFile out;
            out.fileType = static_cast<std::uint8_t>(f.type);
            // Names longer than 100 bytes are cut; shorter ones are followed by zeros.
            std::copy_n(f.name.begin(), std::min(f.name.size(), out.name.size()), out.name.begin());
            out.size = f.size;
            // Times the calendar cannot convert are sent as an all-zero LcTime.
            out.start = LcTimeFromSeconds(static_cast<std::int64_t>(f.start)).value_or(LcTime{});
            out.end = LcTimeFromSeconds(static_cast<std::int64_t>(f.end)).value_or(LcTime{});
            const auto bytes = EncodeFoundFile(out);
            // bytes is local to this iteration, so the pointer the callback gets is valid only
            // during the call.
            func(bytes.data(), funcUser);
        }
        // Drops the thread's reference once every file has been delivered.
        self.reset();
    });
    // The thread is already running, so files may reach the callback before the caller has this
    // handle.
    return s->handle;
}

int PlayerSdk::DownloadByTime(const char* address, const char* user, const char* password, int channel,
                              const std::uint8_t* start, const std::uint8_t* end, const char* path,
                              std::uint16_t port, int, int, int, int) {
    // The path must be non-empty, and every failure returns -1.
    if (!address || !user || !password || !start || !end || !path || !*path) return -1;
    {
        std::lock_guard l(m_);
        if (startCount_ == 0) return -1;
    }
    // Each time is read from exactly 12 bytes at the caller's pointer.
    const auto from = LcTimeToSeconds(DecodeLcTime(std::span<const std::uint8_t, LcTime::kSize>(start, 12)));
    const auto to = LcTimeToSeconds(DecodeLcTime(std::span<const std::uint8_t, LcTime::kSize>(end, 12)));
    // The download channel counts from 0 (0 to 65535), while PlayByTime's counts from 1; both
    // calls need an end strictly after the start.
    if (channel < 0 || channel > 0xFFFF || !from || !to || *to <= *from) return -1;
    auto t = std::make_shared<Transfer>();
    t->download = true;
    t->play = std::make_shared<sim::SimPlaySession>(kFamily, options_.session);
    if (t->play->Open(address, port, user, password) != sim::Status::Ok) return -1;
    t->id = t->play->Download(static_cast<std::uint16_t>(channel), static_cast<std::uint64_t>(*from),
                              static_cast<std::uint64_t>(*to), path);
    // An id of 0 means the session refused the download; its connection is closed and no handle is
    // registered.
    if (!t->id) {
        t->play->Close();
        return -1;
    }
    // The lock is held until the return and covers both the handle assignment and the insertion.
    std::lock_guard l(m_);
    t->handle = nextHandle_++;
    transfers_[t->handle] = t;
    return t->handle;
}

int PlayerSdk::PlayByTime(const char* address, const char* user, const char* password, int channel,
                          const std::uint8_t* start, const std::uint8_t* end, PlayerWindow window,
                          std::uint16_t port, int, int, int) {
    // The failure value for playback is 0, not -1.
    if (!address || !user || !password || !start || !end) return 0;
    {
        std::lock_guard l(m_);
        if (startCount_ == 0) return 0;
    }
    const auto from = LcTimeToSeconds(DecodeLcTime(std::span<const std::uint8_t, LcTime::kSize>(start, 12)));
    const auto to = LcTimeToSeconds(DecodeLcTime(std::span<const std::uint8_t, LcTime::kSize>(end, 12)));
    // The channel counts from 1: channel 1 becomes session channel 0 and channel 65536 becomes
    // 65535.
    if (channel < 1 || channel > 0x10000 || !from || !to || *to <= *from) return 0;
    auto t = std::make_shared<Transfer>();
    t->play = std::make_shared<sim::SimPlaySession>(kFamily, options_.session);
    // If opening fails, nothing has been registered.
    if (t->play->Open(address, port, user, password) != sim::Status::Ok) return 0;
    t->id = t->play->Play(static_cast<std::uint16_t>(channel - 1), static_cast<std::uint64_t>(*from),
                          static_cast<std::uint64_t>(*to), window);
    // A refused playback closes its session, so no connection is left open.
    if (!t->id) {
        t->play->Close();
        return 0;
    }
    std::lock_guard l(m_);
    t->handle = nextHandle_++;
    transfers_[t->handle] = t;
    return t->handle;
}

int PlayerSdk::StartCount() const {
    std::lock_guard l(m_);
    return startCount_;
}

int PlayerSdk::OpenSearches() const {
    std::lock_guard l(m_);
    return static_cast<int>(searches_.size());
}

int PlayerSdk::OpenTransfers() const {
    std::lock_guard l(m_);
    return static_cast<int>(transfers_.size());
}

// 0 for an unknown handle or a download handle.
std::uint64_t PlayerSdk::FramesPresented(int playHandle) const {
    auto t = Get(playHandle, false);
    return t ? t->play->FramesPresented(t->id) : 0;
}

// Built on the first call and destroyed at program exit, when its destructor closes whatever is
// still open.
IPlayerSdk& DefaultPlayerSdk() {
    static PlayerSdk sdk;
    return sdk;
}

}  // namespace kv::lc
