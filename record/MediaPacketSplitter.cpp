#include "record/MediaPacketSplitter.h"

#include <algorithm>

namespace kv {

void MediaPacketSplitter::Push(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    Compact();
    buf_.insert(buf_.end(), data, data + size);
}

void MediaPacketSplitter::Clear() {
    buf_.clear();
    head_ = 0;
}

void MediaPacketSplitter::Compact() {
    // Move the unread bytes to the front once the read part dominates, so the buffer stays
    // about one packet large.
    if (head_ > 0 && head_ >= buf_.size() / 2) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

bool MediaPacketSplitter::Next(MediaPacketHeader& header, std::vector<std::uint8_t>& packet) {
    for (;;) {
        const std::uint8_t* p = buf_.data() + head_;
        const std::size_t n = buf_.size() - head_;
        MediaPacketHeader h;
        switch (MediaPacketHeader::Parse(p, n, h)) {
            case MediaPacketHeader::Result::NeedMore:
                return false;
            case MediaPacketHeader::Result::Invalid: {
                // Skip to the next start; keep a tail that may be the beginning of one.
                std::size_t hit = MediaPacketHeader::FindMagic(p + 1, n - 1) + 1;
                if (hit >= n)
                    hit = n > MediaPacketHeader::kMagicSize ? n - (MediaPacketHeader::kMagicSize - 1) : 1;
                skipped_ += hit;
                head_ += hit;
                continue;
            }
            case MediaPacketHeader::Result::Ok:
                break;
        }
        // Whether a video packet has its time field is only sure with all of the fixed part.
        if (n < h.TotalSize() || (h.video && n < MediaPacketHeader::kParseBytes)) return false;
        // When more bytes follow, they must begin the next packet; otherwise this header's
        // length is wrong, and a start inside it is where the stream goes on.
        if (n >= h.TotalSize() + MediaPacketHeader::kMagicSize &&
            !MediaPacketHeader::IsMagic(p + h.TotalSize(), n - h.TotalSize())) {
            const std::size_t inner = MediaPacketHeader::FindMagic(p + 1, h.TotalSize() - 1) + 1;
            if (inner < h.TotalSize()) {
                skipped_ += inner;
                head_ += inner;
                continue;
            }
        }
        header = h;
        packet.assign(p, p + h.TotalSize());
        head_ += h.TotalSize();
        if (head_ == buf_.size()) Clear();
        return true;
    }
}

}  // namespace kv
