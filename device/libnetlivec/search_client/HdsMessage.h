#pragma once
// HDS/1.0 messages and their "text/HDP" bodies, as the cameras' LAN search speaks them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr size_t kHdsMaxMessage = 2048;
constexpr size_t kHdpMaxSegments = 16;

// One found camera; every text is zero-terminated inside its size.
struct HdsFoundDevice {
    char ip[16];
    char mask[16];
    char mac[18];
    char gateway[16];
    char deviceId[33];
    char model[41];
    char softwareVersion[33];
    char name[41];
    char httpPort[16];
    char mediaPort[16];
    uint32_t camCount;
};

struct HdsMessage {
    bool response = false;
    // Response: "HDS/1.0", status, reason. Request: method, URI, "HDS/1.0".
    std::string word1, word2, word3;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Exact (case-sensitive) header look-up; null when absent.
    const std::string* Header(const std::string& name) const;
};

struct HdpSegment {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string data;
};

// Cuts one datagram into messages (header to the first empty line, body by Content-Length) and
// parses each; invalid or oversized messages are dropped.
std::vector<HdsMessage> HdsParseDatagram(const char* data, size_t length);
// One message; false when it is not a valid HDS/1.0 request or response.
bool HdsParseMessage(const std::string& text, HdsMessage* out);
// An HDP body: "Segment-Num" line, then that many segments; every length bounded by the body.
bool HdpParseBody(const std::string& body, std::vector<HdpSegment>* segments);
// Reads the found-device record from segment 1 (description) and segment 2 (camera count).
void HdsFillDevice(const std::vector<HdpSegment>& segments, HdsFoundDevice* device);
// The SEARCH request text.
std::string HdsBuildSearch(uint32_t cseq, const std::string& clientId);
