/*
 * Turns a serial byte stream into Pelco frames and frames into PTZ commands. Feed appends each
 * byte to the parser's buffer, drops bytes before the protocol's start byte, and asks FrameAtStart
 * whether a whole, checked frame starts there. A taken frame is cut off and the search repeats, so
 * one byte can complete several frames. MapPelcoFrame keeps no state: it reads only the five frame
 * bytes and the protocol.
 */
#include "liveview/ptz/PelcoParser.h"

namespace kv {

namespace {

constexpr std::uint8_t kDSync = 0xFF;
constexpr std::uint8_t kPStart = 0xA0;
constexpr std::uint8_t kPEnd = 0xAF;
constexpr std::size_t kDLength = 7;
constexpr std::size_t kPFixed = 6;  // start byte, address, four data bytes

// Takes bytes 1 to 5 in both layouts; both callers have already checked that the buffer holds more
// bytes than that.
PelcoFrame FrameOf(const std::vector<std::uint8_t>& b) {
    return {b[1], b[2], b[3], b[4], b[5]};
}

}  // namespace

PelcoProtocol PelcoProtocolOf(std::string_view protoType) {
    return protoType == "PELCO-D" ? PelcoProtocol::kD : PelcoProtocol::kP;
}

int PelcoParser::FrameAtStart(PelcoFrame& frame) const {
    const auto& b = buffer_;
    if (protocol_ == PelcoProtocol::kD) {
        if (b.size() < kDLength) return 0;
        unsigned sum = 0;
        for (std::size_t i = 1; i <= 5; ++i)
            sum += b[i];
        // Worked D example: FF 01 00 08 20 20 49 sums 01+00+08+20+20 = 0x49, so the frame is taken
        // and 7 is returned.
        if ((sum & 0xFF) != b[6]) return -1;
        frame = FrameOf(b);
        return static_cast<int>(kDLength);
    }
    // P: the end byte may come after stray bytes; the first one found ends the frame.
    for (std::size_t end = kPFixed; end < b.size(); ++end) {
        if (b[end] != kPEnd) continue;
        // The end byte is there but its check byte has not arrived yet, so wait for one more byte.
        if (end + 1 >= b.size()) return 0;
        std::uint8_t check = 0;
        for (std::size_t i = 0; i < kPFixed; ++i)
            check ^= b[i];
        check ^= kPEnd;
        if (check != b[end + 1]) return -1;
        frame = FrameOf(b);
        return static_cast<int>(end + 2);
    }
    // No end byte yet: keep waiting, unless kBufferSize bytes have piled up, in which case this
    // start byte is given up.
    return b.size() >= kBufferSize ? -1 : 0;
}

void PelcoParser::Feed(std::uint8_t byte, std::vector<PelcoFrame>& frames) {
    const std::uint8_t start = protocol_ == PelcoProtocol::kD ? kDSync : kPStart;
    buffer_.push_back(byte);
    for (;;) {
        std::size_t skip = 0;
        while (skip < buffer_.size() && buffer_[skip] != start)
            ++skip;
        // Bytes before the first start byte cannot begin a frame and are dropped.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(skip));
        if (buffer_.empty()) return;
        PelcoFrame frame;
        const int length = FrameAtStart(frame);
        // Too few bytes for a verdict: the buffer stays as it is for the next Feed.
        if (length == 0) return;
        if (length > 0) {
            frames.push_back(frame);
            buffer_.erase(buffer_.begin(), buffer_.begin() + length);
        } else {
            // No frame starts here: look again from the next byte.
            buffer_.erase(buffer_.begin());
        }
    }
}

std::vector<PelcoFrame> PelcoParser::Feed(std::span<const std::uint8_t> bytes) {
    std::vector<PelcoFrame> frames;
    for (std::uint8_t b : bytes)
        Feed(b, frames);
    return frames;
}

_stPTZCommand MapPelcoFrame(PelcoProtocol protocol, const PelcoFrame& f) {
    const bool d = protocol == PelcoProtocol::kD;
    const std::uint8_t c1 = f.c1, c2 = f.c2, d1 = f.d1, d2 = f.d2;
    // The rows in their order; a later match overrides an earlier one.
    _stPTZCommand cmd{PTZ_STOP, 0, 0, 0};
    auto set = [&cmd](std::uint8_t code, std::uint8_t p1, std::uint8_t p2) { cmd = {code, p1, p2, 0}; };
    if (c1 == 0 && c2 == 0 && d1 == 0 && d2 == 0) set(PTZ_STOP, 0, 0);
    if (c1 == 0 && c2 == 0x08) set(PTZ_UP, d1, d2);
    if (c1 == 0 && c2 == 0x10) set(PTZ_DOWN, d1, d2);
    if (c1 == 0 && c2 == 0x04) set(PTZ_LEFT, d1, d2);
    if (c1 == 0 && c2 == 0x02) set(PTZ_RIGHT, d1, d2);
    if (c1 == 0 && c2 == 0x03 && d1 == 0) set(PTZ_SET_PRESET, d2, d2);
    if (c1 == 0 && c2 == 0x05 && d1 == 0) set(PTZ_CLEAR_PRESET, d2, d2);
    if (c1 == 0 && c2 == 0x07 && d1 == 0 && d2 != 0x21) set(PTZ_CALL_PRESET, d2, d2);
    // 0x21 is 33, so this row and the one above split the call-preset frames: preset 33 gets its
    // own code, with 33 as its second parameter.
    if (c1 == 0 && c2 == 0x07 && d1 == 0 && d2 == 0x21) set(PTZ_CALL_PRESET_33, 0, 33);
    if (c1 == 0 && c2 == 0x1F && d1 == 0 && d2 != 0) set(PTZ_PATTERN_START, 0, d2);
    if (c1 == 0 && c2 == 0x1F && d1 == 0 && d2 == 0) set(PTZ_PATTERN, 0, 0);
    if (c1 == 0 && c2 == 0x21 && d1 == 0 && d2 == 0) set(PTZ_PATTERN, 1, 0);
    if (c1 == 0 && c2 == 0x23 && d1 == 0 && d2 == 0) set(PTZ_PATTERN, 2, 0);
    // Lens rows differ by protocol: for D, iris open is c1 0x02; for P, the same command reads c1
    // 0x04.
    if (c1 == (d ? 0x02 : 0x04) && c2 == 0) set(PTZ_IRIS_OPEN, d1, d2);
    if (c1 == (d ? 0x04 : 0x08) && c2 == 0) set(PTZ_IRIS_CLOSE, d1, d2);
    if (c1 == 0 && c2 == 0x20) set(PTZ_ZOOM_IN, d1, d2);
    if (c1 == 0 && c2 == 0x40) set(PTZ_ZOOM_OUT, d1, d2);
    if (c1 == (d ? 0x01 : 0x02) && c2 == 0) set(PTZ_FOCUS_NEAR, d1, d2);
    if (d ? (c1 == 0 && c2 == 0x80) : (c1 == 0x01 && c2 == 0)) set(PTZ_FOCUS_FAR, d1, d2);
    if (c1 == 0 && c2 == 0x09 && d1 == 0) set(PTZ_AUX_ON, 0, d2);
    if (c1 == 0 && c2 == 0x0B && d1 == 0) set(PTZ_AUX_OFF, 0, d2);
    return cmd;
}

}  // namespace kv
