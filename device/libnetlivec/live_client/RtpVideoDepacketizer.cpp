/*
 * Rebuilds H.264 or H.265 access units from RTP payloads, as SetCodec chose. Push routes single
 * NAL units through AppendNal, aggregation packets through Aggregated and fragments through
 * Fragment, all growing unit_ with start-code-prefixed NAL units. A unit closes on the marker bit,
 * a new timestamp or Flush. Emit then delivers it, with any stored parameter sets in front once,
 * unless it was damaged. codec_ is read on every Push and Emit, so SetCodec belongs before the
 * first Push.
 */
#include "device/libnetlivec/live_client/RtpVideoDepacketizer.h"

#include <algorithm>

namespace {
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
// Packet types beyond single NAL units.
constexpr uint8_t kH264StapA = 24, kH264FuA = 28;
constexpr uint8_t kH265Aggregation = 48, kH265Fragment = 49;
}  // namespace

// Each set gets its own start code; a later call replaces the earlier sets, and an empty list
// leaves nothing to insert.
void RtpVideoDepacketizer::SetParameterSets(const std::vector<std::string>& nals) {
    parameterSets_.clear();
    for (const auto& nal : nals) {
        parameterSets_.insert(parameterSets_.end(), kStartCode, kStartCode + 4);
        parameterSets_.insert(parameterSets_.end(), nal.begin(), nal.end());
    }
}

void RtpVideoDepacketizer::AppendNal(const uint8_t* nal, size_t length) {
    AppendNal(nal, length, nullptr, 0);
}

void RtpVideoDepacketizer::AppendNal(const uint8_t* header, size_t headerLength, const uint8_t* rest,
                                     size_t restLength) {
    // The 4 is the start code; on overflow nothing is appended and the unit is dropped at Emit.
    if (unit_.size() + 4 + headerLength + restLength > kMaxAccessUnit) {
        damaged_ = true;
        return;
    }
    unit_.insert(unit_.end(), kStartCode, kStartCode + 4);
    unit_.insert(unit_.end(), header, header + headerLength);
    if (rest) unit_.insert(unit_.end(), rest, rest + restLength);
}

void RtpVideoDepacketizer::Aggregated(const uint8_t* payload, size_t length, size_t pos) {
    while (pos + 2 <= length) {
        const size_t n = (static_cast<size_t>(payload[pos]) << 8) | payload[pos + 1];
        pos += 2;
        // pos is at most length here, so the subtraction cannot wrap; a zero or overlong size
        // stops the packet and dooms the unit.
        if (n == 0 || n > length - pos) {
            damaged_ = true;
            return;
        }
        AppendNal(payload + pos, n);
        pos += n;
    }
}

void RtpVideoDepacketizer::Fragment(const uint8_t* nalHeader, size_t headerLength, bool start, bool end,
                                    const uint8_t* data, size_t length) {
    // The first piece gets a start code and the rebuilt header; later pieces extend that NAL unit
    // with no start code of their own.
    if (start) {
        AppendNal(nalHeader, headerLength, data, length);
        inFragment_ = true;
    } else if (!inFragment_) {
        damaged_ = true;  // a fragment whose start was lost
    } else if (unit_.size() + length > kMaxAccessUnit) {
        damaged_ = true;
    } else {
        unit_.insert(unit_.end(), data, data + length);
    }
    // Cleared in every case, so a piece arriving after the end piece without a new start damages
    // the unit.
    if (end) inFragment_ = false;
}

void RtpVideoDepacketizer::Emit(const Sink& sink) {
    if (haveUnit_ && !unit_.empty() && !damaged_) {
        // The sets stay stored until a good unit goes out, so dropped units never use them up.
        if (!parameterSets_.empty()) {
            // In front of the first frame, behind its access unit delimiter if it has one.
            size_t at = 0;
            // Byte 4 is the first NAL unit's header: every append adds a start code and at least
            // one byte, so a non-empty unit holds five or more.
            const uint8_t header = unit_[4];
            const bool delimiter =
                codec_ == Codec::H264 ? (header & 0x1F) == 9 : ((header >> 1) & 0x3F) == 35;
            if (delimiter) {
                const uint8_t* next =
                    std::search(unit_.data() + 4, unit_.data() + unit_.size(), kStartCode, kStartCode + 4);
                at = static_cast<size_t>(next - unit_.data());
            }
            unit_.insert(unit_.begin() + static_cast<long>(at), parameterSets_.begin(), parameterSets_.end());
            parameterSets_.clear();
        }
        sink(unit_.data(), unit_.size(), timestamp_);
    } else if (haveUnit_ && damaged_) {
        ++dropped_;
    }
    unit_.clear();
    haveUnit_ = false;
    damaged_ = false;
    inFragment_ = false;
}

void RtpVideoDepacketizer::Flush(const Sink& sink) {
    Emit(sink);
}

void RtpVideoDepacketizer::Push(const uint8_t* payload, size_t length, uint32_t timestamp, bool marker,
                                uint16_t seq, const Sink& sink) {
    if (haveUnit_ && timestamp != timestamp_) Emit(sink);
    // The cast wraps 65535 to 0, so that step counts as in order.
    if (haveSeq_ && static_cast<uint16_t>(lastSeq_ + 1) != seq && haveUnit_) damaged_ = true;
    haveSeq_ = true;
    lastSeq_ = seq;
    if (!haveUnit_) {
        haveUnit_ = true;
        timestamp_ = timestamp;
    }
    if (length == 0) {
        // Nothing to add (a padding-only packet); its marker still ends the unit.
    } else if (codec_ == Codec::H264) {
        const uint8_t type = payload[0] & 0x1F;
        if (type >= 1 && type <= 23) {
            inFragment_ = false;
            AppendNal(payload, length);
        } else if (type == kH264StapA) {
            Aggregated(payload, length, 1);
        } else if (type == kH264FuA && length >= 2) {
            const uint8_t header = static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F));
            Fragment(&header, 1, payload[1] & 0x80, payload[1] & 0x40, payload + 2, length - 2);
        } else {
            damaged_ = true;  // STAP-B, MTAP and FU-B are not used by the servers we meet
        }
    } else {
        // The type sits in bits 1-6 of byte 0: 0x62 gives 49. A payload under two bytes gets 0xFF
        // and falls to the damaged case.
        const uint8_t type = length >= 2 ? (payload[0] >> 1) & 0x3F : 0xFF;
        if (type < kH265Aggregation) {
            inFragment_ = false;
            AppendNal(payload, length);
        } else if (type == kH265Aggregation) {
            Aggregated(payload, length, 2);
        } else if (type == kH265Fragment && length >= 3) {
            const uint8_t fu = payload[2];
            // F and the top layer bit come from the payload header, the type from the FU header:
            // 0x62 with FU header 0x93 gives 0x26, type 19.
            const uint8_t header[2] = {static_cast<uint8_t>((payload[0] & 0x81) | ((fu & 0x3F) << 1)),
                                       payload[1]};
            Fragment(header, 2, fu & 0x80, fu & 0x40, payload + 3, length - 3);
        } else {
            damaged_ = true;  // PACI packets carry nothing we can use
        }
    }
    if (marker) Emit(sink);
}
