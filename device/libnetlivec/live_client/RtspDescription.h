#pragma once
// What the answers of an RTSP server tell the client: the stream's description (DESCRIBE: base
// URL, session-level control and, per media, kind, payload types, codec, control and parameter
// sets), the session id with its time-out (SETUP), and whether the server takes GET_PARAMETER
// (OPTIONS).
#include <string>
#include <vector>

#include "device/libnetlivec/live_client/QvNetClient.h"

struct RtspMedia {
    std::string kind;  // "video", "audio", "application", ...
    std::vector<int> payloadTypes;
    std::string control;  // as written; empty when the media names none
    std::string codec;    // encoding name of the first payload type, upper case ("H264", "H265", ...)
    int clockRate = 0;    // of the first payload type's rtpmap; 0 when it has none
    int channels = 0;     // likewise (an audio rtpmap that names none means 1)
    std::string formatParameters;  // the first payload type's fmtp text after the payload type
    // Parameter sets of the description (sprop-parameter-sets; sprop-vps, -sps, -pps), as raw
    // NAL units in decoding order.
    std::vector<std::string> parameterSets;
};

struct RtspDescription {
    // Content-Base, else Content-Location, else the URL the DESCRIBE went to.
    std::string base;
    std::string sessionControl;  // the control before the first media; empty when none
    std::vector<RtspMedia> media;

    // Parses an answer (headers, empty line, SDP body). Lines may end in CR LF or LF.
    static RtspDescription Parse(const char* answer, const std::string& requestUrl);
    bool HasControls() const;
    // The URL of a media's SETUP, and the URL of the session's PLAY.
    std::string MediaUrl(const RtspMedia& m) const;
    std::string SessionUrl() const;
};

// The sound a described media announces (rtpmap, else the static payload types 0 and 8; fmtp).
QvStreamAudio RtspAnnouncedAudio(const RtspMedia& m);

// A control resolved against a base URL: an absolute URL stands as it is, "*" or nothing is the
// base itself, "/path" replaces the base's path, anything else is appended to the base's path
// (before its query) with a "/" between.
std::string RtspResolveControl(const std::string& base, const std::string& control);

// The Session header of an answer: the id alone (the part the client sends back) and the
// time-out the server asks to be kept alive within (60 s when it names none).
struct RtspSessionHeader {
    std::string id;
    int timeoutSeconds = 60;
};
bool RtspParseSession(const char* answer, RtspSessionHeader* out);

// Whether an OPTIONS answer lists GET_PARAMETER among the server's methods.
bool RtspAllowsGetParameter(const char* answer);

// The value of a header of an answer, found case-insensitively; empty when absent.
std::string RtspHeader(const char* answer, const char* name);
