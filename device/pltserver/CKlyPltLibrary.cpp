/*
 * Keeps one logged-in session with the platform server and turns its messages into device, group
 * and user callbacks. Login stores the settings and starts or wakes a worker thread. Each pass
 * connects and sends the login, then sends heartbeats once logged in. Replies come through the
 * connection callback into ProcMessage. It sets the login result, clears the heartbeat count,
 * decodes lists, forwards relayed media to listed devices with a matching number, or stores
 * replies for SyncRequest. Session flags and counters are atomics shared by the worker, the
 * receive path and callers; settings, the last reply and the device list each have their own
 * mutex.
 */
#include "device/pltserver/CKlyPltLibrary.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "device/CDeviceList.h"
#include "device/pltserver/PltProtocol.h"
#include "device/pltserver/PltRelayTarget.h"
#include "platform/Log.h"

namespace plt = kv::plt;

namespace {

std::uint16_t GetU16(const std::uint8_t* p) {
    // Little-endian: bytes 0x34, 0x12 give 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

CKlyPltLibrary::CKlyPltLibrary(kv::Clock& clock, kv::PltTiming timing)
    : clock_(clock),
      timing_(timing),
      loginEvent_(clock),
      replyEvent_(clock),
      thread_("platform client", clock),
      exitEvent_(clock) {
    SetType(DEVICE_TYPE_KLYPLT);
    tcp_.SetConnectTimeout(timing_.connectTimeout);
}

CKlyPltLibrary::~CKlyPltLibrary() {
    // Ends the worker loop and keeps a pass from sending a login.
    stop_ = true;
    tcp_.Cancel();  // a connection attempt in progress ends now
    {
        std::lock_guard<std::mutex> l(threadMutex_);
        if (thread_.Running() && !thread_.Stop(timing_.threadStop))
            kv::LogLine("platform client: the client thread did not end in time");
    }
    exitEvent_.Reset();
    // No dispatch after this point: the receive thread is joined with the connection.
    tcp_.RegisterCallback(kCallbackId, nullptr, nullptr);
    tcp_.Close();
    std::lock_guard<std::mutex> l(settingsMutex_);
    // The password bytes are wiped under the settings lock.
    explicit_bzero(login_.password.data(), login_.password.size());
}

void CKlyPltLibrary::TakeSettings(const CPlatformData& s) {
    std::lock_guard<std::mutex> l(settingsMutex_);
    // Text copies bounded by the source fields: nothing beyond a field is ever read.
    login_ = LoginSettings{};
    // Each text stops at its first zero, or one byte before the end of its source field.
    std::memcpy(login_.name.data(), s.Name.data(), strnlen(s.Name.data(), s.Name.size() - 1));
    std::memcpy(login_.password.data(), s.Psd.data(), strnlen(s.Psd.data(), s.Psd.size() - 1));
    std::memcpy(login_.ip.data(), s.PlatformIp.data(), strnlen(s.PlatformIp.data(), s.PlatformIp.size() - 1));
    login_.port = s.PlatformPort;
    // Stays true once set, so a later Login with null settings reuses these.
    haveSettings_ = true;
}

void CKlyPltLibrary::SetConfig(CPlatformData* settings) {
    if (!settings) return;
    // The base class keeps the settings before the login copy is taken.
    CPltLibrary::SetConfig(settings);
    TakeSettings(*settings);
}

int CKlyPltLibrary::Login(CPlatformData* settings) {
    // Any earlier session is closed first, and its devices are told if one was live.
    OnDisconnect();
    SetConfig(settings);
    // If no settings were ever given, nothing starts and the result is 0.
    if (!haveSettings_) return 0;
    stop_ = false;
    // A refusal blocks attempts only until the next Login, which clears it here.
    refused_ = false;
    loginResult_ = 0;
    loginEvent_.Reset();
    {
        std::lock_guard<std::mutex> l(threadMutex_);
        if (!thread_.Running()) {
            // Each loop runs a pass, then sleeps timing_.period or until woken. exitEvent_ is set
            // once stop_ or a stop request ends the loop.
            thread_.Start([this](kv::WorkerThread& self) {
                while (!stop_ && !self.StopRequested()) {
                    ClientPass();
                    ++passes_;
                    self.WaitFor(timing_.period);
                }
                exitEvent_.Set();
            });
        } else {
            thread_.Wake();  // log in now rather than at the end of the current period
        }
    }
    // Returns 0 if no login reply arrives within loginWait. Otherwise it returns 1 for acceptance
    // or the server's refusal code.
    if (!loginEvent_.WaitFor(timing_.loginWait)) return 0;
    return loginResult_.load();
}

void CKlyPltLibrary::ClientPass() {
    if (!loggedIn_ || !tcp_.IsConnected()) {
        // After a refusal no more logins are tried.
        if (refused_) return;
        if (!tcp_.IsConnected()) {
            LoginSettings s;
            {
                std::lock_guard<std::mutex> l(settingsMutex_);
                s.ip = login_.ip;
                s.port = login_.port;
            }
            // Registered again before each reopen, so replies on the new connection reach
            // ProcMessage.
            tcp_.RegisterCallback(kCallbackId, &CKlyPltLibrary::OnMessage, this);
            tcp_.Close();
            tcp_.Open(s.ip.data(), s.port);
        }
        // If the connect failed or a stop came, the login is skipped and the next pass retries.
        if (tcp_.IsConnected() && !stop_) {
            std::array<std::uint8_t, plt::kLoginSize> payload;
            {
                std::lock_guard<std::mutex> l(settingsMutex_);
                payload = plt::BuildLogin(login_.name.data(), login_.name.size(), login_.password.data(),
                                          login_.password.size());
            }
            Send(plt::kLogin, plt::kFlagSession, payload);
            // The payload was built from the password, so it is wiped once sent.
            explicit_bzero(payload.data(), payload.size());
        }
        // A login pass sends no heartbeat; heartbeats start once a reply marks the session logged
        // in.
        return;
    }
    // Each pass adds one unanswered heartbeat, and a reply clears the count. With a limit of 3,
    // three unanswered passes make the fourth pass drop the session.
    if (missedHeartbeats_ >= timing_.missedHeartbeats) {
        kv::LogLine("platform client: %d heartbeats unanswered, dropping the session",
                    missedHeartbeats_.load());
        OnDisconnect();
        return;
    }
    // Counted before sending: an answer arriving at once must find it counted, or it would
    // be counted again after the answer had cleared it.
    ++missedHeartbeats_;
    Send(plt::kHeartbeat, plt::kFlagSession, {});
}

int CKlyPltLibrary::Send(std::uint16_t command, std::uint16_t flag, std::span<const std::uint8_t> payload) {
    // Oversized payloads return 0 and nothing is sent.
    if (payload.size() > plt::kMaxPayload) return 0;
    return tcp_.SendMessage(command, flag, reinterpret_cast<const char*>(payload.data()),
                            static_cast<std::uint16_t>(payload.size()));
}

void CKlyPltLibrary::OnDisconnect() {
    // Only the end of a real session is reported to the devices (not the clean slate of a
    // first Login).
    const bool hadSession = loggedIn_.exchange(0) != 0 || tcp_.IsConnected();
    tcp_.Close();
    // Counters restart, so list replies on the next session count from zero.
    deviceCount_ = 0;
    groupCount_ = 0;
    userCount_ = 0;
    // A null number disconnects every platform device in the list.
    if (hadSession) DisconnectDevices(nullptr);
}

void CKlyPltLibrary::DeviceOffline(const char* deviceNumber) {
    if (deviceNumber) DisconnectDevices(deviceNumber);
}

std::vector<int> CKlyPltLibrary::PlatformDeviceIds(CDeviceList& list) {
    // Each device is looked at only while held: another thread may remove devices meanwhile.
    std::vector<int> ids;
    for (int i = 0, n = list.GetCount(); i < n; ++i) {
        CDevice::CallbackGuard device = list.GetAtGuarded(i);
        if (device && device->GetDeviceType() == DEVICE_TYPE_KLYPLT) ids.push_back(device->GetDeviceId());
    }
    return ids;
}

namespace {

// The platform number of a listed platform device.
std::string PlatformNumber(CDevice& device) {
    if (auto* target = dynamic_cast<PltRelayTarget*>(&device)) return target->RelayDeviceNumber();
    return device.DevNumIdCopy();
}

}  // namespace

void CKlyPltLibrary::SetDeviceList(CDeviceList* list) {
    // DisconnectDevices and HandleRelayedMedia hold this lock while walking the list, so the list
    // cannot be swapped under them.
    std::lock_guard<std::recursive_mutex> l(deviceListMutex_);
    deviceList_ = list;
}

void CKlyPltLibrary::DisconnectDevices(const char* deviceNumber) {
    std::lock_guard<std::recursive_mutex> l(deviceListMutex_);
    CDeviceList* list = deviceList_;
    if (!list) return;
    // Each device is found again by id, so one removed in the meantime is skipped.
    for (int id : PlatformDeviceIds(*list)) {
        CDevice::CallbackGuard device = list->FindDeviceGuarded(id);
        if (!device) continue;
        // A given number limits the disconnect to devices with that platform number.
        if (deviceNumber && PlatformNumber(*device) != deviceNumber) continue;
        // Two notifications go out before the device logs out.
        device->EmitMessage(2, nullptr, 0);
        device->EmitMessage(4, nullptr, 0);
        device->Logout(0);
    }
}

void CKlyPltLibrary::OnMessage(int id, std::uint16_t command, std::uint16_t flag, const char* payload,
                               std::uint16_t length, void* user) {
    // user is the library pointer registered in ClientPass.
    static_cast<CKlyPltLibrary*>(user)->ProcMessage(id, 0, command, flag, payload, length);
}

void CKlyPltLibrary::ProcMessage(int, int, std::uint16_t command, std::uint16_t, const char* payloadText,
                                 std::uint16_t length) {
    // A null payload is treated as empty, whatever length says.
    const std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(payloadText),
                                                payloadText ? length : 0);
    switch (command) {
        case plt::kConnectionLost:
            OnDisconnect();
            return;
        case plt::kLoginReply:
        case plt::kLoginReply2:
            HandleLoginReply(command, payload);
            return;
        case plt::kHeartbeatReply:
            missedHeartbeats_ = 0;
            return;
        case plt::kDeviceOffline: {
            // The device number is read as at most 31 characters of text.
            const std::string number = plt::ServerText(payload, 31);
            DeviceOffline(number.c_str());
            return;
        }
        case plt::kNotification: {
            // Shown to the operator: plain text, bounded.
            const std::string text = plt::ServerText(payload, 1024);
            CallMessage(0x561, text.c_str(), static_cast<std::uint16_t>(text.size()));
            return;
        }
        case plt::kSearchReply:
        case plt::kDeviceListReply:
        case plt::kGroupListReply:
        case plt::kUserListReply:
            HandleList(command, payload);
            return;
        case plt::kRelayedVideo:
        case plt::kRelayedAudio:
            HandleRelayedMedia(command, payload);
            return;
        default:
            break;
    }
    if (plt::IsEditReply(command)) {
        // The receivers read {u16 result, u16 id}: never hand on fewer bytes than that.
        std::vector<std::uint8_t> copy(std::max<std::size_t>(payload.size(), 4), 0);
        // A 2-byte payload reaches the receiver as 4 bytes, the last two zero.
        std::copy(payload.begin(), payload.end(), copy.begin());
        CallListDone(command, copy.data());
        return;
    }
    if (plt::IsSyncReply(command)) {
        bool wanted;
        {
            std::lock_guard<std::mutex> l(replyMutex_);
            lastReplyCommand_ = command;
            // Every sync reply is stored, cut to kMaxSyncReply bytes, but only the awaited command
            // wakes SyncRequest.
            lastReply_.assign(payload.begin(),
                              payload.begin() + std::min(payload.size(), plt::kMaxSyncReply));
            wanted = command == expectedReply_;
        }
        if (wanted) replyEvent_.Set();
    }
}

void CKlyPltLibrary::HandleLoginReply(std::uint16_t command, std::span<const std::uint8_t> payload) {
    const auto reply = plt::ParseLoginReply(command, payload);
    // A malformed reply changes nothing, so Login times out and returns 0.
    if (!reply) {
        kv::LogLine("platform client: malformed login reply 0x%04x (%zu bytes) ignored", command,
                    payload.size());
        return;
    }
    if (reply->accepted) {
        // The second reply form is stored as the last reply; the first form supplies the account.
        if (command == plt::kLoginReply2) {
            std::lock_guard<std::mutex> l(replyMutex_);
            lastReplyCommand_ = command;
            lastReply_.assign(payload.begin(),
                              payload.begin() + std::min(payload.size(), plt::kMaxSyncReply));
        } else {
            account_ = reply->account;
        }
        signOn_ = reply->signOn;
        missedHeartbeats_ = 0;
        loginResult_ = 1;
        loggedIn_ = 1;
    } else {
        loggedIn_ = 0;
        loginResult_ = reply->result;
        // ClientPass sends no more logins until the next Login.
        refused_ = true;
        kv::LogLine("platform client: login refused (code %d)", reply->result);
    }
    // Set in both cases, so Login returns as soon as either answer arrives.
    loginEvent_.Set();
}

void CKlyPltLibrary::HandleList(std::uint16_t command, std::span<const std::uint8_t> payload) {
    // Search replies are reported record by record, with no counter and no completion call.
    if (command == plt::kSearchReply) {
        const auto list = plt::ParseSearchReply(payload);
        if (!list) return;
        kv::LogLine("SearcCallBack");
        for (std::size_t i = 0; i < list->recordCount; ++i) {
            _stPltDeviceRecord r;
            kv::DecodePltDeviceRecord(list->records.subspan(i * _stPltDeviceRecord::kSize), r);
            CallDevice(r);
        }
        return;
    }
    std::size_t size;
    std::atomic<int>* count;
    const char* name;
    switch (command) {
        case plt::kDeviceListReply:
            size = _stPltDeviceRecord::kSize;
            count = &deviceCount_;
            name = "ProcSearchDevMsg";
            break;
        case plt::kGroupListReply:
            size = kv::kPltGroupEntrySize;
            count = &groupCount_;
            name = "ProcSearchUserGroup";
            break;
        default:
            size = _stPltUserRecord::kSize;
            count = &userCount_;
            name = "ProcSearchUser";
            break;
    }
    // A reply too short for its list header is dropped.
    const auto list = plt::ParseListReply(payload, size);
    if (!list) {
        kv::LogLine("platform client: short list reply 0x%04x ignored", command);
        return;
    }
    kv::LogLine("%s", name);
    if (list->recordCount < list->count)
        kv::LogLine("platform client: list reply 0x%04x claims %u records, holds %zu", command, list->count,
                    list->recordCount);
    // Records are counted across replies. With total 5 sent as replies of 3 and 2 records, the
    // completion call follows the fifth record and the counter restarts.
    auto counted = [&] {
        if (++*count >= list->total) {
            *count = 0;
            CallListDone(command, nullptr);
        }
    };
    for (std::size_t i = 0; i < list->recordCount; ++i) {
        const auto bytes = list->records.subspan(i * size, size);
        if (command == plt::kDeviceListReply) {
            _stPltDeviceRecord r;
            kv::DecodePltDeviceRecord(bytes, r);
            if (r.port == 0) continue;  // unused record
            CallDevice(r);
        } else if (command == plt::kGroupListReply) {
            _stPltGroupRecord r;
            kv::DecodePltGroupEntry(bytes, r);
            CallGroup(r);
        } else {
            _stPltUserRecord r;
            kv::DecodePltUserRecord(bytes, r);
            CallUser(r);
        }
        counted();
    }
    // An empty list is complete at once; otherwise its receiver would wait for ever.
    if (list->total == 0 && list->recordCount == 0 && *count == 0) CallListDone(command, nullptr);
}

void CKlyPltLibrary::HandleRelayedMedia(std::uint16_t command, std::span<const std::uint8_t> payload) {
    std::lock_guard<std::recursive_mutex> l(deviceListMutex_);
    CDeviceList* list = deviceList_;
    if (!list) return;
    const auto message = plt::ParseMediaMessage(command, payload);
    if (!message) return;
    // Every platform device whose relay number equals the message's receives it, so two devices
    // sharing a number both get it.
    for (int id : PlatformDeviceIds(*list)) {
        CDevice::CallbackGuard device = list->FindDeviceGuarded(id);
        auto* target = device ? dynamic_cast<PltRelayTarget*>(device.get()) : nullptr;
        if (target && message->deviceNumber == target->RelayDeviceNumber())
            target->OnRelayedMedia(command, *message);
    }
}

int CKlyPltLibrary::SearchDevices() {
    // Sent only when logged in, and always returns 0; the reply comes later through HandleList.
    if (loggedIn_) Send(plt::kSearchDevices, plt::kFlagRequest, {});
    return 0;
}

int CKlyPltLibrary::RequestDevices(std::uint8_t first, std::uint8_t second) {
    if (loggedIn_) Send(plt::kDeviceList, plt::kFlagRequest, plt::BuildDeviceListRequest(first, second));
    return 0;
}

int CKlyPltLibrary::RequestUserGroups() {
    if (!loggedIn_) return 0;
    // Returns Send's result, or 0 when not logged in.
    return Send(plt::kGroupList, plt::kFlagRequest, {});
}

int CKlyPltLibrary::RequestUsers(std::uint8_t allGroups, const char* group) {
    if (!loggedIn_) return 0;
    return Send(plt::kUserList, plt::kFlagRequest, plt::BuildUserListRequest(allGroups, group));
}

int CKlyPltLibrary::EditGroup(const _stPltGroupRecord* record) {
    if (!loggedIn_) return 0;
    // A null record or an operation with no command returns 1 with nothing sent; only a missing
    // session gives 0.
    if (!record) return 1;
    const std::uint16_t command = plt::GroupEditCommand(record->operation);
    if (command == 0) return 1;
    std::array<std::uint8_t, _stPltGroupRecord::kSize> bytes;
    kv::EncodePltGroupRecord(*record, bytes);
    Send(command, plt::kFlagRequest, bytes);
    return 1;
}

int CKlyPltLibrary::EditUser(const _stPltUserRecord* record) {
    if (!loggedIn_) return 0;
    if (!record) return 1;
    const std::uint16_t command = plt::UserEditCommand(record->operation);
    if (command == 0) return 1;
    std::array<std::uint8_t, _stPltUserRecord::kSize> bytes;
    kv::EncodePltUserRecord(*record, bytes);
    Send(command, plt::kFlagRequest, bytes);
    // The encoded record is wiped after sending.
    explicit_bzero(bytes.data(), bytes.size());
    return 1;
}

int CKlyPltLibrary::RequestTalk(const void* request48) {
    if (!loggedIn_ || !request48) return 0;
    return Send(
        plt::kStartTalk, plt::kFlagRequest,
        std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(request48), plt::kTalkRequestSize));
}

bool CKlyPltLibrary::SyncRequest(std::uint16_t command, std::span<const std::uint8_t> payload,
                                 std::size_t minLength, std::vector<std::uint8_t>& reply) {
    if (!loggedIn_) return false;
    // One synchronous request at a time, because the reply is matched only by its command.
    std::lock_guard<std::mutex> one(syncMutex_);
    // The awaited reply is the request command with kReplyBit set.
    const std::uint16_t expected = static_cast<std::uint16_t>(command | plt::kReplyBit);
    {
        std::lock_guard<std::mutex> l(replyMutex_);
        expectedReply_ = expected;
        lastReplyCommand_ = 0;
        // Cleared before sending, so a stale reply cannot be taken as the answer.
        lastReply_.clear();
    }
    replyEvent_.Reset();
    bool got = Send(command, plt::kFlagRequest, payload) && replyEvent_.WaitFor(timing_.replyWait);
    std::lock_guard<std::mutex> l(replyMutex_);
    // Cleared so that replies arriving late no longer set the event.
    expectedReply_ = 0;
    if (!got || lastReplyCommand_ != expected) return false;
    // The reply must be at least max(minLength, 2) bytes and start with a zero result. QueryValue,
    // for example, needs 8 bytes.
    if (lastReply_.size() < std::max<std::size_t>(minLength, 2) || GetU16(lastReply_.data()) != 0)
        return false;
    reply = lastReply_;
    return true;
}

int CKlyPltLibrary::QueryValue(int, std::uint32_t* out, const char*) {
    std::array<std::uint8_t, plt::kQueryValueSize> payload;
    {
        std::lock_guard<std::mutex> l(settingsMutex_);
        payload = plt::BuildQueryValue(login_.name.data(), login_.name.size());
    }
    std::vector<std::uint8_t> reply;
    if (!SyncRequest(plt::kQueryValue, payload, 8, reply)) return 0;
    // Bytes 4–7 of the reply are copied as they are, in the reply's byte order.
    if (out) std::memcpy(out, &reply[4], 4);
    return 1;
}

int CKlyPltLibrary::QueryText(int, char* out32, const char*) {
    std::array<std::uint8_t, plt::kQueryTextSize> payload;
    {
        std::lock_guard<std::mutex> l(settingsMutex_);
        payload = plt::BuildQueryText(login_.name.data(), login_.name.size());
    }
    std::vector<std::uint8_t> reply;
    if (!SyncRequest(plt::kQueryText, payload, 4 + 32, reply)) return 0;
    // The 32 bytes at offset 4 are copied as they are.
    if (out32) std::memcpy(out32, &reply[4], 32);
    return 1;
}

int CKlyPltLibrary::SendCommand(int, const char* text, const char*) {
    std::array<std::uint8_t, plt::kTextCommandSize> payload;
    {
        std::lock_guard<std::mutex> l(settingsMutex_);
        payload = plt::BuildTextCommand(text, login_.name.data(), login_.name.size());
    }
    std::vector<std::uint8_t> reply;
    // Only the reply's result is checked; its content is discarded.
    return SyncRequest(plt::kTextCommand, payload, 2, reply) ? 1 : 0;
}

int CKlyPltLibrary::SendPlatformMessage(int, const char* data, std::uint16_t length, const char* text) {
    // data may be null only when length is 0.
    if (!loggedIn_ || (length && !data)) return 0;
    const auto payload = plt::BuildPlatformMessage(
        text, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length));
    // Returns 0 when no message can be built from text and data.
    if (!payload) return 0;
    return Send(plt::kPlatformMessage, plt::kFlagRequest, *payload);
}
