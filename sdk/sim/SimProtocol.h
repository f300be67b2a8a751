#pragma once
// The device simulator's loopback protocol. Every stand-in vendor library talks to the
// simulator through it, so it is family-neutral: it speaks of roles (log in, stream a
// channel, steer PTZ, read a parameter block, search, play a recording back), and each
// stand-in turns the answers into its own family's records.
//
// Transport: TCP on 127.0.0.1 (or another loopback address). Each frame is a 16-byte
// header followed by the payload, all little-endian:
//
//   offset size field
//   0      4    magic 0x4D53564B (bytes 4B 56 53 4D, "KVSM")
//   4      2    command (Cmd below)
//   6      2    flags: bit 0 reply, bit 1 push, bit 2 no reply wanted
//   8      4    request id: chosen by the client, echoed by the reply; 0 in pushes
//   12     4    payload length, at most kMaxPayload (a larger value ends the connection)
//
// A reply carries the request's command with the reply flag; its payload starts with a
// u32 status (Status below) followed by the command's answer. Pushes come unasked from the
// simulator: stream data, alarms, playback data, talk audio, notices. Fixed-length texts
// are char[n] zero-padded; a text longer than n - 1 bytes is cut. Times are seconds (or
// milliseconds where named) since 1970-01-01 UTC.
//
// Requests and answers (sizes are payload bytes; "+ n" is a tail of variable length):
//   Login 0x0010     {u32 family, char user[32], char password[32]} 68
//                    -> {u32 session id, DeviceIdentity} 188
//   Logout 0x0011    {} -> {}
//   Ping 0x0012      {} -> {}
//   StreamStart 0x0020 {u8 channel, u8 kind 0 main 1 sub, u8 audio, u8 0} 4
//                    -> {u32 stream id, u8 codec, u8 frames per second, u16 0} 8
//   StreamStop 0x0021, KeyFrame 0x0022 {u32 stream id} -> {}
//   Ptz 0x0030       {u16 channel, u16 code, u32 param1, u32 param2, u32 param3} 16 -> {}
//   ParamGet 0x0040  {u16 type, u16 channel} -> the block, of the type's size
//   ParamSet 0x0041  {u16 type, u16 channel} + block -> {}
//   ParamDefault 0x0042 {u16 type, u16 channel} -> {}
//   FactoryReset 0x0043, Reboot 0x0050 {} -> {}
//   LogGet 0x0051    {} -> text lines
//   FwBegin 0x0060   {char name[64], u32 total size or 0} 68 -> {}
//   FwPiece 0x0061   {u16 index, u16 length} + length bytes -> {}
//   FwEnd 0x0062     {u8 commit, u8 0, u16 0} 4 -> {u32 size, u32 crc32, u32 pieces} 12
//   TalkStart 0x0070 {u32 codec, u32 sample rate} 8 -> {u32 talk id}
//   TalkData 0x0071  audio bytes, sent with the no-reply flag
//   TalkStop 0x0072  {} -> {}
//   Search 0x0080    {u32 family, 0 = all} -> {u32 count} + count x SearchAnswer (196 each)
//   NetModify 0x0081 {u32 family 0 = any, u8 mac[6], u16 0, u8 current ip[4] (0.0.0.0 = any),
//                     u8 ip[4], u8 mask[4], u8 gateway[4], u16 control port, u16 media port,
//                     u16 web port (a port of 0 keeps the current one), u16 0} 36
//                    -> SearchAnswer of the device with its new settings (196)
//   RecFind 0x0090   {u16 channel, u16 type or 0xFFFF, u64 start, u64 end, u32 max count} 24
//                    -> {u32 count} + count x RecordInfo (88 each)
//   PlayStart 0x0091 {u16 channel, u16 mode 0 play 1 download, u64 start, u64 end} 20
//                    -> {u32 playback id, u64 total bytes} 12
//   PlayControl 0x0092 {u32 playback id, u16 op, u16 0, i64 value} 16
//                    -> {u64 position time, u32 percent, i32 speed level} 16
//   AlarmClear 0x00A0 {u16 channel, u16 0, u32 output mask, bit i = alarm output i} 8
//                    -> {u32 outputs still active} 4
//   ManualRecord 0x00A1 {u16 channel, u8 on, u8 0, u16 record type, u16 0} 8 -> {}
//   StateGet 0x00A2  {} -> {u32 active alarm outputs, u16 channels, u16 count}
//                    + count x {u16 channel, u16 record type, u64 start} (12 each): the
//                    manual recordings running
// Pushes:
//   StreamData 0x8001 {u32 stream id, u8 channel, u8 kind, u8 codec, u8 flags bit 0 key,
//                      u64 time ms, u32 sequence} 20 + access unit (Annex B)
//   Alarm 0x8002      {u8 channel, u8 kind, u16 0, u32 vendor code, u64 time} 16
//   PlaybackData 0x8003 {u32 playback id, u8 codec, u8 flags, u16 percent, u64 time ms} 16
//                      + access unit
//   PlaybackEnd 0x8004 {u32 playback id, u32 reason} 8
//   TalkData 0x8005   audio bytes from the device
//   Notice 0x8006     {u32 code, u32 value} 8
// Records inside answers:
//   DeviceIdentity 184: u32 family, u16 channels, u8 alarm inputs, u8 alarm outputs,
//     u8 audio channels, u8 the device's own number of channel 0, u16 0, u32 device kind,
//     u8 mac[6], u16 0, char name[64], char serial[32], char version[32], char model[32]
//   SearchAnswer 196: u32 family, u32 device kind, u16 channels, u16 control port,
//     u16 media port, u16 web port, u8 ip[4], u8 mask[4], u8 gateway[4] (first octet
//     first), u8 mac[6], u16 0, char name[64], char serial[32], char model[32],
//     char version[32]
//   RecordInfo 88: char name[64], u16 channel, u16 type, u64 start, u64 end, u32 size
// Channels are counted from 0. Ping, Search and NetModify are answered on every listener
// without a login (the simulator's search port serves nothing else): a device is readdressed
// by its MAC address, as the LAN tools of the vendors do before a device is added. Every
// other request but Login needs a login on one of the device's ports. A list's count must match its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::sim {

inline constexpr uint32_t kMagic = 0x4D53564B;
inline constexpr size_t kHeaderSize = 16;
// Largest payload a peer may announce: a 1 MiB access unit with room to spare.
inline constexpr uint32_t kMaxPayload = 4u * 1024 * 1024;

enum class Cmd : uint16_t {
    Login = 0x0010,
    Logout = 0x0011,
    Ping = 0x0012,
    StreamStart = 0x0020,
    StreamStop = 0x0021,
    KeyFrame = 0x0022,
    Ptz = 0x0030,
    ParamGet = 0x0040,
    ParamSet = 0x0041,
    ParamDefault = 0x0042,
    FactoryReset = 0x0043,
    Reboot = 0x0050,
    LogGet = 0x0051,
    FwBegin = 0x0060,
    FwPiece = 0x0061,
    FwEnd = 0x0062,
    TalkStart = 0x0070,
    TalkData = 0x0071,
    TalkStop = 0x0072,
    Search = 0x0080,
    NetModify = 0x0081,
    RecFind = 0x0090,
    PlayStart = 0x0091,
    PlayControl = 0x0092,
    AlarmClear = 0x00A0,
    ManualRecord = 0x00A1,
    StateGet = 0x00A2,
    // Pushes.
    PushStreamData = 0x8001,
    PushAlarm = 0x8002,
    PushPlaybackData = 0x8003,
    PushPlaybackEnd = 0x8004,
    PushTalkData = 0x8005,
    PushNotice = 0x8006,
};

enum FrameFlags : uint16_t { kFlagReply = 1, kFlagPush = 2, kFlagNoReply = 4 };

enum class Status : uint32_t {
    Ok = 0,
    BadRequest = 1,
    NotLoggedIn = 2,
    BadCredentials = 3,
    LoginRefused = 4,
    WrongFamily = 5,
    NoSuchChannel = 6,
    NoSuchType = 7,
    BadSize = 8,
    OutOfOrder = 9,
    NotFound = 10,
    Busy = 11,
    Unsupported = 12,
    Offline = 13,
    NoMedia = 14,
    BadAddress = 15,  // an address off the loopback network, or a mask with holes
    // Produced by the client itself, never sent.
    TimedOut = 100,
    ConnectionLost = 101,
    NotConnected = 102,
};
const char* StatusName(Status s);

enum class Codec : uint8_t { None = 0, H264 = 1, H265 = 2, G711A = 3 };
enum class StreamKind : uint8_t { Main = 0, Sub = 1 };
// Alarm kinds, the same numbers as the alarm record's kind byte.
enum class AlarmKind : uint8_t { Other = 0, VideoLoss = 1, Sensor = 2, Motion = 3 };
enum class PlayMode : uint16_t { Play = 0, Download = 1 };
enum class PlayOp : uint16_t {
    Stop = 0,
    Pause = 1,
    Resume = 2,
    Faster = 3,
    Slower = 4,
    Seek = 5,
    Position = 6
};
enum class PlayEndReason : uint32_t { Finished = 0, Stopped = 1, Failed = 2 };
enum class NoticeCode : uint32_t { Rebooting = 1, StreamEnded = 2 };

struct FrameHeader {
    static constexpr size_t kSize = kHeaderSize;
    Cmd command = Cmd::Ping;
    uint16_t flags = 0;
    uint32_t requestId = 0;
    uint32_t length = 0;
    uint32_t magic = kMagic;  // first on the wire; a reader checks it
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.magic);
        io.Field(b + 4, v.command);
        io.Field(b + 6, v.flags);
        io.Field(b + 8, v.requestId);
        io.Field(b + 12, v.length);
    }
};

std::string EncodeFrame(Cmd cmd, uint16_t flags, uint32_t requestId, std::string_view payload);
// A reply's payload: the status, then the command's answer.
struct ReplyPayload {
    Status status = Status::Ok;
    std::string body;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.status);
        io.Rest(b + 4, v.body);
    }
    std::string Encode() const;
    static std::optional<ReplyPayload> Decode(std::string_view b);
};
// A reply frame: status then body.
std::string EncodeReply(Cmd cmd, uint32_t requestId, Status status, std::string_view body);

// Splits a byte stream into frames. A bad magic or an announced length above kMaxPayload
// poisons the decoder: the connection must be closed, since framing is lost.
class FrameDecoder {
public:
    struct Frame {
        FrameHeader header;
        std::string payload;
    };
    // A complete frame whose payload lies in the decoder's buffer: valid until the next Feed
    // or Space.
    struct FrameView {
        FrameHeader header;
        std::string_view payload;
    };
    void Feed(std::string_view bytes);
    // Room for at least `atLeast` more bytes (and for the whole of a frame whose header is in),
    // to be received straight into the buffer and then announced with Commit: no copy of what
    // a socket read. Invalidates the views handed out before.
    std::span<char> Space(size_t atLeast);
    void Commit(size_t n) { end_ += std::min(n, buf_.size() - end_); }
    // The next complete frame, or nullopt when more bytes are needed or the stream is bad.
    std::optional<Frame> Next();
    // The same without copying the payload out.
    std::optional<FrameView> NextView();
    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }
    size_t Buffered() const { return end_ - pos_; }

private:
    std::string buf_;  // holds the bytes [pos_, end_); what lies beyond end_ is room
    size_t pos_ = 0;
    size_t end_ = 0;
    bool failed_ = false;
    std::string error_;
};

// ---- Bodies ---------------------------------------------------------------------------
// Each body's Layout is its row of the table above; Encode and Decode run it through the layout
// codec (wire/LayoutCodec.h). Decode refuses short input, bytes left over, a list or piece whose
// count does not match its bytes, and a value above its field's range where one is stated.

struct LoginRequest {
    uint32_t family = 0;
    std::string user;
    std::string password;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.family);
        io.Text(b + 4, v.user, 32);
        io.Text(b + 36, v.password, 32);
    }
    std::string Encode() const;
    static std::optional<LoginRequest> Decode(std::string_view b);
};

// What a device tells about itself at login; each stand-in fills its family's records from it.
struct DeviceIdentity {
    static constexpr size_t kSize = 184;
    uint32_t family = 0;
    uint16_t channels = 0;
    uint8_t alarmInputs = 0;
    uint8_t alarmOutputs = 0;
    uint8_t audioChannels = 0;
    uint8_t firstChannel = 0;  // the device's own number of channel 0 (1, 33, ...)
    uint32_t deviceKind = 0;
    uint8_t mac[6] = {};
    std::string name;     // char[64]
    std::string serial;   // char[32]
    std::string version;  // char[32]
    std::string model;    // char[32]
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.family);
        io.Field(b + 4, v.channels);
        io.Field(b + 6, v.alarmInputs);
        io.Field(b + 7, v.alarmOutputs);
        io.Field(b + 8, v.audioChannels);
        io.Field(b + 9, v.firstChannel);
        io.Zero(b + 10, 2);
        io.Field(b + 12, v.deviceKind);
        io.Field(b + 16, v.mac);
        io.Zero(b + 22, 2);
        io.Text(b + 24, v.name, 64);
        io.Text(b + 88, v.serial, 32);
        io.Text(b + 120, v.version, 32);
        io.Text(b + 152, v.model, 32);
    }
};

struct LoginReply {
    uint32_t sessionId = 0;
    DeviceIdentity identity;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.sessionId);
        io.Record(b + 4, v.identity);
    }
    std::string Encode() const;
    static std::optional<LoginReply> Decode(std::string_view b);
};

struct StreamStartRequest {
    uint8_t channel = 0;
    StreamKind kind = StreamKind::Main;
    bool audio = false;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.channel);
        io.UpTo(b + 1, v.kind, StreamKind::Sub);
        io.Field(b + 2, v.audio);
        io.Zero(b + 3, 1);
    }
    std::string Encode() const;
    static std::optional<StreamStartRequest> Decode(std::string_view b);
};

struct StreamStartReply {
    uint32_t streamId = 0;
    Codec codec = Codec::None;
    uint8_t fps = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.streamId);
        io.Field(b + 4, v.codec);
        io.Field(b + 5, v.fps);
        io.Zero(b + 6, 2);
    }
    std::string Encode() const;
    static std::optional<StreamStartReply> Decode(std::string_view b);
};

// Body of StreamStop, KeyFrame, and the id-only requests.
struct IdRequest {
    uint32_t id = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.id);
    }
    std::string Encode() const;
    static std::optional<IdRequest> Decode(std::string_view b);
};

struct StreamData {
    static constexpr size_t kPrefix = 20;
    uint32_t streamId = 0;
    uint8_t channel = 0;
    StreamKind kind = StreamKind::Main;
    Codec codec = Codec::None;
    bool key = false;
    uint64_t timeMs = 0;
    uint32_t sequence = 0;
    std::string data;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.streamId);
        io.Field(b + 4, v.channel);
        io.Masked(b + 5, v.kind, 0x01);
        io.Field(b + 6, v.codec);
        io.Masked(b + 7, v.key, 0x01);
        io.Field(b + 8, v.timeMs);
        io.Field(b + 16, v.sequence);
        io.Rest(b + kPrefix, v.data);
    }
    std::string Encode() const;
    static std::optional<StreamData> Decode(std::string_view b);
    // Decode into `out`, whose data keeps its buffer (no allocation per packet once it is
    // large enough); false, and `out` unspecified, where Decode would refuse.
    static bool DecodeInto(std::string_view b, StreamData& out);
};

struct PtzRequest {
    uint16_t channel = 0;
    uint16_t code = 0;
    uint32_t param1 = 0;
    uint32_t param2 = 0;
    uint32_t param3 = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.channel);
        io.Field(b + 2, v.code);
        io.Field(b + 4, v.param1);
        io.Field(b + 8, v.param2);
        io.Field(b + 12, v.param3);
    }
    std::string Encode() const;
    static std::optional<PtzRequest> Decode(std::string_view b);
};

struct ParamRequest {
    uint16_t type = 0;
    uint16_t channel = 0;
    std::string block;  // ParamSet only
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.type);
        io.Field(b + 2, v.channel);
        io.Rest(b + 4, v.block);
    }
    std::string Encode() const;
    static std::optional<ParamRequest> Decode(std::string_view b, bool withBlock);
};

struct FwBeginRequest {
    std::string name;  // char[64]
    uint32_t totalSize = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Text(b + 0, v.name, 64);
        io.Field(b + 64, v.totalSize);
    }
    std::string Encode() const;
    static std::optional<FwBeginRequest> Decode(std::string_view b);
};

struct FwPieceRequest {
    uint16_t index = 0;
    std::string data;  // at most 65535 bytes
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.index);
        io.template Sized<uint16_t>(b + 2, v.data);
    }
    std::string Encode() const;
    static std::optional<FwPieceRequest> Decode(std::string_view b);
};

struct FwEndRequest {
    bool commit = true;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.commit);
        io.Zero(b + 1, 3);
    }
    std::string Encode() const;
    static std::optional<FwEndRequest> Decode(std::string_view b);
};

struct FwEndReply {
    uint32_t size = 0;
    uint32_t crc32 = 0;
    uint32_t pieces = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.size);
        io.Field(b + 4, v.crc32);
        io.Field(b + 8, v.pieces);
    }
    std::string Encode() const;
    static std::optional<FwEndReply> Decode(std::string_view b);
};

struct TalkStartRequest {
    Codec codec = Codec::G711A;
    uint32_t sampleRate = 8000;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.template FieldAs<uint32_t>(b + 0, v.codec);  // the codec's byte in a 32-bit field
        io.Field(b + 4, v.sampleRate);
    }
    std::string Encode() const;
    static std::optional<TalkStartRequest> Decode(std::string_view b);
};

struct SearchRequest {
    uint32_t family = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.family);
    }
    std::string Encode() const;
    static std::optional<SearchRequest> Decode(std::string_view b);
};

struct SearchAnswer {
    static constexpr size_t kSize = 196;
    uint32_t family = 0;
    uint32_t deviceKind = 0;
    uint16_t channels = 0;
    uint16_t controlPort = 0;
    uint16_t mediaPort = 0;
    uint16_t webPort = 0;
    uint8_t ip[4] = {};  // first octet first
    uint8_t mask[4] = {};
    uint8_t gateway[4] = {};
    uint8_t mac[6] = {};
    std::string name;     // char[64]
    std::string serial;   // char[32]
    std::string model;    // char[32]
    std::string version;  // char[32]
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.family);
        io.Field(b + 4, v.deviceKind);
        io.Field(b + 8, v.channels);
        io.Field(b + 10, v.controlPort);
        io.Field(b + 12, v.mediaPort);
        io.Field(b + 14, v.webPort);
        io.Field(b + 16, v.ip);
        io.Field(b + 20, v.mask);
        io.Field(b + 24, v.gateway);
        io.Field(b + 28, v.mac);
        io.Zero(b + 34, 2);
        io.Text(b + 36, v.name, 64);
        io.Text(b + 100, v.serial, 32);
        io.Text(b + 132, v.model, 32);
        io.Text(b + 164, v.version, 32);
    }
    std::string Encode() const;
    static std::optional<SearchAnswer> Decode(std::string_view b);
};

std::string EncodeSearchReply(const std::vector<SearchAnswer>& answers);
std::optional<std::vector<SearchAnswer>> DecodeSearchReply(std::string_view b);

struct AlarmPush {
    uint8_t channel = 0;
    AlarmKind kind = AlarmKind::Other;
    uint32_t vendorCode = 0;
    uint64_t time = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.channel);
        io.Field(b + 1, v.kind);
        io.Zero(b + 2, 2);
        io.Field(b + 4, v.vendorCode);
        io.Field(b + 8, v.time);
    }
    std::string Encode() const;
    static std::optional<AlarmPush> Decode(std::string_view b);
};

struct NoticePush {
    NoticeCode code = NoticeCode::Rebooting;
    uint32_t value = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.code);
        io.Field(b + 4, v.value);
    }
    std::string Encode() const;
    static std::optional<NoticePush> Decode(std::string_view b);
};

struct RecFindRequest {
    uint16_t channel = 0;
    uint16_t type = 0xFFFF;  // 0xFFFF: every type
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t maxCount = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.channel);
        io.Field(b + 2, v.type);
        io.Field(b + 4, v.start);
        io.Field(b + 12, v.end);
        io.Field(b + 20, v.maxCount);
    }
    std::string Encode() const;
    static std::optional<RecFindRequest> Decode(std::string_view b);
};

struct RecordInfo {
    static constexpr size_t kSize = 88;
    std::string name;  // char[64]
    uint16_t channel = 0;
    uint16_t type = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t size = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Text(b + 0, v.name, 64);
        io.Field(b + 64, v.channel);
        io.Field(b + 66, v.type);
        io.Field(b + 68, v.start);
        io.Field(b + 76, v.end);
        io.Field(b + 84, v.size);
    }
};

std::string EncodeRecFindReply(const std::vector<RecordInfo>& records);
std::optional<std::vector<RecordInfo>> DecodeRecFindReply(std::string_view b);

struct PlayStartRequest {
    uint16_t channel = 0;
    PlayMode mode = PlayMode::Play;
    uint64_t start = 0;
    uint64_t end = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.channel);
        io.UpTo(b + 2, v.mode, PlayMode::Download);
        io.Field(b + 4, v.start);
        io.Field(b + 12, v.end);
    }
    std::string Encode() const;
    static std::optional<PlayStartRequest> Decode(std::string_view b);
};

struct PlayStartReply {
    uint32_t playbackId = 0;
    uint64_t totalBytes = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.playbackId);
        io.Field(b + 4, v.totalBytes);
    }
    std::string Encode() const;
    static std::optional<PlayStartReply> Decode(std::string_view b);
};

struct PlayControlRequest {
    uint32_t playbackId = 0;
    PlayOp op = PlayOp::Position;
    int64_t value = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.playbackId);
        io.UpTo(b + 4, v.op, PlayOp::Position);
        io.Zero(b + 6, 2);
        io.Field(b + 8, v.value);
    }
    std::string Encode() const;
    static std::optional<PlayControlRequest> Decode(std::string_view b);
};

struct PlayControlReply {
    uint64_t position = 0;
    uint32_t percent = 0;
    int32_t speedLevel = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.position);
        io.Field(b + 8, v.percent);
        io.Field(b + 12, v.speedLevel);
    }
    std::string Encode() const;
    static std::optional<PlayControlReply> Decode(std::string_view b);
};

struct PlaybackData {
    static constexpr size_t kPrefix = 16;
    uint32_t playbackId = 0;
    Codec codec = Codec::None;
    bool key = false;
    uint16_t percent = 0;
    uint64_t timeMs = 0;
    std::string data;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.playbackId);
        io.Field(b + 4, v.codec);
        io.Masked(b + 5, v.key, 0x01);
        io.Field(b + 6, v.percent);
        io.Field(b + 8, v.timeMs);
        io.Rest(b + kPrefix, v.data);
    }
    std::string Encode() const;
    static std::optional<PlaybackData> Decode(std::string_view b);
};

struct PlaybackEnd {
    uint32_t playbackId = 0;
    PlayEndReason reason = PlayEndReason::Finished;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.playbackId);
        io.Field(b + 4, v.reason);
    }
    std::string Encode() const;
    static std::optional<PlaybackEnd> Decode(std::string_view b);
};

// New network settings for the device with the given MAC address (and, when set, the
// given current address).
struct NetModifyRequest {
    static constexpr size_t kSize = 36;
    uint32_t family = 0;  // 0: any family
    uint8_t mac[6] = {};
    uint8_t currentIp[4] = {};  // 0.0.0.0: whatever address the device has now
    uint8_t ip[4] = {};         // first octet first
    uint8_t mask[4] = {};
    uint8_t gateway[4] = {};
    uint16_t controlPort = 0;  // 0: keep
    uint16_t mediaPort = 0;
    uint16_t webPort = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.family);
        io.Field(b + 4, v.mac);
        io.Zero(b + 10, 2);
        io.Field(b + 12, v.currentIp);
        io.Field(b + 16, v.ip);
        io.Field(b + 20, v.mask);
        io.Field(b + 24, v.gateway);
        io.Field(b + 28, v.controlPort);
        io.Field(b + 30, v.mediaPort);
        io.Field(b + 32, v.webPort);
        io.Zero(b + 34, 2);
    }
    std::string Encode() const;
    static std::optional<NetModifyRequest> Decode(std::string_view b);
};

struct AlarmClearRequest {
    uint16_t channel = 0;
    uint32_t outputMask = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.channel);
        io.Zero(b + 2, 2);
        io.Field(b + 4, v.outputMask);
    }
    std::string Encode() const;
    static std::optional<AlarmClearRequest> Decode(std::string_view b);
};

// The AlarmClear answer: the alarm outputs still active.
struct AlarmClearReply {
    uint32_t stillActive = 0;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.stillActive);
    }
    std::string Encode() const;
    static std::optional<AlarmClearReply> Decode(std::string_view b);
};

struct ManualRecordRequest {
    uint16_t channel = 0;
    bool on = false;          // anything but 0 or 1 is a malformed request, not a wish to record
    uint16_t recordType = 0;  // the family's file-type code the recording is kept under
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.channel);
        io.UpTo(b + 2, v.on, true);
        io.Zero(b + 3, 1);
        io.Field(b + 4, v.recordType);
        io.Zero(b + 6, 2);
    }
    std::string Encode() const;
    static std::optional<ManualRecordRequest> Decode(std::string_view b);
};

struct ManualRecording {
    static constexpr size_t kSize = 12;
    uint16_t channel = 0;
    uint16_t recordType = 0;
    uint64_t start = 0;
    bool operator==(const ManualRecording&) const = default;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.channel);
        io.Field(b + 2, v.recordType);
        io.Field(b + 4, v.start);
    }
};

struct DeviceState {
    uint32_t alarmOutputs = 0;  // bit i: output i is active
    uint16_t channels = 0;
    std::vector<ManualRecording> recording;  // by channel
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, size_t b) {
        io.Field(b + 0, v.alarmOutputs);
        io.Field(b + 4, v.channels);
        io.template List<uint16_t>(b + 6, v.recording);
    }
    std::string Encode() const;
    static std::optional<DeviceState> Decode(std::string_view b);
};

// CRC-32 (IEEE 802.3, the zlib polynomial) of the collected firmware image.
uint32_t Crc32(std::string_view data, uint32_t crc = 0);

}  // namespace kv::sim
