#pragma once
// Cuts a byte stream into stream packets: data comes in pieces of any size (a packet may span
// several pieces, a piece may hold several packets); bytes that are not packets are skipped up
// to the next packet start. Used where packets arrive live rather than from a file.
#include <cstdint>
#include <vector>

#include "record/MediaPacketHeader.h"

namespace kv {

class MediaPacketSplitter {
public:
    void Push(const std::uint8_t* data, std::size_t size);
    // Takes the next whole packet (header and bytes); false when none is complete yet.
    bool Next(MediaPacketHeader& header, std::vector<std::uint8_t>& packet);
    void Clear();

    std::size_t Buffered() const { return buf_.size() - head_; }
    std::uint64_t SkippedBytes() const { return skipped_; }

private:
    void Compact();

    std::vector<std::uint8_t> buf_;
    std::size_t head_ = 0;
    std::uint64_t skipped_ = 0;
};

}  // namespace kv
