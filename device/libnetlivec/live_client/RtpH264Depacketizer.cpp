/*
 * Rebuilds H.264 access units from RTP payloads: Push reads each payload's NAL type, AppendNal
 * adds each NAL unit behind a 4-byte start code, and FU-A pieces extend the NAL unit their start
 * packet opened. A unit closes on the marker bit, a new timestamp or Flush. Emit then hands it to
 * the sink unless a sequence gap, bad size or overflow marked it damaged, and resets all per-unit
 * state.
 */
#include "device/libnetlivec/live_client/RtpH264Depacketizer.h"

namespace {
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
}

void RtpH264Depacketizer::AppendNal(const uint8_t* nal, size_t length) {
    // The 4 covers the start code; on overflow nothing is appended and the whole unit is dropped
    // at Emit.
    if (unit_.size() + length + 4 > kMaxAccessUnit) {
        damaged_ = true;
        return;
    }
    unit_.insert(unit_.end(), kStartCode, kStartCode + 4);
    unit_.insert(unit_.end(), nal, nal + length);
}

void RtpH264Depacketizer::Emit(const Sink& sink) {
    if (haveUnit_ && !unit_.empty() && !damaged_) {
        sink(unit_.data(), unit_.size(), timestamp_);
    } else if (haveUnit_ && damaged_) {
        ++dropped_;
    }
    unit_.clear();
    haveUnit_ = false;
    damaged_ = false;
    inFragment_ = false;
}

void RtpH264Depacketizer::Flush(const Sink& sink) {
    Emit(sink);
}

void RtpH264Depacketizer::Push(const uint8_t* payload, size_t length, uint32_t timestamp, bool marker,
                               uint16_t seq, const Sink& sink) {
    if (haveUnit_ && timestamp != timestamp_) Emit(sink);
    // The cast wraps 65535 to 0, so that step counts as in order; a gap seen on a unit's first
    // packet damages nothing, because haveUnit_ is still false then.
    if (haveSeq_ && static_cast<uint16_t>(lastSeq_ + 1) != seq && haveUnit_) damaged_ = true;
    haveSeq_ = true;
    lastSeq_ = seq;
    if (!haveUnit_) {
        haveUnit_ = true;
        timestamp_ = timestamp;
    }
    if (length < 1) return;
    const uint8_t type = payload[0] & 0x1F;
    if (type >= 1 && type <= 23) {
        inFragment_ = false;
        AppendNal(payload, length);
    } else if (type == 24) {  // STAP-A: u16 size, NAL unit, repeated
        size_t pos = 1;
        while (pos + 2 <= length) {
            size_t n = (static_cast<size_t>(payload[pos]) << 8) | payload[pos + 1];
            pos += 2;
            // Example: in a 10-byte STAP-A whose size field at bytes 1-2 reads 3, bytes 3 to 5 are
            // appended and pos moves to 6. A size of 0, or one past the payload's end, stops the
            // loop.
            if (n == 0 || n > length - pos) {
                damaged_ = true;
                break;
            }
            AppendNal(payload + pos, n);
            pos += n;
        }
    } else if (type == 28) {  // FU-A
        if (length < 2) {
            damaged_ = true;
        } else {
            const bool start = payload[1] & 0x80;
            const bool end = payload[1] & 0x40;
            if (start) {
                // F and NRI come from the FU indicator, the type from the FU header: indicator
                // 0x7C with header 0x85 gives 0x65.
                const uint8_t header = static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F));
                AppendNal(&header, 1);
                inFragment_ = true;
            } else if (!inFragment_) {
                damaged_ = true;  // a fragment whose start was lost
            }
            if (inFragment_) {
                if (unit_.size() + length - 2 > kMaxAccessUnit) {
                    damaged_ = true;
                } else {
                    unit_.insert(unit_.end(), payload + 2, payload + length);
                }
            }
            if (end) inFragment_ = false;
        }
    } else {
        damaged_ = true;  // STAP-B, MTAP and FU-B are not used by the servers we meet
    }
    if (marker) Emit(sink);
}
