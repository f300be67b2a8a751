#pragma once
// Where an RTP packet of a live stream goes. The interleaved channel or the UDP receiver it came
// on names the track the set-up made for it, and only then does its payload type say what it is
// within that track: payload type numbers belong to one media line, so video and audio may
// carry the same one. Whatever no track announces is dropped and counted; the camera's event
// types too, unless its fixed table or the description announces them.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// One set-up track: what each payload type on it is.
struct RtpTrack {
    // QV_MEDIA_VIDEO or QV_MEDIA_AUDIO for the types announced on the track, an event's mask (4
    // to 128) for an announced event type, 0 for the others.
    std::array<uint8_t, 128> kind{};
    // The video type rebuilt into access units (H.264 or H.265 from a standard server); -1 none.
    int rebuildType = -1;
};

struct RtpRoutes {
    std::vector<RtpTrack> tracks;
    // Interleaved channel -> track; -1 for a channel no set-up asked for.
    std::array<int16_t, 256> channelTrack;
    // Channels that carry their track's control reports, not its media.
    std::array<bool, 256> reportChannel{};
    // The track of packets that come without a channel (a UDP receiver's port, long
    // interleaved framing); -1 none.
    int receiverTrack = -1;

    RtpRoutes() { channelTrack.fill(-1); }
    void SetChannel(uint8_t channel, int track, bool report) {
        channelTrack[channel] = static_cast<int16_t>(track);
        reportChannel[channel] = report;
    }
};

enum class RtpDestination : uint8_t { Video, Audio, Event, Report, UnsetChannel, UnknownType };

struct RtpRoute {
    RtpDestination to;
    uint32_t mask;  // the media or event mask the packet is handed on with; 0 when it is not
    int track;      // -1 when no track took it
};

// channel: the packet's interleaved channel, or -1 when its framing carries none (the routes'
// receiver track then stands for it).
RtpRoute RouteRtpPacket(const RtpRoutes& routes, int channel, uint32_t payloadType);

// The event mask of one of the camera's event types (105 to 110); 0 for any other type.
uint8_t RtpEventKind(int payloadType);

// The camera's own fixed table on its channels 0 and 1 and on a receiver without channels: for
// a receiver that no stream run set up.
RtpRoutes RtpFixedRoutes();

// The channel pair of a Transport text ("interleaved=a-b", also "hisiinterleaved=a-b"; a lone
// "a" means a and a+1). False when it names none.
bool RtpInterleavedChannels(std::string_view transport, uint8_t* first, uint8_t* second);
