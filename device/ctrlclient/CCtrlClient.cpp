/*
 * Runs one control-server session across three threads: callers send a request and wait on cv_,
 * the keep-alive thread pings or logs in again, and the transport's receive thread delivers
 * replies through MessageCallback. Every message carries the connection number it came on, and
 * Receive drops any whose number no longer equals connection_. Bumping connection_ therefore both
 * retires an old link and makes a waiting request fail. Login and Request claim busy_ and set
 * awaited_, so one request is in flight and HandleLocked stores only a reply with the awaited
 * code. Transports are moved out under m_ and destroyed after unlocking.
 */
#include "device/ctrlclient/CCtrlClient.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "device/ctrlclient/CtrlPushApplier.h"
#include "platform/Log.h"

using namespace kv::ctrl;

namespace {

// Reads a fixed 20-byte field up to its first NUL, or all 20 bytes when none is present, so an
// unterminated address still gives a bounded string.
std::string FieldText(const std::array<char, 20>& field) {
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

// Views a raw buffer as bytes without copying; the memory must outlive every use of the span.
std::span<const std::uint8_t> Bytes(const void* p, std::size_t n) {
    return {static_cast<const std::uint8_t*>(p), n};
}

}  // namespace

CCtrlClient::CCtrlClient(kv::Clock& clock, CtrlTiming timing)
    : clock_(clock), timing_(timing), keepAlive_("ctrl-keepalive", clock) {}

// Order matters here. stopping_ and the cleared sessionWanted_ make every wait predicate true and
// every new login give up, and cancelling connecting_ cuts short an Open in progress. Only then is
// the keep-alive thread stopped, so it cannot be stuck in a long connect or reply wait.
CCtrlClient::~CCtrlClient() {
    {
        std::lock_guard<std::mutex> l(m_);
        stopping_ = true;
        sessionWanted_ = false;
        if (connecting_) connecting_->Cancel();
    }
    cv_.notify_all();
    // A thread that outlives threadStop is only logged; teardown continues regardless.
    if (!keepAlive_.Stop(timing_.threadStop)) kv::LogLine("control client: keep-alive thread did not stop");
    std::unique_ptr<Transport> t;
    {
        std::lock_guard<std::mutex> l(m_);
        t = std::move(transport_);
        // Bumping connection_ makes any late message from the dropped transport fail the
        // connection check in Receive.
        ++connection_;
    }
    // Destroyed outside m_, since a receive thread delivering a message takes m_ in Receive, and a
    // close that waited for that thread while holding m_ could never finish.
    t.reset();
}

void CCtrlClient::SetOwner(ICtrlClientOwner* owner) {
    std::lock_guard<std::mutex> l(m_);
    owner_ = owner;
}

// Returns 0 without starting the keep-alive thread when the first login fails. Once a login
// succeeds, sessionWanted_ lets later rounds log in again after a loss. The thread is started
// once; a second Connect reuses it.
int CCtrlClient::Connect(const CtrlServerConfig* config) {
    if (!Login(config)) return 0;
    {
        std::lock_guard<std::mutex> l(m_);
        if (stopping_) return 0;
        sessionWanted_ = true;
    }
    if (!keepAlive_.Running()) {
        keepAlive_.Start([this](kv::WorkerThread& self) {
            // Each wake-up after keepAlivePeriod runs one round; the loop ends as soon as WaitFor
            // returns false.
            while (self.WaitFor(timing_.keepAlivePeriod))
                KeepAliveRound();
        });
    }
    return 1;
}

int CCtrlClient::Login(const CtrlServerConfig* config) {
    return LoginImpl(config, false);
}

// Wakes on a reply, a stop, a replaced connection, a lost link or, for keep-alive logins, a
// Logout, or else at replyWait. Success needs both a stored reply and an unchanged connection
// number. Example: with replyWait 3 s, a kConnectionLost at 1 s clears linkUp_ and returns false
// then, not at 3 s.
bool CCtrlClient::WaitReply(std::unique_lock<std::mutex>& lock, int connection, bool fromKeepAlive) {
    const auto deadline = clock_.SteadyNow() + timing_.replyWait;
    clock_.WaitUntil(lock, cv_, deadline, [&] {
        return replied_ || stopping_ || connection != connection_ || !linkUp_ ||
               (fromKeepAlive && !sessionWanted_);
    });
    return replied_ && connection == connection_;
}

// Works in three phases. Under m_ it claims busy_, resets the session state and takes a new
// connection number. Without m_ it builds and opens the transport, which can block. Under m_ again
// it installs the transport, sends the login and waits. A stop, a newer connection or a withdrawn
// session seen between phases aborts the attempt.
int CCtrlClient::LoginImpl(const CtrlServerConfig* config, bool fromKeepAlive) {
    std::unique_ptr<Transport> old;
    CtrlServerConfig cfg;
    int connection;
    {
        std::lock_guard<std::mutex> l(m_);
        // busy_ rejects a login while another login or request is waiting, so their replies cannot
        // be confused.
        if (!config || busy_ || stopping_) return 0;
        // A keep-alive relogin that starts after Logout is abandoned.
        if (fromKeepAlive && !sessionWanted_) return 0;
        config_ = *config;
        cfg = config_;
        busy_ = true;
        loggedIn_ = false;
        linkUp_ = false;
        missed_ = 0;
        old = std::move(transport_);
        // The new number makes messages still arriving from the old transport stale.
        connection = ++connection_;
    }
    cv_.notify_all();
    // The old transport is closed only after m_ is released.
    old.reset();

    // Releases the busy_ claim and clears awaited_ under m_, then closes t outside it; always
    // returns 0.
    auto fail = [this](std::unique_ptr<Transport> t) {
        {
            std::lock_guard<std::mutex> l(m_);
            busy_ = false;
            awaited_ = 0;
        }
        t.reset();
        return 0;
    };

    std::unique_ptr<Transport> t = MakeTransport(cfg.protocol, timing_.connectTimeout);
    if (!t) {
        kv::LogLine("control server: unknown protocol %u in the connection record", cfg.protocol);
        return fail(nullptr);
    }
    // Messages are tagged with this number so Receive drops them once a later login or Logout
    // bumps connection_.
    t->RegisterCallback(connection, &CCtrlClient::MessageCallback, this);
    {
        std::lock_guard<std::mutex> l(m_);
        if (stopping_) return fail(std::move(t));
        // Published so Logout or the destructor can Cancel an Open that is blocked; cleared right
        // after Open returns.
        connecting_ = t.get();
    }
    const std::string address = FieldText(cfg.serverAddress);
    const int opened = t->Open(address.c_str(), cfg.serverPort);

    std::unique_lock<std::mutex> lock(m_);
    connecting_ = nullptr;
    // Open ran without m_, so a stop, a newer connection or a Logout during it voids the attempt
    // even when the socket opened.
    if (!opened || stopping_ || connection != connection_ || (fromKeepAlive && !sessionWanted_)) {
        if (!opened) kv::LogLine("control server: cannot connect to %s:%u", address.c_str(), cfg.serverPort);
        lock.unlock();
        return fail(std::move(t));
    }
    transport_ = std::move(t);
    linkUp_ = true;
    // Set before sending so a login reply that races the send still matches awaited_ in
    // HandleLocked.
    awaited_ = kLoginReply;
    replied_ = false;
    const auto body = BuildLoginBody(cfg);
    bool ok = transport_->SendMessage(kLogin, session_, reinterpret_cast<const char*>(body.data()),
                                      static_cast<std::uint16_t>(body.size())) != 0;
    // A reply alone is not enough: loggedIn_ is set only when HandleLocked saw status 0.
    ok = ok && WaitReply(lock, connection, fromKeepAlive) && loggedIn_;
    awaited_ = 0;
    busy_ = false;
    if (ok) {
        missed_ = 0;
        // The device-list request is sent without waiting; nothing awaits its answer here.
        const auto list = BuildDeviceListBody();
        transport_->SendMessage(kDeviceList, session_, reinterpret_cast<const char*>(list.data()),
                                static_cast<std::uint16_t>(list.size()));
        return 1;
    }
    // A connection without a session is of no use; the next login opens a new one.
    loggedIn_ = false;
    // A newer connection already replaced this one, so transport_ is no longer this attempt's to
    // drop.
    if (connection != connection_) return 0;
    // A reply without loggedIn_ means the server answered with a nonzero or missing status; no
    // reply means a timeout or a lost link.
    const bool refused = replied_;
    std::unique_ptr<Transport> dropped = std::move(transport_);
    // Makes any late reply from the dropped transport stale.
    ++connection_;
    lock.unlock();
    kv::LogLine("control server: login %s", refused ? "refused" : "not answered");
    dropped.reset();
    return 0;
}

// Clearing sessionWanted_ and cancelling a pending Open first lets a keep-alive round that is
// mid-login give up, so stopping the thread cannot stall behind it.
int CCtrlClient::Logout() {
    {
        std::lock_guard<std::mutex> l(m_);
        sessionWanted_ = false;
        if (connecting_) connecting_->Cancel();
    }
    cv_.notify_all();
    // No new round can log in again once the thread has stopped.
    keepAlive_.Stop(timing_.threadStop);

    std::unique_ptr<Transport> t;
    int result = 0;
    {
        std::lock_guard<std::mutex> l(m_);
        if (loggedIn_ && transport_) {
            // No reply is awaited; the transport is closed right after.
            transport_->SendMessage(kLogout, session_, nullptr, 0);
            result = 1;
        }
        loggedIn_ = false;
        missed_ = 0;
        t = std::move(transport_);
        ++connection_;  // a pending request fails now
    }
    cv_.notify_all();
    t.reset();
    return result;
}

// Does nothing without a session; sent under m_ so transport_ cannot be swapped out mid-send.
void CCtrlClient::RequestDeviceList() {
    std::lock_guard<std::mutex> l(m_);
    if (!loggedIn_ || !transport_) return;
    const auto body = BuildDeviceListBody();
    transport_->SendMessage(kDeviceList, session_, reinterpret_cast<const char*>(body.data()),
                            static_cast<std::uint16_t>(body.size()));
}

// With a session, a round sends a keep-alive and counts it as missed until a reply resets missed_
// in HandleLocked; without one, it logs in again with a copy of config_. Example: with
// missedKeepAliveLimit 3, the fourth unanswered send makes missed_ 4 > 3 and drops the session,
// and the next round logs in again.
void CCtrlClient::KeepAliveRound() {
    std::unique_ptr<Transport> dropped;
    CtrlServerConfig cfg;
    bool relogin = false;
    {
        std::lock_guard<std::mutex> l(m_);
        if (!stopping_ && sessionWanted_) {
            if (loggedIn_) {
                if (transport_) {
                    transport_->SendMessage(kKeepAlive, session_, nullptr, 0);
                    if (++missed_ > timing_.missedKeepAliveLimit) {
                        kv::LogLine("control server: %d keep-alives unanswered, session dropped", missed_);
                        dropped = std::move(transport_);
                        loggedIn_ = false;
                        missed_ = 0;
                        ++connection_;
                    }
                }
            } else {
                relogin = true;
                cfg = config_;
            }
        }
    }
    // Waiters are woken so a request on the dropped connection fails now rather than at its
    // deadline.
    if (dropped) cv_.notify_all();
    dropped.reset();
    // Runs outside m_ because LoginImpl takes m_ itself and blocks while connecting.
    if (relogin) LoginImpl(&cfg, true);
    std::lock_guard<std::mutex> l(m_);
    // Counted after any relogin, so a test that steps the clock sees the whole round done.
    ++rounds_;
}

// Holds m_ from send to return and releases it only inside WaitReply, where Receive processes
// replies. A reply counts only when lastReply_ equals ReplyTo(command). The 0xFFFF cap keeps the
// body size from wrapping in the 16-bit length.
bool CCtrlClient::Request(std::uint16_t command, std::uint16_t word, std::span<const std::uint8_t> body,
                          std::vector<std::uint8_t>& reply) {
    std::unique_lock<std::mutex> lock(m_);
    if (!loggedIn_ || !transport_ || busy_ || stopping_ || body.size() > 0xFFFF) return false;
    busy_ = true;
    awaited_ = ReplyTo(command);
    replied_ = false;
    // Captured so a reconnect during the wait makes WaitReply fail.
    const int connection = connection_;
    bool ok = transport_->SendMessage(command, word, reinterpret_cast<const char*>(body.data()),
                                      static_cast<std::uint16_t>(body.size())) != 0;
    ok = ok && WaitReply(lock, connection, false) && lastReply_ == ReplyTo(command);
    if (ok) reply = reply_;
    awaited_ = 0;
    busy_ = false;
    return ok;
}

std::uint16_t CCtrlClient::PTZControl(std::uint16_t deviceId, std::uint8_t channel, std::uint8_t code,
                                      std::uint8_t param1, std::uint8_t param2) {
    const auto body = BuildPtzBody(channel, code, param1, param2);
    std::vector<std::uint8_t> reply;
    // The device id travels in the message's word field.
    if (!Request(kPtz, deviceId, body, reply)) return 0;
    // A reply without a readable status also gives 0, the same as a failed request.
    return ReplyStatus(reply).value_or(0);
}

// Sends the read and copies blockSize bytes, starting at kReplyBlockOffset of the reply, into
// block. A missing status counts as failure through value_or(1). Example: blockSize 20 needs a
// reply of at least kReplyBlockOffset + 20 bytes.
int CCtrlClient::ReadParam(std::uint16_t command, std::uint16_t deviceId, std::uint8_t channel, void* block) {
    const auto op = FindParamOpByCommand(command);
    // Rejects a command that is not the operation's read code, for example its write code.
    if (!op || !block || op->readCommand != command) return 0;
    std::vector<std::uint8_t> reply;
    if (!Request(command, deviceId, BuildParamReadBody(*op, channel), reply)) return 0;
    if (ReplyStatus(reply).value_or(1) != 0) return 0;
    if (reply.size() < kReplyBlockOffset + op->blockSize) {
        kv::LogLine("control server: reply %04x of %zu bytes is too short for its block", ReplyTo(command),
                    reply.size());
        return 0;
    }
    // block must hold at least blockSize bytes; its size is not checked here.
    std::memcpy(block, reply.data() + kReplyBlockOffset, op->blockSize);
    return 1;
}

// Sends blockSize bytes of block under the write code; success needs a reply status of exactly 0.
int CCtrlClient::WriteParam(std::uint16_t command, std::uint16_t deviceId, std::uint8_t channel,
                            const void* block) {
    const auto op = FindParamOpByCommand(command);
    if (!op || !block || op->writeCommand != command) return 0;
    const auto body = BuildParamWriteBody(*op, channel, Bytes(block, op->blockSize));
    // BuildParamWriteBody can refuse the block, which is a plain failure.
    if (!body) return 0;
    std::vector<std::uint8_t> reply;
    if (!Request(command, deviceId, *body, reply)) return 0;
    return ReplyStatus(reply).value_or(1) == 0 ? 1 : 0;
}

// Fixed-command wrappers; the types without a channel pass channel 0.
int CCtrlClient::GetBaseParam(std::uint16_t id, void* block) {
    return ReadParam(kGetBaseParam, id, 0, block);
}
int CCtrlClient::SetBaseParam(std::uint16_t id, const void* block) {
    return WriteParam(kSetBaseParam, id, 0, block);
}
int CCtrlClient::GetVideoParam(std::uint16_t id, std::uint8_t ch, void* block) {
    return ReadParam(kGetVideoParam, id, ch, block);
}
int CCtrlClient::SetVideoParam(std::uint16_t id, std::uint8_t ch, const void* block) {
    return WriteParam(kSetVideoParam, id, ch, block);
}
int CCtrlClient::GetAudioParam(std::uint16_t id, std::uint8_t ch, void* block) {
    return ReadParam(kGetAudioParam, id, ch, block);
}
int CCtrlClient::GetRSParam(std::uint16_t id, std::uint8_t ch, void* block) {
    return ReadParam(kGetRSParam, id, ch, block);
}
int CCtrlClient::SetRSParam(std::uint16_t id, std::uint8_t ch, const void* block) {
    return WriteParam(kSetRSParam, id, ch, block);
}
int CCtrlClient::GetMotionParam(std::uint16_t id, std::uint8_t ch, void* block) {
    return ReadParam(kGetMotionParam, id, ch, block);
}
int CCtrlClient::GetSensorParam(std::uint16_t id, std::uint8_t ch, void* block) {
    return ReadParam(kGetSensorParam, id, ch, block);
}
int CCtrlClient::SetSensorParam(std::uint16_t id, std::uint8_t ch, const void* block) {
    return WriteParam(kSetSensorParam, id, ch, block);
}
int CCtrlClient::GetMaskParam(std::uint16_t id, std::uint8_t ch, void* block) {
    return ReadParam(kGetMaskParam, id, ch, block);
}
int CCtrlClient::SetMaskParam(std::uint16_t id, std::uint8_t ch, const void* block) {
    return WriteParam(kSetMaskParam, id, ch, block);
}
int CCtrlClient::GetVideoLossParam(std::uint16_t id, std::uint8_t ch, void* block) {
    return ReadParam(kGetVideoLossParam, id, ch, block);
}
int CCtrlClient::SetVideoLossParam(std::uint16_t id, std::uint8_t ch, const void* block) {
    return WriteParam(kSetVideoLossParam, id, ch, block);
}
int CCtrlClient::GetRecordParam(std::uint16_t id, std::uint8_t ch, void* block) {
    return ReadParam(kGetRecordParam, id, ch, block);
}
int CCtrlClient::SetRecordParam(std::uint16_t id, std::uint8_t ch, const void* block) {
    return WriteParam(kSetRecordParam, id, ch, block);
}
int CCtrlClient::GetNetParam(std::uint16_t id, void* block) {
    return ReadParam(kGetNetParam, id, 0, block);
}
int CCtrlClient::SetNetParam(std::uint16_t id, const void* block) {
    return WriteParam(kSetNetParam, id, 0, block);
}
int CCtrlClient::GetPanParam(std::uint16_t id, std::uint8_t ch, void* block) {
    return ReadParam(kGetPanParam, id, ch, block);
}
int CCtrlClient::GetCaptureParam(std::uint16_t id, std::uint8_t ch, void* block) {
    return ReadParam(kGetCaptureParam, id, ch, block);
}
int CCtrlClient::SetCaptureParam(std::uint16_t id, std::uint8_t ch, const void* block) {
    return WriteParam(kSetCaptureParam, id, ch, block);
}

// An unknown type returns 0; otherwise the read goes through the type's read command.
int CCtrlClient::GetParam(std::uint16_t deviceId, std::uint8_t channel, int type, void* block) {
    const auto op = FindParamOp(type);
    return op ? ReadParam(op->readCommand, deviceId, channel, block) : 0;
}

int CCtrlClient::SetParam(std::uint16_t deviceId, std::uint8_t channel, int type, const void* block) {
    const auto op = FindParamOp(type);
    // A writeCommand of 0 marks a type that cannot be written.
    return op && op->writeCommand ? WriteParam(op->writeCommand, deviceId, channel, block) : 0;
}

// Static entry point for the transport; the id is passed on as the connection number so that
// Receive can filter stale messages.
void CCtrlClient::MessageCallback(int id, std::uint16_t command, std::uint16_t word, const char* body,
                                  std::uint16_t length, void* user) {
    if (user) static_cast<CCtrlClient*>(user)->Receive(id, command, word, body, length);
}

// Tags the message with the current connection, so it is never dropped as stale.
void CCtrlClient::OnMessage(std::uint16_t command, std::uint16_t word, const char* body,
                            std::uint16_t length) {
    int connection;
    {
        std::lock_guard<std::mutex> l(m_);
        connection = connection_;
    }
    Receive(connection, command, word, body, length);
}

// Device-list pushes are parsed outside m_ and posted to the owner. Every other message goes to
// HandleLocked under m_, and then all waiters are woken to recheck their predicates.
void CCtrlClient::Receive(int connection, std::uint16_t command, std::uint16_t word, const char* body,
                          std::uint16_t length) {
    // A zero length or a null body gives an empty span.
    const std::span<const std::uint8_t> bytes =
        length && body ? Bytes(body, length) : std::span<const std::uint8_t>();
    if (command == kDeviceListPush) {
        // Parsed here, applied on the hub's thread: the device list and the tree are the hub's.
        ICtrlClientOwner* owner;
        {
            std::lock_guard<std::mutex> l(m_);
            if (connection != connection_) return;
            owner = owner_;
        }
        if (!owner) return;
        auto push = ParseDeviceListPush(bytes);
        if (!push) return;
        // The parsed push is moved into the task, so nothing refers to the transport's buffer once
        // this returns.
        owner->PostToHub([owner, p = std::move(*push)] { ApplyDeviceListPush(p, *owner); });
        return;
    }
    {
        std::lock_guard<std::mutex> l(m_);
        if (connection != connection_) return;
        HandleLocked(command, word, bytes);
    }
    cv_.notify_all();
}

void CCtrlClient::HandleLocked(std::uint16_t command, std::uint16_t word,
                               std::span<const std::uint8_t> body) {
    // Copies at most kMaxReplyBody bytes of the body and marks the wait as answered.
    auto store = [&] {
        lastReply_ = command;
        reply_.assign(body.begin(),
                      body.begin() + static_cast<std::ptrdiff_t>(std::min(body.size(), kMaxReplyBody)));
        replied_ = true;
    };
    switch (command) {
        case kConnectionLost:
            // The session stays until the keep-alives go unanswered; a waiting request fails now.
            if (linkUp_) kv::LogLine("control server: connection lost");
            // Clearing linkUp_ makes a waiting WaitReply return false at once.
            linkUp_ = false;
            return;
        case kLoginReply:
            if (awaited_ != kLoginReply) return;  // only an awaited login can open a session
            // A missing status counts as a refusal.
            if (ReplyStatus(body).value_or(1) == 0) {
                // The reply's word becomes the session word sent with every later message.
                session_ = word;
                loggedIn_ = true;
            }
            store();
            return;
        case kLogoutReply:
            // Any logout reply ends the session, awaited or not.
            loggedIn_ = false;
            if (awaited_ == kLogoutReply) store();
            return;
        case kKeepAliveReply:
            // Any keep-alive reply resets the count.
            missed_ = 0;
            return;
        default:
            // Codes nobody is waiting for are dropped.
            if (command == awaited_) store();
            return;
    }
}

bool CCtrlClient::IsLoggedIn() const {
    std::lock_guard<std::mutex> l(m_);
    return loggedIn_;
}

std::uint16_t CCtrlClient::SessionWord() const {
    std::lock_guard<std::mutex> l(m_);
    return session_;
}

int CCtrlClient::MissedKeepAlives() const {
    std::lock_guard<std::mutex> l(m_);
    return missed_;
}

bool CCtrlClient::HasTransport() const {
    std::lock_guard<std::mutex> l(m_);
    return transport_ != nullptr;
}

std::uint64_t CCtrlClient::KeepAliveRounds() const {
    std::lock_guard<std::mutex> l(m_);
    return rounds_;
}

CtrlServerConfig CCtrlClient::Config() const {
    std::lock_guard<std::mutex> l(m_);
    return config_;
}
