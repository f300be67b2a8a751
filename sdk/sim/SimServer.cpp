#include "sdk/sim/SimServer.h"

#include "sdk/sim/AnnexBClip.h"
#include "sdk/sim/SimConnection.h"
#include "sdk/sim/SimDevice.h"
#include "sdk/sim/SimParamBlocks.h"
#include "sdk/sim/SimPlaybackWorker.h"
#include "sdk/sim/SimSocket.h"
#include "sdk/sim/SimStreamWorker.h"

#include <poll.h>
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

namespace kv::sim {

namespace {
using SteadyClock = std::chrono::steady_clock;

constexpr size_t kMaxFirmware = 64u * 1024 * 1024;
constexpr size_t kMaxWorkersPerConnection = 64;
constexpr uint32_t kMaxRecords = 10000;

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
    std::vector<std::unique_ptr<SimDevice>> devices;
    SimSocket searchListener;
    uint16_t searchPort = 0;
    WakePipe wake;
    std::thread acceptThread;
    std::atomic<bool> stopping{false};
    bool started = false;

    std::mutex connsMutex;
    std::list<std::shared_ptr<SimConnection>> conns;

    std::mutex clipsMutex;
    std::map<std::string, std::shared_ptr<const AnnexBClip>> clips;

    std::atomic<uint32_t> nextSession{1};

    void Log(const std::string& s) {
        if (opt.log) opt.log(s);
    }

    SimDevice* Find(const std::string& key) const {
        for (const auto& d : devices)
            if (d->cfg.name == key || HostPort(d->cfg.address, d->controlPort) == key) return d.get();
        return nullptr;
    }

    std::shared_ptr<const AnnexBClip> Clip(const std::string& name) {
        if (name.empty() || name.find('/') != std::string::npos || name == "..") return nullptr;
        std::lock_guard<std::mutex> l(clipsMutex);
        auto it = clips.find(name);
        if (it != clips.end()) return it->second;
        std::string err;
        auto clip = AnnexBClip::Load(opt.clipDir / name, Codec::None, &err);
        if (!clip) Log("clip " + name + ": " + err);
        clips[name] = clip;
        return clip;
    }

    std::vector<std::shared_ptr<SimConnection>> ConnectionsOf(const SimDevice* d) {
        std::vector<std::shared_ptr<SimConnection>> out;
        std::lock_guard<std::mutex> l(connsMutex);
        for (auto& c : conns)
            if (c->device == d && !c->finished) out.push_back(c);
        return out;
    }

    void Drop(SimDevice* d) {
        for (auto& c : ConnectionsOf(d))
            c->Shutdown();
    }

    void RebootDevice(SimDevice* d) {
        {
            std::lock_guard<std::mutex> l(d->m);
            d->offlineUntil = SteadyClock::now() + opt.rebootTime;
            d->LogLocked("reboot");
        }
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
    std::vector<SearchAnswer> SearchAnswers(uint32_t family) const;
    std::vector<SimSegment> Segments(const SimDevice& d, uint16_t channel, int64_t start, int64_t end);
    uint32_t StartWorker(SimConnection& c,
                         const std::function<std::unique_ptr<SimMediaWorker>(uint32_t)>& make);
};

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
        for (auto& d : devices) {
            for (const SimSocket* s : {&d->controlListener, &d->mediaListener}) {
                if (!s->Valid()) continue;
                fds.push_back({s->Fd(), POLLIN, 0});
                owners.push_back(d.get());
                listeners.push_back(s);
            }
        }
        int r = ::poll(fds.data(), fds.size(), -1);
        if (stopping) return;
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
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            SimSocket s = listeners[i]->Accept();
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
            auto c = std::make_shared<SimConnection>(owners[i], std::move(s));
            std::lock_guard<std::mutex> l(connsMutex);
            conns.push_back(c);
            c->reader = std::thread([this, c] { ReaderLoop(c); });
        }
    }
}

void SimServer::Impl::ReaderLoop(const std::shared_ptr<SimConnection>& c) {
    FrameDecoder decoder;
    std::string buf(64 * 1024, '\0');
    while (!c->stopping) {
        long n = c->sock.Recv(buf.data(), buf.size());
        if (n <= 0) break;
        decoder.Feed(std::string_view(buf.data(), static_cast<size_t>(n)));
        bool stop = false;
        while (auto f = decoder.Next()) {
            if (f->header.flags & (kFlagReply | kFlagPush)) continue;  // not ours to answer
            // A stalled device reads nothing and answers nothing until the stall ends.
            if (c->device) {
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
            if (!(f->header.flags & kFlagNoReply)) {
                ByteWriter w;
                w.U32(static_cast<uint32_t>(st));
                w.Bytes(body);
                if (!c->Send(f->header.command, kFlagReply, f->header.requestId, w.Data())) {
                    stop = true;
                    break;
                }
            }
            if (f->header.command == Cmd::Reboot && st == Status::Ok && c->device) RebootDevice(c->device);
        }
        if (decoder.Failed()) {
            Log("connection closed: " + decoder.Error());
            break;
        }
        if (stop) break;
    }
    c->stopping = true;
    c->sock.Shutdown();
    c->StopWorkers();
    if (c->device && c->sessionId) c->device->Log("session " + std::to_string(c->sessionId) + " ended");
    c->finished = true;
    wake.Wake();
}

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
        default:
            break;
    }
    if (!c.device) return Status::Unsupported;
    if (!c.sessionId) return f.header.command == Cmd::TalkData ? Status::Ok : Status::NotLoggedIn;
    SimDevice& d = *c.device;
    switch (f.header.command) {
        case Cmd::Logout:
            c.StopWorkers();
            d.Log("logout of session " + std::to_string(c.sessionId));
            c.sessionId = 0;
            return Status::Ok;
        case Cmd::StreamStart:
            return HandleStreamStart(c, p, body);
        case Cmd::StreamStop:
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
            w->Stop();
            return Status::Ok;
        }
        case Cmd::Ptz: {
            auto req = PtzRequest::Decode(p);
            if (!req) return Status::BadRequest;
            if (req->channel >= d.cfg.channels) return Status::NoSuchChannel;
            std::lock_guard<std::mutex> l(d.m);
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
            d.ResetParams();
            d.presets.clear();
            d.LogLocked("factory reset");
            return Status::Ok;
        }
        case Cmd::Reboot:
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
            if (req->codec != Codec::G711A) return Status::Unsupported;
            c.talking = true;
            IdRequest reply{c.sessionId};
            *body = reply.Encode();
            return Status::Ok;
        }
        case Cmd::TalkData:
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
        default:
            return Status::Unsupported;
    }
}

Status SimServer::Impl::HandleLogin(SimConnection& c, std::string_view p, std::string* body) {
    auto req = LoginRequest::Decode(p);
    if (!req) return Status::BadRequest;
    SimDevice& d = *c.device;
    std::lock_guard<std::mutex> l(d.m);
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
    auto w = make(id);
    w->Start();
    c.workers[id] = std::move(w);
    return id;
}

Status SimServer::Impl::HandleStreamStart(SimConnection& c, std::string_view p, std::string* body) {
    auto req = StreamStartRequest::Decode(p);
    if (!req) return Status::BadRequest;
    SimDevice& d = *c.device;
    if (req->channel >= d.cfg.channels) return Status::NoSuchChannel;
    const StreamConfig& sc =
        (req->kind == StreamKind::Main ? d.cfg.mainStreams : d.cfg.subStreams)[req->channel];
    auto clip = Clip(sc.clip);
    if (!clip) return Status::NoMedia;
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
    if (req->type == kParamReset) {
        if (cmd != Cmd::ParamSet) return Status::NoSuchType;
        std::lock_guard<std::mutex> l(d.m);
        d.ResetParams();
        d.LogLocked("parameters reset");
        return Status::Ok;
    }
    size_t size = ParamBlockSize(req->type);
    if (size == 0) return Status::NoSuchType;
    // Channel blocks exist per channel; serial port blocks (28) per port, alarm inputs (7) per input.
    uint16_t limit = req->type == 28  ? 2
                     : req->type == 7 ? std::max<uint16_t>(d.cfg.alarmInputs, 1)
                                      : d.cfg.channels;
    if (ParamPerChannel(req->type) && req->channel >= limit) return Status::NoSuchChannel;
    std::lock_guard<std::mutex> l(d.m);
    std::string& block = d.Param(req->type, req->channel);
    switch (cmd) {
        case Cmd::ParamGet:
            *body = block;
            return Status::Ok;
        case Cmd::ParamSet:
            if (req->block.size() != size) return Status::BadSize;
            block = req->block;
            d.LogLocked("parameter block " + std::to_string(req->type) + " set");
            return Status::Ok;
        default:
            block = DefaultParamBlock(req->type, ParamPerChannel(req->type) ? req->channel : 0, d.cfg);
            return Status::Ok;
    }
}

Status SimServer::Impl::HandleFirmware(SimConnection& c, Cmd cmd, std::string_view p, std::string* body) {
    SimDevice& d = *c.device;
    if (cmd == Cmd::FwBegin) {
        auto req = FwBeginRequest::Decode(p);
        if (!req) return Status::BadRequest;
        if (req->totalSize > kMaxFirmware) return Status::BadSize;
        c.fwActive = true;
        c.fwName = req->name;
        c.fwData.clear();
        c.fwNext = -1;
        c.fwPieces = 0;
        d.Log("firmware upload of " + req->name);
        return Status::Ok;
    }
    if (!c.fwActive) return Status::OutOfOrder;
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
        if (c.fwData.size() + req->data.size() > kMaxFirmware) {
            c.fwActive = false;
            return Status::BadSize;
        }
        c.fwData += req->data;
        c.fwNext = req->index + 1;
        ++c.fwPieces;
        return Status::Ok;
    }
    auto req = FwEndRequest::Decode(p);
    if (!req) return Status::BadRequest;
    c.fwActive = false;
    FwEndReply r{static_cast<uint32_t>(c.fwData.size()), Crc32(c.fwData), c.fwPieces};
    if (req->commit) {
        std::lock_guard<std::mutex> l(d.m);
        d.firmware = FirmwareResult{c.fwName, r.size, r.crc32, r.pieces};
        char line[128];
        std::snprintf(line, sizeof line, "firmware received: %u bytes, crc32 %08x", r.size, r.crc32);
        d.LogLocked(line);
    }
    c.fwData.clear();
    *body = r.Encode();
    return Status::Ok;
}

std::vector<SearchAnswer> SimServer::Impl::SearchAnswers(uint32_t family) const {
    std::vector<SearchAnswer> out;
    for (const auto& d : devices) {
        if (family != 0 && d->cfg.family != family) continue;
        SearchAnswer a;
        a.family = d->cfg.family;
        a.deviceKind = d->cfg.deviceKind;
        a.channels = d->cfg.channels;
        a.controlPort = d->controlPort;
        a.mediaPort = d->mediaPort;
        a.webPort = d->cfg.webPort;
        unsigned o[4] = {127, 0, 0, 1};
        std::sscanf(d->cfg.address.c_str(), "%u.%u.%u.%u", &o[0], &o[1], &o[2], &o[3]);
        for (int i = 0; i < 4; ++i)
            a.ip[i] = static_cast<uint8_t>(o[i]);
        a.mask[0] = 255;
        a.gateway[0] = 127;
        a.gateway[3] = 1;
        std::copy(d->cfg.mac.begin(), d->cfg.mac.end(), a.mac);
        a.name = d->cfg.name;
        a.serial = d->cfg.serial;
        a.model = d->cfg.model;
        a.version = d->cfg.version;
        out.push_back(a);
    }
    return out;
}

std::vector<SimSegment> SimServer::Impl::Segments(const SimDevice& d, uint16_t channel, int64_t start,
                                                  int64_t end) {
    std::vector<SimSegment> out;
    const StreamConfig& sc = d.cfg.mainStreams[channel];
    auto clip = Clip(sc.clip);
    if (!clip) return out;
    for (const auto& r : d.cfg.recordings) {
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
    uint32_t max = req->maxCount == 0 ? kMaxRecords : std::min(req->maxCount, kMaxRecords);
    auto clip = Clip(d.cfg.mainStreams[req->channel].clip);
    int fps = d.cfg.mainStreams[req->channel].fps;
    double bytesPerSecond =
        clip ? static_cast<double>(clip->TotalBytes()) * fps / static_cast<double>(clip->Count()) : 0;
    std::vector<RecordInfo> found;
    for (const auto& r : d.cfg.recordings) {
        auto rEnd = static_cast<uint64_t>(r.start + r.duration);
        if (r.channel != req->channel || rEnd <= req->start || static_cast<uint64_t>(r.start) >= req->end)
            continue;
        if (req->type != 0xFFFF && r.type != req->type) continue;
        RecordInfo info;
        std::time_t t = static_cast<std::time_t>(r.start);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char name[64];
        std::snprintf(name, sizeof name, "ch%02u_%04d%02d%02d%02d%02d%02d.h264",
                      static_cast<unsigned>(r.channel + 1), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
        info.name = name;
        info.channel = r.channel;
        info.type = r.type;
        info.start = static_cast<uint64_t>(r.start);
        info.end = rEnd;
        info.size = static_cast<uint32_t>(std::min(bytesPerSecond * r.duration, 4294967295.0));
        found.push_back(info);
    }
    std::sort(found.begin(), found.end(),
              [](const RecordInfo& a, const RecordInfo& b) { return a.start < b.start; });
    if (found.size() > max) found.resize(max);
    *body = EncodeRecFindReply(found);
    return Status::Ok;
}

Status SimServer::Impl::HandlePlayStart(SimConnection& c, std::string_view p, std::string* body) {
    auto req = PlayStartRequest::Decode(p);
    if (!req) return Status::BadRequest;
    SimDevice& d = *c.device;
    if (req->channel >= d.cfg.channels) return Status::NoSuchChannel;
    if (req->end <= req->start || req->end > (1ull << 40)) return Status::BadRequest;
    auto segs = Segments(d, req->channel, static_cast<int64_t>(req->start), static_cast<int64_t>(req->end));
    if (segs.empty()) return Status::NotFound;
    uint64_t total = 0;
    for (const auto& s : segs) {
        int64_t a = std::max<int64_t>(s.start, static_cast<int64_t>(req->start));
        int64_t b = std::min<int64_t>(s.end, static_cast<int64_t>(req->end));
        total += static_cast<uint64_t>(static_cast<double>(b - a) * s.fps *
                                       static_cast<double>(s.clip->TotalBytes()) /
                                       static_cast<double>(s.clip->Count()));
    }
    uint32_t id = StartWorker(c, [&](uint32_t wid) {
        return std::make_unique<SimPlaybackWorker>(Pusher(c), d, opt.speed, wid, *req, std::move(segs));
    });
    if (!id) return Status::Busy;
    d.Log(std::string(req->mode == PlayMode::Play ? "playback " : "download ") + std::to_string(id) +
          " of channel " + std::to_string(req->channel));
    *body = PlayStartReply{id, total}.Encode();
    return Status::Ok;
}

Status SimServer::Impl::HandlePlayControl(SimConnection& c, std::string_view p, std::string* body) {
    auto req = PlayControlRequest::Decode(p);
    if (!req) return Status::BadRequest;
    std::lock_guard<std::mutex> l(c.workersMutex);
    auto it = c.workers.find(req->playbackId);
    auto* pw = it == c.workers.end() ? nullptr : dynamic_cast<SimPlaybackWorker*>(it->second.get());
    if (!pw) return Status::NotFound;
    *body = pw->Control(*req).Encode();
    return Status::Ok;
}

// ---- SimServer ------------------------------------------------------------------------

SimServer::SimServer(WorldConfig world, SimServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->world = std::move(world);
    impl_->opt = std::move(options);
    if (impl_->opt.speed <= 0) impl_->opt.speed = 1.0;
}

SimServer::~SimServer() {
    Stop();
}

bool SimServer::Start(std::string* error) {
    Impl& s = *impl_;
    if (s.started) return true;
    std::string err;
    for (const auto& cfg : s.world.devices) {
        auto d = std::make_unique<SimDevice>();
        d->cfg = cfg;
        uint16_t cp = s.opt.freePorts ? 0 : cfg.controlPort;
        uint16_t mp = s.opt.freePorts ? 0 : cfg.mediaPort;
        d->controlListener = SimSocket::Listen(cfg.address, cp, &err);
        if (d->controlListener.Valid()) d->mediaListener = SimSocket::Listen(cfg.address, mp, &err);
        if (!d->controlListener.Valid() || !d->mediaListener.Valid()) {
            if (error) *error = cfg.name + ": " + err;
            s.devices.clear();
            return false;
        }
        d->controlPort = d->controlListener.LocalPort();
        d->mediaPort = d->mediaListener.LocalPort();
        // The device's own network block tells the ports it really listens on.
        d->cfg.controlPort = d->controlPort;
        d->cfg.mediaPort = d->mediaPort;
        s.devices.push_back(std::move(d));
    }
    s.searchListener = SimSocket::Listen(s.world.address, s.opt.freePorts ? 0 : s.world.searchPort, &err);
    if (!s.searchListener.Valid()) {
        if (error) *error = "search listener: " + err;
        s.devices.clear();
        return false;
    }
    s.searchPort = s.searchListener.LocalPort();
    s.stopping = false;
    s.acceptThread = std::thread([&s] { s.AcceptLoop(); });
    s.started = true;
    for (const auto& d : s.devices)
        s.Log("device " + d->cfg.name + " (" + FamilyName(d->cfg.family) + ") on " +
              HostPort(d->cfg.address, d->controlPort) + ", media " + std::to_string(d->mediaPort));
    return true;
}

void SimServer::Stop() {
    Impl& s = *impl_;
    if (!s.started) return;
    s.stopping = true;
    s.wake.Wake();
    if (s.acceptThread.joinable()) s.acceptThread.join();
    std::list<std::shared_ptr<SimConnection>> all;
    {
        std::lock_guard<std::mutex> l(s.connsMutex);
        all.swap(s.conns);
    }
    for (auto& c : all)
        c->Shutdown();
    for (auto& c : all)
        if (c->reader.joinable()) c->reader.join();
    for (auto& d : s.devices) {
        d->controlListener.Close();
        d->mediaListener.Close();
    }
    s.searchListener.Close();
    s.started = false;
}

std::vector<DeviceEndpoint> SimServer::Endpoints() const {
    std::vector<DeviceEndpoint> out;
    for (const auto& d : impl_->devices)
        out.push_back({d->cfg.name, d->cfg.family, d->cfg.address, d->controlPort, d->mediaPort});
    return out;
}

std::optional<DeviceEndpoint> SimServer::Endpoint(const std::string& device) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return std::nullopt;
    return DeviceEndpoint{d->cfg.name, d->cfg.family, d->cfg.address, d->controlPort, d->mediaPort};
}

uint16_t SimServer::SearchPort() const {
    return impl_->searchPort;
}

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
        d->stallUntil = SteadyClock::now() + ms;
        d->LogLocked("stalled for " + std::to_string(ms.count()) + " ms");
    }
    d->cv.notify_all();
    return true;
}

bool SimServer::Reboot(const std::string& device) {
    SimDevice* d = impl_->Find(device);
    if (!d) return false;
    impl_->RebootDevice(d);
    return true;
}

int SimServer::RaiseAlarm(const std::string& device, uint8_t channel, AlarmKind kind, uint32_t vendorCode) {
    SimDevice* d = impl_->Find(device);
    if (!d) return -1;
    AlarmPush a{channel, kind, vendorCode, static_cast<uint64_t>(std::time(nullptr))};
    std::string payload = a.Encode();
    int reached = 0;
    for (auto& c : impl_->ConnectionsOf(d))
        if (c->sessionId && c->Push(Cmd::PushAlarm, payload)) ++reached;
    d->Log("alarm kind " + std::to_string(static_cast<int>(kind)) + " on channel " + std::to_string(channel) +
           " to " + std::to_string(reached) + " sessions");
    return reached;
}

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

std::vector<std::string> SimServer::DeviceLog(const std::string& device) const {
    SimDevice* d = impl_->Find(device);
    if (!d) return {};
    std::lock_guard<std::mutex> l(d->m);
    return {d->log.begin(), d->log.end()};
}

std::vector<std::string> SimServer::Describe() const {
    std::vector<std::string> out;
    for (const auto& d : impl_->devices) {
        int sessions = 0;
        size_t media = 0;
        for (auto& c : impl_->ConnectionsOf(d.get())) {
            if (c->sessionId) ++sessions;
            std::lock_guard<std::mutex> l(c->workersMutex);
            media += c->workers.size();
        }
        std::string state;
        {
            std::lock_guard<std::mutex> l(d->m);
            auto now = SteadyClock::now();
            state = now < d->offlineUntil ? "rebooting" : now < d->stallUntil ? "stalled" : "online";
            if (d->refuse) state += ",refusing";
        }
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s family=%u(%s) control=%s media=%u channels=%u sessions=%d media=%zu %s",
                      d->cfg.name.c_str(), d->cfg.family, FamilyName(d->cfg.family),
                      HostPort(d->cfg.address, d->controlPort).c_str(), d->mediaPort, d->cfg.channels,
                      sessions, media, state.c_str());
        out.push_back(line);
    }
    return out;
}

}  // namespace kv::sim
