#pragma once
// Turns RTP H.264 payloads (single NAL units, STAP-A, FU-A) back into whole Annex-B access
// units, so a standard RTSP server's stream reaches the caller as whole frames.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class RtpH264Depacketizer {
public:
    // Called with one access unit (4-byte start codes before every NAL unit) and its timestamp.
    using Sink = std::function<void(const uint8_t* data, size_t length, uint32_t timestamp)>;
    static constexpr size_t kMaxAccessUnit = 4 * 1024 * 1024;

    // One RTP payload. marker is the RTP marker bit; seq the sequence number (gaps drop the frame).
    void Push(const uint8_t* payload, size_t length, uint32_t timestamp, bool marker, uint16_t seq,
              const Sink& sink);
    // Delivers what is pending (end of stream).
    void Flush(const Sink& sink);
    size_t droppedUnits() const { return dropped_; }

private:
    void AppendNal(const uint8_t* nal, size_t length);
    void Emit(const Sink& sink);

    std::vector<uint8_t> unit_;
    uint32_t timestamp_ = 0;
    bool haveUnit_ = false;
    bool damaged_ = false;
    bool inFragment_ = false;
    bool haveSeq_ = false;
    uint16_t lastSeq_ = 0;
    size_t dropped_ = 0;
};
