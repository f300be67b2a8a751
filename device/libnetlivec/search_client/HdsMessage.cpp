/*
 * Parses and builds the text messages of the HDS/1.0 LAN search. HdsParseDatagram cuts a received
 * datagram into messages, and HdsParseMessage checks each one into a start line, ordered headers
 * and a body. HdpParseBody splits an HDP body into segments, and HdsFillDevice turns those
 * segments into a fixed-size device record. All parsing shares one CRLF "name:value" line reader
 * and one digits-only length reader, so every declared length is checked against the bytes
 * actually present before it is used.
 */
#include "device/libnetlivec/search_client/HdsMessage.h"

#include <cstdlib>
#include <cstring>

namespace {

// Strips spaces and tabs from both ends; all-blank text gives an empty string, e.g. " \t7 " gives
// "7".
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Header lines "name:value" up to (not including) end; false when a line has no ':'.
bool ParseHeaderLines(const std::string& text, size_t from, size_t end,
                      std::vector<std::pair<std::string, std::string>>* headers) {
    // Walks CRLF-terminated lines starting at from, and a last line with no CRLF is cut at end.
    // Names and values are trimmed, empty lines are skipped, and repeated names are all kept in
    // their order.
    size_t pos = from;
    while (pos < end) {
        size_t eol = text.find("\r\n", pos);
        if (eol == std::string::npos || eol > end) eol = end;
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 2;
        if (line.empty()) continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) return false;
        headers->emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return true;
}

bool ParseLength(const std::string& value, size_t limit, size_t* out) {
    // Nine digits at most keeps the value below 1,000,000,000, so strtoul cannot overflow. Signs,
    // spaces and empty text are refused.
    if (value.empty() || value.size() > 9) return false;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
    }
    size_t n = strtoul(value.c_str(), nullptr, 10);
    // Values above limit fail and leave *out untouched: "12" with limit 10 fails.
    if (n > limit) return false;
    *out = n;
    return true;
}

const std::string* Find(const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::string& name) {
    for (const auto& h : headers) {
        // The first match wins, compared exactly and case-sensitively.
        if (h.first == name) return &h.second;
    }
    return nullptr;
}

void Put(char* field, size_t size, const std::string& value) {
    // The field is zero-filled and at most size - 1 bytes are copied, so the text always ends in a
    // zero. With size 16, a 20-character value keeps its first 15 characters.
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    memset(field, 0, size);
    memcpy(field, value.data(), n);
}

}  // namespace

const std::string* HdsMessage::Header(const std::string& name) const {
    return Find(headers, name);
}

bool HdsParseMessage(const std::string& text, HdsMessage* out) {
    *out = HdsMessage{};
    // Without a blank line closing the header the text is refused.
    size_t headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    size_t eol = text.find("\r\n");
    std::string start = text.substr(0, eol);
    size_t s1 = start.find(' ');
    // The start line needs two spaces, and the third word takes the rest, spaces included.
    // "HDS/1.0 200 OK" gives "HDS/1.0", "200", "OK"; "SEARCH * HDS/1.0" gives "SEARCH", "*",
    // "HDS/1.0".
    size_t s2 = s1 == std::string::npos ? s1 : start.find(' ', s1 + 1);
    if (s2 == std::string::npos) return false;
    out->word1 = start.substr(0, s1);
    out->word2 = start.substr(s1 + 1, s2 - s1 - 1);
    out->word3 = start.substr(s2 + 1);
    // The version word sets the kind: first word for a response, last word for a request. If
    // neither holds it, the message is refused.
    if (out->word1 == "HDS/1.0") {
        out->response = true;
    } else if (out->word3 == "HDS/1.0") {
        out->response = false;
    } else {
        return false;
    }
    if (!ParseHeaderLines(text, eol + 2, headEnd, &out->headers)) return false;
    // No Content-Length check is made here; the body is everything after the blank line.
    // HdsParseDatagram has already cut the text to the declared length.
    out->body = text.substr(headEnd + 4);
    return true;
}

std::vector<HdsMessage> HdsParseDatagram(const char* data, size_t length) {
    std::vector<HdsMessage> messages;
    std::string all(data, length);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t headEnd = all.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos) break;
        headEnd += 4;
        size_t bodyLength = 0;
        std::vector<std::pair<std::string, std::string>> headers;
        size_t firstEol = all.find("\r\n", pos);
        // Headers are read here only to find Content-Length. A malformed line is left for
        // HdsParseMessage to refuse.
        ParseHeaderLines(all, firstEol + 2, headEnd - 4, &headers);
        if (const std::string* cl = Find(headers, "Content-Length")) {
            if (!ParseLength(*cl, all.size() - headEnd, &bodyLength)) break;  // body not in this datagram
        }
        // With no Content-Length the body is empty. Example: a header ending 60 bytes past pos
        // with Content-Length 10 makes the message span 70 bytes.
        const size_t end = headEnd + bodyLength;
        // A message over kHdsMaxMessage bytes is skipped but still stepped over, so later messages
        // in the datagram are still parsed.
        if (end - pos <= kHdsMaxMessage) {
            HdsMessage m;
            if (HdsParseMessage(all.substr(pos, end - pos), &m)) messages.push_back(std::move(m));
        }
        pos = end;
    }
    return messages;
}

bool HdpParseBody(const std::string& body, std::vector<HdpSegment>* segments) {
    segments->clear();
    size_t eol = body.find("\r\n");
    if (eol == std::string::npos) return false;
    std::string first = body.substr(0, eol);
    // Only the first line is searched. "Segment-Num" may sit anywhere on it, and the count follows
    // the next colon; it must be 1 to kHdpMaxSegments.
    size_t at = first.find("Segment-Num");
    if (at == std::string::npos) return false;
    size_t colon = first.find(':', at);
    if (colon == std::string::npos) return false;
    size_t count = 0;
    if (!ParseLength(Trim(first.substr(colon + 1)), kHdpMaxSegments, &count) || count == 0) return false;
    size_t pos = eol + 2;
    for (size_t i = 0; i < count; ++i) {
        // Each segment is a header block closed by a blank line, followed by exactly Data-Length
        // bytes of data.
        size_t blockEnd = body.find("\r\n\r\n", pos);
        if (blockEnd == std::string::npos) return false;
        HdpSegment seg;
        if (!ParseHeaderLines(body, pos, blockEnd, &seg.headers)) return false;
        pos = blockEnd + 4;
        const std::string* dl = Find(seg.headers, "Data-Length");
        size_t n = 0;
        // Every declared length is bounded by what the body really holds.
        if (!dl || !ParseLength(*dl, body.size() - pos, &n)) return false;
        seg.data = body.substr(pos, n);
        pos += n;
        // CRLF pairs between segments are skipped, but none after the last segment. So "abc\r\n"
        // before the next block leaves pos at that block.
        while (body.compare(pos, 2, "\r\n") == 0 && i + 1 < count)
            pos += 2;
        segments->push_back(std::move(seg));
    }
    return true;
}

void HdsFillDevice(const std::vector<HdpSegment>& segments, HdsFoundDevice* d) {
    // Zero-filled first: keys that are absent stay empty text, and camCount stays 0 when no count
    // is found.
    memset(d, 0, sizeof *d);
    if (segments.empty()) return;
    // Segment 0 holds "name=value" lines. Lines without '=' and unknown names are ignored, and a
    // repeated name keeps its last value.
    const std::string& text = segments[0].data;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find("\r\n", pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 2;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (name == "IP")
            Put(d->ip, sizeof d->ip, value);
        else if (name == "MASK")
            Put(d->mask, sizeof d->mask, value);
        else if (name == "MAC")
            Put(d->mac, sizeof d->mac, value);
        else if (name == "Gateway")
            Put(d->gateway, sizeof d->gateway, value);
        else if (name == "Device-ID")
            Put(d->deviceId, sizeof d->deviceId, value);
        else if (name == "Device-Model")
            Put(d->model, sizeof d->model, value);
        else if (name == "Software-Version")
            Put(d->softwareVersion, sizeof d->softwareVersion, value);
        else if (name == "Device-Name")
            Put(d->name, sizeof d->name, value);
        else if (name == "Http-Port")
            Put(d->httpPort, sizeof d->httpPort, value);
        else if (name == "Media-Port")
            Put(d->mediaPort, sizeof d->mediaPort, value);
    }
    // With no Media-Port the HTTP port is used. Both fields are 16 bytes, so the terminator is
    // copied too.
    if (d->mediaPort[0] == '\0') memcpy(d->mediaPort, d->httpPort, sizeof d->mediaPort);
    if (segments.size() >= 2) {
        const std::string& s2 = segments[1].data;
        size_t at = s2.find("cam-count=");
        if (at != std::string::npos) {
            // The 10 skips the length of "cam-count=" to reach the digits.
            const char* p = s2.c_str() + at + 10;
            char* end = nullptr;
            unsigned long n = strtoul(p, &end, 10);
            // The count is kept only if digits were read and it is at most 128; otherwise it is 0.
            d->camCount = (end != p && n <= 128) ? static_cast<uint32_t>(n) : 0;
        }
    }
}

std::string HdsBuildSearch(uint32_t cseq, const std::string& clientId) {
    // With cseq 7 the text begins "SEARCH * HDS/1.0\r\nCSeq:7\r\n". Content-Length:0 and the
    // closing blank line make it a complete message.
    return "SEARCH * HDS/1.0\r\nCSeq:" + std::to_string(cseq) + "\r\nClient-ID:" + clientId +
           "\r\nAccept-Type:text/HDP\r\nContent-Length:0\r\n\r\n";
}
