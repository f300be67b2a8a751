/*
 * Parses the text answers of an RTSP server into plain values. It splits an answer into its header
 * block and SDP body, and looks headers up by case-insensitive name. It builds an RtspDescription
 * line by line: each "m=" line opens a media, and later "a=" lines fill in that media's control,
 * rtpmap and fmtp. The control URLs are resolved against a base, and a media's announced audio
 * format is mapped from the codec name or the static payload type. The string_view helpers only
 * point into the caller's answer, which must outlive them.
 */
#include "device/libnetlivec/live_client/RtspDescription.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "device/libnetlivec/live_client/QvNetInternal.h"

namespace {

// Strips spaces and tabs at both ends, and also a CR at the end, so values from CR LF lines come
// out bare.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// ASCII case-insensitive comparison. The cast to unsigned char keeps tolower's argument in range
// for bytes above 127.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return out;
}

// Calls f(line) for each line of text (without its end), stopping when f returns false.
template <class F>
void EachLine(std::string_view text, F f) {
    // A final line without '\n' is still visited, and a trailing '\n' adds no empty extra line:
    // "a\n" calls f("a") once.
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!f(line)) return;
        if (eol == std::string_view::npos) return;
        text.remove_prefix(eol + 1);
    }
}

// The answer's header block and body.
void SplitAnswer(const char* answer, std::string_view* head, std::string_view* body) {
    const std::string_view all(answer);
    // Tries CR LF CR LF first, then LF LF. With neither, the whole answer is the head and the body
    // is empty.
    size_t end = all.find("\r\n\r\n");
    size_t skip = 4;
    if (end == std::string_view::npos) {
        end = all.find("\n\n");
        skip = 2;
    }
    *head = all.substr(0, end);
    *body = end == std::string_view::npos ? std::string_view() : all.substr(end + skip);
}

// Decodes a comma-separated list of Base64 items. Decoded data is never longer than its Base64
// text, so the item's size is a large enough buffer. Items that decode to nothing are dropped.
void AppendDecoded(std::vector<std::string>* out, std::string_view list) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view item = Trim(list.substr(0, comma));
        if (!item.empty()) {
            std::string nal(item.size(), '\0');
            nal.resize(
                QvBase64Decode(item.data(), item.size(), reinterpret_cast<uint8_t*>(nal.data()), nal.size()));
            if (!nal.empty()) out->push_back(std::move(nal));
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
}

// Calls f(key, value) for each "key=value" of an fmtp text ("k=v;k=v").
template <class F>
void EachParameter(std::string_view params, F f) {
    while (!params.empty()) {
        const size_t semi = params.find(';');
        const std::string_view item = Trim(params.substr(0, semi));
        const size_t eq = item.find('=');
        if (eq != std::string_view::npos) f(Trim(item.substr(0, eq)), Trim(item.substr(eq + 1)));
        if (semi == std::string_view::npos) break;
        params.remove_prefix(semi + 1);
    }
}

// "a=fmtp:<pt> k=v;k=v": the parameter sets it carries, VPS, SPS and PPS in that order.
void TakeParameterSets(std::string_view params, RtspMedia* m) {
    std::vector<std::string> vps, sps, pps, h264;
    EachParameter(params, [&](std::string_view key, std::string_view value) {
        if (SameText(key, "sprop-parameter-sets")) AppendDecoded(&h264, value);
        if (SameText(key, "sprop-vps")) AppendDecoded(&vps, value);
        if (SameText(key, "sprop-sps")) AppendDecoded(&sps, value);
        if (SameText(key, "sprop-pps")) AppendDecoded(&pps, value);
    });
    // H.264's sprop-parameter-sets come first, then the H.265 VPS, SPS and PPS, each list keeping
    // its written order.
    for (auto* list : {&h264, &vps, &sps, &pps})
        for (auto& nal : *list)
            m->parameterSets.push_back(std::move(nal));
}

// Returns the value 0 to 15 of a hex digit in either case, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// AAC is played only as AAC-hbr packs it (13-bit AU sizes, 3-bit indices) and with its
// decoder configuration; any other packing is described but not playable.
bool TakeAacParameters(std::string_view params, QvStreamAudio* a) {
    // The layout starts as true, so an absent sizelength or indexlength passes. Only a value other
    // than 13 or 3 rejects it.
    bool hbr = false, layout = true;
    std::string_view config;
    EachParameter(params, [&](std::string_view key, std::string_view value) {
        if (SameText(key, "mode")) hbr = SameText(value, "AAC-hbr");
        if (SameText(key, "sizelength")) layout = layout && value == "13";
        if (SameText(key, "indexlength") || SameText(key, "indexdeltalength"))
            layout = layout && value == "3";
        if (SameText(key, "config")) config = value;
    });
    // The config must be an even number of hex digits that fits a->config. For example, "1210"
    // becomes the 2 bytes 0x12 0x10, and configLength becomes 2.
    if (!hbr || !layout || config.empty() || config.size() % 2 || config.size() / 2 > sizeof a->config)
        return false;
    for (size_t i = 0; i < config.size(); i += 2) {
        const int high = HexDigit(config[i]), low = HexDigit(config[i + 1]);
        if (high < 0 || low < 0) return false;
        a->config[i / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    a->configLength = static_cast<uint32_t>(config.size() / 2);
    return true;
}

// The payload type an "a=rtpmap:" or "a=fmtp:" value starts with, and the rest after it.
bool PayloadTypeOf(std::string_view value, int* pt, std::string_view* rest) {
    char* end = nullptr;
    // Copies at most 8 characters so strtol gets terminated text. The number must fit RTP's 7-bit
    // payload type. For "96 H264/90000", pt is 96 and rest is "H264/90000".
    const std::string text(value.substr(0, 8));
    const long n = strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || n < 0 || n > 127) return false;
    *pt = static_cast<int>(n);
    *rest = Trim(value.substr(static_cast<size_t>(end - text.c_str())));
    return true;
}

// Position of the path in an absolute URL ("scheme://authority/path"), or npos.
size_t PathStart(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return std::string::npos;
    const size_t path = url.find_first_of("/?", scheme + 3);
    return path == std::string::npos ? url.size() : path;
}

}  // namespace

std::string RtspResolveControl(const std::string& base, const std::string& control) {
    // The check here leaves control non-empty, which makes the front() call below valid.
    if (control.empty() || control == "*") return base;
    const size_t colon = control.find("://");
    // Counts as absolute only when no '/' comes before the "://".
    if (colon != std::string::npos && control.find('/') > colon) return control;  // absolute
    const size_t pathAt = PathStart(base);
    if (control.front() == '/')
        return pathAt == std::string::npos ? control : base.substr(0, pathAt) + control;
    // Appended to the path, the base's query kept behind it.
    const size_t query = base.find('?', pathAt == std::string::npos ? 0 : pathAt);
    const std::string path = base.substr(0, query);
    const std::string tail = query == std::string::npos ? std::string() : base.substr(query);
    return path + (!path.empty() && path.back() == '/' ? "" : "/") + control + tail;
}

std::string RtspHeader(const char* answer, const char* name) {
    std::string_view head, body;
    SplitAnswer(answer, &head, &body);
    std::string value;
    const std::string_view wanted(name);
    // Only the header block is searched, and the first line whose name matches wins.
    EachLine(head, [&](std::string_view line) {
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameText(Trim(line.substr(0, colon)), wanted)) {
            value = std::string(Trim(line.substr(colon + 1)));
            return false;
        }
        return true;
    });
    return value;
}

RtspDescription RtspDescription::Parse(const char* answer, const std::string& requestUrl) {
    RtspDescription d;
    d.base = RtspHeader(answer, "Content-Base");
    if (d.base.empty()) d.base = RtspHeader(answer, "Content-Location");
    if (d.base.empty()) d.base = requestUrl;
    std::string_view head, body;
    SplitAnswer(answer, &head, &body);
    EachLine(body, [&](std::string_view line) {
        // Each "m=" line adds a media. Later "a=" lines belong to the last media added, and those
        // before any "m=" line set only the session control.
        if (line.substr(0, 2) == "m=") {
            // "<kind> <port> <proto> <fmt> <fmt> ..."
            RtspMedia m;
            std::string_view rest = line.substr(2);
            for (int field = 0; !rest.empty(); ++field) {
                const size_t sp = rest.find(' ');
                const std::string_view word = rest.substr(0, sp);
                int pt = 0;
                std::string_view tail;
                if (field == 0) m.kind = std::string(word);
                // Fields 0 to 2 are the kind, the port and the protocol. From field 3 on, only
                // words that are wholly a payload type number are kept.
                if (field >= 3 && PayloadTypeOf(word, &pt, &tail) && tail.empty())
                    m.payloadTypes.push_back(pt);
                if (sp == std::string_view::npos) break;
                rest.remove_prefix(sp + 1);
            }
            d.media.push_back(std::move(m));
            return true;
        }
        if (line.substr(0, 2) != "a=") return true;
        const std::string_view attr = line.substr(2);
        RtspMedia* m = d.media.empty() ? nullptr : &d.media.back();
        if (StartsWithNoCase(attr, "control:")) {
            const std::string value(Trim(attr.substr(8)));
            (m ? m->control : d.sessionControl) = value;
        } else if (m && !m->payloadTypes.empty() && StartsWithNoCase(attr, "rtpmap:")) {
            int pt = 0;
            std::string_view rest;
            if (PayloadTypeOf(attr.substr(7), &pt, &rest) && pt == m->payloadTypes.front()) {
                // "<name>/<clock rate>[/<channels>]"
                const size_t slash = rest.find('/');
                m->codec = Upper(rest.substr(0, slash));
                if (slash != std::string_view::npos) {
                    // For "opus/48000/2", codec is OPUS, clockRate is 48000 and channels is 2. For
                    // "H264/90000", channels stays 1, so a video media with an rtpmap also gets
                    // channels 1. Values out of range leave the field as it was.
                    const std::string numbers(rest.substr(slash + 1));
                    char* end = nullptr;
                    const long rate = strtol(numbers.c_str(), &end, 10);
                    if (rate > 0 && rate <= 1000000) m->clockRate = static_cast<int>(rate);
                    long channels = 1;
                    if (*end == '/') channels = strtol(end + 1, nullptr, 10);
                    if (channels > 0 && channels <= 255) m->channels = static_cast<int>(channels);
                }
            }
        } else if (m && !m->payloadTypes.empty() && StartsWithNoCase(attr, "fmtp:")) {
            int pt = 0;
            std::string_view rest;
            if (PayloadTypeOf(attr.substr(5), &pt, &rest) && pt == m->payloadTypes.front()) {
                // A repeated fmtp for the same payload type replaces this text, but its parameter
                // sets are appended after the earlier ones.
                m->formatParameters = std::string(rest);
                TakeParameterSets(rest, m);
            }
        }
        return true;
    });
    return d;
}

bool RtspDescription::HasControls() const {
    // Only media controls count; a session-level control alone gives false.
    for (const auto& m : media)
        if (!m.control.empty()) return true;
    return false;
}

std::string RtspDescription::MediaUrl(const RtspMedia& m) const {
    return RtspResolveControl(base, m.control);
}

std::string RtspDescription::SessionUrl() const {
    return RtspResolveControl(base, sessionControl);
}

bool RtspParseSession(const char* answer, RtspSessionHeader* out) {
    const std::string value = RtspHeader(answer, "Session");
    // With no Session header or an empty id, this returns false before out is written.
    if (value.empty()) return false;
    const size_t semi = value.find(';');
    const std::string_view id = Trim(std::string_view(value).substr(0, semi));
    if (id.empty()) return false;
    out->id = std::string(id);
    // Reset on each parse. A timeout outside 1 to 86400 keeps 60. For "ABC;timeout=30", id is
    // "ABC" and timeoutSeconds is 30.
    out->timeoutSeconds = 60;
    std::string_view params =
        semi == std::string::npos ? std::string_view() : std::string_view(value).substr(semi);
    while (!params.empty()) {
        // Each pass starts on a ';'. The removal at the end of the loop stops just before the next
        // ';', so this drop is always needed.
        params.remove_prefix(1);  // the ';'
        const size_t next = params.find(';');
        const std::string_view item = Trim(params.substr(0, next));
        if (StartsWithNoCase(item, "timeout=")) {
            const long t = strtol(std::string(item.substr(8)).c_str(), nullptr, 10);
            if (t > 0 && t <= 86400) out->timeoutSeconds = static_cast<int>(t);
        }
        if (next == std::string_view::npos) break;
        params.remove_prefix(next);
    }
    return true;
}

bool RtspAllowsGetParameter(const char* answer) {
    // Upper-cased so the match ignores case. A match counts only as a whole token, bounded by the
    // ends, commas or spaces, so "X_GET_PARAMETER" is rejected.
    const std::string methods = Upper(RtspHeader(answer, "Public"));
    size_t at = 0;
    while ((at = methods.find("GET_PARAMETER", at)) != std::string::npos) {
        const bool startOk = at == 0 || methods[at - 1] == ',' || methods[at - 1] == ' ';
        // 13 is the length of "GET_PARAMETER".
        const size_t end = at + 13;
        const bool endOk = end == methods.size() || methods[end] == ',' || methods[end] == ' ';
        if (startOk && endOk) return true;
        at = end;
    }
    return false;
}

QvStreamAudio RtspAnnouncedAudio(const RtspMedia& m) {
    QvStreamAudio a{};
    // A non-audio media gets the zero-initialised struct. An audio media defaults to 8000 Hz and 1
    // channel when its rtpmap names neither.
    if (m.kind != "audio") return a;
    a.codec = QV_AUDIO_OTHER;
    a.sampleRate = static_cast<uint32_t>(m.clockRate > 0 ? m.clockRate : 8000);
    a.channels = static_cast<uint32_t>(m.channels > 0 ? m.channels : 1);
    const int pt = m.payloadTypes.empty() ? -1 : m.payloadTypes.front();
    // The static payload types name their codec without an rtpmap.
    const std::string codec = !m.codec.empty() ? m.codec : pt == 8 ? "PCMA" : pt == 0 ? "PCMU" : "";
    if (codec == "PCMA") a.codec = QV_AUDIO_ALAW;
    if (codec == "PCMU") a.codec = QV_AUDIO_MULAW;
    // MPEG4-GENERIC becomes AAC only when its fmtp passes TakeAacParameters; otherwise it stays
    // QV_AUDIO_OTHER.
    if (codec == "MPEG4-GENERIC" && TakeAacParameters(m.formatParameters, &a)) a.codec = QV_AUDIO_AAC;
    return a;
}
