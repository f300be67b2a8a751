#include "sdk/sim/SimProtocol.h"

#include <array>

namespace kv::sim {

const char* StatusName(Status s) {
    switch (s) {
        case Status::Ok:
            return "ok";
        case Status::BadRequest:
            return "bad request";
        case Status::NotLoggedIn:
            return "not logged in";
        case Status::BadCredentials:
            return "bad user or password";
        case Status::LoginRefused:
            return "login refused";
        case Status::WrongFamily:
            return "wrong family";
        case Status::NoSuchChannel:
            return "no such channel";
        case Status::NoSuchType:
            return "no such parameter type";
        case Status::BadSize:
            return "bad size";
        case Status::OutOfOrder:
            return "out of order";
        case Status::NotFound:
            return "not found";
        case Status::Busy:
            return "busy";
        case Status::Unsupported:
            return "unsupported";
        case Status::Offline:
            return "device offline";
        case Status::NoMedia:
            return "no media";
        case Status::BadAddress:
            return "address refused";
        case Status::TimedOut:
            return "timed out";
        case Status::ConnectionLost:
            return "connection lost";
        case Status::NotConnected:
            return "not connected";
    }
    return "unknown status";
}

std::string EncodeFrame(Cmd cmd, uint16_t flags, uint32_t requestId, std::string_view payload) {
    ByteWriter w;
    w.U32(kMagic);
    w.U16(static_cast<uint16_t>(cmd));
    w.U16(flags);
    w.U32(requestId);
    w.U32(static_cast<uint32_t>(payload.size()));
    w.Bytes(payload);
    return w.Take();
}

std::string EncodeReply(Cmd cmd, uint32_t requestId, Status status, std::string_view body) {
    ByteWriter w;
    w.U32(static_cast<uint32_t>(status));
    w.Bytes(body);
    return EncodeFrame(cmd, kFlagReply, requestId, w.Data());
}

void FrameDecoder::Feed(std::string_view bytes) {
    if (failed_) return;
    // Drop what was consumed before growing the buffer, so it holds at most one frame.
    if (pos_ > 0 && pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    } else if (pos_ > 64 * 1024) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    buf_.append(bytes.data(), bytes.size());
}

std::optional<FrameDecoder::Frame> FrameDecoder::Next() {
    if (failed_ || buf_.size() - pos_ < kHeaderSize) return std::nullopt;
    ByteReader r(std::string_view(buf_).substr(pos_, kHeaderSize));
    uint32_t magic = r.U32();
    FrameHeader h;
    h.command = static_cast<Cmd>(r.U16());
    h.flags = r.U16();
    h.requestId = r.U32();
    h.length = r.U32();
    if (magic != kMagic) {
        failed_ = true;
        error_ = "bad magic";
        return std::nullopt;
    }
    if (h.length > kMaxPayload) {
        failed_ = true;
        error_ = "payload too long";
        return std::nullopt;
    }
    if (buf_.size() - pos_ - kHeaderSize < h.length) return std::nullopt;
    Frame f{h, buf_.substr(pos_ + kHeaderSize, h.length)};
    pos_ += kHeaderSize + h.length;
    return f;
}

// ---- Bodies ---------------------------------------------------------------------------

namespace {
template <typename T>
std::optional<T> Finish(const ByteReader& r, T v) {
    if (!r.Done()) return std::nullopt;
    return v;
}
}  // namespace

std::string LoginRequest::Encode() const {
    ByteWriter w;
    w.U32(family);
    w.Text(user, 32);
    w.Text(password, 32);
    return w.Take();
}

std::optional<LoginRequest> LoginRequest::Decode(std::string_view b) {
    ByteReader r(b);
    LoginRequest v;
    v.family = r.U32();
    v.user = r.Text(32);
    v.password = r.Text(32);
    return Finish(r, v);
}

void DeviceIdentity::EncodeTo(ByteWriter& w) const {
    w.U32(family);
    w.U16(channels);
    w.U8(alarmInputs);
    w.U8(alarmOutputs);
    w.U8(audioChannels);
    w.U8(firstChannel);
    w.U16(0);
    w.U32(deviceKind);
    w.Bytes(std::string_view(reinterpret_cast<const char*>(mac), 6));
    w.U16(0);
    w.Text(name, 64);
    w.Text(serial, 32);
    w.Text(version, 32);
    w.Text(model, 32);
}

DeviceIdentity DeviceIdentity::DecodeFrom(ByteReader& r) {
    DeviceIdentity v;
    v.family = r.U32();
    v.channels = r.U16();
    v.alarmInputs = r.U8();
    v.alarmOutputs = r.U8();
    v.audioChannels = r.U8();
    v.firstChannel = r.U8();
    r.Skip(2);
    v.deviceKind = r.U32();
    for (auto& m : v.mac)
        m = r.U8();
    r.Skip(2);
    v.name = r.Text(64);
    v.serial = r.Text(32);
    v.version = r.Text(32);
    v.model = r.Text(32);
    return v;
}

std::string LoginReply::Encode() const {
    ByteWriter w;
    w.U32(sessionId);
    identity.EncodeTo(w);
    return w.Take();
}

std::optional<LoginReply> LoginReply::Decode(std::string_view b) {
    ByteReader r(b);
    LoginReply v;
    v.sessionId = r.U32();
    v.identity = DeviceIdentity::DecodeFrom(r);
    return Finish(r, v);
}

std::string StreamStartRequest::Encode() const {
    ByteWriter w;
    w.U8(channel);
    w.U8(static_cast<uint8_t>(kind));
    w.U8(audio ? 1 : 0);
    w.U8(0);
    return w.Take();
}

std::optional<StreamStartRequest> StreamStartRequest::Decode(std::string_view b) {
    ByteReader r(b);
    StreamStartRequest v;
    v.channel = r.U8();
    uint8_t kind = r.U8();
    v.audio = r.U8() != 0;
    r.Skip(1);
    if (kind > 1) return std::nullopt;
    v.kind = static_cast<StreamKind>(kind);
    return Finish(r, v);
}

std::string StreamStartReply::Encode() const {
    ByteWriter w;
    w.U32(streamId);
    w.U8(static_cast<uint8_t>(codec));
    w.U8(fps);
    w.U16(0);
    return w.Take();
}

std::optional<StreamStartReply> StreamStartReply::Decode(std::string_view b) {
    ByteReader r(b);
    StreamStartReply v;
    v.streamId = r.U32();
    v.codec = static_cast<Codec>(r.U8());
    v.fps = r.U8();
    r.Skip(2);
    return Finish(r, v);
}

std::string IdRequest::Encode() const {
    ByteWriter w;
    w.U32(id);
    return w.Take();
}

std::optional<IdRequest> IdRequest::Decode(std::string_view b) {
    ByteReader r(b);
    IdRequest v;
    v.id = r.U32();
    return Finish(r, v);
}

std::string StreamData::Encode() const {
    ByteWriter w;
    w.U32(streamId);
    w.U8(channel);
    w.U8(static_cast<uint8_t>(kind));
    w.U8(static_cast<uint8_t>(codec));
    w.U8(key ? 1 : 0);
    w.U64(timeMs);
    w.U32(sequence);
    w.Bytes(data);
    return w.Take();
}

std::optional<StreamData> StreamData::Decode(std::string_view b) {
    ByteReader r(b);
    StreamData v;
    v.streamId = r.U32();
    v.channel = r.U8();
    v.kind = static_cast<StreamKind>(r.U8() & 1);
    v.codec = static_cast<Codec>(r.U8());
    v.key = (r.U8() & 1) != 0;
    v.timeMs = r.U64();
    v.sequence = r.U32();
    if (!r.Ok()) return std::nullopt;
    v.data = std::string(r.Rest());
    return v;
}

std::string PtzRequest::Encode() const {
    ByteWriter w;
    w.U16(channel);
    w.U16(code);
    w.U32(param1);
    w.U32(param2);
    w.U32(param3);
    return w.Take();
}

std::optional<PtzRequest> PtzRequest::Decode(std::string_view b) {
    ByteReader r(b);
    PtzRequest v;
    v.channel = r.U16();
    v.code = r.U16();
    v.param1 = r.U32();
    v.param2 = r.U32();
    v.param3 = r.U32();
    return Finish(r, v);
}

std::string ParamRequest::Encode() const {
    ByteWriter w;
    w.U16(type);
    w.U16(channel);
    w.Bytes(block);
    return w.Take();
}

std::optional<ParamRequest> ParamRequest::Decode(std::string_view b, bool withBlock) {
    ByteReader r(b);
    ParamRequest v;
    v.type = r.U16();
    v.channel = r.U16();
    if (!r.Ok()) return std::nullopt;
    if (withBlock) v.block = std::string(r.Rest());
    return Finish(r, v);
}

std::string FwBeginRequest::Encode() const {
    ByteWriter w;
    w.Text(name, 64);
    w.U32(totalSize);
    return w.Take();
}

std::optional<FwBeginRequest> FwBeginRequest::Decode(std::string_view b) {
    ByteReader r(b);
    FwBeginRequest v;
    v.name = r.Text(64);
    v.totalSize = r.U32();
    return Finish(r, v);
}

std::string FwPieceRequest::Encode() const {
    ByteWriter w;
    w.U16(index);
    w.U16(static_cast<uint16_t>(data.size()));
    w.Bytes(std::string_view(data).substr(0, 0xFFFF));
    return w.Take();
}

std::optional<FwPieceRequest> FwPieceRequest::Decode(std::string_view b) {
    ByteReader r(b);
    FwPieceRequest v;
    v.index = r.U16();
    uint16_t len = r.U16();
    v.data = std::string(r.Bytes(len));
    return Finish(r, v);
}

std::string FwEndRequest::Encode() const {
    ByteWriter w;
    w.U8(commit ? 1 : 0);
    w.U8(0);
    w.U16(0);
    return w.Take();
}

std::optional<FwEndRequest> FwEndRequest::Decode(std::string_view b) {
    ByteReader r(b);
    FwEndRequest v;
    v.commit = r.U8() != 0;
    r.Skip(3);
    return Finish(r, v);
}

std::string FwEndReply::Encode() const {
    ByteWriter w;
    w.U32(size);
    w.U32(crc32);
    w.U32(pieces);
    return w.Take();
}

std::optional<FwEndReply> FwEndReply::Decode(std::string_view b) {
    ByteReader r(b);
    FwEndReply v;
    v.size = r.U32();
    v.crc32 = r.U32();
    v.pieces = r.U32();
    return Finish(r, v);
}

std::string TalkStartRequest::Encode() const {
    ByteWriter w;
    w.U32(static_cast<uint32_t>(codec));
    w.U32(sampleRate);
    return w.Take();
}

std::optional<TalkStartRequest> TalkStartRequest::Decode(std::string_view b) {
    ByteReader r(b);
    TalkStartRequest v;
    v.codec = static_cast<Codec>(r.U32() & 0xFF);
    v.sampleRate = r.U32();
    return Finish(r, v);
}

std::string SearchRequest::Encode() const {
    ByteWriter w;
    w.U32(family);
    return w.Take();
}

std::optional<SearchRequest> SearchRequest::Decode(std::string_view b) {
    ByteReader r(b);
    SearchRequest v;
    v.family = r.U32();
    return Finish(r, v);
}

void SearchAnswer::EncodeTo(ByteWriter& w) const {
    w.U32(family);
    w.U32(deviceKind);
    w.U16(channels);
    w.U16(controlPort);
    w.U16(mediaPort);
    w.U16(webPort);
    for (uint8_t b : ip)
        w.U8(b);
    for (uint8_t b : mask)
        w.U8(b);
    for (uint8_t b : gateway)
        w.U8(b);
    for (uint8_t b : mac)
        w.U8(b);
    w.U16(0);
    w.Text(name, 64);
    w.Text(serial, 32);
    w.Text(model, 32);
    w.Text(version, 32);
}

SearchAnswer SearchAnswer::DecodeFrom(ByteReader& r) {
    SearchAnswer v;
    v.family = r.U32();
    v.deviceKind = r.U32();
    v.channels = r.U16();
    v.controlPort = r.U16();
    v.mediaPort = r.U16();
    v.webPort = r.U16();
    for (auto& b : v.ip)
        b = r.U8();
    for (auto& b : v.mask)
        b = r.U8();
    for (auto& b : v.gateway)
        b = r.U8();
    for (auto& b : v.mac)
        b = r.U8();
    r.Skip(2);
    v.name = r.Text(64);
    v.serial = r.Text(32);
    v.model = r.Text(32);
    v.version = r.Text(32);
    return v;
}

std::string EncodeSearchReply(const std::vector<SearchAnswer>& answers) {
    ByteWriter w;
    w.U32(static_cast<uint32_t>(answers.size()));
    for (const auto& a : answers)
        a.EncodeTo(w);
    return w.Take();
}

std::optional<std::vector<SearchAnswer>> DecodeSearchReply(std::string_view b) {
    ByteReader r(b);
    uint32_t count = r.U32();
    // The count must match the bytes that follow, so a hostile count cannot make us allocate.
    if (!r.Ok() || r.Left() != static_cast<uint64_t>(count) * SearchAnswer::kSize) return std::nullopt;
    std::vector<SearchAnswer> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(SearchAnswer::DecodeFrom(r));
    return Finish(r, std::move(out));
}

std::string NetModifyRequest::Encode() const {
    ByteWriter w;
    w.U32(family);
    for (uint8_t b : mac)
        w.U8(b);
    w.U16(0);
    for (const uint8_t* a : {currentIp, ip, mask, gateway})
        for (int i = 0; i < 4; ++i)
            w.U8(a[i]);
    w.U16(controlPort);
    w.U16(mediaPort);
    w.U16(webPort);
    w.U16(0);
    return w.Take();
}

std::optional<NetModifyRequest> NetModifyRequest::Decode(std::string_view b) {
    ByteReader r(b);
    NetModifyRequest v;
    v.family = r.U32();
    for (auto& x : v.mac)
        x = r.U8();
    r.Skip(2);
    for (uint8_t* a : {v.currentIp, v.ip, v.mask, v.gateway})
        for (int i = 0; i < 4; ++i)
            a[i] = r.U8();
    v.controlPort = r.U16();
    v.mediaPort = r.U16();
    v.webPort = r.U16();
    r.Skip(2);
    return Finish(r, v);
}

std::string AlarmClearRequest::Encode() const {
    ByteWriter w;
    w.U16(channel);
    w.U16(0);
    w.U32(outputMask);
    return w.Take();
}

std::optional<AlarmClearRequest> AlarmClearRequest::Decode(std::string_view b) {
    ByteReader r(b);
    AlarmClearRequest v;
    v.channel = r.U16();
    r.Skip(2);
    v.outputMask = r.U32();
    return Finish(r, v);
}

std::string ManualRecordRequest::Encode() const {
    ByteWriter w;
    w.U16(channel);
    w.U8(on ? 1 : 0);
    w.U8(0);
    w.U16(recordType);
    w.U16(0);
    return w.Take();
}

std::optional<ManualRecordRequest> ManualRecordRequest::Decode(std::string_view b) {
    ByteReader r(b);
    ManualRecordRequest v;
    v.channel = r.U16();
    uint8_t on = r.U8();
    r.Skip(1);
    v.recordType = r.U16();
    r.Skip(2);
    // Anything but 0 or 1 is a malformed request, not a wish to record.
    if (on > 1) return std::nullopt;
    v.on = on == 1;
    return Finish(r, v);
}

std::string DeviceState::Encode() const {
    ByteWriter w;
    w.U32(alarmOutputs);
    w.U16(channels);
    w.U16(static_cast<uint16_t>(recording.size()));
    for (const auto& m : recording) {
        w.U16(m.channel);
        w.U16(m.recordType);
        w.U64(m.start);
    }
    return w.Take();
}

std::optional<DeviceState> DeviceState::Decode(std::string_view b) {
    ByteReader r(b);
    DeviceState v;
    v.alarmOutputs = r.U32();
    v.channels = r.U16();
    uint16_t count = r.U16();
    if (!r.Ok() || r.Left() != static_cast<uint64_t>(count) * ManualRecording::kSize) return std::nullopt;
    v.recording.resize(count);
    for (auto& m : v.recording) {
        m.channel = r.U16();
        m.recordType = r.U16();
        m.start = r.U64();
    }
    return Finish(r, v);
}

std::string AlarmPush::Encode() const {
    ByteWriter w;
    w.U8(channel);
    w.U8(static_cast<uint8_t>(kind));
    w.U16(0);
    w.U32(vendorCode);
    w.U64(time);
    return w.Take();
}

std::optional<AlarmPush> AlarmPush::Decode(std::string_view b) {
    ByteReader r(b);
    AlarmPush v;
    v.channel = r.U8();
    v.kind = static_cast<AlarmKind>(r.U8());
    r.Skip(2);
    v.vendorCode = r.U32();
    v.time = r.U64();
    return Finish(r, v);
}

std::string NoticePush::Encode() const {
    ByteWriter w;
    w.U32(static_cast<uint32_t>(code));
    w.U32(value);
    return w.Take();
}

std::optional<NoticePush> NoticePush::Decode(std::string_view b) {
    ByteReader r(b);
    NoticePush v;
    v.code = static_cast<NoticeCode>(r.U32());
    v.value = r.U32();
    return Finish(r, v);
}

std::string RecFindRequest::Encode() const {
    ByteWriter w;
    w.U16(channel);
    w.U16(type);
    w.U64(start);
    w.U64(end);
    w.U32(maxCount);
    return w.Take();
}

std::optional<RecFindRequest> RecFindRequest::Decode(std::string_view b) {
    ByteReader r(b);
    RecFindRequest v;
    v.channel = r.U16();
    v.type = r.U16();
    v.start = r.U64();
    v.end = r.U64();
    v.maxCount = r.U32();
    return Finish(r, v);
}

void RecordInfo::EncodeTo(ByteWriter& w) const {
    w.Text(name, 64);
    w.U16(channel);
    w.U16(type);
    w.U64(start);
    w.U64(end);
    w.U32(size);
}

RecordInfo RecordInfo::DecodeFrom(ByteReader& r) {
    RecordInfo v;
    v.name = r.Text(64);
    v.channel = r.U16();
    v.type = r.U16();
    v.start = r.U64();
    v.end = r.U64();
    v.size = r.U32();
    return v;
}

std::string EncodeRecFindReply(const std::vector<RecordInfo>& records) {
    ByteWriter w;
    w.U32(static_cast<uint32_t>(records.size()));
    for (const auto& rec : records)
        rec.EncodeTo(w);
    return w.Take();
}

std::optional<std::vector<RecordInfo>> DecodeRecFindReply(std::string_view b) {
    ByteReader r(b);
    uint32_t count = r.U32();
    if (!r.Ok() || r.Left() != static_cast<uint64_t>(count) * RecordInfo::kSize) return std::nullopt;
    std::vector<RecordInfo> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(RecordInfo::DecodeFrom(r));
    return Finish(r, std::move(out));
}

std::string PlayStartRequest::Encode() const {
    ByteWriter w;
    w.U16(channel);
    w.U16(static_cast<uint16_t>(mode));
    w.U64(start);
    w.U64(end);
    return w.Take();
}

std::optional<PlayStartRequest> PlayStartRequest::Decode(std::string_view b) {
    ByteReader r(b);
    PlayStartRequest v;
    v.channel = r.U16();
    uint16_t mode = r.U16();
    v.start = r.U64();
    v.end = r.U64();
    if (mode > 1) return std::nullopt;
    v.mode = static_cast<PlayMode>(mode);
    return Finish(r, v);
}

std::string PlayStartReply::Encode() const {
    ByteWriter w;
    w.U32(playbackId);
    w.U64(totalBytes);
    return w.Take();
}

std::optional<PlayStartReply> PlayStartReply::Decode(std::string_view b) {
    ByteReader r(b);
    PlayStartReply v;
    v.playbackId = r.U32();
    v.totalBytes = r.U64();
    return Finish(r, v);
}

std::string PlayControlRequest::Encode() const {
    ByteWriter w;
    w.U32(playbackId);
    w.U16(static_cast<uint16_t>(op));
    w.U16(0);
    w.I64(value);
    return w.Take();
}

std::optional<PlayControlRequest> PlayControlRequest::Decode(std::string_view b) {
    ByteReader r(b);
    PlayControlRequest v;
    v.playbackId = r.U32();
    uint16_t op = r.U16();
    r.Skip(2);
    v.value = r.I64();
    if (op > static_cast<uint16_t>(PlayOp::Position)) return std::nullopt;
    v.op = static_cast<PlayOp>(op);
    return Finish(r, v);
}

std::string PlayControlReply::Encode() const {
    ByteWriter w;
    w.U64(position);
    w.U32(percent);
    w.I32(speedLevel);
    return w.Take();
}

std::optional<PlayControlReply> PlayControlReply::Decode(std::string_view b) {
    ByteReader r(b);
    PlayControlReply v;
    v.position = r.U64();
    v.percent = r.U32();
    v.speedLevel = r.I32();
    return Finish(r, v);
}

std::string PlaybackData::Encode() const {
    ByteWriter w;
    w.U32(playbackId);
    w.U8(static_cast<uint8_t>(codec));
    w.U8(key ? 1 : 0);
    w.U16(percent);
    w.U64(timeMs);
    w.Bytes(data);
    return w.Take();
}

std::optional<PlaybackData> PlaybackData::Decode(std::string_view b) {
    ByteReader r(b);
    PlaybackData v;
    v.playbackId = r.U32();
    v.codec = static_cast<Codec>(r.U8());
    v.key = (r.U8() & 1) != 0;
    v.percent = r.U16();
    v.timeMs = r.U64();
    if (!r.Ok()) return std::nullopt;
    v.data = std::string(r.Rest());
    return v;
}

std::string PlaybackEnd::Encode() const {
    ByteWriter w;
    w.U32(playbackId);
    w.U32(static_cast<uint32_t>(reason));
    return w.Take();
}

std::optional<PlaybackEnd> PlaybackEnd::Decode(std::string_view b) {
    ByteReader r(b);
    PlaybackEnd v;
    v.playbackId = r.U32();
    v.reason = static_cast<PlayEndReason>(r.U32());
    return Finish(r, v);
}

uint32_t Crc32(std::string_view data, uint32_t crc) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (char ch : data)
        crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace kv::sim
