/*
 * Runs a session's record search and its single transfer over the session's control connection.
 * Query turns the maker's search into a simulator record find and hands each result to the
 * caller's file callback as an encoded record. Play stops any running transfer and starts a new
 * one, keeping its playback id, channel and time span, and Control maps the maker's play commands
 * onto simulator play operations for that id. The dispatch thread's OnData, OnEnd and OnLost act
 * only on the current id; the last two clear it and post one end message through the session.
 */
#include "sdk/klydecodekit/KlyRecordPlay.h"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "sdk/klydecodekit/KlySession.h"
#include "wire/LayoutCodec.h"
#include "wire/MediaPacket.h"

using kv::sim::PlayOp;
using kv::sim::Status;

// The subtraction is done in 64 bits so that the lowest step cannot overflow. Step 1 gives level
// 0, step 3 gives 2, step -10 is bounded to -4, and step 100 is bounded to 4.
int KlySpeedLevel(std::int32_t step) {
    const std::int64_t level = static_cast<std::int64_t>(step) - 1;
    return static_cast<int>(std::clamp<std::int64_t>(level, -kKlyMaxSpeedLevel, kKlyMaxSpeedLevel));
}

int KlyRecordPlay::Query(kv::sim::SimClient& control, const KlyRecSearch& search, KlyFileCallBack func,
                         void* user) {
    // This returns 0 with no callback, with a by-time search whose end precedes its begin, or when
    // the find fails.
    if (!func) return 0;
    kv::sim::RecFindRequest req;
    req.channel = search.channel;
    req.type = search.recordType == KlyRecSearch::kTypeAll ? 0xFFFF : search.recordType;
    if (search.queryType == KlyRecSearch::kQueryByTime) {
        if (search.end < search.begin) return 0;
        req.start = search.begin;
        req.end = search.end;
    } else {
        // A search that is not by time covers the whole 32-bit time range.
        req.start = 0;
        req.end = std::numeric_limits<std::uint32_t>::max();
    }
    std::vector<kv::sim::RecordInfo> found;
    if (control.FindRecords(req, &found) != Status::Ok) return 0;
    if (found.empty()) {
        // No records found still calls back once, with a null record and the last flag set.
        func(nullptr, 1, user);
        return 1;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto& r = found[i];
        KlyRecFile file;
        // The name is cut short by one byte to leave room for the terminator, and channel, type
        // and times are narrowed to the record's field widths.
        std::copy_n(r.name.data(), std::min(r.name.size(), file.name.size() - 1), file.name.data());
        file.channel = static_cast<std::uint8_t>(r.channel);
        file.type = static_cast<std::uint8_t>(r.type);
        file.start = static_cast<std::uint32_t>(r.start);
        file.end = static_cast<std::uint32_t>(r.end);
        file.size = r.size;
        const auto bytes = kv::EncodeRecFile(file);
        // The last flag is 1 only for the final record.
        func(bytes.data(), i + 1 == found.size() ? 1 : 0, user);
    }
    return 1;
}

int KlyRecordPlay::Play(kv::sim::SimClient& control, const KlyRecFile& record) {
    // Empty or inverted spans and unknown modes are rejected before the running transfer is
    // touched.
    if (record.end <= record.start) return 0;
    if (record.mode != KlyRecFile::kModePlay && record.mode != KlyRecFile::kModeDownload) return 0;
    End(&control);
    kv::sim::PlayStartRequest req;
    req.channel = record.channel;
    req.mode =
        record.mode == KlyRecFile::kModeDownload ? kv::sim::PlayMode::Download : kv::sim::PlayMode::Play;
    req.start = record.start;
    req.end = record.end;
    kv::sim::PlayStartReply reply;
    std::lock_guard lock(mutex_);
    // A zero playback id counts as a failure because 0 means no transfer. After a failure id_
    // stays 0, since End already cleared it.
    if (control.PlayStart(req, &reply) != Status::Ok || reply.playbackId == 0) return 0;
    id_ = reply.playbackId;
    channel_ = record.channel;
    start_ = record.start;
    end_ = record.end;
    return 1;
}

// A reply is always requested from the simulator; a local one is used when the caller has none.
bool KlyRecordPlay::Send(kv::sim::SimClient& control, std::uint32_t id, PlayOp op, std::int64_t value,
                         kv::sim::PlayControlReply* reply) {
    kv::sim::PlayControlRequest r;
    r.playbackId = id;
    r.op = op;
    r.value = value;
    kv::sim::PlayControlReply answer;
    return control.PlayControl(r, reply ? reply : &answer) == Status::Ok;
}

int KlyRecordPlay::SetSpeed(kv::sim::SimClient& control, std::uint32_t id, std::int32_t step) {
    const int target = KlySpeedLevel(step);
    kv::sim::PlayControlReply reply;
    // The Position request only reads the current speed level. The loop then moves one level per
    // request; from -1 to a target of 2 that is three Faster requests. The nine-pass bound covers
    // the full move from -4 to 4.
    if (!Send(control, id, PlayOp::Position, 0, &reply)) return 0;
    // One level per request; bounded by the span of levels.
    for (int i = 0; i <= 2 * kKlyMaxSpeedLevel && reply.speedLevel != target; ++i)
        if (!Send(control, id, reply.speedLevel < target ? PlayOp::Faster : PlayOp::Slower, 0, &reply))
            return 0;
    return reply.speedLevel == target ? 1 : 0;
}

int KlyRecordPlay::Control(kv::sim::SimClient& control, const KlyPlayCommand& command) {
    std::uint32_t id;
    std::uint64_t start, end;
    {
        // A copy is taken so that the commands run without holding the lock.
        std::lock_guard lock(mutex_);
        id = id_;
        start = start_;
        end = end_;
    }
    if (id == 0) return 0;
    switch (command.command) {
        case KlyPlayCommand::kPlay:
            return Send(control, id, PlayOp::Resume, 0) ? SetSpeed(control, id, command.value) : 0;
        case KlyPlayCommand::kPause:
            return Send(control, id, PlayOp::Pause, 0) ? 1 : 0;
        // Stop pauses and seeks back to the start; the transfer itself stays open.
        case KlyPlayCommand::kStop:
            return Send(control, id, PlayOp::Pause, 0) &&
                           Send(control, id, PlayOp::Seek, static_cast<std::int64_t>(start))
                       ? 1
                       : 0;
        case KlyPlayCommand::kSeek: {
            // The value is a percentage of the span. With start 1000, end 1600 and value 25, the
            // seek goes to 1000 + 600 * 25 / 100 = 1150.
            if (command.value < 0 || command.value > 100) return 0;
            const auto at = start + (end - start) * static_cast<std::uint64_t>(command.value) / 100;
            return Send(control, id, PlayOp::Seek, static_cast<std::int64_t>(at)) ? 1 : 0;
        }
        case KlyPlayCommand::kSpeed:
            return SetSpeed(control, id, command.value);
        case KlyPlayCommand::kEnd:
            End(&control);
            return 1;
        default:
            return 0;
    }
}

void KlyRecordPlay::End(kv::sim::SimClient* control) {
    std::uint32_t id;
    {
        std::lock_guard lock(mutex_);
        // The id is cleared before Stop is sent, so the matching end event is ignored and no
        // message follows. A null or disconnected control only forgets the transfer.
        id = std::exchange(id_, 0);
    }
    if (id != 0 && control && control->Connected()) Send(*control, id, PlayOp::Stop, 0);
}

void KlyRecordPlay::OnData(const kv::sim::PlaybackData& data) {
    // Only video frames of the transfer are handed on; its audio is dropped.
    if (data.codec != kv::sim::Codec::H264 && data.codec != kv::sim::Codec::H265) return;
    std::uint8_t channel;
    {
        std::lock_guard lock(mutex_);
        // Frames from another playback id, such as late ones from a replaced transfer, are
        // dropped.
        if (data.playbackId != id_ || id_ == 0) return;
        channel = channel_;
    }
    const auto* payload = reinterpret_cast<const std::uint8_t*>(data.data.data());
    const std::uint64_t seconds = data.timeMs / 1000;
    const _stFrameHeader header = _stFrameHeader::Video(
        channel, data.key ? kv::MediaPacketLayout::kKeyFrameType : kKlyDeltaFrameType,
        static_cast<std::uint32_t>(data.data.size()), static_cast<std::uint32_t>(seconds),
        static_cast<std::uint16_t>(data.timeMs % 1000));
    // Each frame gets its own buffer, sized to the video prefix plus the payload.
    std::vector<std::uint8_t> packet(kv::MediaPacketLayout::kVideoPrefix + data.data.size());
    const std::size_t length = kv::BuildVideoPacket(
        header, seconds, std::span<const std::uint8_t>(payload, data.data.size()), packet);
    if (length > 0)
        session_.Kit().EmitData(session_.Id(), channel, packet.data(), static_cast<std::uint32_t>(length));
}

void KlyRecordPlay::Ended(bool failed) {
    // The message text is "1" after a failure and "0" otherwise, terminated by a zero byte.
    session_.Post(kKlyRecordEndedCode, std::vector<char>{failed ? '1' : '0', '\0'});
}

void KlyRecordPlay::OnEnd(const kv::sim::PlaybackEnd& end) {
    {
        std::lock_guard lock(mutex_);
        // Both the end event and a loss clear the id, so whichever comes first posts the only
        // message.
        if (end.playbackId != id_ || id_ == 0) return;
        id_ = 0;
    }
    Ended(end.reason == kv::sim::PlayEndReason::Failed);
}

void KlyRecordPlay::OnLost() {
    {
        std::lock_guard lock(mutex_);
        if (id_ == 0) return;
        id_ = 0;
    }
    // A lost connection counts as a failed end.
    Ended(true);
}
