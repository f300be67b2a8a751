#pragma once
// Turns RTP video payloads back into whole Annex-B access units, so a standard RTSP server's
// stream reaches the caller as whole frames: H.264 (RFC 6184: single NAL units, STAP-A, FU-A) and
// H.265 (RFC 7798: single NAL units, aggregation packets, fragmentation units).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class RtpVideoDepacketizer {
public:
    enum class Codec { H264, H265 };
    // Called with one access unit (4-byte start codes before every NAL unit) and its timestamp.
    using Sink = std::function<void(const uint8_t* data, size_t length, uint32_t timestamp)>;
    static constexpr size_t kMaxAccessUnit = 4 * 1024 * 1024;

    void SetCodec(Codec codec) { codec_ = codec; }
    // Parameter sets the stream's description carries: put in front of the first frame handed
    // on, for streams that never send them in band.
    void SetParameterSets(const std::vector<std::string>& nals);

    // One RTP payload. marker is the RTP marker bit; seq the sequence number (gaps drop the frame).
    void Push(const uint8_t* payload, size_t length, uint32_t timestamp, bool marker, uint16_t seq,
              const Sink& sink);
    // Delivers what is pending (end of stream).
    void Flush(const Sink& sink);
    size_t droppedUnits() const { return dropped_; }

private:
    void AppendNal(const uint8_t* nal, size_t length);
    void AppendNal(const uint8_t* header, size_t headerLength, const uint8_t* rest, size_t restLength);
    // Payloads of an aggregation packet: u16 size, NAL unit, repeated, from `pos`.
    void Aggregated(const uint8_t* payload, size_t length, size_t pos);
    void Fragment(const uint8_t* nalHeader, size_t headerLength, bool start, bool end, const uint8_t* data,
                  size_t length);
    void Emit(const Sink& sink);

    Codec codec_ = Codec::H264;
    std::vector<uint8_t> unit_;
    std::vector<uint8_t> parameterSets_;  // Annex-B, handed on once
    uint32_t timestamp_ = 0;
    bool haveUnit_ = false;
    bool damaged_ = false;
    bool inFragment_ = false;
    bool haveSeq_ = false;
    uint16_t lastSeq_ = 0;
    size_t dropped_ = 0;
};
