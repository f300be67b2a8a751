#include "sdk/simvendor/SimVendorSession.h"

#include <thread>
#include <vector>

#include "media/VideoStream.h"
#include "media/audio/AudioInput.h"
#include "media/audio/AudioOutput.h"
#include "media/audio/G711.h"
#include "platform/Log.h"
#include "sdk/sim/RetiredList.h"
#include "sdk/simvendor/SimConnect.h"
#include "sdk/simvendor/SimSound.h"

namespace kv::sim {

namespace {

using Retired = RetiredList<SimVendorSession>;

// Talk audio is G.711 A-law at 8 kHz mono, both for what is captured and for what is played.
constexpr AudioFormat kTalkFormat{8000, 1};

}  // namespace

// One live stream. Its mutex m guards video, decode, pts and sound between the dispatch thread and
// the library's calls.
struct SimVendorSession::Stream {
    explicit Stream(const std::string& audioOutput) : sound(audioOutput) {}
    std::uint32_t id = 0;
    std::uint8_t channel = 0;
    std::function<void(const StreamData&)> onFrame;  // set before the first frame, then kept
    mutable std::mutex m;
    std::unique_ptr<VideoStream> video;  // null for a stream the library's player draws
    bool decode = true;
    // This is handed to the decoder as each picture's time and goes up by one per picture fed.
    std::int64_t pts = 0;
    SimSound sound;
};

SimVendorSession::SimVendorSession(std::uint32_t family, VendorSessionOptions options)
    : family_(family),
      options_(std::move(options)),
      client_(std::make_unique<SimClient>(options_.timeouts)) {}

// Resetting the client here destroys it before plays_, the stream table and the talk members,
// which are declared after it and would otherwise be destroyed first.
SimVendorSession::~SimVendorSession() {
    Close();
    client_.reset();
}

void SimVendorSession::SetHandlers(Handlers handlers) {
    handlers_ = std::move(handlers);
}

// Records which thread dispatches, so that InCallback can tell it apart from other threads.
void SimVendorSession::Enter() {
    dispatchThread_.store(std::this_thread::get_id());
    ++inCallback_;
}

void SimVendorSession::Leave() {
    --inCallback_;
}

// Both checks are needed: the count alone holds on any thread while a callback runs, and the
// thread id alone still holds after callbacks have returned.
bool SimVendorSession::InCallback() const {
    return inCallback_.load() > 0 && dispatchThread_.load() == std::this_thread::get_id();
}

Status SimVendorSession::Open(const std::string& host, std::uint16_t port, const std::string& user,
                              const std::string& password, LoginReply* reply) {
    SimClient::Handlers h;
    // The stream is found under streamsMutex_ and then worked on under its own lock. onFrame runs
    // only after that lock is released, so a library calling back into the session (Snapshot,
    // Sound) does not block on st->m.
    h.onStream = [this](const StreamData& d) {
        Enter();
        if (auto st = FindStream(d.streamId)) {
            {
                std::lock_guard l(st->m);
                if (!st->decode) {
                    // The library's own player draws and plays it.
                } else if (d.codec == Codec::G711A) {
                    st->sound.Play(d.data);
                } else if (st->video) {
                    st->video->Feed(d.data, d.key, st->pts++);
                }
            }
            // onFrame is read without st->m. StartStream sets it before the stream enters the
            // table and never changes it afterwards.
            if (st->onFrame) st->onFrame(d);
        }
        Leave();
    };
    h.onAlarm = [this](const AlarmPush& a) {
        Enter();
        if (handlers_.onAlarm) handlers_.onAlarm(a);
        Leave();
    };
    h.onTalk = [this](const std::string& audio) {
        Enter();
        {
            std::lock_guard l(talkMutex_);
            // In a Caller talk the output is missing or closed, so PlayALaw does nothing and the
            // audio only reaches onTalk.
            if (talking_) PlayALaw(talkOut_.get(), audio);
        }
        if (handlers_.onTalk) handlers_.onTalk(audio);
        Leave();
    };
    h.onLost = [this] {
        Enter();
        // lost_ makes Close skip the logout on a connection that is already gone.
        lost_ = true;
        // The playbacks, downloads and backups the connection carried end with it.
        plays_.FailAll();
        if (handlers_.onLost) handlers_.onLost();
        Leave();
    };
    h.onPlayback = [this](const PlaybackData& d) {
        Enter();
        // Delivered runs only after Deliver has returned, with the transfer's lock no longer held.
        if (auto t = plays_.Deliver(d)) t->Delivered(d);
        Leave();
    };
    h.onPlaybackEnd = [this](const PlaybackEnd& e) {
        Enter();
        plays_.End(e);
        Leave();
    };
    client_->SetHandlers(std::move(h));
    // aborted_ is passed in so that Abort on another thread can end the connect-and-login at
    // whatever step it has reached.
    return ConnectAndLogin(*client_, family_, host, port, user, password, reply, &aborted_);
}

void SimVendorSession::Abort() {
    // Before the connection stands, Open sees the flag; after, the close fails its login request.
    aborted_ = true;
    if (client_->Connected()) client_->Close();
}

void SimVendorSession::FailTransfers() {
    plays_.FailAll();
}

void SimVendorSession::Close() {
    // Talk stops first, so the microphone capture, whose callback sends through the client, ends
    // before the client closes.
    TalkStop();
    std::map<std::uint32_t, std::shared_ptr<Stream>> streams;
    {
        std::lock_guard l(streamsMutex_);
        streams.swap(streams_);
    }
    // No logout is attempted on a lost connection.
    if (client_->Connected() && !lost_) client_->Logout();
    client_->Close();
    // Nothing is delivered any more; the transfers stay with the library that holds them.
    plays_.Clear();
    // A callback that found a stream before the swap still holds it. Taking st->m waits until it
    // is done with the decoder and the sound.
    for (auto& [id, st] : streams) {
        std::lock_guard l(st->m);
        st->video.reset();
        st->sound.Close();
    }
}

bool SimVendorSession::Connected() const {
    return client_->Connected();
}

std::shared_ptr<SimVendorSession::Stream> SimVendorSession::FindStream(std::uint32_t id) const {
    std::lock_guard l(streamsMutex_);
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second;
}

std::uint32_t SimVendorSession::StartStream(StreamRequest request, StreamStartReply* reply) {
    Called("StartStream");
    // The stream and its decoder are built before the device is asked, so a refusal leaves nothing
    // in the table.
    auto st = std::make_shared<Stream>(options_.audioOutput);
    st->channel = request.channel;
    st->decode = request.decode;
    st->onFrame = std::move(request.onFrame);
    if (st->decode)
        st->video = std::make_unique<VideoStream>(
            request.window, VideoStream::Options{},
            options_.registry ? *options_.registry : SurfaceRegistry::Instance());
    StreamStartReply answer;
    // Hold the table across the start so that the first frames find their stream.
    std::lock_guard l(streamsMutex_);
    // A zero stream id counts as a failure, because 0 is this method's own failure value.
    if (client_->StartStream(request.channel, request.kind, true, &answer) != Status::Ok ||
        answer.streamId == 0)
        return 0;
    st->id = answer.streamId;
    streams_[st->id] = st;
    // reply is filled only on success.
    if (reply) *reply = answer;
    return st->id;
}

bool SimVendorSession::StopStream(std::uint32_t streamId) {
    Called("StopStream");
    std::shared_ptr<Stream> st;
    {
        std::lock_guard l(streamsMutex_);
        auto it = streams_.find(streamId);
        if (it == streams_.end()) return false;
        // Removing the entry first means new frames no longer reach the stream. The device is told
        // to stop only while the connection stands.
        st = std::move(it->second);
        streams_.erase(it);
    }
    if (client_->Connected()) client_->StopStream(streamId);
    std::lock_guard l(st->m);
    st->video.reset();
    st->sound.Close();
    return true;
}

bool SimVendorSession::HasStream(std::uint32_t streamId) const {
    return FindStream(streamId) != nullptr;
}

// A key frame is requested only for a stream this session holds.
bool SimVendorSession::KeyFrame(std::uint32_t streamId) {
    return HasStream(streamId) && client_->RequestKeyFrame(streamId) == Status::Ok;
}

bool SimVendorSession::ChangeWindow(std::uint32_t streamId, SurfaceId window) {
    Called("ChangeWindow");
    auto st = FindStream(streamId);
    if (!st) return false;
    std::lock_guard l(st->m);
    if (!st->video) return false;
    st->video->ChangeWindow(window);
    return true;
}

SurfaceId SimVendorSession::Window(std::uint32_t streamId) const {
    auto st = FindStream(streamId);
    if (!st) return 0;
    std::lock_guard l(st->m);
    return st->video ? st->video->Window() : 0;
}

bool SimVendorSession::Snapshot(std::uint32_t streamId, const std::string& path) {
    auto st = FindStream(streamId);
    if (!st || path.empty()) return false;
    std::lock_guard l(st->m);
    return st->video && st->video->Snapshot(path);
}

FrameSize SimVendorSession::PictureSize(std::uint32_t streamId) const {
    auto st = FindStream(streamId);
    if (!st) return {};
    std::lock_guard l(st->m);
    return st->video ? st->video->PictureSize() : FrameSize{};
}

// Zoom acts on the window's surface in the registry, not on the decoder. It therefore needs a
// stream that draws into a window; Window returns 0 otherwise.
bool SimVendorSession::Zoom(std::uint32_t streamId, PixelRect source) {
    Called("Zoom");
    const SurfaceId window = Window(streamId);
    if (!window) return false;
    SurfaceRegistry& reg = options_.registry ? *options_.registry : SurfaceRegistry::Instance();
    auto surface = reg.Find(window);
    if (!surface) return false;
    surface->SetSourceRect(source);
    return true;
}

bool SimVendorSession::Sound(std::uint32_t streamId, bool on) {
    Called("Sound");
    auto st = FindStream(streamId);
    if (!st) return false;
    std::lock_guard l(st->m);
    return on ? st->sound.On() : st->sound.Off();
}

bool SimVendorSession::SoundOn(std::uint32_t streamId) const {
    auto st = FindStream(streamId);
    if (!st) return false;
    std::lock_guard l(st->m);
    return st->sound.IsOn();
}

bool SimVendorSession::SetVolume(std::uint32_t streamId, double volume) {
    auto st = FindStream(streamId);
    if (!st) return false;
    std::lock_guard l(st->m);
    st->sound.SetVolume(volume);
    return true;
}

std::uint64_t SimVendorSession::FramesPresented(std::uint32_t streamId) const {
    auto st = FindStream(streamId);
    if (!st) return 0;
    std::lock_guard l(st->m);
    return st->video ? st->video->GetStats().framesPresented : 0;
}

bool SimVendorSession::WaitIdle(std::uint32_t streamId, std::chrono::milliseconds timeout) const {
    auto st = FindStream(streamId);
    if (!st) return false;
    std::lock_guard l(st->m);
    // A stream without a decoder has nothing pending, so it counts as idle.
    return !st->video || st->video->WaitIdle(timeout);
}

bool SimVendorSession::Ptz(std::uint16_t channel, std::uint16_t code, std::uint32_t param1,
                           std::uint32_t param2, std::uint32_t raw) {
    Called("Ptz");
    PtzRequest r;
    r.channel = channel;
    r.code = code;
    r.param1 = param1;
    r.param2 = param2;
    r.param3 = raw;
    return client_->Ptz(r) == Status::Ok;
}

bool SimVendorSession::TalkStart(TalkAudio audio) {
    Called("TalkStart");
    std::lock_guard l(talkMutex_);
    // Only one talk at a time: a second start fails without contacting the device.
    if (talking_) return false;
    if (client_->TalkStart(Codec::G711A, kTalkFormat.sampleRate) != Status::Ok) return false;
    // In a Caller talk nothing is captured or played here; the caller feeds frames through
    // TalkSend.
    talkFed_ = audio == TalkAudio::Caller;
    if (!talkFed_) {
        talkIn_ = CreateAudioInput(options_.audioInput);
        SimClient* client = client_.get();
        const bool started =
            talkIn_ && talkIn_->Start(kTalkFormat, [client](const std::int16_t* pcm, std::size_t n) {
                std::string alaw(n, '\0');
                G711::EncodeALaw(pcm, n, reinterpret_cast<std::uint8_t*>(alaw.data()));
                client->TalkSend(alaw);
            });
        // If capture fails, the device-side talk that was just started is stopped again, so a
        // failed start leaves no talk open.
        if (!started) {
            LogLine("stand-in: microphone capture failed");
            talkIn_.reset();
            client_->TalkStop();
            return false;
        }
        if (!talkOut_) talkOut_ = CreateAudioOutput(options_.audioOutput);
        // A failure to open the output does not fail the talk; the device's audio then only goes
        // to onTalk.
        if (talkOut_ && !talkOut_->IsOpen()) talkOut_->Open(kTalkFormat);
    }
    talking_ = true;
    return true;
}

bool SimVendorSession::TalkSend(std::string_view frame) {
    {
        std::lock_guard l(talkMutex_);
        // Only a Caller talk accepts frames. The send runs outside talkMutex_.
        if (!talking_ || !talkFed_) return false;
    }
    return client_->TalkSend(frame);
}

bool SimVendorSession::TalkStop() {
    Called("TalkStop");
    std::unique_ptr<AudioInput> in;
    {
        std::lock_guard l(talkMutex_);
        if (!talking_) return false;
        talking_ = false;
        in = std::move(talkIn_);
        if (talkOut_) talkOut_->Close();
    }
    if (in) in->Stop();
    // The device is told only while connected; on a lost connection the talk just ends here.
    if (client_->Connected()) client_->TalkStop();
    return true;
}

bool SimVendorSession::Talking() const {
    std::lock_guard l(talkMutex_);
    return talking_;
}

bool SimVendorSession::SetTalkVolume(double volume) {
    std::lock_guard l(talkMutex_);
    if (!talking_ || !talkOut_) return false;
    talkOut_->SetVolume(volume);
    return true;
}

bool SimVendorSession::StartTransfer(const std::shared_ptr<SimTransfer>& t) {
    std::lock_guard l(t->m);
    // An idle transfer is started. A running one reports true and a finished or failed one false,
    // with no new start.
    if (t->state != SimTransfer::State::Idle) return t->state == SimTransfer::State::Running;
    PlayStartReply reply;
    // plays_.Start runs while t->m is held, so a push that arrives before the fields below are set
    // waits for them.
    const Status st = plays_.Start(*client_, t->request, t, &reply);
    if (st != Status::Ok) {
        t->StartFailed(st);
        return false;
    }
    t->state = SimTransfer::State::Running;
    t->playbackId = reply.playbackId;
    t->total = reply.totalBytes;
    return true;
}

void SimVendorSession::StopTransfer(const std::shared_ptr<SimTransfer>& t) {
    bool running;
    std::uint32_t id;
    {
        std::lock_guard l(t->m);
        running = t->state == SimTransfer::State::Running;
        id = t->playbackId;
    }
    // t->m is released while plays_ talks to the client and is taken again for Stopped.
    plays_.Stop(*client_, id, running && client_->Connected());
    std::lock_guard l(t->m);
    t->Stopped();
}

bool SimVendorSession::ControlTransfer(const std::shared_ptr<SimTransfer>& t, PlayControlRequest request,
                                       PlayControlReply* reply) {
    {
        std::lock_guard l(t->m);
        if (t->state != SimTransfer::State::Running) return false;
        // The request is addressed to the playback id read under the transfer's lock. The device
        // call itself runs without that lock.
        request.playbackId = t->playbackId;
    }
    PlayControlReply answer;
    const bool ok = client_->PlayControl(request, &answer) == Status::Ok;
    if (ok && reply) *reply = answer;
    return ok;
}

// Close runs on the caller's thread, which may be this session's own dispatch thread.
void SimVendorSession::Dispose(std::shared_ptr<SimVendorSession> session) {
    if (!session) return;
    session->Close();
    Retired::Program().Add(std::move(session));
    // Also from inside a callback: a library that reopens from its callbacks disposes only
    // there, and the sessions it disposed before (their sockets, threads and stacks) would
    // otherwise pile up with every reconnection. Reap skips the session whose callback runs.
    Reap();
}

std::size_t SimVendorSession::Unfreed() {
    return Retired::Program().Size();
}

void SimVendorSession::Reap() {
    // A session is never freed on its own client's callback thread (a reopening that runs there
    // may reap): that would make the client join itself.
    Retired::Program().Reap([](const SimVendorSession& s) {
        // A session can be freed only when none of its callbacks runs and the reaping thread is
        // not its client's dispatch thread.
        return s.inCallback_.load() == 0 && !s.client_->OnDispatchThread();
    });
    SimClient::ReapReleased();
}

void SimVendorSession::ReapAll(std::chrono::milliseconds bound) {
    // With the default 5 s bound, it reaps every 2 ms until the retired list is empty or 5 s have
    // passed. On a time-out it returns without reaping released clients.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        Reap();
        if (Retired::Program().Empty()) break;
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Released clients get whatever is left of the bound, and never less than zero.
    SimClient::ReapAllReleased(std::max(
        std::chrono::milliseconds(0),
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())));
}

}  // namespace kv::sim
