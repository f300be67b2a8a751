// The embedded cameras' protocols: RTSP answers (description, session, methods), the LAN
// search's HDS datagrams and HDP bodies, Base64 parameter sets and RTP video payloads. Texts
// are zero-terminated as the socket layer hands them on.
#include <cstring>
#include <string>
#include <vector>

#include "device/libnetlivec/live_client/QvNetInternal.h"
#include "device/libnetlivec/live_client/RtpVideoDepacketizer.h"
#include "device/libnetlivec/live_client/RtspDescription.h"
#include "device/libnetlivec/search_client/HdsMessage.h"
#include "fuzz/FuzzSupport.h"

// The first byte picks one of four parsers by its value mod 4 and, in the RTP case, also the
// codec; the remaining bytes are the input text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);  // zero-terminated by c_str
    switch (pick % 4) {
        case 0: {
            // The same text goes through the description, session, method and status-line parsers
            // in turn. Their results are dropped, so only memory errors or failed checks count.
            const RtspDescription d = RtspDescription::Parse(text.c_str(), "rtsp://127.0.0.1/live");
            (void)d.HasControls();
            (void)d.SessionUrl();
            for (const RtspMedia& m : d.media) {
                (void)d.MediaUrl(m);
                (void)RtspAnnouncedAudio(m);
            }
            RtspSessionHeader session;
            (void)RtspParseSession(text.c_str(), &session);
            (void)RtspAllowsGetParameter(text.c_str());
            int status = 0;
            (void)QvParseStatusLine(text.c_str(), &status);
            break;
        }
        case 1: {
            for (const HdsMessage& m : HdsParseDatagram(text.data(), text.size())) {
                KVFUZZ_CHECK(m.body.size() <= kHdsMaxMessage);
                std::vector<HdpSegment> segments;
                if (HdpParseBody(m.body, &segments)) {
                    KVFUZZ_CHECK(segments.size() <= kHdpMaxSegments);
                    HdsFoundDevice device;
                    // Filling the device with 0x55 first means a name or id field that
                    // HdsFillDevice leaves unterminated has no zero byte, so the two checks below
                    // catch it.
                    std::memset(&device, 0x55, sizeof device);
                    HdsFillDevice(segments, &device);
                    KVFUZZ_CHECK(std::memchr(device.name, 0, sizeof device.name) != nullptr);
                    KVFUZZ_CHECK(std::memchr(device.deviceId, 0, sizeof device.deviceId) != nullptr);
                }
            }
            break;
        }
        case 2: {
            std::uint8_t out[256];
            // The decoded length must never exceed the 256-byte output buffer, whatever the input
            // length.
            KVFUZZ_CHECK(QvBase64Decode(text.data(), text.size(), out, sizeof out) <= sizeof out);
            break;
        }
        default: {
            // RTP payloads: a length byte, a flags byte (marker, sequence step), the payload.
            RtpVideoDepacketizer rtp;
            // Here pick mod 4 is 3, so its low two bits are both set and bit 2 is free to choose
            // the codec.
            rtp.SetCodec(pick & 4 ? RtpVideoDepacketizer::Codec::H265 : RtpVideoDepacketizer::Codec::H264);
            std::size_t delivered = 0;
            const auto sink = [&](const std::uint8_t* au, std::size_t n, std::uint32_t) {
                KVFUZZ_CHECK(n <= RtpVideoDepacketizer::kMaxAccessUnit);
                if (n > 0) delivered += au[0] + au[n - 1];  // touches both ends
            };
            std::uint16_t seq = 0;
            std::size_t at = 1;
            // Each record takes two header bytes plus n payload bytes, with n clipped to what
            // remains. For example, with size 10, at 1 and a length byte of 200, n becomes 7, at
            // becomes 10 and the loop ends.
            while (at + 2 <= size) {
                const std::size_t n = std::min<std::size_t>(data[at], size - at - 2);
                const std::uint8_t flags = data[at + 1];
                // Flag bit 2 steps the sequence by two, leaving a gap. The timestamp follows the
                // sequence at 90000 per step.
                seq = static_cast<std::uint16_t>(seq + (flags & 2 ? 2 : 1));
                rtp.Push(data + at + 2, n, 90000u * seq, flags & 1, seq, sink);
                at += 2 + n;
            }
            // Flush hands the sink any access unit still held after the last packet.
            rtp.Flush(sink);
            break;
        }
    }
    return 0;
}
