/*
 * Carries out the device library's call table over a simulated device endpoint. One process-wide
 * instance holds the options, three replaceable callbacks and a map from device id to KlySession,
 * all guarded by mutex_. Most calls find the session by id and then forward to it, to one of its
 * live channels or to its control connection, answering 0 when any piece is missing or a status is
 * not Ok. KLYVS_Init must come before search, login, network changes and every session lookup.
 * KLYVS_UnInit stops the search thread and closes all sessions. Recording calls also log a text
 * line that PlayRequests reads back.
 */
#include "sdk/klydecodekit/KlyDecodeKit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "platform/Log.h"
#include "sdk/klydecodekit/KlyRecords.h"
#include "sdk/klydecodekit/KlySession.h"
#include "sdk/sim/SimEndpoint.h"
#include "wire/DeviceLoginInfo.h"
#include "wire/DeviceParams.h"
#include "wire/NetDeviceAddr.h"

using kv::sim::Status;

namespace {

// Packs the four octets with the first as the most significant byte. For example, {192,168,1,10}
// gives 0xC0A8010A.
std::uint32_t HostOrder(const std::uint8_t octets[4]) {
    return (static_cast<std::uint32_t>(octets[0]) << 24) | (static_cast<std::uint32_t>(octets[1]) << 16) |
           (static_cast<std::uint32_t>(octets[2]) << 8) | octets[3];
}

// Copies at most N-1 bytes and writes no terminator itself, so the last byte of the field keeps
// its prior value. For example, 20 characters into a 16-byte field copy 15.
template <std::size_t N>
void PutText(std::array<char, N>& field, const std::string& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field.data(), text.data(), n);
}

}  // namespace

KlyDecodeKit::KlyDecodeKit(KlyKitOptions options) : options_(std::move(options)) {}

// Stops any search and closes all sessions when the instance is destroyed. A kit already shut down
// only has its search ended.
KlyDecodeKit::~KlyDecodeKit() {
    KLYVS_UnInit();
}

// Built once, on first use, from the environment's options. The language makes that first
// construction happen only once even across threads.
KlyDecodeKit& KlyDecodeKit::Instance() {
    static KlyDecodeKit kit(KlyKitOptions::FromEnvironment());
    return kit;
}

// Search, ModifyNetPara and Login copy options_ when they start, so a change here reaches only
// calls that start afterwards. Sessions already open keep the copy they were given.
void KlyDecodeKit::SetOptions(KlyKitOptions options) {
    std::lock_guard lock(mutex_);
    options_ = std::move(options);
}

KlyKitOptions KlyDecodeKit::Options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

// The result stays 0 unless Invoke actually runs a registered callback.
int KlyDecodeKit::EmitMessage(std::uint32_t id, std::uint16_t code, const char* text, std::uint16_t length) {
    int result = 0;
    message_.Invoke([&](const auto& cb) { result = cb.func(id, code, text, length, cb.user); });
    return result;
}

void KlyDecodeKit::EmitData(std::uint32_t id, std::uint8_t ch, std::uint8_t* packet, std::uint32_t length) {
    data_.Invoke([&](const auto& cb) { cb.func(id, ch, packet, length, cb.user); });
}

// --- Library ---

int KlyDecodeKit::KLYVS_RegisterMessageCallBack(KlyMessageCallBack func, void* user) {
    // Registration is not gated on KLYVS_Init and replaces any earlier callback and user pointer.
    message_.Replace({func, user});
    return 1;
}

int KlyDecodeKit::KLYVS_RegisterRealDataCallBack(KlyRealDataCallBack func, void* user) {
    data_.Replace({func, user});
    return 1;
}

int KlyDecodeKit::KLYVS_RegisterSearchCallBack(KlySearchCallBack func, void* user) {
    search_.Replace({func, user});
    return 1;
}

int KlyDecodeKit::KLYVS_Init() {
    std::lock_guard lock(mutex_);
    initialised_ = true;
    return 1;
}

// The search ends before the initialised check, so even a second call stops a running search.
int KlyDecodeKit::KLYVS_UnInit() {
    EndSearch();
    std::map<int, std::shared_ptr<KlySession>> sessions;
    {
        std::lock_guard lock(mutex_);
        if (!initialised_) return 0;
        initialised_ = false;
        // The map is taken out under the lock and the sessions are closed after the lock is
        // released. This way mutex_ is not held while each session closes.
        sessions.swap(sessions_);
    }
    for (auto& [id, session] : sessions)
        session->Close();
    sessions.clear();
    // Clients released from their own callbacks: their threads must not outlive the library.
    kv::sim::SimClient::ReapAllReleased();
    return 1;
}

// Options are copied under the lock. EndSearch then joins any earlier round, so at most one search
// thread runs at a time.
int KlyDecodeKit::KLYVS_Search() {
    KlyKitOptions options;
    {
        std::lock_guard lock(mutex_);
        if (!initialised_) return 0;
        options = options_;
    }
    EndSearch();
    std::lock_guard lock(searchMutex_);
    searchStop_ = false;
    // The thread gets its own copy of the options, so a later SetOptions does not change a round
    // already under way.
    searchThread_ = std::thread([this, options] { SearchRound(options); });
    return 1;
}

int KlyDecodeKit::KLYVS_StopSearch() {
    EndSearch();
    return 1;
}

// Decodes the 252-byte record and turns it into a network-change request. The request is then sent
// over a short-lived client connected to the search endpoint. Each failure is logged and answers
// 0.
int KlyDecodeKit::KLYVS_ModifyNetPara(const std::uint8_t* netDeviceAddr) {
    if (!netDeviceAddr) return 0;
    KlyKitOptions options;
    {
        std::lock_guard lock(mutex_);
        if (!initialised_) return 0;
        options = options_;
    }
    _stNetDeviceAddr record;
    if (!kv::DecodeNetDeviceAddr(std::span<const std::uint8_t>(netDeviceAddr, _stNetDeviceAddr::kSize),
                                 record))
        return 0;
    auto request = KlyNetModifyRequest(record);
    if (!request) {
        kv::LogLine(
            "kly: network change refused before sending: not a maker's record with a MAC address, "
            "address and mask");
        return 0;
    }
    // An unset searchEndpoint falls back to SimEndpoint::Search(), the same endpoint the search
    // round uses.
    const kv::sim::SimEndpoint where = options.searchEndpoint.value_or(kv::sim::SimEndpoint::Search());
    kv::sim::SimClient client(options.timeouts);
    if (client.Connect(where.address, where.port) != Status::Ok) {
        kv::LogLine("kly: network change: no answer from %s:%u", where.address.c_str(), where.port);
        return 0;
    }
    const Status st = client.ModifyNetwork(*request, nullptr);
    client.Close();
    if (st != Status::Ok) {
        kv::LogLine("kly: network change of %.19s to %.31s refused: %s", record.mac.data(), record.ip.data(),
                    kv::sim::StatusName(st));
        return 0;
    }
    return 1;
}

// SearchRound checks searchStop_ only between answers. This join can therefore wait out a whole
// connect and search round.
void KlyDecodeKit::EndSearch() {
    std::lock_guard lock(searchMutex_);
    searchStop_ = true;
    if (searchThread_.joinable()) searchThread_.join();
}

void KlyDecodeKit::SearchRound(KlyKitOptions options) {
    const kv::sim::SimEndpoint where = options.searchEndpoint.value_or(kv::sim::SimEndpoint::Search());
    kv::sim::SimTimeouts timeouts = options.timeouts;
    // For a search round, the client's reply timeout is taken from the search timeout instead.
    timeouts.reply = timeouts.search;
    kv::sim::SimClient client(timeouts);
    if (client.Connect(where.address, where.port) != Status::Ok) {
        kv::LogLine("kly search: no answer from %s:%u", where.address.c_str(), where.port);
        return;
    }
    std::vector<kv::sim::SearchAnswer> answers;
    const Status st = client.Search(1, &answers);
    client.Close();
    if (st != Status::Ok) {
        kv::LogLine("kly search: %s", kv::sim::StatusName(st));
        return;
    }
    for (const auto& a : answers) {
        // A stop request cuts the delivery short, and answers not yet posted are dropped.
        if (searchStop_) return;
        KlySearchRecord rec;
        // A device with no serial is numbered by its name.
        PutText(rec.deviceNumber, a.serial.empty() ? a.name : a.serial);
        rec.kind = static_cast<std::uint8_t>(a.deviceKind);
        rec.channels = a.channels;
        rec.ip = HostOrder(a.ip);
        rec.mask = HostOrder(a.mask);
        rec.gateway = HostOrder(a.gateway);
        rec.controlPort = a.controlPort;
        rec.mediaPort = a.mediaPort;
        std::copy(std::begin(a.mac), std::end(a.mac), rec.mac.begin());
        PutText(rec.version, a.version);
        // The lead bytes stay zero ahead of the encoded record, giving the {u16 0, u16 0,
        // KlySearchRecord} layout of code 0x8F06.
        std::array<std::uint8_t, KlySearchRecord::kLeadSize + KlySearchRecord::kSize> data{};
        const auto body = kv::EncodeSearchRecord(rec);
        std::copy(body.begin(), body.end(), data.begin() + KlySearchRecord::kLeadSize);
        // Runs the search callback on this search thread, once per answer.
        search_.Invoke([&](const auto& cb) {
            cb.func(KlySearchRecord::kSearchFoundCode, static_cast<std::uint32_t>(data.size()), data.data(),
                    cb.user);
        });
    }
}

// --- Session ---

std::shared_ptr<KlySession> KlyDecodeKit::Find(int id) const {
    // After UnInit, every lookup fails, so all per-device calls answer 0. The returned shared
    // pointer keeps the session alive through the caller's call even if it is logged out
    // meanwhile.
    std::lock_guard lock(mutex_);
    if (!initialised_) return nullptr;
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<KlySession> KlyDecodeKit::Take(int id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return nullptr;
    std::shared_ptr<KlySession> session = std::move(it->second);
    sessions_.erase(it);
    return session;
}

// Decodes the 2652-byte login record, closes any earlier session of the same device id, and opens
// a new session. Only then is the new session stored in the map.
int KlyDecodeKit::KLYVS_Login(const std::uint8_t* loginRecord) {
    if (!loginRecord) return 0;
    _stDeviceLoginInfo record;
    if (!kv::DecodeLoginInfo(std::span<const std::uint8_t>(loginRecord, _stDeviceLoginInfo::kSize), record))
        return 0;
    KlyKitOptions options;
    {
        std::lock_guard lock(mutex_);
        if (!initialised_) return 0;
        options = options_;
    }
    // A second login of the same device replaces its session.
    if (auto old = Take(record.deviceId)) old->Close();
    auto session = std::make_shared<KlySession>(*this, record, options);
    std::string error;
    if (!session->Open(&error)) {
        kv::LogLine("kly: login of device %d at %.31s:%u failed: %s", record.deviceId, record.address.data(),
                    record.controlPort, error.c_str());
        return 0;
    }
    std::shared_ptr<KlySession> replaced;
    {
        // If UnInit ran while the session was opening, the new session is closed and the login
        // answers 0. If a racing login stored its session first, that one is closed instead and
        // this login answers 1.
        std::lock_guard lock(mutex_);
        if (!initialised_) {
            replaced = session;
        } else {
            replaced = std::exchange(sessions_[record.deviceId], session);
        }
    }
    if (replaced) replaced->Close();
    return replaced == session ? 0 : 1;
}

int KlyDecodeKit::KLYVS_Logout(int id, int /*flag*/) {
    std::shared_ptr<KlySession> session = Take(id);
    if (!session) return 0;
    session->Close();
    return 1;
}

// --- Live video ---

int KlyDecodeKit::KLYVS_RealPlay(int id, const std::uint8_t* request) {
    if (!request) return 0;
    // The 72-byte request is decoded before the lookup. A request that fails to decode answers 0
    // even for a known device.
    auto req = kv::DecodeRealPlayRequest(std::span<const std::uint8_t>(request, KlyRealPlayRequest::kSize));
    auto session = Find(id);
    if (!req || !session) return 0;
    return session->RealPlay(*req);
}

int KlyDecodeKit::KLYVS_StopRealPlay(int id, std::uint8_t ch) {
    auto session = Find(id);
    return session ? session->StopRealPlay(ch) : 0;
}

int KlyDecodeKit::KLYVS_StopRealPlayEx(int id, std::uint8_t ch, int /*flag*/) {
    return KLYVS_StopRealPlay(id, ch);
}

int KlyDecodeKit::KLYVS_ShowPlay(int id, std::uint8_t ch) {
    auto session = Find(id);
    // The comma expression runs Show and then yields 1 as the lambda's result.
    return session ? session->WithChannel(ch, [](KlyLiveChannel& c) { return c.Show(true), 1; }) : 0;
}

int KlyDecodeKit::KLYVS_HidePlay(int id, std::uint8_t ch) {
    auto session = Find(id);
    return session ? session->WithChannel(ch, [](KlyLiveChannel& c) { return c.Show(false), 1; }) : 0;
}

int KlyDecodeKit::KLYVS_ChangeWindow(int id, std::uint8_t ch, kv::SurfaceId window, int /*flag*/) {
    auto session = Find(id);
    return session
               ? session->WithChannel(ch, [window](KlyLiveChannel& c) { return c.ChangeWindow(window), 1; })
               : 0;
}

int KlyDecodeKit::KLYVS_SetStreamType(int id, std::uint8_t ch, int stream) {
    auto session = Find(id);
    // Only stream types 0 and 1 are accepted.
    if (!session || (stream != 0 && stream != 1)) return 0;
    return session->WithChannel(ch, [stream](KlyLiveChannel& c) {
        std::string error;
        return c.SetStreamType(stream, &error) ? 1 : 0;
    });
}

int KlyDecodeKit::KLYVS_SetSrcRect(int id, int ch, const kv::DeviceRect* rect) {
    auto session = Find(id);
    // The channel arrives as an int but is narrowed to a byte, so values outside 0..255 are
    // refused rather than wrapped.
    if (!session || ch < 0 || ch > 255) return 0;
    return session->WithChannel(static_cast<std::uint8_t>(ch),
                                [rect](KlyLiveChannel& c) { return c.SetSourceRect(rect) ? 1 : 0; });
}

int KlyDecodeKit::KLYVS_GetSrcRect(int id, int ch, kv::DeviceRect* rect) {
    auto session = Find(id);
    if (!session || !rect || ch < 0 || ch > 255) return 0;
    return session->WithChannel(static_cast<std::uint8_t>(ch),
                                [rect](KlyLiveChannel& c) { return c.GetSourceRect(rect) ? 1 : 0; });
}

// --- Sound and snapshot ---

int KlyDecodeKit::KLYVS_SetVolume(int id, std::uint8_t ch, std::uint16_t volume) {
    auto session = Find(id);
    return session ? session->WithChannel(ch, [volume](KlyLiveChannel& c) { return c.SetVolume(volume), 1; })
                   : 0;
}

int KlyDecodeKit::KLYVS_SetMute(int id, std::uint8_t ch, int mute) {
    auto session = Find(id);
    return session ? session->WithChannel(ch, [mute](KlyLiveChannel& c) { return c.SetMute(mute != 0), 1; })
                   : 0;
}

int KlyDecodeKit::KLYVS_OpenSound(int id, std::uint8_t ch) {
    auto session = Find(id);
    if (!session) return 0;
    // The audio backend name comes from the options that the session was opened with.
    const std::string backend = session->Options().audioOutput;
    return session->WithChannel(ch, [&backend](KlyLiveChannel& c) { return c.OpenSound(backend) ? 1 : 0; });
}

int KlyDecodeKit::KLYVS_CloseSound(int id, std::uint8_t ch) {
    auto session = Find(id);
    return session ? session->WithChannel(ch, [](KlyLiveChannel& c) { return c.CloseSound(), 1; }) : 0;
}

int KlyDecodeKit::KLYVS_OpenSoundVoice(int id, std::uint8_t ch, int on) {
    auto session = Find(id);
    return session ? session->WithChannel(ch, [on](KlyLiveChannel& c) { return c.SetSoundVoice(on != 0), 1; })
                   : 0;
}

int KlyDecodeKit::KLYVS_CapturePicture(int id, std::uint8_t ch, const char* path) {
    auto session = Find(id);
    // Both a null path and an empty path answer 0.
    if (!session || !path || !*path) return 0;
    return session->WithChannel(ch, [path](KlyLiveChannel& c) { return c.Snapshot(path) ? 1 : 0; });
}

// --- Parameters ---

int KlyDecodeKit::GetBlock(int id, int type, std::uint32_t ch, std::uint8_t* block) {
    const std::size_t size = kv::ParamBlockSize(type);
    auto session = Find(id);
    if (!session || !block || size == 0 || ch > 0xFFFF) return 0;
    auto control = session->Control();
    std::string bytes;
    if (!control || control->GetParam(static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(ch),
                                      &bytes) != Status::Ok)
        return 0;
    // A block of the wrong size from the device is refused rather than half copied.
    if (bytes.size() != size) return 0;
    std::memcpy(block, bytes.data(), size);
    return 1;
}

// Sends exactly ParamBlockSize(type) bytes from the caller's block. The caller's buffer must hold
// at least that many bytes.
int KlyDecodeKit::SetBlock(int id, int type, std::uint32_t ch, const std::uint8_t* block) {
    const std::size_t size = kv::ParamBlockSize(type);
    auto session = Find(id);
    if (!session || !block || size == 0 || ch > 0xFFFF) return 0;
    auto control = session->Control();
    const std::string_view bytes(reinterpret_cast<const char*>(block), size);
    return control && control->SetParam(static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(ch),
                                        bytes) == Status::Ok
               ? 1
               : 0;
}

// Each row of the three tables in IKlyDecodeKit.h becomes a get and set pair routed to GetBlock
// and SetBlock. Types without a channel pass channel 0.
#define KLY_DEFINE_NO_CHANNEL(get, set, type)                  \
    int KlyDecodeKit::get(int id, std::uint8_t* block) {       \
        return GetBlock(id, type, 0, block);                   \
    }                                                          \
    int KlyDecodeKit::set(int id, const std::uint8_t* block) { \
        return SetBlock(id, type, 0, block);                   \
    }
#define KLY_DEFINE_BYTE_CHANNEL(get, set, type)                                 \
    int KlyDecodeKit::get(int id, std::uint8_t ch, std::uint8_t* block) {       \
        return GetBlock(id, type, ch, block);                                   \
    }                                                                           \
    int KlyDecodeKit::set(int id, std::uint8_t ch, const std::uint8_t* block) { \
        return SetBlock(id, type, ch, block);                                   \
    }
#define KLY_DEFINE_WORD_CHANNEL(get, set, type)                                  \
    int KlyDecodeKit::get(int id, std::uint32_t ch, std::uint8_t* block) {       \
        return GetBlock(id, type, ch, block);                                    \
    }                                                                            \
    int KlyDecodeKit::set(int id, std::uint32_t ch, const std::uint8_t* block) { \
        return SetBlock(id, type, ch, block);                                    \
    }
KLY_PARAM_CALLS_NO_CHANNEL(KLY_DEFINE_NO_CHANNEL)
KLY_PARAM_CALLS_BYTE_CHANNEL(KLY_DEFINE_BYTE_CHANNEL)
KLY_PARAM_CALLS_WORD_CHANNEL(KLY_DEFINE_WORD_CHANNEL)
#undef KLY_DEFINE_NO_CHANNEL
#undef KLY_DEFINE_BYTE_CHANNEL
#undef KLY_DEFINE_WORD_CHANNEL

int KlyDecodeKit::KLYVS_SetDefaultParam(int id, int type) {
    // The type is checked against the known block sizes, and the reset is always sent for channel
    // 0.
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    if (!control || kv::ParamBlockSize(type) == 0) return 0;
    return control->SetDefaultParam(static_cast<std::uint16_t>(type), 0) == Status::Ok ? 1 : 0;
}

int KlyDecodeKit::KLYVS_ResetParam(int id) {
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    return control && control->FactoryReset() == Status::Ok ? 1 : 0;
}

// --- PTZ and talk ---

int KlyDecodeKit::KLYVS_PTZControl(int id, std::uint8_t ch, std::uint8_t code, std::uint8_t param1,
                                   std::uint8_t param2) {
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    if (!control) return 0;
    kv::sim::PtzRequest req;
    req.channel = ch;
    req.code = code;
    req.param1 = param1;
    req.param2 = param2;
    return control->Ptz(req) == Status::Ok ? 1 : 0;
}

int KlyDecodeKit::KLYVS_StartTalk(int id) {
    auto session = Find(id);
    return session ? session->StartTalk() : 0;
}

// Answers 1 whenever the session exists, whatever the volume.
int KlyDecodeKit::KLYVS_SetTalkVolume(int id, std::uint16_t volume) {
    auto session = Find(id);
    if (!session) return 0;
    session->SetTalkVolume(volume);
    return 1;
}

int KlyDecodeKit::KLYVS_StopTalk(int id) {
    auto session = Find(id);
    return session ? session->StopTalk() : 0;
}

// --- Maintenance ---

int KlyDecodeKit::KLYVS_QueryRecInfo(int id, const std::uint8_t* search, KlyFileCallBack func, void* user) {
    // A request line is logged only when the 36-byte search decodes. The line is cut at 127
    // characters by snprintf. Found records reach func through the session's record handler.
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    if (!control || !search) return 0;
    const auto record = kv::DecodeRecSearch(std::span<const std::uint8_t>(search, KlyRecSearch::kSize));
    if (record) {
        char line[128];
        std::snprintf(line, sizeof line, "search %d channel %u query %u type %u %u-%u", id, record->channel,
                      record->queryType, record->recordType, record->begin, record->end);
        std::lock_guard l(requestsMutex_);
        requests_.push_back(line);
    }
    return record ? session->Records().Query(*control, *record, func, user) : 0;
}

int KlyDecodeKit::KLYVS_PlayRecInfo(int id, const std::uint8_t* record) {
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    if (!control || !record) return 0;
    const auto file = kv::DecodeRecFile(std::span<const std::uint8_t>(record, KlyRecFile::kSize));
    if (file) {
        char line[256];
        // The name is printed up to its first NUL or its full field width, so an unterminated name
        // stays inside the field.
        std::snprintf(line, sizeof line, "play %d %.*s type %u size %u channel %u %u-%u mode %u", id,
                      static_cast<int>(::strnlen(file->name.data(), file->name.size())), file->name.data(),
                      file->type, file->size, file->channel, file->start, file->end, file->mode);
        std::lock_guard l(requestsMutex_);
        requests_.push_back(line);
    }
    return file ? session->Records().Play(*control, *file) : 0;
}

int KlyDecodeKit::KLYVS_PlayContorl(int id, const std::uint8_t* command) {
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    if (!control || !command) return 0;
    // Decodes the 8-byte command and logs its command and value before steering the current
    // transfer.
    const auto c = kv::DecodePlayCommand(std::span<const std::uint8_t>(command, KlyPlayCommand::kSize));
    if (c) {
        std::lock_guard l(requestsMutex_);
        requests_.push_back("command " + std::to_string(id) + " " + std::to_string(c->command) + " " +
                            std::to_string(c->value));
    }
    return c ? session->Records().Control(*control, *c) : 0;
}

// Returns a copy taken under the lock. Nothing in this class removes lines from the list.
std::vector<std::string> KlyDecodeKit::PlayRequests() const {
    std::lock_guard l(requestsMutex_);
    return requests_;
}

int KlyDecodeKit::KLYVS_RebootDevice(int id) {
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    return control && control->Reboot() == Status::Ok ? 1 : 0;
}

int KlyDecodeKit::KLYVS_GetLog(int id, char* buffer) {
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    std::string text;
    if (!buffer || !control || control->GetLog(&text) != Status::Ok) return 0;
    // The newest lines are the ones worth keeping when the log is longer than the buffer.
    if (text.size() > kLogBufferSize - 1) text.erase(0, text.size() - (kLogBufferSize - 1));
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return 1;
}

int KlyDecodeKit::KLYVS_UpdateRequest(int id, int /*a*/, const std::uint8_t* request) {
    if (!request) return 0;
    auto req = kv::DecodeUpdateRequest(std::span<const std::uint8_t>(request, KlyUpdateRequest::kSize));
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    if (!req || !control || req->kind != KlyUpdateRequest::kKindFirmware) return 0;
    // Only firmware requests are handled. Phase 1 opens the transfer with the request's file name,
    // phase 0 ends it, and any other phase answers 0.
    if (req->phase == 1) {
        const std::string name(req->fileName.data(), strnlen(req->fileName.data(), req->fileName.size()));
        return control->FirmwareBegin(name, 0) == Status::Ok ? 1 : 0;
    }
    if (req->phase == 0) {
        kv::sim::FwEndReply reply;
        return control->FirmwareEnd(true, &reply) == Status::Ok ? 1 : 0;
    }
    return 0;
}

int KlyDecodeKit::KLYVS_UpdateFile(int id, int /*a*/, const std::uint8_t* pieceHeader,
                                   const std::uint8_t* data) {
    if (!pieceHeader) return 0;
    auto header = kv::DecodePieceHeader(std::span<const std::uint8_t>(pieceHeader, KlyPieceHeader::kSize));
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    // Data may be null only for a piece of length 0. The piece index and length come from the
    // 4-byte header.
    if (!header || !control || (header->length > 0 && !data)) return 0;
    const std::string_view piece(reinterpret_cast<const char*>(data), header->length);
    return control->FirmwarePiece(header->index, piece) == Status::Ok ? 1 : 0;
}

int KlyDecodeKit::KLYVS_ClearAlarm(int id, int ch, const std::uint8_t* mask) {
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    if (!control || !mask || ch < 0 || ch > 0xFFFF) return 0;
    // Only the first byte of mask is read. The count returned in left is discarded.
    std::uint32_t left = 0;
    return control->ClearAlarm(static_cast<std::uint16_t>(ch), *mask, &left) == Status::Ok ? 1 : 0;
}

int KlyDecodeKit::RemoteManRecord(int id, const std::uint8_t* channelAndOn, bool on) {
    auto session = Find(id);
    auto control = session ? session->Control() : nullptr;
    if (!control || !channelAndOn) return 0;
    // The two bytes are the command the device receives: the channel is the first of them.
    return control->ManualRecord(channelAndOn[0], on, kKlyManualRecordType) == Status::Ok ? 1 : 0;
}

int KlyDecodeKit::KLYVS_StartRemoteManRecord(int id, int /*ch*/, const std::uint8_t* channelAndOn) {
    return RemoteManRecord(id, channelAndOn, true);
}

int KlyDecodeKit::KLYVS_StopRemoteManRecord(int id, int /*ch*/, const std::uint8_t* channelAndOn) {
    return RemoteManRecord(id, channelAndOn, false);
}

std::optional<kv::sim::NetModifyRequest> KlyNetModifyRequest(const _stNetDeviceAddr& record) {
    // Only records with vendorType 1 are converted.
    if (record.vendorType != 1) return std::nullopt;
    kv::sim::NetModifyRequest req;
    req.family = 1;
    // Six two-digit hex pairs, joined by '.' as the maker's search writes them (':' taken too).
    const std::string mac(record.mac.data(), strnlen(record.mac.data(), record.mac.size()));
    // The text must be exactly 17 characters. Separators are checked before pairs 1 to 5, so mixed
    // '.' and ':' pass. For example, "00.1A.2B.3C.4D.5E" gives the bytes
    // {0x00,0x1A,0x2B,0x3C,0x4D,0x5E}.
    if (mac.size() != 17) return std::nullopt;
    for (int i = 0; i < 6; ++i) {
        const char* p = mac.c_str() + 3 * i;
        if (i > 0 && p[-1] != '.' && p[-1] != ':') return std::nullopt;
        if (!std::isxdigit(static_cast<unsigned char>(p[0])) ||
            !std::isxdigit(static_cast<unsigned char>(p[1])))
            return std::nullopt;
        req.mac[i] = static_cast<std::uint8_t>(std::stoul(std::string(p, 2), nullptr, 16));
    }
    auto text = [](const auto& field) {
        return std::string(field.data(), strnlen(field.data(), field.size()));
    };
    const auto ip = kv::sim::ParseIPv4(text(record.ip));
    const auto mask = kv::sim::ParseIPv4(text(record.mask));
    if (!ip || !mask) return std::nullopt;
    // No gateway text means no gateway.
    const std::string gwText = text(record.gateway);
    // An empty gateway text becomes 0.0.0.0. Any other text must parse as IPv4, or the record is
    // refused.
    const auto gateway = gwText.empty()
                             ? std::optional<std::array<std::uint8_t, 4>>(std::array<std::uint8_t, 4>{})
                             : kv::sim::ParseIPv4(gwText);
    if (!gateway) return std::nullopt;
    std::copy(ip->begin(), ip->end(), req.ip);
    std::copy(mask->begin(), mask->end(), req.mask);
    std::copy(gateway->begin(), gateway->end(), req.gateway);
    // Ports are copied as they stand, without checks.
    req.controlPort = record.controlPort;
    req.mediaPort = record.mediaPort;
    return req;
}
