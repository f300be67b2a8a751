/*
 * Runs a simulated world of devices on loopback sockets. Start builds a SimDevice for each
 * configured device, binds its control and media listeners (or a SimQvCamera for the QV family)
 * and a search listener, then starts one accept thread. That thread polls every listener and
 * starts a reader thread per connection; the reader decodes frames, honours stalls, dispatches
 * them through Handle, sends the reply, then starts media workers queued by the handlers and
 * applies reboots and readdressing. Locks nest netMutex before a device's m; connsMutex guards the
 * connection list and each connection's workersMutex its workers. The public methods find devices
 * by name or host:port to inject faults or read state.
 */
#include "sdk/sim/SimServer.h"

#include "sdk/sim/AnnexBClip.h"
#include "sdk/sim/SimConnection.h"
#include "sdk/sim/SimDevice.h"
#include "sdk/sim/SimParamBlocks.h"
#include "sdk/sim/SimPlaybackWorker.h"
#include "sdk/sim/SimQvCamera.h"
#include "sdk/sim/SimSocket.h"
#include "sdk/sim/SimStreamWorker.h"

#include <poll.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace kv::sim {

namespace {
using SteadyClock = std::chrono::steady_clock;

// The upload cap of 64 MiB, checked against both the size declared at FwBegin and the data
// gathered from pieces.
constexpr size_t kMaxFirmware = 64u * 1024 * 1024;
// Counts only workers still running, because StartWorker drops finished ones before checking it.
constexpr size_t kMaxWorkersPerConnection = 64;
// Upper bound on RecFind results; a request with maxCount 0 gets this many.
constexpr uint32_t kMaxRecords = 10000;

// Captures the connection by reference, so a worker must not push after its connection is gone;
// ReaderLoop stops all workers before marking the connection finished.
SimMediaWorker::PushFn Pusher(SimConnection& c) {
    return [&c](Cmd cmd, std::string_view payload) { return c.Push(cmd, payload); };
}

std::string HostPort(const std::string& a, uint16_t p) {
    return a + ":" + std::to_string(p);
}
}  // namespace

struct SimServer::Impl {
    WorldConfig world;
    SimServerOptions opt;
    // Held by unique_ptr so each SimDevice keeps its address while connections, qvCameras and the
    // accept loop hold raw pointers to it.
    std::vector<std::unique_ptr<SimDevice>> devices;
    // The QV family's devices, served by a camera of their own protocols (SimQvCamera.h).
    std::map<const SimDevice*, std::unique_ptr<SimQvCamera>> qvCameras;
    // Connections accepted here have no device, so Handle answers only Ping, Search and NetModify
    // on them.
    SimSocket searchListener;
    uint16_t searchPort = 0;
    // Written to interrupt the accept loop's poll, which has no timeout, so it rebuilds its
    // listener set or sees stopping.
    WakePipe wake;
    std::thread acceptThread;
    std::atomic<bool> stopping{false};
    // Read and written only by Start and Stop.
    bool started = false;

    std::mutex connsMutex;
    std::list<std::shared_ptr<SimConnection>> conns;

    std::mutex clipsMutex;
    // Failed loads are stored as null too, so a missing clip is logged once and not retried.
    std::map<std::string, std::shared_ptr<const AnnexBClip>> clips;

    // Starts at 1 because a sessionId of 0 means not logged in.
    std::atomic<uint32_t> nextSession{1};

    // The devices' network settings and listeners (see SimDevice.h); taken before a device's
    // own lock. Listeners replaced by a readdressing stay open in `retired` until the accept
    // loop, which may be polling them, closes them at its next turn.
    mutable std::mutex netMutex;
    std::vector<SimSocket> retired;
    std::condition_variable retiredCv;  // `retired` was emptied

    void Log(const std::string& s) {
        if (opt.log) opt.log(s);
    }

    // Holds netMutex because readdressing changes the address and control port compared here. The
    // pointer stays valid as long as devices is not cleared, which only a failed Start does.
    SimDevice* Find(const std::string& key) const {
        std::lock_guard<std::mutex> l(netMutex);
        for (const auto& d : devices)
            if (d->cfg.name == key || HostPort(d->cfg.address, d->controlPort) == key) return d.get();
        return nullptr;
    }

    std::shared_ptr<const AnnexBClip> Clip(const std::string& name) {
        // Names containing '/' and the name ".." are refused before any path is built under
        // clipDir.
        if (name.empty() || name.find('/') != std::string::npos || name == "..") return nullptr;
        std::lock_guard<std::mutex> l(clipsMutex);
        auto it = clips.find(name);
        if (it != clips.end()) return it->second;
        std::string err;
        // Loaded while clipsMutex is held, so two requests for the same new name load it once and
        // share the result.
        auto clip = AnnexBClip::Load(opt.clipDir / name, Codec::None, &err);
        if (!clip) Log("clip " + name + ": " + err);
        clips[name] = clip;
        return clip;
    }

    // Returns a copy of the shared pointers so callers can push or shut down without holding
    // connsMutex; finished connections are left out.
    std::vector<std::shared_ptr<SimConnection>> ConnectionsOf(const SimDevice* d) {
        std::vector<std::shared_ptr<SimConnection>> out;
        std::lock_guard<std::mutex> l(connsMutex);
        for (auto& c : conns)
            if (c->device == d && !c->finished) out.push_back(c);
        return out;
    }

    // Reads qvCameras without a lock: it is only filled in Start, before the accept thread exists.
    SimQvCamera* QvCamera(const SimDevice* d) const {
        auto it = qvCameras.find(d);
        return it == qvCameras.end() ? nullptr : it->second.get();
    }

    // Only shuts the sockets down; each reader then sees the end of input, cleans up and marks its
    // connection finished for the accept loop to join.
    void Drop(SimDevice* d) {
        if (SimQvCamera* cam = QvCamera(d)) cam->DropConnections();
        for (auto& c : ConnectionsOf(d))
            c->Shutdown();
    }

    // Changes the device state under its lock first, then pushes the Rebooting notice to logged-in
    // connections, and drops them only after that, so clients can read the notice before the
    // close.
    void RebootDevice(SimDevice* d) {
        {
            std::lock_guard<std::mutex> l(d->m);
            d->offlineUntil = SteadyClock::now() + opt.rebootTime;
            // A restart ends the manual recordings and lets the alarm outputs fall.
            const int64_t now = std::time(nullptr);
            while (!d->manualRecordings.empty())
                d->EndManualRecordingLocked(d->manualRecordings.begin()->first, now);
            d->alarmOutputsActive = 0;
            d->LogLocked("reboot");
        }
        // Carries opt.rebootTime's count, the same span that offlineUntil was set to above.
        NoticePush n{NoticeCode::Rebooting, static_cast<uint32_t>(opt.rebootTime.count())};
        for (auto& c : ConnectionsOf(d))
            if (c->sessionId) c->Push(Cmd::PushNotice, n.Encode());
        Drop(d);
        Log(d->cfg.name + ": rebooting");
    }

    void AcceptLoop();
    void ReaderLoop(const std::shared_ptr<SimConnection>& c);
    // The reply status and body of one request.
    Status Handle(SimConnection& c, const FrameDecoder::Frame& f, std::string* body);
    Status HandleLogin(SimConnection& c, std::string_view p, std::string* body);
    Status HandleStreamStart(SimConnection& c, std::string_view p, std::string* body);
    Status HandleParam(SimConnection& c, Cmd cmd, std::string_view p, std::string* body);
    Status HandleFirmware(SimConnection& c, Cmd cmd, std::string_view p, std::string* body);
    Status HandleRecFind(SimConnection& c, std::string_view p, std::string* body);
    Status HandlePlayStart(SimConnection& c, std::string_view p, std::string* body);
    Status HandlePlayControl(SimConnection& c, std::string_view p, std::string* body);
    Status HandleNetModify(SimConnection& c, std::string_view p, std::string* body);
    Status HandleAlarmClear(SimConnection& c, std::string_view p, std::string* body);
    Status HandleManualRecord(SimConnection& c, std::string_view p);
    std::vector<SearchAnswer> SearchAnswers(uint32_t family) const;
    SearchAnswer AnswerLocked(const SimDevice& d) const;  // under netMutex
    std::vector<SimSegment> Segments(const SimDevice& d, uint16_t channel, int64_t start, int64_t end);
    void StartNewWorkers(SimConnection& c);
    uint32_t StartWorker(SimConnection& c,
                         const std::function<std::unique_ptr<SimMediaWorker>(uint32_t)>& make);
};

// Rebuilds the poll set on every turn, because readdressing can replace listeners. fds, owners and
// listeners are parallel: index 0 is the wake pipe, and owners is null for the search listener.
void SimServer::Impl::AcceptLoop() {
    for (;;) {
        // Checked before every poll: a drain below may have eaten the stop request's wake-up.
        if (stopping) return;
        std::vector<pollfd> fds;
        std::vector<SimDevice*> owners;
        std::vector<const SimSocket*> listeners;
        fds.push_back({wake.ReadFd(), POLLIN, 0});
        owners.push_back(nullptr);
        listeners.push_back(nullptr);
        if (searchListener.Valid()) {
            fds.push_back({searchListener.Fd(), POLLIN, 0});
            owners.push_back(nullptr);
            listeners.push_back(&searchListener);
        }
        {
            std::lock_guard<std::mutex> l(netMutex);
            // The accept thread is the only one polling retired sockets and is not polling now, so
            // they can be closed here; HandleNetModify waits on retiredCv for this.
            if (!retired.empty()) {
                retired.clear();  // nobody polls them any more
                retiredCv.notify_all();
            }
            for (auto& d : devices) {
                for (const SimSocket* s : {&d->controlListener, &d->mediaListener}) {
                    if (!s->Valid()) continue;
                    fds.push_back({s->Fd(), POLLIN, 0});
                    owners.push_back(d.get());
                    listeners.push_back(s);
                }
            }
        }
        // Blocks with no timeout; only a connection or the wake pipe ends it.
        int r = ::poll(fds.data(), fds.size(), -1);
        if (stopping) return;
        // A failed poll, for example one cut short by a signal, just starts a new turn.
        if (r < 0) continue;
        if (fds[0].revents) wake.Drain();
        // Join the readers of connections that have ended.
        std::vector<std::shared_ptr<SimConnection>> done;
        {
            std::lock_guard<std::mutex> l(connsMutex);
            for (auto it = conns.begin(); it != conns.end();) {
                if ((*it)->finished) {
                    done.push_back(*it);
                    it = conns.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& c : done)
            if (c->reader.joinable()) c->reader.join();
        // Starts at 1 to skip the wake pipe entry.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            SimSocket s;
            {
                // A device readdressed during the poll has new listeners: a connection that
                // reached an old one is not taken (it is closed with the old listener).
                std::lock_guard<std::mutex> l(netMutex);
                // A replaced listener has a different descriptor. The old socket is kept open in
                // retired, so its number can't have been reused by the new one.
                if (listeners[i]->Fd() != fds[i].fd) continue;
                s = listeners[i]->Accept();
            }
            if (!s.Valid()) {
                // Out of descriptors: the pending connection stays ready, so pause (waking
                // for a stop) rather than spin on it.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    Log("accept: " + std::string(std::strerror(errno)));
                    pollfd w{wake.ReadFd(), POLLIN, 0};
                    ::poll(&w, 1, 100);
                }
                continue;
            }
            // owners[i] is null for the search listener, which makes a device-less connection.
            auto c = std::make_shared<SimConnection>(owners[i], std::move(s));
            std::lock_guard<std::mutex> l(connsMutex);
            conns.push_back(c);
            // The thread is assigned while connsMutex is held, so Stop, which swaps the list under
            // the same lock, always finds reader set before it joins.
            c->reader = std::thread([this, c] { ReaderLoop(c); });
        }
    }
}

void SimServer::Impl::ReaderLoop(const std::shared_ptr<SimConnection>& c) {
    FrameDecoder decoder;
    // Reads up to 64 KiB at a time; the decoder keeps partial frames across reads.
    std::string buf(64 * 1024, '\0');
    while (!c->stopping) {
        long n = c->sock.Recv(buf.data(), buf.size());
        // Zero means the peer closed; a negative value is an error or the socket being shut down
        // by Drop or Stop.
        if (n <= 0) break;
        decoder.Feed(std::string_view(buf.data(), static_cast<size_t>(n)));
        bool stop = false;
        while (auto f = decoder.Next()) {
            if (f->header.flags & (kFlagReply | kFlagPush)) continue;  // not ours to answer
            // A stalled device reads nothing and answers nothing until the stall ends.
            if (c->device) {
                // The wait releases the device lock. Stall notifies cv, so a shortened or ended
                // stall lets the reader go on at once.
                std::unique_lock<std::mutex> l(c->device->m);
                // Re-read the end each time: a stall may be extended while it lasts.
                while (!c->stopping && SteadyClock::now() < c->device->stallUntil)
                    c->device->cv.wait_until(l, c->device->stallUntil);
            }
            if (c->stopping) {
                stop = true;
                break;
            }
            std::string body;
            Status st = Handle(*c, *f, &body);
            // The NoReply flag suppresses the answer but not the handler's effects. A failed send
            // ends the connection.
            if (!(f->header.flags & kFlagNoReply)) {
                if (!c->Send(f->header.command, kFlagReply, f->header.requestId,
                             ReplyPayload{st, std::move(body)}.Encode())) {
                    stop = true;
                    break;
                }
            }
            // Runs after the reply has been sent (or skipped), which is the point that
            // StartWorker's comment relies on.
            StartNewWorkers(*c);
            // Done after the Ok reply, so the client that asked sees the answer before the reboot
            // drops its connection.
            if (f->header.command == Cmd::Reboot && st == Status::Ok && c->device) RebootDevice(c->device);
            // movedDevice is set by HandleNetModify only when a listener changed. The wake makes
            // the accept loop poll the new listeners and close the retired ones.
            if (SimDevice* moved = std::exchange(c->movedDevice, nullptr)) {
                // Connections made to the old address end, as on a real device.
                wake.Wake();
                if (SimQvCamera* cam = QvCamera(moved)) cam->DropConnections();
                for (auto& old : std::exchange(c->dropAfterReply, {}))
                    old->Shutdown();
            }
        }
        if (decoder.Failed()) {
            Log("connection closed: " + decoder.Error());
            break;
        }
        if (stop) break;
    }
    // Tear-down order: stopping keeps handlers and StartNewWorkers from starting anything, then
    // the socket is shut down and the workers stopped before finished is set.
    c->stopping = true;
    c->dropAfterReply.clear();  // may hold this connection itself
    c->sock.Shutdown();
    c->StopWorkers();
    if (c->device && c->sessionId) c->device->Log("session " + std::to_string(c->sessionId) + " ended");
    // The accept loop joins this thread only after seeing finished, so it must come after all use
    // of the connection.
    c->finished = true;
    // Lets the accept loop notice the finished connection and join this thread without waiting for
    // other traffic.
    wake.Wake();
}

// The first switch holds the commands answered without a device or login; every command after it
// needs a device and a session.
Status SimServer::Impl::Handle(SimConnection& c, const FrameDecoder::Frame& f, std::string* body) {
    std::string_view p = f.payload;
    switch (f.header.command) {
        case Cmd::Ping:
            return Status::Ok;
        case Cmd::Search: {
            auto req = SearchRequest::Decode(p);
            if (!req) return Status::BadRequest;
            *body = EncodeSearchReply(SearchAnswers(req->family));
            return Status::Ok;
        }
        case Cmd::Login:
            return c.device ? HandleLogin(c, p, body) : Status::Unsupported;
        case Cmd::NetModify:
            return HandleNetModify(c, p, body);
        default:
            break;
    }
    if (!c.device) return Status::Unsupported;
    // TalkData before login is quietly accepted, the same as TalkData outside a talk, so a stream
    // of audio frames doesn't get error replies.
    if (!c.sessionId) return f.header.command == Cmd::TalkData ? Status::Ok : Status::NotLoggedIn;
    SimDevice& d = *c.device;
    switch (f.header.command) {
        case Cmd::Logout:
            // Clearing sessionId makes later commands on this connection NotLoggedIn until a new
            // login, which hands out a new id.
            c.StopWorkers();
            d.Log("logout of session " + std::to_string(c.sessionId));
            c.sessionId = 0;
            return Status::Ok;
        case Cmd::StreamStart:
            return HandleStreamStart(c, p, body);
        case Cmd::StreamStop:
        // Only stream workers qualify; a playback id gives NotFound.
        case Cmd::KeyFrame: {
            auto req = IdRequest::Decode(p);
            if (!req) return Status::BadRequest;
            std::unique_ptr<SimMediaWorker> w;
            {
                std::lock_guard<std::mutex> l(c.workersMutex);
                auto it = c.workers.find(req->id);
                auto* sw = it == c.workers.end() ? nullptr : dynamic_cast<SimStreamWorker*>(it->second.get());
                if (!sw) return Status::NotFound;
                if (f.header.command == Cmd::KeyFrame) {
                    sw->RequestKey();
                    return Status::Ok;
                }
                w = std::move(it->second);
                c.workers.erase(it);
            }
            // Stop runs after workersMutex is released, so other calls that take that mutex are
            // not held while the worker winds down.
            w->Stop();
            return Status::Ok;
        }
        case Cmd::Ptz: {
            auto req = PtzRequest::Decode(p);
            if (!req) return Status::BadRequest;
            if (req->channel >= d.cfg.channels) return Status::NoSuchChannel;
            std::lock_guard<std::mutex> l(d.m);
            // When the log is full the oldest entry is dropped, so it keeps the latest kMaxPtzLog
            // commands.
            if (d.ptzLog.size() >= kMaxPtzLog) d.ptzLog.erase(d.ptzLog.begin());
            d.ptzLog.push_back({req->channel, req->code, req->param1, req->param2, req->param3});
            // The system's preset codes: set 10, clear 11 (the number in param1).
            if (req->code == 10) d.presets[req->channel].insert(static_cast<int>(req->param1));
            if (req->code == 11) d.presets[req->channel].erase(static_cast<int>(req->param1));
            return Status::Ok;
        }
        case Cmd::ParamGet:
        case Cmd::ParamSet:
        case Cmd::ParamDefault:
            return HandleParam(c, f.header.command, p, body);
        case Cmd::FactoryReset: {
            std::lock_guard<std::mutex> l(d.m);
            // Presets are cleared here as well; alarm outputs and manual recordings are not
            // touched.
            d.ResetParams();
            d.presets.clear();
            d.LogLocked("factory reset");
            return Status::Ok;
        }
        case Cmd::Reboot:
            // Only the payload is checked here; the reboot itself runs in ReaderLoop once the Ok
            // reply has been sent.
            return p.empty() ? Status::Ok : Status::BadRequest;
        case Cmd::LogGet: {
            std::lock_guard<std::mutex> l(d.m);
            for (const auto& line : d.log)
                *body += line + "\n";
            return Status::Ok;
        }
        case Cmd::FwBegin:
        case Cmd::FwPiece:
        case Cmd::FwEnd:
            return HandleFirmware(c, f.header.command, p, body);
        case Cmd::TalkStart: {
            auto req = TalkStartRequest::Decode(p);
            if (!req) return Status::BadRequest;
            // G711A is the only talk codec accepted.
            if (req->codec != Codec::G711A) return Status::Unsupported;
            c.talking = true;
            // The talk id given back is the session id.
            IdRequest reply{c.sessionId};
            *body = reply.Encode();
            return Status::Ok;
        }
        case Cmd::TalkData:
            // Audio sent outside TalkStart/TalkStop is dropped without an error.
            if (!c.talking) return Status::Ok;
            {
                std::lock_guard<std::mutex> l(d.m);
                d.talkBytes += p.size();
            }
            if (opt.talkSink) opt.talkSink(d.cfg.name, p);
            // The device's loudspeaker is heard by its own microphone: the audio comes back.
            c.Push(Cmd::PushTalkData, p);
            return Status::Ok;
        case Cmd::TalkStop:
            c.talking = false;
            return Status::Ok;
        case Cmd::RecFind:
            return HandleRecFind(c, p, body);
        case Cmd::PlayStart:
            return HandlePlayStart(c, p, body);
        case Cmd::PlayControl:
            return HandlePlayControl(c, p, body);
        case Cmd::AlarmClear:
            return HandleAlarmClear(c, p, body);
        case Cmd::ManualRecord:
            return HandleManualRecord(c, p);
        case Cmd::StateGet: {
            if (!p.empty()) return Status::BadRequest;
            std::lock_guard<std::mutex> l(d.m);
            DeviceState st;
            st.alarmOutputs = d.alarmOutputsActive;
            st.channels = d.cfg.channels;
            for (const auto& [ch, m] : d.manualRecordings)
                st.recording.push_back(m);
            *body = st.Encode();
            return Status::Ok;
        }
        default:
            return Status::Unsupported;
    }
}

// Checks run in a fixed order and the first failure wins: a rebooting device answers Offline even
// to wrong credentials. Every attempt, refused or not, is counted.
Status SimServer::Impl::HandleLogin(SimConnection& c, std::string_view p, std::string* body) {
    auto req = LoginRequest::Decode(p);
    if (!req) return Status::BadRequest;
    SimDevice& d = *c.device;
    std::lock_guard<std::mutex> l(d.m);
    ++d.loginAttempts;
    Status st = Status::Ok;
    if (SteadyClock::now() < d.offlineUntil)
        st = Status::Offline;
    else if (d.refuse)
        st = Status::LoginRefused;
    else if (req->family != d.cfg.family)
        st = Status::WrongFamily;
    else if (req->user != d.cfg.user || req->password != d.cfg.password)
        st = Status::BadCredentials;
    if (st != Status::Ok) {
        d.LogLocked("login of " + req->user + " refused: " + StatusName(st));
        return st;
    }
    // A second login on a connection keeps its session id.
    if (!c.sessionId) c.sessionId = nextSession++;
    d.LogLocked("login of " + req->user + ", session " + std::to_string(c.sessionId));
    LoginReply r;
    r.sessionId = c.sessionId;
    DeviceIdentity& id = r.identity;
    id.family = d.cfg.family;
    id.channels = d.cfg.channels;
    id.alarmInputs = d.cfg.alarmInputs;
    id.alarmOutputs = d.cfg.alarmOutputs;
    id.audioChannels = d.cfg.audioChannels;
    id.firstChannel = d.cfg.firstChannel;
    id.deviceKind = d.cfg.deviceKind;
    std::copy(d.cfg.mac.begin(), d.cfg.mac.end(), id.mac);
    id.name = d.cfg.name;
    id.serial = d.cfg.serial;
    id.version = d.cfg.version;
    id.model = d.cfg.model;
    *body = r.Encode();
    return Status::Ok;
}

// Prunes workers that report Done, then refuses with 0 when kMaxWorkersPerConnection live workers
// remain or the connection is stopping; callers turn 0 into Busy. make runs under workersMutex.
uint32_t SimServer::Impl::StartWorker(SimConnection& c,
                                      const std::function<std::unique_ptr<SimMediaWorker>(uint32_t)>& make) {
    std::lock_guard<std::mutex> l(c.workersMutex);
    // Finished playbacks make room for new ones.
    for (auto it = c.workers.begin(); it != c.workers.end();) {
        if (it->second->Done()) {
            it->second->Stop();
            it = c.workers.erase(it);
        } else {
            ++it;
        }
    }
    if (c.workers.size() >= kMaxWorkersPerConnection || c.stopping) return 0;
    uint32_t id = c.nextWorkerId++;
    c.workers[id] = make(id);
    // Started once the reply is out, so the peer never sees media before the answer that
    // names the stream.
    c.toStart.push_back(id);
    return id;
}

void SimServer::Impl::StartNewWorkers(SimConnection& c) {
    std::lock_guard<std::mutex> l(c.workersMutex);
    // toStart is taken out whole. A queued id whose worker has already been removed, for example
    // by StreamStop, is skipped, and nothing is started once the connection is stopping.
    for (uint32_t id : std::exchange(c.toStart, {})) {
        auto it = c.workers.find(id);
        if (it != c.workers.end() && !c.stopping) it->second->Start();
    }
}

Status SimServer::Impl::HandleStreamStart(SimConnection& c, std::string_view p, std::string* body) {
    auto req = StreamStartRequest::Decode(p);
    if (!req) return Status::BadRequest;
    SimDevice& d = *c.device;
    // The channel is checked before the stream lists are indexed, which assumes each list has at
    // least cfg.channels entries.
    if (req->channel >= d.cfg.channels) return Status::NoSuchChannel;
    const StreamConfig& sc =
        (req->kind == StreamKind::Main ? d.cfg.mainStreams : d.cfg.subStreams)[req->channel];
    auto clip = Clip(sc.clip);
    if (!clip) return Status::NoMedia;
    // The lambda captures by reference; StartWorker calls it at once, while req, clip and sc are
    // still alive.
    uint32_t id = StartWorker(c, [&](uint32_t wid) {
        return std::make_unique<SimStreamWorker>(Pusher(c), d, opt.speed, wid, *req, clip, sc.fps);
    });
    if (!id) return Status::Busy;
    d.Log("stream " + std::to_string(id) + " of channel " + std::to_string(req->channel) +
          (req->kind == StreamKind::Main ? " main" : " sub"));
    *body = StreamStartReply{id, clip->GetCodec(), sc.fps}.Encode();
    return Status::Ok;
}

Status SimServer::Impl::HandleParam(SimConnection& c, Cmd cmd, std::string_view p, std::string* body) {
    auto req = ParamRequest::Decode(p, cmd == Cmd::ParamSet);
    if (!req) return Status::BadRequest;
    SimDevice& d = *c.device;
    // A reset is only accepted through ParamSet; Get or Default of this type gives NoSuchType.
    if (req->type == kParamReset) {
        if (cmd != Cmd::ParamSet) return Status::NoSuchType;
        std::lock_guard<std::mutex> l(d.m);
        d.ResetParams();
        d.LogLocked("parameters reset");
        return Status::Ok;
    }
    size_t size = ParamBlockSize(req->type);
    // A size of 0 from ParamBlockSize marks an unknown type.
    if (size == 0) return Status::NoSuchType;
    // Channel blocks exist per channel; serial port blocks (28) per port, alarm inputs (7) per input.
    uint16_t limit = req->type == 28  ? 2
                     : req->type == 7 ? std::max<uint16_t>(d.cfg.alarmInputs, 1)
                                      : d.cfg.channels;
    // A device with no alarm inputs still has alarm input block 0, because the limit is at least
    // 1; blocks not kept per channel skip this check.
    if (ParamPerChannel(req->type) && req->channel >= limit) return Status::NoSuchChannel;
    std::lock_guard<std::mutex> l(d.m);
    std::string& block = d.Param(req->type, req->channel);
    switch (cmd) {
        case Cmd::ParamGet:
            *body = block;
            return Status::Ok;
        case Cmd::ParamSet:
            // A set must carry exactly the block's size; nothing is padded or cut.
            if (req->block.size() != size) return Status::BadSize;
            block = req->block;
            d.LogLocked("parameter block " + std::to_string(req->type) + " set");
            if (req->type == kVideoParamType) d.LogLocked(ColourLogLine(req->channel, block));
            // Type 1 is the block that HandleNetModify rewrites with the device's address and
            // ports.
            if (req->type == 1) d.LogLocked(NetworkLogLine(block));
            return Status::Ok;
        default:
            // ParamDefault rebuilds the block from the device config; blocks that aren't per
            // channel are built for channel 0.
            block = DefaultParamBlock(req->type, ParamPerChannel(req->type) ? req->channel : 0, d.cfg);
            return Status::Ok;
    }
}

// Upload state lives on the connection, so parallel uploads to one device over different
// connections don't mix. The injected latency is read under the device lock but slept without it,
// before every firmware command.
Status SimServer::Impl::HandleFirmware(SimConnection& c, Cmd cmd, std::string_view p, std::string* body) {
    SimDevice& d = *c.device;
    std::chrono::milliseconds latency;
    {
        std::lock_guard<std::mutex> l(d.m);
        latency = d.fwLatency;
    }
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
    if (cmd == Cmd::FwBegin) {
        auto req = FwBeginRequest::Decode(p);
        if (!req) return Status::BadRequest;
        // Only the declared size is checked here; the data gathered is checked again at each
        // piece.
        if (req->totalSize > kMaxFirmware) return Status::BadSize;
        c.fwActive = true;
        c.fwName = req->name;
        // A new FwBegin discards any upload in progress on this connection.
        c.fwData.clear();
        c.fwNext = -1;
        c.fwPieces = 0;
        d.Log("firmware upload of " + req->name);
        return Status::Ok;
    }
    if (!c.fwActive) {
        if (cmd == Cmd::FwEnd) d.Log("firmware end request outside an upload");
        return Status::OutOfOrder;
    }
    if (cmd == Cmd::FwPiece) {
        auto req = FwPieceRequest::Decode(p);
        if (!req) return Status::BadRequest;
        // The first piece sets the numbering (0 or 1); every later one must follow it.
        bool first = c.fwNext < 0;
        if ((first && req->index > 1) || (!first && req->index != c.fwNext)) {
            c.fwActive = false;
            d.Log("firmware upload aborted: piece " + std::to_string(req->index) + " out of order");
            return Status::OutOfOrder;
        }
        // Exceeding the cap aborts the upload, and later pieces get OutOfOrder until a new
        // FwBegin.
        if (c.fwData.size() + req->data.size() > kMaxFirmware) {
            c.fwActive = false;
            return Status::BadSize;
        }
        {
            std::lock_guard<std::mutex> l(d.m);
            // The injected failure fires once, on the piece whose index in the client's own
            // numbering matches, and is then reset to -1.
            if (d.fwFailPiece >= 0 && d.fwFailPiece == req->index) {
                d.fwFailPiece = -1;
                c.fwActive = false;
                d.LogLocked("firmware upload aborted: piece " + std::to_string(req->index) + " refused");
                return Status::Busy;
            }
        }
        c.fwData += req->data;
        c.fwNext = req->index + 1;
        ++c.fwPieces;
        return Status::Ok;
    }
    auto req = FwEndRequest::Decode(p);
    if (!req) return Status::BadRequest;
    // FwEnd ends the upload whether or not it commits; the reply always reports size, CRC-32 and
    // piece count, but only a commit stores the data in the device.
    c.fwActive = false;
    FwEndReply r{static_cast<uint32_t>(c.fwData.size()), Crc32(c.fwData), c.fwPieces};
    if (req->commit) {
        std::lock_guard<std::mutex> l(d.m);
        d.firmware = FirmwareResult{c.fwName, r.size, r.crc32, r.pieces, std::move(c.fwData)};
        char line[128];
        std::snprintf(line, sizeof line, "firmware received: %u bytes, crc32 %08x", r.size, r.crc32);
        d.LogLocked(line);
    }
    // Also empties the buffer after an upload that did not commit.
    c.fwData.clear();
    *body = r.Encode();
    return Status::Ok;
}

// Must be called with netMutex held, since address and ports change under it. An address that
// ParseIPv4 rejects leaves that field as it was in the SearchAnswer.
SearchAnswer SimServer::Impl::AnswerLocked(const SimDevice& d) const {
    SearchAnswer a;
    a.family = d.cfg.family;
    a.deviceKind = d.cfg.deviceKind;
    a.channels = d.cfg.channels;
    a.controlPort = d.controlPort;
    a.mediaPort = d.mediaPort;
    a.webPort = d.cfg.webPort;
    auto copy = [](const std::string& text, uint8_t* out) {
        if (auto v = ParseIPv4(text)) std::copy(v->begin(), v->end(), out);
    };
    copy(d.cfg.address, a.ip);
    copy(d.cfg.mask, a.mask);
    copy(d.cfg.gateway, a.gateway);
    std::copy(d.cfg.mac.begin(), d.cfg.mac.end(), a.mac);
    a.name = d.cfg.name;
    a.serial = d.cfg.serial;
    a.model = d.cfg.model;
    a.version = d.cfg.version;
    return a;
}

std::vector<SearchAnswer> SimServer::Impl::SearchAnswers(uint32_t family) const {
    std::vector<SearchAnswer> out;
    std::lock_guard<std::mutex> l(netMutex);
    for (const auto& d : devices)
        if (family == 0 || d->cfg.family == family) out.push_back(AnswerLocked(*d));
    return out;
}

// The caller must have checked channel, since mainStreams is indexed directly. A recording
// overlaps [start, end) unless it ends at or before start or begins at or after end: 100..160 is
// kept for a request of 150..200. Every segment plays the channel's main stream clip.
std::vector<SimSegment> SimServer::Impl::Segments(const SimDevice& d, uint16_t channel, int64_t start,
                                                  int64_t end) {
    std::vector<SimSegment> out;
    const StreamConfig& sc = d.cfg.mainStreams[channel];
    auto clip = Clip(sc.clip);
    if (!clip) return out;
    std::vector<RecordingConfig> recordings;
    {
        std::lock_guard<std::mutex> l(d.m);
        recordings = d.RecordingsLocked(channel, std::time(nullptr));
    }
    for (const auto& r : recordings) {
        int64_t rEnd = r.start + r.duration;
        if (r.channel != channel || rEnd <= start || r.start >= end) continue;
        out.push_back({r.start, rEnd, clip, sc.fps});
    }
    std::sort(out.begin(), out.end(),
              [](const SimSegment& a, const SimSegment& b) { return a.start < b.start; });
    return out;
}

Status SimServer::Impl::HandleRecFind(SimConnection& c, std::string_view p, std::string* body) {
    auto req = RecFindRequest::Decode(p);
    if (!req) return Status::BadRequest;
    const SimDevice& d = *c.device;
    if (req->channel >= d.cfg.channels) return Status::NoSuchChannel;
    if (req->end < req->start) return Status::BadRequest;
    // maxCount 0 or anything above kMaxRecords gives kMaxRecords; 50 gives 50.
    uint32_t max = req->maxCount == 0 ? kMaxRecords : std::min(req->maxCount, kMaxRecords);
    auto clip = Clip(d.cfg.mainStreams[req->channel].clip);
    int fps = d.cfg.mainStreams[req->channel].fps;
    double bytesPerSecond =
        clip ? static_cast<double>(clip->TotalBytes()) * fps / static_cast<double>(clip->Count()) : 0;
    std::vector<RecordInfo> found;
    std::vector<RecordingConfig> recordings;
    {
        std::lock_guard<std::mutex> l(d.m);
        recordings = d.RecordingsLocked(req->channel, std::time(nullptr));
    }
    for (const auto& r : recordings) {
        auto rEnd = static_cast<uint64_t>(r.start + r.duration);
        if (r.channel != req->channel || rEnd <= req->start || static_cast<uint64_t>(r.start) >= req->end)
            continue;
        // A type of 0xFFFF matches every record type.
        if (req->type != 0xFFFF && r.type != req->type) continue;
        RecordInfo info;
        std::time_t t = static_cast<std::time_t>(r.start);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char name[64];
        // The name uses the 1-based channel and the start time in UTC, so channel 0 gives a name
        // beginning "ch01_".
        std::snprintf(name, sizeof name, "ch%02u_%04d%02d%02d%02d%02d%02d.h264",
                      static_cast<unsigned>(r.channel + 1), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
        info.name = name;
        info.channel = r.channel;
        info.type = r.type;
        info.start = static_cast<uint64_t>(r.start);
        info.end = rEnd;
        // Clamped to the largest 32-bit value, since the field is 32 bits wide.
        info.size = static_cast<uint32_t>(std::min(bytesPerSecond * r.duration, 4294967295.0));
        found.push_back(info);
    }
    std::sort(found.begin(), found.end(),
              [](const RecordInfo& a, const RecordInfo& b) { return a.start < b.start; });
    // Sorting first makes a truncated list keep the earliest records.
    if (found.size() > max) found.resize(max);
    *body = EncodeRecFindReply(found);
    return Status::Ok;
}

Status SimServer::Impl::HandlePlayStart(SimConnection& c, std::string_view p, std::string* body) {
    auto req = PlayStartRequest::Decode(p);
    if (!req) return Status::BadRequest;
    SimDevice& d = *c.device;
    if (req->channel >= d.cfg.channels) return Status::NoSuchChannel;
    // The end must be after the start and at most 2^40.
    if (req->end <= req->start || req->end > (1ull << 40)) return Status::BadRequest;
    auto segs = Segments(d, req->channel, static_cast<int64_t>(req->start), static_cast<int64_t>(req->end));
    if (segs.empty()) return Status::NotFound;
    uint64_t total = 0;
    // Sums only the overlap of each segment with the request times its bytes per second: a segment
    // 100..160 against a request 130..200 counts 30 s.
    for (const auto& s : segs) {
        int64_t a = std::max<int64_t>(s.start, static_cast<int64_t>(req->start));
        int64_t b = std::min<int64_t>(s.end, static_cast<int64_t>(req->end));
        total += static_cast<uint64_t>(static_cast<double>(b - a) * s.fps *
                                       static_cast<double>(s.clip->TotalBytes()) /
                                       static_cast<double>(s.clip->Count()));
    }
    uint32_t id = StartWorker(c, [&](uint32_t wid) {
        // segs is moved into the worker; StartWorker calls this lambda once, before segs is read
        // again.
        return std::make_unique<SimPlaybackWorker>(Pusher(c), d, opt.speed, wid, *req, std::move(segs));
    });
    if (!id) return Status::Busy;
    d.Log(std::string(req->mode == PlayMode::Play ? "playback " : "download ") + std::to_string(id) +
          " of channel " + std::to_string(req->channel));
    *body = PlayStartReply{id, total}.Encode();
    return Status::Ok;
}

// Only playback workers are found; a stream id gives NotFound. Control runs under workersMutex, so
// the worker can't be pruned while it runs.
Status SimServer::Impl::HandlePlayControl(SimConnection& c, std::string_view p, std::string* body) {
    auto req = PlayControlRequest::Decode(p);
    if (!req) return Status::BadRequest;
    PlayControlReply reply;
    {
        std::lock_guard<std::mutex> l(c.workersMutex);
        auto it = c.workers.find(req->playbackId);
        auto* pw = it == c.workers.end() ? nullptr : dynamic_cast<SimPlaybackWorker*>(it->second.get());
        if (!pw) return Status::NotFound;
        reply = pw->Control(*req);
    }
    // The speed a playback plays at, for checks from outside (devsimctl log).
    if ((req->op == PlayOp::Faster || req->op == PlayOp::Slower) && c.device)
        c.device->Log("playback " + std::to_string(req->playbackId) + " at speed level " +
                      std::to_string(reply.speedLevel));
    *body = reply.Encode();
    return Status::Ok;
}

namespace {
// True only for a nonzero run of ones followed by zeros: 0xFFFFFF00 passes, since -m is 0x100 and
// shares no bit with ~m (0xFF), while 0xFF00FF00 fails.
bool ContiguousMask(uint32_t m) {
    return m != 0 && ((~m + 1) & ~m) == 0;
}
uint32_t Word(const uint8_t o[4]) {
    return (uint32_t{o[0]} << 24) | (uint32_t{o[1]} << 16) | (uint32_t{o[2]} << 8) | o[3];
}
// Writes the port low byte first; a block too short for it is left unchanged.
void PutPort(std::string& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) return;
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
}  // namespace

// Reached without a login or a device, so it works over the search listener as well. The device is
// chosen by MAC, optionally narrowed by family and current address, and exactly one must match.
Status SimServer::Impl::HandleNetModify(SimConnection& c, std::string_view p, std::string* body) {
    auto req = NetModifyRequest::Decode(p);
    if (!req) return Status::BadRequest;
    const uint8_t noMac[6] = {};
    // An all-zero MAC matches no device.
    if (std::equal(req->mac, req->mac + 6, noMac)) return Status::NotFound;
    // The new settings must make a reachable loopback host: a contiguous mask, an address
    // that is neither its network's nor its broadcast address, a gateway on the same network.
    const uint32_t ip = Word(req->ip), mask = Word(req->mask), gw = Word(req->gateway);
    if (req->ip[0] != 127 || !ContiguousMask(mask)) return Status::BadAddress;
    if (mask <= 0xFFFFFFFCu && ((ip & ~mask) == 0 || (ip & ~mask) == ~mask)) return Status::BadAddress;
    // A gateway of 0 means none and is not checked.
    if (gw != 0 && (gw & mask) != (ip & mask)) return Status::BadAddress;
    const std::string newAddress = FormatIPv4(req->ip);

    // netMutex is held for the whole change; the wait below releases it so the accept loop can
    // clear retired.
    std::unique_lock<std::mutex> nl(netMutex);
    // Listeners left by an earlier change must be closed first, or moving back to an address
    // just left would find its port still taken.
    if (!retired.empty()) {
        wake.Wake();
        // After 2 s it goes on regardless; if an old port is still held then, the bind below fails
        // and the reply is Busy.
        retiredCv.wait_for(nl, std::chrono::seconds(2), [this] { return retired.empty() || stopping; });
    }
    std::vector<SimDevice*> matches;
    for (auto& d : devices) {
        if (!std::equal(req->mac, req->mac + 6, d->cfg.mac.begin())) continue;
        if (req->family != 0 && req->family != d->cfg.family) continue;
        // A current address of 0 matches any address.
        if (Word(req->currentIp) != 0 && FormatIPv4(req->currentIp) != d->cfg.address) continue;
        matches.push_back(d.get());
    }
    if (matches.size() != 1) {
        Log("network change for an unknown or ambiguous MAC address refused");
        return Status::NotFound;
    }
    SimDevice& d = *matches[0];
    {
        std::lock_guard<std::mutex> l(d.m);
        Status st = SteadyClock::now() < d.offlineUntil ? Status::Offline
                    : d.refuse                          ? Status::LoginRefused
                                                        : Status::Ok;
        if (st != Status::Ok) {
            d.LogLocked(std::string("network change refused: ") + StatusName(st));
            return st;
        }
    }
    // A zero port in the request keeps the current one.
    const uint16_t control = req->controlPort ? req->controlPort : d.controlPort;
    const uint16_t media = req->mediaPort ? req->mediaPort : d.mediaPort;
    const uint16_t web = req->webPort ? req->webPort : d.cfg.webPort;
    // Control and media can't share a port.
    if (control == media) return Status::BadRequest;

    // Bind the new listeners before anything changes, so a taken port leaves the device as it
    // was. A listener whose address and port stay is kept (its clients are dropped anyway when
    // the other one moves).
    const bool sameAddress = newAddress == d.cfg.address;
    const bool keepControl = sameAddress && control == d.controlPort;
    const bool keepMedia = sameAddress && media == d.mediaPort;
    SimSocket newControl, newMedia;
    std::string err;
    // Media is only bound once control is settled, so err holds the failure that stopped the
    // change.
    if (!keepControl) newControl = SimSocket::Listen(newAddress, control, &err);
    if ((keepControl || newControl.Valid()) && !keepMedia)
        newMedia = SimSocket::Listen(newAddress, media, &err);
    // On failure any new listener is closed with its local SimSocket, and the device keeps its old
    // settings.
    if ((!keepControl && !newControl.Valid()) || (!keepMedia && !newMedia.Valid())) {
        d.Log("network change to " + HostPort(newAddress, control) + " failed: " + err);
        return Status::Busy;
    }
    const bool moved = !keepControl || !keepMedia;
    {
        std::lock_guard<std::mutex> l(d.m);
        if (!keepControl) {
            // Old listeners go to retired instead of being closed, because the accept thread may
            // be polling their descriptors right now.
            retired.push_back(std::move(d.controlListener));
            d.controlListener = std::move(newControl);
        }
        if (!keepMedia) {
            retired.push_back(std::move(d.mediaListener));
            d.mediaListener = std::move(newMedia);
        }
        // The config ports are updated too, so the network block and search answers tell the ports
        // in use.
        d.controlPort = d.cfg.controlPort = control;
        d.mediaPort = d.cfg.mediaPort = media;
        d.cfg.webPort = web;
        d.cfg.address = newAddress;
        d.cfg.mask = FormatIPv4(req->mask);
        d.cfg.gateway = FormatIPv4(req->gateway);
        // The device's own network block tells the new settings too.
        if (auto it = d.params.find({1, 0}); it != d.params.end()) {
            std::string& b = it->second;
            PutNetworkAddress(b, 4, d.cfg.address);
            PutNetworkAddress(b, 8, d.cfg.mask);
            PutNetworkAddress(b, 12, d.cfg.gateway);
            PutPort(b, 20, control);
            PutPort(b, 22, media);
            PutPort(b, 26, web);
        }
        d.LogLocked("network changed: " + HostPort(d.cfg.address, control) + ", media " +
                    std::to_string(media) + ", web " + std::to_string(web) + ", mask " + d.cfg.mask +
                    ", gateway " + d.cfg.gateway);
    }
    if (moved) {
        // The drop waits for ReaderLoop to send this reply first; the list can include the asking
        // connection itself.
        c.movedDevice = &d;
        c.dropAfterReply = ConnectionsOf(&d);
        wake.Wake();
    }
    *body = AnswerLocked(d).Encode();
    Log(d.cfg.name + ": readdressed to " + HostPort(d.cfg.address, control) + ", media " +
        std::to_string(media));
    return Status::Ok;
}

// Clears only the outputs named in the mask: active 0x03 with mask 0x01 leaves 0x02. The channel
// is checked and logged but does not pick outputs.
Status SimServer::Impl::HandleAlarmClear(SimConnection& c, std::string_view p, std::string* body) {
    auto req = AlarmClearRequest::Decode(p);
    if (!req) return Status::BadRequest;
    SimDevice& d = *c.device;
    if (req->channel >= d.cfg.channels) return Status::NoSuchChannel;
    std::lock_guard<std::mutex> l(d.m);
    const uint32_t before = d.alarmOutputsActive;
    d.alarmOutputsActive &= ~req->outputMask;
    char line[128];
    std::snprintf(line, sizeof line, "alarm outputs cleared (mask 0x%02x, channel %u): 0x%02x -> 0x%02x",
                  req->outputMask, req->channel, before, d.alarmOutputsActive);
    d.LogLocked(line);
    *body = AlarmClearReply{d.alarmOutputsActive}.Encode();
    return Status::Ok;
}

// A start stores the current time as the recording's start; after the checks the reply is always
// Ok.
Status SimServer::Impl::HandleManualRecord(SimConnection& c, std::string_view p) {
    auto req = ManualRecordRequest::Decode(p);
    if (!req) return Status::BadRequest;
    SimDevice& d = *c.device;
    if (req->channel >= d.cfg.channels) return Status::NoSuchChannel;
    const int64_t now = std::time(nullptr);
    const std::string ch = std::to_string(req->channel);
    std::lock_guard<std::mutex> l(d.m);
    const bool running = d.manualRecordings.count(req->channel) != 0;
    // Starting a running recording or stopping a stopped one changes nothing and is no
    // error: the client and the device may disagree after a reboot.
    if (req->on && !running) {
        d.manualRecordings[req->channel] = {req->channel, req->recordType, static_cast<uint64_t>(now)};
        d.LogLocked("manual recording of channel " + ch + " started");
    } else if (!req->on && running) {
        d.EndManualRecordingLocked(req->channel, now);
        d.LogLocked("manual recording of channel " + ch + " stopped");
    } else {
        d.LogLocked("manual recording of channel " + ch +
                    (running ? " already running" : " was not running"));
    }
    return Status::Ok;
}

// ---- SimServer ------------------------------------------------------------------------

SimServer::SimServer(WorldConfig world, SimServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->world = std::move(world);
    impl_->opt = std::move(options);
    // A zero or negative speed becomes 1.0.
    if (impl_->opt.speed <= 0) impl_->opt.speed = 1.0;
}

SimServer::~SimServer() {
    Stop();
}

// Returns true at once if already started. With freePorts every listener binds port 0 and the port
// actually bound is recorded. Any failure clears every device and camera built so far, closing
// their listeners, and returns false.
bool SimServer::Start(std::string* error) {
    Impl& s = *impl_;
    if (s.started) return true;
    std::string err;
    for (const auto& cfg : s.world.devices) {
        auto d = std::make_unique<SimDevice>();
        d->cfg = cfg;
        uint16_t cp = s.opt.freePorts ? 0 : cfg.controlPort;
        uint16_t mp = s.opt.freePorts ? 0 : cfg.mediaPort;
        if (cfg.family == kQvFamily) {
            // One port carries the camera's commands and its streams.
            auto cam = std::make_unique<SimQvCamera>(
                *d, [&s](const std::string& n) { return s.Clip(n); }, s.opt.speed);
            if (!cam->Start(cfg.address, cp, &err)) {
                if (error) *error = cfg.name + ": " + err;
                s.qvCameras.clear();
                s.devices.clear();
                return false;
            }
            // Control and media report the same port because the camera serves both on it.
            d->controlPort = d->mediaPort = d->cfg.controlPort = d->cfg.mediaPort = cam->Port();
            s.qvCameras[d.get()] = std::move(cam);
            s.devices.push_back(std::move(d));
            continue;
        }
        d->controlListener = SimSocket::Listen(cfg.address, cp, &err);
        if (d->controlListener.Valid()) d->mediaListener = SimSocket::Listen(cfg.address, mp, &err);
        if (!d->controlListener.Valid() || !d->mediaListener.Valid()) {
            if (error) *error = cfg.name + ": " + err;
            s.qvCameras.clear();
            s.devices.clear();
            return false;
        }
        // Read back from the sockets, so port 0 under freePorts becomes the real port.
        d->controlPort = d->controlListener.LocalPort();
        d->mediaPort = d->mediaListener.LocalPort();
        // The device's own network block tells the ports it really listens on.
        d->cfg.controlPort = d->controlPort;
        d->cfg.mediaPort = d->mediaPort;
        s.devices.push_back(std::move(d));
    }
    // The search listener binds the world's address, not any device's.
    s.searchListener = SimSocket::Listen(s.world.address, s.opt.freePorts ? 0 : s.world.searchPort, &err);
    if (!s.searchListener.Valid()) {
        if (error) *error = "search listener: " + err;
        s.qvCameras.clear();
        s.devices.clear();
        return false;
    }
    s.searchPort = s.searchListener.LocalPort();
    for (const auto& d : s.devices)
        s.Log("device " + d->cfg.name + " (" + FamilyName(d->cfg.family) + ") on " +
              HostPort(d->cfg.address, d->controlPort) + ", media " + std::to_string(d->mediaPort));
    s.stopping = false;
    // Started last, after devices and qvCameras are complete, since both are then read without a
    // lock from other threads.
    s.acceptThread = std::thread([&s] { s.AcceptLoop(); });
    s.started = true;
    return true;
}

// Order matters: stopping is set under netMutex with a notify so a HandleNetModify waiting on
// retiredCv returns; the accept thread is joined before connections are shut down so no new ones
// appear; readers are joined before listeners close. Devices are kept, so the getters still answer
// after Stop.
void SimServer::Stop() {
    Impl& s = *impl_;
    if (!s.started) return;
    {
        std::lock_guard<std::mutex> l(s.netMutex);
        s.stopping = true;
        s.retiredCv.notify_all();
    }
    s.wake.Wake();
    if (s.acceptThread.joinable()) s.acceptThread.join();
    std::list<std::shared_ptr<SimConnection>> all;
    {
        std::lock_guard<std::mutex> l(s.connsMutex);
        // Swapping empties the list, so the accept loop, already joined, and ConnectionsOf see no
        // connections from here on.
        all.swap(s.conns);
    }
    for (auto& c : all)
        c->Shutdown();
    for (auto& c : all)
        if (c->reader.joinable()) c->reader.join();
    for (auto& [d, cam] : s.qvCameras)
        cam->Stop();
    {
        std::lock_guard<std::mutex> l(s.netMutex);
        for (auto& d : s.devices) {
            // Taken after netMutex, as the lock order needs.
            std::lock_guard<std::mutex> dl(d->m);
            d->controlListener.Close();
            d->mediaListener.Close();
        }
        s.retired.clear();
    }
    s.searchListener.Close();
    s.started = false;
}

std::vector<DeviceEndpoint> SimServer::Endpoints() const {
    std::vector<DeviceEndpoint> out;
    std::lock_guard<std::mutex> l(impl_->netMutex);
    for (const auto& d : impl_->devices)
        out.push_back({d->cfg.name, d->cfg.family, d->cfg.address, d->controlPort, d->mediaPort});
    return out;
}

// Find and the copy take netMutex separately, so a readdress in between shows the newer settings.
std::optional<DeviceEndpoint> SimServer::Endpoint(const std::string& device) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return std::nullopt;
    std::lock_guard<std::mutex> l(impl_->netMutex);
    return DeviceEndpoint{d->cfg.name, d->cfg.family, d->cfg.address, d->controlPort, d->mediaPort};
}

uint16_t SimServer::SearchPort() const {
    return impl_->searchPort;
}

// The device stays online; clients may reconnect at once.
bool SimServer::DropConnections(const std::string& device) {
    SimDevice* d = impl_->Find(device);
    if (!d) return false;
    d->Log("connections dropped");
    impl_->Drop(d);
    return true;
}

bool SimServer::SetRefuseLogins(const std::string& device, bool refuse) {
    SimDevice* d = impl_->Find(device);
    if (!d) return false;
    // The QV camera gets the change as well, while the device flag governs both HandleLogin and
    // HandleNetModify.
    if (SimQvCamera* cam = impl_->QvCamera(d)) cam->SetRefuseLogins(refuse);
    std::lock_guard<std::mutex> l(d->m);
    d->refuse = refuse;
    d->LogLocked(refuse ? "refusing logins" : "accepting logins");
    return true;
}

bool SimServer::Stall(const std::string& device, std::chrono::milliseconds ms) {
    SimDevice* d = impl_->Find(device);
    if (!d) return false;
    {
        std::lock_guard<std::mutex> l(d->m);
        // Replaces any stall in progress, even a longer one; a 0 ms stall ends the current one,
        // since the notify below wakes waiting readers to re-read stallUntil.
        d->stallUntil = SteadyClock::now() + ms;
        d->LogLocked("stalled for " + std::to_string(ms.count()) + " ms");
    }
    d->cv.notify_all();
    return true;
}

bool SimServer::FailFirmwarePiece(const std::string& device, int index) {
    SimDevice* d = impl_->Find(device);
    if (!d) return false;
    std::lock_guard<std::mutex> l(d->m);
    // A one-shot failure: HandleFirmware resets it to -1 after refusing the matching piece.
    d->fwFailPiece = index;
    d->LogLocked("firmware piece " + std::to_string(index) + " will be refused");
    return true;
}

bool SimServer::SetFirmwareLatency(const std::string& device, std::chrono::milliseconds ms) {
    SimDevice* d = impl_->Find(device);
    if (!d) return false;
    std::lock_guard<std::mutex> l(d->m);
    d->fwLatency = ms;
    return true;
}

bool SimServer::Reboot(const std::string& device) {
    SimDevice* d = impl_->Find(device);
    if (!d) return false;
    impl_->RebootDevice(d);
    return true;
}

// Switches on every alarm output, then pushes the alarm to logged-in connections. It returns how
// many pushes succeeded plus the QV camera's stream count, or -1 for an unknown device.
int SimServer::RaiseAlarm(const std::string& device, uint8_t channel, AlarmKind kind, uint32_t vendorCode) {
    SimDevice* d = impl_->Find(device);
    if (!d) return -1;
    {
        // The device's alarm linkage switches every alarm output on until a client clears it.
        std::lock_guard<std::mutex> l(d->m);
        d->alarmOutputsActive |= d->AllAlarmOutputs();
    }
    AlarmPush a{channel, kind, vendorCode, static_cast<uint64_t>(std::time(nullptr))};
    std::string payload = a.Encode();
    int reached = 0;
    for (auto& c : impl_->ConnectionsOf(d))
        if (c->sessionId && c->Push(Cmd::PushAlarm, payload)) ++reached;
    // A QV camera tells its alarms on its live streams.
    if (SimQvCamera* cam = impl_->QvCamera(d)) reached += cam->RaiseAlarm(static_cast<uint8_t>(kind));
    d->Log("alarm kind " + std::to_string(static_cast<int>(kind)) + " on channel " + std::to_string(channel) +
           " to " + std::to_string(reached) + " sessions");
    return reached;
}

// Counts logged-in connections not yet finished; -1 means no such device.
int SimServer::Sessions(const std::string& device) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return -1;
    int n = 0;
    for (auto& c : impl_->ConnectionsOf(d))
        if (c->sessionId) ++n;
    return n;
}

std::vector<PtzLogEntry> SimServer::PtzLog(const std::string& device) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return {};
    std::lock_guard<std::mutex> l(d->m);
    // Returns a copy taken under the device lock.
    return d->ptzLog;
}

std::vector<int> SimServer::Presets(const std::string& device, uint16_t channel) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return {};
    std::lock_guard<std::mutex> l(d->m);
    auto it = d->presets.find(channel);
    if (it == d->presets.end()) return {};
    return {it->second.begin(), it->second.end()};
}

std::optional<FirmwareResult> SimServer::LastFirmware(const std::string& device) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return std::nullopt;
    std::lock_guard<std::mutex> l(d->m);
    return d->firmware;
}

uint64_t SimServer::TalkBytes(const std::string& device) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return 0;
    std::lock_guard<std::mutex> l(d->m);
    return d->talkBytes;
}

std::optional<uint64_t> SimServer::LoginAttempts(const std::string& device) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return std::nullopt;
    // A QV camera's logins are its own protocol's login commands.
    if (const SimQvCamera* cam = impl_->QvCamera(d)) return cam->Logins();
    std::lock_guard<std::mutex> l(d->m);
    return d->loginAttempts;
}

std::vector<std::string> SimServer::DeviceLog(const std::string& device) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return {};
    std::lock_guard<std::mutex> l(d->m);
    return {d->log.begin(), d->log.end()};
}

// Builds one line per device. The first media= is the media port and the second the number of
// workers across its connections. Rebooting takes precedence over stalled in the state shown.
std::vector<std::string> SimServer::Describe() const {
    std::vector<std::string> out;
    // Walks devices without netMutex; the address and port are read under the device lock instead.
    for (const auto& d : impl_->devices) {
        int sessions = 0;
        size_t media = 0;
        for (auto& c : impl_->ConnectionsOf(d.get())) {
            if (c->sessionId) ++sessions;
            std::lock_guard<std::mutex> l(c->workersMutex);
            media += c->workers.size();
        }
        std::string state, control;
        uint16_t mediaPort = 0;
        {
            std::lock_guard<std::mutex> l(d->m);
            control = HostPort(d->cfg.address, d->controlPort);
            mediaPort = d->mediaPort;
            auto now = SteadyClock::now();
            state = now < d->offlineUntil ? "rebooting" : now < d->stallUntil ? "stalled" : "online";
            if (d->refuse) state += ",refusing";
        }
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s family=%u(%s) control=%s media=%u channels=%u sessions=%d media=%zu %s",
                      d->cfg.name.c_str(), d->cfg.family, FamilyName(d->cfg.family), control.c_str(),
                      mediaPort, d->cfg.channels, sessions, media, state.c_str());
        out.push_back(line);
    }
    return out;
}

std::optional<uint32_t> SimServer::AlarmOutputs(const std::string& device) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return std::nullopt;
    std::lock_guard<std::mutex> l(d->m);
    return d->alarmOutputsActive;
}

bool SimServer::SetAlarmOutputs(const std::string& device, uint32_t mask) {
    SimDevice* d = impl_->Find(device);
    if (!d) return false;
    std::lock_guard<std::mutex> l(d->m);
    // Bits for outputs the device doesn't have are dropped.
    d->alarmOutputsActive = mask & d->AllAlarmOutputs();
    char line[64];
    std::snprintf(line, sizeof line, "alarm outputs set to 0x%02x", d->alarmOutputsActive);
    d->LogLocked(line);
    return true;
}

std::vector<ManualRecording> SimServer::ManualRecordings(const std::string& device) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return {};
    std::lock_guard<std::mutex> l(d->m);
    std::vector<ManualRecording> out;
    // One entry per channel that has a manual recording running.
    for (const auto& [ch, m] : d->manualRecordings)
        out.push_back(m);
    return out;
}

}  // namespace kv::sim
