/*
 * KlySession binds one device login to a client connection. Connect builds the client, wires its
 * alarm, playback and loss handlers, logs in and queues the device's information. Open publishes
 * that client and starts a worker thread running Run, which hands queued messages to the kit one
 * at a time. Run also calls Repair when a loss of the current generation is flagged. Repair drops
 * the links, bumps the generation and retries Reconnect every reconnect interval until it succeeds
 * or stop_ is set. Close sets stop_, joins the thread, then retires channels and logs out outside
 * the lock.
 */
#include "sdk/klydecodekit/KlySession.h"

#include <cstring>
#include <ctime>

#include "media/audio/G711.h"
#include "platform/Log.h"
#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceInfoBlock.h"
#include "wire/DeviceMessage.h"

using kv::sim::Status;

namespace {

// Family codes handed to Login: vendor type 4 in the record maps to kFamilyKlyPlt, every other
// vendor type maps to kFamilyKly.
constexpr std::uint32_t kFamilyKly = 1;
constexpr std::uint32_t kFamilyKlyPlt = 4;
// Where the library puts what it knows of a device into the information block (beyond the
// device number at 4 and the version at 64): channel count and alarm inputs, at 24 and 25 and
// again at 120 and 121. Recording files copy one of these pairs into their header.
constexpr std::size_t kInfoChannels[] = {24, 120};
constexpr std::size_t kInfoAlarmInputs[] = {25, 121};

// Copies the raw bytes of any container with data() and size() into the char vector that Post
// takes as message text.
template <class T>
std::vector<char> Bytes(const T& bytes) {
    return std::vector<char>(reinterpret_cast<const char*>(bytes.data()),
                             reinterpret_cast<const char*>(bytes.data()) + bytes.size());
}

}  // namespace

KlySession::KlySession(KlyDecodeKit& kit, const _stDeviceLoginInfo& record, KlyKitOptions options)
    : kit_(kit), record_(record), options_(std::move(options)) {}

KlySession::~KlySession() {
    Close();
}

std::uint32_t KlySession::Family() const {
    return record_.vendorType == kFamilyKlyPlt ? kFamilyKlyPlt : kFamilyKly;
}

std::shared_ptr<kv::sim::SimClient> KlySession::Connect(std::string* error) {
    auto client = std::make_shared<kv::sim::SimClient>(options_.timeouts);
    kv::sim::SimClient::Handlers handlers;
    handlers.onAlarm = [this](const kv::sim::AlarmPush& alarm) { OnAlarm(alarm); };
    handlers.onPlayback = [this](const kv::sim::PlaybackData& data) { records_.OnData(data); };
    handlers.onPlaybackEnd = [this](const kv::sim::PlaybackEnd& end) { records_.OnEnd(end); };
    // The handler keeps the generation current when this client was built. After DropLinks bumps
    // it, a late loss from this client fails the check in NotifyLost and is ignored.
    handlers.onLost = [this, generation = Generation()] {
        records_.OnLost();
        NotifyLost(generation);
    };
    client->SetHandlers(std::move(handlers));
    const std::string address = FieldText(record_.address);
    // On either failure the error text is filled in and null is returned, so error must not be
    // null.
    if (client->Connect(address, record_.controlPort) != Status::Ok) {
        *error = "no connection: " + client->LastError();
        return nullptr;
    }
    kv::sim::LoginReply reply;
    const Status st =
        client->Login(Family(), FieldText(record_.userName), FieldText(record_.password), &reply);
    if (st != Status::Ok) {
        *error = std::string("login refused: ") + kv::sim::StatusName(st);
        client->Close();
        return nullptr;
    }
    // These messages are only queued. During Reconnect they go out after the reconnected and
    // video-opened messages, which Reconnect emits directly while Run is still inside Repair.
    AnnounceDevice(reply.identity);
    return client;
}

bool KlySession::Open(std::string* error) {
    auto client = Connect(error);
    if (!client) return false;
    // Connect runs without the lock. The lock is taken only to publish control_ and clear stop_,
    // undoing the stop flag of an earlier Close.
    std::lock_guard lock(mutex_);
    control_ = std::move(client);
    stop_ = false;
    // The thread holds the session: a message callback on it may log the device out, which
    // ends the session from its own thread.
    thread_.Start([self = shared_from_this()](kv::WorkerThread&) { self->Run(); });
    return true;
}

void KlySession::Close() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Closed from a callback on the session's own thread, this returns at once: the thread ends
    // once that callback returns.
    thread_.Join();
    // StopTalk runs before control_ is taken, since it needs Control() to send TalkStop.
    StopTalk();
    std::shared_ptr<kv::sim::SimClient> control;
    std::map<std::uint8_t, std::shared_ptr<KlyLiveChannel>> channels;
    {
        std::lock_guard lock(mutex_);
        // Client and channels are swapped out under the lock and torn down after it, so Retire,
        // Logout and Release run without mutex_ held. Clearing outbox_ drops messages never sent.
        control.swap(control_);
        channels.swap(channels_);
        outbox_.clear();
    }
    // Retired explicitly: a caller may still hold a channel, which must not use this session.
    for (auto& [ch, channel] : channels)
        channel->Retire();
    channels.clear();
    if (control) {
        records_.End(control.get());
        if (control->Connected()) control->Logout();
        kv::sim::SimClient::Release(std::move(control));
    }
}

std::shared_ptr<kv::sim::SimClient> KlySession::Control() const {
    std::lock_guard lock(mutex_);
    return control_;
}

std::shared_ptr<KlyLiveChannel> KlySession::FindChannel(std::uint8_t ch) const {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(ch);
    return it == channels_.end() ? nullptr : it->second;
}

int KlySession::RealPlay(const KlyRealPlayRequest& request) {
    // A request naming another device id is refused with 0.
    if (request.deviceId != Id()) return 0;
    // A new request for a playing channel replaces its stream.
    StopRealPlay(request.channel);
    auto channel = std::make_shared<KlyLiveChannel>(*this, request);
    std::string error;
    if (!channel->Open(&error)) {
        kv::LogLine("kly: live video of device %u channel %u failed: %s", Id(), request.channel,
                    error.c_str());
        return 0;
    }
    {
        std::lock_guard lock(mutex_);
        // Once Close has set stop_ the channel is not stored. The check below then finds no entry
        // or another channel and retires this one. That also covers a concurrent RealPlay on the
        // same channel storing its own channel in between.
        if (!stop_) channels_[request.channel] = channel;
    }
    if (FindChannel(request.channel) != channel) {
        channel->Retire();
        return 0;
    }
    Post(MSG_VIDEO_OPENED, Bytes(kv::NumberText(request.channel)));
    return 1;
}

int KlySession::StopRealPlay(std::uint8_t ch) {
    std::shared_ptr<KlyLiveChannel> channel;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(ch);
        if (it == channels_.end()) return 0;
        channel = std::move(it->second);
        channels_.erase(it);
    }
    channel->Close();
    return 1;
}

int KlySession::StartTalk() {
    auto control = Control();
    // If the device refuses talk, nothing changes and 0 is returned. A missing or failing
    // microphone still yields 1 with talking_ set, so StopTalk later sends TalkStop.
    if (!control || control->TalkStart(kv::sim::Codec::G711A, 8000) != Status::Ok) return 0;
    auto microphone = kv::CreateAudioInput(options_.audioInput);
    // The capture callback holds the client only weakly, so samples captured after the client is
    // released are discarded.
    std::weak_ptr<kv::sim::SimClient> weak = control;
    const bool capturing =
        microphone && microphone->Start(kv::AudioFormat{8000, 1}, [this, weak](const std::int16_t* samples,
                                                                               std::size_t frames) {
            auto client = weak.lock();
            if (!client) return;
            // talkVolume_ 0xFFFF gives a gain of 1.0. A volume of 32768 gives about 0.5, so a
            // sample of 1000 becomes 500 before A-law encoding.
            const double gain = talkVolume_.load() / 65535.0;
            std::string alaw(frames, '\0');
            for (std::size_t i = 0; i < frames; ++i)
                alaw[i] =
                    static_cast<char>(kv::G711::LinearToALaw(static_cast<std::int16_t>(samples[i] * gain)));
            client->TalkSend(alaw);
        });
    if (!capturing)
        kv::LogLine("kly: talk with device %u has no microphone: %s", Id(),
                    microphone ? microphone->LastError().c_str() : "no input");
    std::lock_guard lock(mutex_);
    microphone_ = capturing ? std::move(microphone) : nullptr;
    talking_ = true;
    return 1;
}

int KlySession::StopTalk() {
    std::unique_ptr<kv::AudioInput> microphone;
    {
        std::lock_guard lock(mutex_);
        // Returns 0 when no talk is running, so the call from Close does nothing unless talk was
        // started.
        if (!talking_) return 0;
        talking_ = false;
        microphone.swap(microphone_);
    }
    if (microphone) microphone->Stop();
    auto control = Control();
    if (control) control->TalkStop();
    return 1;
}

std::uint64_t KlySession::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void KlySession::NotifyLost(std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        // A notice from an older generation's link is ignored. Otherwise lost_ wakes Run into
        // Repair.
        if (generation != generation_) return;
        lost_ = true;
    }
    wake_.notify_all();
}

void KlySession::Post(std::uint16_t code, std::vector<char> text) {
    {
        std::lock_guard lock(mutex_);
        // Messages posted once stop_ is set are dropped.
        if (stop_) return;
        outbox_.push_back({code, std::move(text)});
    }
    wake_.notify_all();
}

void KlySession::OnAlarm(const kv::sim::AlarmPush& alarm) {
    // Alarms are emitted directly on the client's handler thread and never pass through outbox_.
    const AlarmInfo info = AlarmInfo::Arrived(Id(), static_cast<std::uint8_t>(alarm.kind), alarm.channel,
                                              std::chrono::system_clock::now());
    const auto bytes = kv::EncodeAlarmInfo(info);
    kit_.EmitMessage(Id(), MSG_DEVICE_ALARM, reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::uint16_t>(bytes.size()));
}

void KlySession::AnnounceDevice(const kv::sim::DeviceIdentity& identity) {
    _stDeviceInfoBlock block;
    // Each string is cut to one byte less than its field maximum before copying, so the copy never
    // writes the field's last byte.
    const std::string number = identity.serial.substr(0, _stDeviceInfoBlock::kDevNumMax - 1);
    const std::string version = identity.version.substr(0, _stDeviceInfoBlock::kVersionMax - 1);
    std::memcpy(block.bytes.data() + _stDeviceInfoBlock::kDevNumOffset, number.data(), number.size());
    std::memcpy(block.bytes.data() + _stDeviceInfoBlock::kVersionOffset, version.data(), version.size());
    // The channel count is narrowed to one byte and written at both offsets listed in
    // kInfoChannels. The alarm inputs go likewise to both kInfoAlarmInputs offsets.
    for (std::size_t at : kInfoChannels)
        block.bytes[at] = static_cast<std::uint8_t>(identity.channels);
    for (std::size_t at : kInfoAlarmInputs)
        block.bytes[at] = identity.alarmInputs;
    Post(MSG_DEVICE_INFO, Bytes(block.bytes));
    Post(MSG_CHANNEL_COUNT, Bytes(kv::NumberText(identity.channels)));
}

void KlySession::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Wakes for stop, loss or queued messages. Stop is checked first and ends the thread even
        // with messages still queued.
        wake_.wait(lock, [this] { return stop_ || lost_ || !outbox_.empty(); });
        if (stop_) return;
        while (!outbox_.empty() && !stop_) {
            Outgoing msg = std::move(outbox_.front());
            outbox_.pop_front();
            // The lock is released around EmitMessage so a message callback can call back into the
            // session, such as Close, without deadlocking on mutex_.
            lock.unlock();
            kit_.EmitMessage(Id(), msg.code, msg.text.empty() ? nullptr : msg.text.data(),
                             static_cast<std::uint16_t>(msg.text.size()));
            lock.lock();
        }
        // The outbox is drained before repairing, so messages queued before the loss go out first.
        if (lost_ && !stop_) {
            lock.unlock();
            Repair();
            lock.lock();
        }
    }
}

void KlySession::DropLinks() {
    std::shared_ptr<kv::sim::SimClient> control;
    std::vector<std::shared_ptr<KlyLiveChannel>> channels;
    {
        std::lock_guard lock(mutex_);
        // lost_ is cleared and the generation incremented under the lock, so loss notices from the
        // dropped client no longer count. Channels stay in channels_ and are only closed, which
        // lets Reconnect reopen the same set.
        control.swap(control_);
        for (auto& [ch, channel] : channels_)
            channels.push_back(channel);
        lost_ = false;
        ++generation_;
    }
    kv::sim::SimClient::Release(std::move(control));
    for (auto& channel : channels)
        channel->Close();
}

bool KlySession::Reconnect() {
    std::string error;
    auto control = Connect(&error);
    if (!control) return false;
    std::vector<std::shared_ptr<KlyLiveChannel>> channels;
    {
        std::lock_guard lock(mutex_);
        control_ = control;
        for (auto& [ch, channel] : channels_)
            channels.push_back(channel);
    }
    for (auto& channel : channels) {
        // One channel failing to reopen fails the whole round. Repair then drops the links again
        // and waits another interval, so reconnect messages go out only once every channel is
        // back.
        if (!channel->Open(&error)) {
            kv::LogLine("kly: device %u channel %u not back yet: %s", Id(), channel->Channel(),
                        error.c_str());
            return false;
        }
    }
    kit_.EmitMessage(Id(), MSG_DEVICE_RECONNECTED, nullptr, 0);
    for (auto& channel : channels) {
        const auto text = kv::NumberText(channel->Channel());
        kit_.EmitMessage(Id(), MSG_VIDEO_OPENED, text.data(), static_cast<std::uint16_t>(text.size()));
    }
    return true;
}

void KlySession::Repair() {
    kit_.EmitMessage(Id(), MSG_DEVICE_DISCONNECTED, nullptr, 0);
    kit_.EmitMessage(Id(), MSG_VIDEO_DISCONNECTED, nullptr, 0);
    DropLinks();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // The predicate makes this return true as soon as stop_ is set, ending the repair.
            // Otherwise it waits the full reconnect interval before every attempt, the first
            // included.
            if (wake_.wait_for(lock, options_.timeouts.reconnect, [this] { return stop_; })) return;
        }
        if (Reconnect()) {
            std::lock_guard lock(mutex_);
            // A loss seen while the links were being made again is handled by the next round.
            return;
        }
        DropLinks();
    }
}
