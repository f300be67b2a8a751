/*
 * Drives playbacks and downloads over one simulator client, each a Transfer keyed by the
 * simulator's playback id. Play and Download hold m_ across PlayStart and insert the transfer
 * before releasing it. The push handlers look transfers up through Get, which also takes m_, so
 * early pushes wait for the entry. Each Transfer's own mutex guards its state, decoder and files,
 * and is never taken while m_ is held.
 */
#include "sdk/simvendor/SimPlaySession.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "media/VideoStream.h"
#include "platform/Log.h"
#include "sdk/simvendor/SimConnect.h"

namespace kv::sim {

std::string SimPlaySession::DownloadName(std::uint16_t channel, std::uint64_t start, std::uint64_t end) {
    // Formats seconds since 1970 as local YYYYMMDDHHMMSS; if localtime_r fails the field is just
    // "0".
    auto local = [](std::uint64_t seconds) {
        const auto t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        char s[24] = "0";
        if (localtime_r(&t, &tm)) std::strftime(s, sizeof s, "%Y%m%d%H%M%S", &tm);
        return std::string(s);
    };
    char ch[16];
    // Channels are counted from 1 in the name: channel 0 gives "CH01_", channel 11 gives "CH12_".
    std::snprintf(ch, sizeof ch, "CH%02u_", channel + 1u);
    return ch + local(start) + "_" + local(end);
}

// One playback or download; the fields after m are used under m by both the push handlers and the
// session's calls.
struct SimPlaySession::Transfer {
    std::uint32_t id = 0;
    bool download = false;
    mutable std::mutex m;
    State state = State::Running;
    int percent = 0;
    std::uint64_t timeMs = 0;
    std::unique_ptr<VideoStream> video;  // playback only
    std::string path;  // download only: the file, or the folder it goes in
    bool intoFolder = false;
    std::string name;  // the file's name in that folder, without its extension
    Codec codec = Codec::None;
    // The .part file a download is written to until End renames it onto path.
    std::string temp;
    std::ofstream file;
    std::ofstream save;  // the played stream, while saved

    void OnData(const PlaybackData& d) {
        if (state != State::Running) return;
        timeMs = d.timeMs;
        // 100 is kept for a transfer the device ended.
        percent = std::min<int>(d.percent, 99);
        // Audio (G711A) and empty pushes only advance time and percent; nothing is decoded or
        // written for them.
        if (d.codec == Codec::G711A || d.data.empty()) return;
        // The picture carries its media time through the decoder (ShownTimeMs).
        if (video) video->Feed(d.data, d.key, static_cast<std::int64_t>(d.timeMs));
        if (save.is_open()) save.write(d.data.data(), static_cast<std::streamsize>(d.data.size()));
        if (file.is_open()) {
            // The first written push fixes the codec, which later picks the .h264 or .h265
            // extension.
            if (codec == Codec::None) codec = d.codec;
            file.write(d.data.data(), static_cast<std::streamsize>(d.data.size()));
        }
    }
    // Ends the transfer with `s`; a download's file is put in place or removed.
    void End(State s) {
        // Ending is one-shot: a later call keeps the first state and the file it left.
        if (state != State::Running) return;
        state = s;
        if (s == State::Finished) percent = 100;
        if (save.is_open()) save.close();
        if (!download || !file.is_open()) return;
        file.flush();
        // A file counts as written only if every write succeeded and at least one byte went out.
        const bool written = file.good() && file.tellp() > 0;
        file.close();
        if (intoFolder) path += name + (codec == Codec::H265 ? ".h265" : ".h264");
        // Finished and Stopped keep the data if the rename works; every other case falls through
        // and deletes the .part file.
        if (s != State::Failed && written && std::rename(temp.c_str(), path.c_str()) == 0) return;
        std::remove(temp.c_str());
        // A non-failed end that produced no file is reported as Failed, so Percent returns -1 for
        // it.
        if (s != State::Failed) {
            LogLine("sim playback: download %u left no file", id);
            state = State::Failed;
        }
    }
};

SimPlaySession::SimPlaySession(std::uint32_t family, VendorSessionOptions options)
    : family_(family), options_(std::move(options)), client_(std::make_unique<SimClient>(options_.timeouts)) {
    SimClient::Handlers h;
    h.onPlayback = [this](const PlaybackData& d) {
        auto t = Get(d.playbackId);
        if (!t) return;
        std::lock_guard l(t->m);
        t->OnData(d);
    };
    h.onPlaybackEnd = [this](const PlaybackEnd& e) {
        auto t = Get(e.playbackId);
        if (!t) return;
        std::lock_guard l(t->m);
        // Any end reason other than Failed counts as Finished, so percent becomes 100 and a
        // download is renamed into place.
        t->End(e.reason == PlayEndReason::Failed ? State::Failed : State::Finished);
    };
    // Every transfer is failed but left in the map, so Stop and the getters still find it; copying
    // the list first keeps transfer locks out from under m_.
    h.onLost = [this] {
        std::vector<std::shared_ptr<Transfer>> all;
        {
            std::lock_guard l(m_);
            for (auto& [id, t] : transfers_)
                all.push_back(t);
        }
        for (auto& t : all) {
            std::lock_guard l(t->m);
            t->End(State::Failed);
        }
    };
    client_->SetHandlers(std::move(h));
}

SimPlaySession::~SimPlaySession() {
    Close();
}

Status SimPlaySession::Open(const std::string& host, std::uint16_t port, const std::string& user,
                            const std::string& password, LoginReply* reply) {
    return ConnectAndLogin(*client_, family_, host, port, user, password, reply);
}

void SimPlaySession::Close() {
    std::vector<std::uint32_t> ids;
    {
        std::lock_guard l(m_);
        for (auto& [id, t] : transfers_)
            ids.push_back(id);
    }
    for (auto id : ids)
        Stop(id);
    if (client_->Connected()) client_->Logout();
    client_->Close();
}

bool SimPlaySession::Connected() const {
    return client_->Connected();
}

Status SimPlaySession::Find(const RecFindRequest& req, std::vector<RecordInfo>* out) {
    return client_->FindRecords(req, out);
}

std::shared_ptr<SimPlaySession::Transfer> SimPlaySession::Get(std::uint32_t id) const {
    std::lock_guard l(m_);
    auto it = transfers_.find(id);
    return it == transfers_.end() ? nullptr : it->second;
}

std::uint32_t SimPlaySession::Play(std::uint16_t channel, std::uint64_t start, std::uint64_t end,
                                   SurfaceId window) {
    // An empty or reversed span is refused before anything is built.
    if (end <= start) return 0;
    auto t = std::make_shared<Transfer>();
    // The decoder is built before m_ is taken, drawing into window through the options' registry
    // or SurfaceRegistry::Instance() when none is given.
    t->video = std::make_unique<VideoStream>(
        window, VideoStream::Options{}, options_.registry ? *options_.registry : SurfaceRegistry::Instance());
    PlayStartRequest req;
    req.channel = channel;
    req.mode = PlayMode::Play;
    req.start = start;
    req.end = end;
    PlayStartReply reply;
    std::lock_guard l(m_);
    // A zero playback id counts as failure, since 0 is also this method's failure value.
    if (client_->PlayStart(req, &reply) != Status::Ok || reply.playbackId == 0) return 0;
    t->id = reply.playbackId;
    transfers_[t->id] = t;
    return t->id;
}

std::uint32_t SimPlaySession::Download(std::uint16_t channel, std::uint64_t start, std::uint64_t end,
                                       const std::string& path, Status* refusal) {
    if (refusal) *refusal = Status::BadRequest;
    if (end <= start) return 0;
    auto t = std::make_shared<Transfer>();
    t->download = true;
    if (!path.empty()) {
        t->path = path;
        std::error_code ec;
        // A trailing slash or an existing directory means folder mode; is_directory errors land in
        // ec and read as not a folder.
        if (path.back() == '/' || std::filesystem::is_directory(path, ec)) {
            // A folder: one file per channel and span, so that downloads do not overwrite each other.
            if (t->path.back() != '/') t->path += '/';
            t->intoFolder = true;
            t->name = DownloadName(channel, start, end);
            t->temp = t->path + t->name + ".part";
        } else {
            // With a file path the data goes to path + ".part" first, e.g. "a.h264" becomes
            // "a.h264.part".
            t->temp = path + ".part";
        }
        t->file.open(t->temp, std::ios::binary | std::ios::trunc);
        if (!t->file.is_open()) {
            LogLine("sim playback: cannot write the download file");
            return 0;
        }
    }
    PlayStartRequest req;
    req.channel = channel;
    req.mode = PlayMode::Download;
    req.start = start;
    req.end = end;
    PlayStartReply reply;
    std::lock_guard l(m_);
    const Status st = client_->PlayStart(req, &reply);
    if (st != Status::Ok || reply.playbackId == 0) {
        // A start that returned Ok with id 0 reports BadRequest; otherwise the device's status is
        // passed on.
        if (refusal) *refusal = st == Status::Ok ? Status::BadRequest : st;
        // The just-created .part file is removed so a refused start leaves nothing behind.
        if (t->file.is_open()) {
            t->file.close();
            std::remove(t->temp.c_str());
        }
        return 0;
    }
    t->id = reply.playbackId;
    transfers_[t->id] = t;
    return t->id;
}

bool SimPlaySession::Control(std::uint32_t id, PlayOp op, std::int64_t value, PlayControlReply* out) {
    auto t = Get(id);
    if (!t) return false;
    {
        std::lock_guard l(t->m);
        // The transfer lock is dropped before the request, so pushes to this transfer are not held
        // up while Control waits for the reply.
        if (t->state != State::Running) return false;
    }
    PlayControlRequest r;
    r.playbackId = id;
    r.op = op;
    r.value = value;
    PlayControlReply reply;
    const bool ok = client_->PlayControl(r, &reply) == Status::Ok;
    if (ok && out) *out = reply;
    return ok;
}

bool SimPlaySession::Stop(std::uint32_t id) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard l(m_);
        auto it = transfers_.find(id);
        if (it == transfers_.end()) return false;
        t = std::move(it->second);
        // Erasing first means later pushes and end events no longer reach the transfer.
        transfers_.erase(it);
    }
    bool running;
    {
        std::lock_guard l(t->m);
        running = t->state == State::Running;
    }
    // A transfer already ended, or one on a dead connection, gets no stop request; the reply is
    // ignored either way.
    if (running && client_->Connected()) {
        PlayControlRequest r;
        r.playbackId = id;
        r.op = PlayOp::Stop;
        PlayControlReply reply;
        client_->PlayControl(r, &reply);
    }
    std::lock_guard l(t->m);
    // End does nothing if the transfer already finished or failed; a running download keeps what
    // arrived. The decoder is then dropped.
    t->End(State::Stopped);
    t->video.reset();
    return true;
}

bool SimPlaySession::Known(std::uint32_t id) const {
    return Get(id) != nullptr;
}

int SimPlaySession::Percent(std::uint32_t id) const {
    auto t = Get(id);
    if (!t) return -1;
    std::lock_guard l(t->m);
    return t->state == State::Failed ? -1 : t->percent;
}

SimPlaySession::State SimPlaySession::TransferState(std::uint32_t id) const {
    auto t = Get(id);
    if (!t) return State::Failed;
    std::lock_guard l(t->m);
    return t->state;
}

std::uint64_t SimPlaySession::TimeMs(std::uint32_t id) const {
    auto t = Get(id);
    if (!t) return 0;
    std::lock_guard l(t->m);
    return t->timeMs;
}

std::optional<std::uint64_t> SimPlaySession::ShownTimeMs(std::uint32_t id) const {
    auto t = Get(id);
    if (!t) return std::nullopt;
    std::lock_guard l(t->m);
    const auto ms = t->video ? t->video->PictureTime() : std::nullopt;
    if (!ms || *ms < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*ms);
}

bool SimPlaySession::Snapshot(std::uint32_t id, const std::string& path) {
    auto t = Get(id);
    if (!t || path.empty()) return false;
    std::lock_guard l(t->m);
    // Downloads have no decoder, so snapshots only work on playbacks.
    return t->video && t->video->Snapshot(path);
}

std::uint64_t SimPlaySession::FramesPresented(std::uint32_t id) const {
    auto t = Get(id);
    if (!t) return 0;
    std::lock_guard l(t->m);
    return t->video ? t->video->GetStats().framesPresented : 0;
}

bool SimPlaySession::SaveTo(std::uint32_t id, const std::string& path) {
    auto t = Get(id);
    if (!t || path.empty()) return false;
    std::lock_guard l(t->m);
    if (t->download || t->save.is_open() || t->state != State::Running) return false;
    t->save.open(path, std::ios::binary | std::ios::trunc);
    return t->save.is_open();
}

bool SimPlaySession::StopSave(std::uint32_t id) {
    auto t = Get(id);
    if (!t) return false;
    std::lock_guard l(t->m);
    if (!t->save.is_open()) return false;
    t->save.close();
    return true;
}

}  // namespace kv::sim
