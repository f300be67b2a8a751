// Routing of RTP packets: track first, then payload type.
#include "device/libnetlivec/live_client/RtpRoute.h"

#include "device/libnetlivec/live_client/QvNetInternal.h"

namespace {

// Reads at most three decimal digits at *at. It is false when there are none or the value exceeds
// 255, and only on success are *at and *value written. Example: "2560" reads 256 and fails.
bool ReadChannel(std::string_view text, size_t* at, uint32_t* value) {
    size_t i = *at;
    uint32_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - *at < 3)
        v = v * 10 + static_cast<uint32_t>(text[i++] - '0');
    if (i == *at || v > 255) return false;
    *at = i;
    *value = v;
    return true;
}

}  // namespace

// A channel's own track replaces the receiver track; a channel no set-up assigned leaves -1 and
// ends as UnsetChannel.
RtpRoute RouteRtpPacket(const RtpRoutes& routes, int channel, uint32_t payloadType) {
    int track = routes.receiverTrack;
    if (channel >= 0) {
        // The mask keeps any channel inside the 256-entry tables.
        const size_t c = static_cast<size_t>(channel) & 0xFF;
        track = routes.channelTrack[c];
        // Report channels are routed before their payload type is looked at.
        if (track >= 0 && routes.reportChannel[c]) return {RtpDestination::Report, 0, track};
    }
    if (track < 0 || static_cast<size_t>(track) >= routes.tracks.size())
        return {RtpDestination::UnsetChannel, 0, -1};
    // Only the low 7 bits index the 128-entry kind table, so 224 reads entry 96.
    const uint32_t pt = payloadType & 0x7F;
    const uint8_t kind = routes.tracks[static_cast<size_t>(track)].kind[pt];
    if (kind == QV_MEDIA_VIDEO) return {RtpDestination::Video, QV_MEDIA_VIDEO, track};
    if (kind == QV_MEDIA_AUDIO) return {RtpDestination::Audio, QV_MEDIA_AUDIO, track};
    // The camera's alarms only where the track takes them: its fixed table, or a description
    // that announces their types. A random type in their range is no alarm.
    if (kind != 0) return {RtpDestination::Event, kind, track};
    return {RtpDestination::UnknownType, 0, track};
}

uint8_t RtpEventKind(int payloadType) {
    if (payloadType < 105 || payloadType > 110) return 0;
    return static_cast<uint8_t>(QvClassifyPayloadType(static_cast<uint32_t>(payloadType)));
}

RtpRoutes RtpFixedRoutes() {
    RtpTrack t;
    // Types the classifier marks 255 keep kind 0 and so route as UnknownType.
    for (uint32_t pt = 0; pt < 128; ++pt) {
        const uint32_t mask = QvClassifyPayloadType(pt);
        if (mask != 255) t.kind[pt] = static_cast<uint8_t>(mask);
    }
    RtpRoutes r;
    r.tracks.push_back(t);
    // Both channels feed track 0 as media, neither as its report channel.
    r.SetChannel(0, 0, false);
    r.SetChannel(1, 0, false);
    r.receiverTrack = 0;
    return r;
}

bool RtpInterleavedChannels(std::string_view transport, uint8_t* first, uint8_t* second) {
    constexpr std::string_view kName = "interleaved=";
    size_t at = transport.find(kName);
    if (at == std::string_view::npos) return false;
    at += kName.size();
    uint32_t a = 0;
    if (!ReadChannel(transport, &at, &a)) return false;
    // A lone channel pairs with the next one; a lone 255 gives 256 and is refused below, leaving
    // both outputs unwritten.
    uint32_t b = a + 1;
    if (at < transport.size() && transport[at] == '-') {
        ++at;
        if (!ReadChannel(transport, &at, &b)) return false;
    }
    if (b > 255) return false;
    *first = static_cast<uint8_t>(a);
    *second = static_cast<uint8_t>(b);
    return true;
}
