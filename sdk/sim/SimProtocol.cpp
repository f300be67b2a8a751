/*
 * Frames the simulator's wire protocol. EncodeFrame puts a FrameHeader before a payload, and
 * replies wrap a Status and body in a ReplyPayload. FrameDecoder buffers incoming bytes and cuts
 * them into frames, and stops for good on a bad magic or an oversized length. Every body type
 * encodes and decodes through the layout codec, list answers carry a u32 count before their
 * records, and Crc32 computes the common reflected table-driven CRC-32.
 */
#include "sdk/sim/SimProtocol.h"

#include <algorithm>
#include <array>

#include "wire/LayoutCodec.h"

namespace kv::sim {

// Gives readable names for log and error text; a value outside the listed statuses falls through
// to "unknown status".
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

namespace {

template <class T>
std::optional<T> Decoded(std::string_view b) {
    // T starts default-constructed, and any refusal from DecodeMessage turns into nullopt, so
    // callers never see a half-filled value.
    T v;
    if (!DecodeMessage(b, v)) return std::nullopt;
    return v;
}

// The list answers: a u32 count, then the records.
template <class T>
struct ListReply {
    std::vector<T> items;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        // The codec's List with a uint32_t count writes or reads the count and then each record
        // through that record's own layout.
        io.template List<uint32_t>(b, v.items);
    }
    static std::optional<std::vector<T>> Decode(std::string_view b) {
        auto v = Decoded<ListReply>(b);
        if (!v) return std::nullopt;
        return std::move(v->items);
    }
};

}  // namespace

std::string EncodeFrame(Cmd cmd, uint16_t flags, uint32_t requestId, std::string_view payload) {
    FrameHeader h;
    h.command = cmd;
    h.flags = flags;
    h.requestId = requestId;
    // The header records the payload's byte count. A receiver refuses frames whose count exceeds
    // kMaxPayload.
    h.length = static_cast<uint32_t>(payload.size());
    std::string out = EncodeMessage(h);
    out.append(payload.data(), payload.size());
    return out;
}

std::string ReplyPayload::Encode() const {
    return EncodeMessage(*this);
}

std::optional<ReplyPayload> ReplyPayload::Decode(std::string_view b) {
    return Decoded<ReplyPayload>(b);
}

std::string EncodeReply(Cmd cmd, uint32_t requestId, Status status, std::string_view body) {
    // The status travels inside the payload rather than the header, so a reply frame's payload is
    // always a ReplyPayload, even when the body is empty.
    return EncodeFrame(cmd, kFlagReply, requestId, ReplyPayload{status, std::string(body)}.Encode());
}

void FrameDecoder::Feed(std::string_view bytes) {
    // After a failure the stream cannot be resynchronised, so later bytes are dropped.
    if (failed_) return;
    // The bytes are copied into the free room that Space returns, just past the buffered data, and
    // then committed.
    const std::span<char> room = Space(bytes.size());
    std::copy(bytes.begin(), bytes.end(), room.begin());
    Commit(bytes.size());
}

std::span<char> FrameDecoder::Space(size_t atLeast) {
    // Drop what was consumed before growing the buffer, so it holds at most one frame beside
    // the room asked for.
    if (pos_ == end_) {
        // When everything has been consumed, the buffer is rewound for free, with no copy.
        pos_ = end_ = 0;
    } else if (pos_ > 0 && buf_.size() - end_ < atLeast) {
        // Unread bytes move to the front only when the tail lacks room. For example, with pos_
        // 100, end_ 130, a size of 150 and 40 bytes asked for, the 30 unread bytes move to 0..30.
        std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(pos_), buf_.begin() + static_cast<std::ptrdiff_t>(end_),
                  buf_.begin());
        end_ -= pos_;
        pos_ = 0;
    }
    size_t want = end_ + atLeast;
    // A frame whose header is in gets room for all of it at once, not a read's worth at a time.
    if (end_ - pos_ >= kHeaderSize) {
        FrameHeader h;
        DecodeMessage(std::string_view(buf_).substr(pos_, kHeaderSize), h);
        // A bad header here only skips the pre-sizing; NextView is the one that reports it and
        // fails.
        if (h.magic == kMagic && h.length <= kMaxPayload) want = std::max(want, pos_ + kHeaderSize + h.length);
    }
    if (buf_.size() < want) buf_.resize(want);
    return std::span<char>(buf_.data() + end_, buf_.size() - end_);
}

std::optional<FrameDecoder::FrameView> FrameDecoder::NextView() {
    // With less than a header buffered, there is nothing to decode yet, and this is not an error.
    if (failed_ || end_ - pos_ < kHeaderSize) return std::nullopt;
    FrameHeader h;
    DecodeMessage(std::string_view(buf_).substr(pos_, kHeaderSize), h);
    // Magic is checked before length, so bytes that are not a frame at all are reported as bad
    // magic.
    if (h.magic != kMagic) {
        failed_ = true;
        error_ = "bad magic";
        return std::nullopt;
    }
    if (h.length > kMaxPayload) {
        failed_ = true;
        error_ = "payload too long";
        return std::nullopt;
    }
    // A partial payload returns nullopt without failing. pos_ stays put, so the same header is
    // decoded again once more bytes arrive.
    if (end_ - pos_ - kHeaderSize < h.length) return std::nullopt;
    // The view's payload points into buf_. It stays valid only until the next Space or Feed, which
    // may move or resize the buffer.
    FrameView f{h, std::string_view(buf_).substr(pos_ + kHeaderSize, h.length)};
    pos_ += kHeaderSize + h.length;
    return f;
}

std::optional<FrameDecoder::Frame> FrameDecoder::Next() {
    auto v = NextView();
    if (!v) return std::nullopt;
    // Next copies the payload into its own string, so the frame outlives later Feed calls.
    return Frame{v->header, std::string(v->payload)};
}

// ---- Bodies ---------------------------------------------------------------------------

std::string LoginRequest::Encode() const {
    // Each body's Encode and Decode below is a thin wrapper over the layout codec: Encode writes
    // the struct's layout, and Decode yields nullopt for bytes that do not fit it.
    return EncodeMessage(*this);
}

std::optional<LoginRequest> LoginRequest::Decode(std::string_view b) {
    return Decoded<LoginRequest>(b);
}

std::string LoginReply::Encode() const {
    return EncodeMessage(*this);
}

std::optional<LoginReply> LoginReply::Decode(std::string_view b) {
    return Decoded<LoginReply>(b);
}

std::string StreamStartRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<StreamStartRequest> StreamStartRequest::Decode(std::string_view b) {
    return Decoded<StreamStartRequest>(b);
}

std::string StreamStartReply::Encode() const {
    return EncodeMessage(*this);
}

std::optional<StreamStartReply> StreamStartReply::Decode(std::string_view b) {
    return Decoded<StreamStartReply>(b);
}

std::string IdRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<IdRequest> IdRequest::Decode(std::string_view b) {
    return Decoded<IdRequest>(b);
}

std::string StreamData::Encode() const {
    return EncodeMessage(*this);
}

std::optional<StreamData> StreamData::Decode(std::string_view b) {
    return Decoded<StreamData>(b);
}

bool StreamData::DecodeInto(std::string_view b, StreamData& out) {
    // DecodeInto fills a StreamData the caller already holds, so one object can be reused across
    // frames. Its result is the reader's Done() after the layout has been read.
    LayoutReader r(b);
    Layout(r, out, 0);
    return r.Done();
}

std::string PtzRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<PtzRequest> PtzRequest::Decode(std::string_view b) {
    return Decoded<PtzRequest>(b);
}

std::string FwBeginRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<FwBeginRequest> FwBeginRequest::Decode(std::string_view b) {
    return Decoded<FwBeginRequest>(b);
}

std::string FwPieceRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<FwPieceRequest> FwPieceRequest::Decode(std::string_view b) {
    return Decoded<FwPieceRequest>(b);
}

std::string FwEndRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<FwEndRequest> FwEndRequest::Decode(std::string_view b) {
    return Decoded<FwEndRequest>(b);
}

std::string FwEndReply::Encode() const {
    return EncodeMessage(*this);
}

std::optional<FwEndReply> FwEndReply::Decode(std::string_view b) {
    return Decoded<FwEndReply>(b);
}

std::string TalkStartRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<TalkStartRequest> TalkStartRequest::Decode(std::string_view b) {
    return Decoded<TalkStartRequest>(b);
}

std::string SearchRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<SearchRequest> SearchRequest::Decode(std::string_view b) {
    return Decoded<SearchRequest>(b);
}

std::string SearchAnswer::Encode() const {
    return EncodeMessage(*this);
}

std::optional<SearchAnswer> SearchAnswer::Decode(std::string_view b) {
    return Decoded<SearchAnswer>(b);
}

std::string AlarmPush::Encode() const {
    return EncodeMessage(*this);
}

std::optional<AlarmPush> AlarmPush::Decode(std::string_view b) {
    return Decoded<AlarmPush>(b);
}

std::string NoticePush::Encode() const {
    return EncodeMessage(*this);
}

std::optional<NoticePush> NoticePush::Decode(std::string_view b) {
    return Decoded<NoticePush>(b);
}

std::string RecFindRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<RecFindRequest> RecFindRequest::Decode(std::string_view b) {
    return Decoded<RecFindRequest>(b);
}

std::string PlayStartRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<PlayStartRequest> PlayStartRequest::Decode(std::string_view b) {
    return Decoded<PlayStartRequest>(b);
}

std::string PlayStartReply::Encode() const {
    return EncodeMessage(*this);
}

std::optional<PlayStartReply> PlayStartReply::Decode(std::string_view b) {
    return Decoded<PlayStartReply>(b);
}

std::string PlayControlRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<PlayControlRequest> PlayControlRequest::Decode(std::string_view b) {
    return Decoded<PlayControlRequest>(b);
}

std::string PlayControlReply::Encode() const {
    return EncodeMessage(*this);
}

std::optional<PlayControlReply> PlayControlReply::Decode(std::string_view b) {
    return Decoded<PlayControlReply>(b);
}

std::string PlaybackData::Encode() const {
    return EncodeMessage(*this);
}

std::optional<PlaybackData> PlaybackData::Decode(std::string_view b) {
    return Decoded<PlaybackData>(b);
}

std::string PlaybackEnd::Encode() const {
    return EncodeMessage(*this);
}

std::optional<PlaybackEnd> PlaybackEnd::Decode(std::string_view b) {
    return Decoded<PlaybackEnd>(b);
}

std::string NetModifyRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<NetModifyRequest> NetModifyRequest::Decode(std::string_view b) {
    return Decoded<NetModifyRequest>(b);
}

std::string AlarmClearRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<AlarmClearRequest> AlarmClearRequest::Decode(std::string_view b) {
    return Decoded<AlarmClearRequest>(b);
}

std::string AlarmClearReply::Encode() const {
    return EncodeMessage(*this);
}

std::optional<AlarmClearReply> AlarmClearReply::Decode(std::string_view b) {
    return Decoded<AlarmClearReply>(b);
}

std::string ManualRecordRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<ManualRecordRequest> ManualRecordRequest::Decode(std::string_view b) {
    return Decoded<ManualRecordRequest>(b);
}

std::string DeviceState::Encode() const {
    return EncodeMessage(*this);
}

std::optional<DeviceState> DeviceState::Decode(std::string_view b) {
    return Decoded<DeviceState>(b);
}

std::string ParamRequest::Encode() const {
    return EncodeMessage(*this);
}

std::optional<ParamRequest> ParamRequest::Decode(std::string_view b, bool withBlock) {
    // withBlock is false for the parameter requests that must not carry a block.
    auto v = Decoded<ParamRequest>(b);
    // Only ParamSet carries a block; the other parameter requests are exactly their 4 bytes.
    if (v && !withBlock && !v->block.empty()) return std::nullopt;
    return v;
}

std::string EncodeSearchReply(const std::vector<SearchAnswer>& answers) {
    // Search answers and record lists share ListReply, so both replies are a u32 count followed by
    // the records in their own layouts.
    return EncodeMessage(ListReply<SearchAnswer>{answers});
}

std::optional<std::vector<SearchAnswer>> DecodeSearchReply(std::string_view b) {
    return ListReply<SearchAnswer>::Decode(b);
}

std::string EncodeRecFindReply(const std::vector<RecordInfo>& records) {
    return EncodeMessage(ListReply<RecordInfo>{records});
}

std::optional<std::vector<RecordInfo>> DecodeRecFindReply(std::string_view b) {
    return ListReply<RecordInfo>::Decode(b);
}

uint32_t Crc32(std::string_view data, uint32_t crc) {
    // The 256-entry table is built on the first call only. A function-local static is initialised
    // once, even with several threads calling.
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
    // Inverting on entry and on exit lets a previous result be passed back as crc to continue over
    // the next piece, so Crc32 over "ab" equals Crc32 over "b" started from the result for "a".
    crc = ~crc;
    for (char ch : data)
        crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace kv::sim
