/*
 * Turns a world file's XML into a WorldConfig, checking each attribute as it is read and stopping
 * at the first fault with a single message in *error. ParseWorld walks the <world> element and
 * hands each <device> to ParseDevice, which fills defaults, checks ranges and spreads stream and
 * recording entries over the channels they name. ParseUInt, Attr and Channels are the shared
 * number checks. Recording starts go through ParseTime with the load time passed down, and
 * LoadWorldFile only reads the file into a string for ParseWorld.
 */
#include "sdk/sim/SimWorld.h"

#include "sdk/sim/SimSocket.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <pugixml.hpp>
#include <set>
#include <sstream>

namespace kv::sim {

namespace {
struct FamilyEntry {
    uint32_t code;
    const char* name;
};
// FamilyName and ParseFamily both read this one table.
constexpr FamilyEntry kFamilyNames[] = {{1, "kly"},      {2, "langchi"}, {3, "i8"},  {4, "klyplt"},
                                        {5, "xiongmai"}, {6, "hik"},     {10, "qv"}, {11, "js"}};

bool ParseUInt(const std::string& s, uint64_t max, uint64_t* out) {
    // Only plain decimal digits are accepted: no sign, no blanks, at most 20 characters. The bound
    // is checked after each digit, so with the bounds used here the value cannot overflow before
    // it is rejected; "65536" against 65535 fails on its last digit.
    if (s.empty() || s.size() > 20) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > max) return false;
    }
    *out = v;
    return true;
}

// Reads an unsigned attribute into `out` when present; false (with a message) when malformed.
template <typename T>
bool Attr(const pugi::xml_node& n, const char* name, T* out, uint64_t max, std::string* error) {
    pugi::xml_attribute a = n.attribute(name);
    // An absent attribute keeps the default already in *out and counts as success.
    if (!a) return true;
    uint64_t v;
    if (!ParseUInt(a.value(), max, &v)) {
        if (error) *error = std::string("bad ") + name + " \"" + a.value() + "\"";
        return false;
    }
    *out = static_cast<T>(v);
    return true;
}

bool ParseMac(const std::string& s, std::array<uint8_t, 6>* mac) {
    unsigned v[6];
    char sep[5];
    // Any single character separates the six two-digit hex fields; the count of 11 requires all of
    // them, and text after the last field is ignored.
    if (std::sscanf(s.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x", &v[0], &sep[0], &v[1], &sep[1], &v[2], &sep[2],
                    &v[3], &sep[3], &v[4], &sep[4], &v[5]) != 11)
        return false;
    for (int i = 0; i < 6; ++i)
        (*mac)[i] = static_cast<uint8_t>(v[i]);
    return true;
}

// Channels named by a "channel" attribute: one number, or every channel for "*" or none.
bool Channels(const pugi::xml_node& n, uint16_t count, std::vector<uint16_t>* out, std::string* error) {
    // A missing attribute reads as "*"; a number must be below the channel count, so with 4
    // channels "4" is rejected.
    std::string c = n.attribute("channel").as_string("*");
    out->clear();
    if (c == "*") {
        for (uint16_t i = 0; i < count; ++i)
            out->push_back(i);
        return true;
    }
    uint64_t v;
    if (!ParseUInt(c, 0xFFFF, &v) || v >= count) {
        if (error) *error = "bad channel \"" + c + "\"";
        return false;
    }
    out->push_back(static_cast<uint16_t>(v));
    return true;
}

bool ParseDevice(const pugi::xml_node& n, int64_t now, DeviceConfig* d, std::string* error) {
    d->name = n.attribute("name").as_string();
    // The name is stored before this check, so even a rejected name is in *d, where ParseWorld
    // reads it for its error message.
    if (d->name.empty() || d->name.find_first_of(" \t\r\n") != std::string::npos) {
        if (error) *error = "a device needs a name without blanks";
        return false;
    }
    auto fam = ParseFamily(n.attribute("family").as_string());
    if (!fam) {
        if (error) *error = "unknown family \"" + std::string(n.attribute("family").as_string()) + "\"";
        return false;
    }
    d->family = *fam;
    d->address = n.attribute("address").as_string("127.0.0.1");
    if (!IsLoopbackAddress(d->address)) {
        if (error) *error = "not a loopback address: " + d->address;
        return false;
    }
    d->user = n.attribute("user").as_string("admin");
    d->password = n.attribute("password").as_string("");
    d->serial = n.attribute("serial").as_string(d->name.c_str());
    d->version = n.attribute("version").as_string("1.0.0");
    d->model = n.attribute("model").as_string("");
    if (!Attr(n, "controlPort", &d->controlPort, 65535, error) ||
        !Attr(n, "mediaPort", &d->mediaPort, 65535, error) ||
        !Attr(n, "webPort", &d->webPort, 65535, error) || !Attr(n, "channels", &d->channels, 64, error) ||
        !Attr(n, "alarmIn", &d->alarmInputs, 255, error) ||
        !Attr(n, "alarmOut", &d->alarmOutputs, 255, error) ||
        !Attr(n, "audio", &d->audioChannels, 255, error) ||
        !Attr(n, "firstChannel", &d->firstChannel, 255, error) ||
        !Attr(n, "kind", &d->deviceKind, 0xFFFFFFFF, error))
        return false;
    // Checked after Attr because channels="0" passes the range check, while an absent attribute
    // keeps the default of 1.
    if (d->channels == 0) {
        if (error) *error = "a device needs at least one channel";
        return false;
    }
    d->mask = n.attribute("mask").as_string("255.0.0.0");
    d->gateway = n.attribute("gateway").as_string("127.0.0.1");
    if (!ParseIPv4(d->mask) || !ParseIPv4(d->gateway)) {
        if (error) *error = "bad mask or gateway of " + d->name;
        return false;
    }
    if (auto m = n.attribute("mac"); m && !ParseMac(m.value(), &d->mac)) {
        if (error) *error = std::string("bad mac \"") + m.value() + "\"";
        return false;
    }
    // Both lists get one default entry per channel before the <stream> elements are read; a later
    // element for the same channel overwrites an earlier one, and a channel named by none keeps an
    // empty clip.
    d->mainStreams.assign(d->channels, StreamConfig{});
    d->subStreams.assign(d->channels, StreamConfig{});
    std::vector<uint16_t> chans;
    for (pugi::xml_node s : n.children("stream")) {
        if (!Channels(s, d->channels, &chans, error)) return false;
        StreamConfig sc;
        sc.clip = s.attribute("clip").as_string();
        if (!Attr(s, "fps", &sc.fps, 60, error)) return false;
        // An explicit fps="0" is taken as 25, the same as an absent one.
        if (sc.fps == 0) sc.fps = 25;
        std::string kind = s.attribute("kind").as_string("main");
        if (kind != "main" && kind != "sub") {
            if (error) *error = "stream kind must be main or sub";
            return false;
        }
        for (uint16_t c : chans)
            (kind == "main" ? d->mainStreams : d->subStreams)[c] = sc;
    }
    for (pugi::xml_node r : n.children("recording")) {
        if (!Channels(r, d->channels, &chans, error)) return false;
        RecordingConfig rc;
        auto start = ParseTime(r.attribute("start").as_string(), now);
        if (!start) {
            if (error)
                *error = "bad recording start \"" + std::string(r.attribute("start").as_string()) + "\"";
            return false;
        }
        rc.start = *start;
        // Durations run up to 7 * 86400 = 604800 seconds.
        if (!Attr(r, "duration", &rc.duration, 7 * 86400, error) || !Attr(r, "type", &rc.type, 0xFFFE, error))
            return false;
        if (rc.duration == 0) {
            if (error) *error = "a recording needs a duration";
            return false;
        }
        // One record per named channel, so channel="*" on 4 channels adds 4 recordings with the
        // same start, duration and type.
        for (uint16_t c : chans) {
            rc.channel = c;
            d->recordings.push_back(rc);
        }
    }
    return true;
}
}  // namespace

const char* FamilyName(uint32_t family) {
    for (const auto& f : kFamilyNames)
        if (f.code == family) return f.name;
    return nullptr;
}

std::optional<uint32_t> ParseFamily(const std::string& text) {
    for (const auto& f : kFamilyNames)
        if (text == f.name || text == std::to_string(f.code)) return f.code;
    return std::nullopt;
}

std::optional<int64_t> ParseTime(const std::string& text, int64_t now) {
    uint64_t v;
    // Forms are tried in order: "now-N", "now", plain seconds, then the calendar form; with now =
    // 1000000, "now-7200" gives 992800.
    if (text.rfind("now-", 0) == 0) {
        if (!ParseUInt(text.substr(4), 1ull << 40, &v)) return std::nullopt;
        return now - static_cast<int64_t>(v);
    }
    if (text == "now") return now;
    if (ParseUInt(text, 1ull << 40, &v)) return static_cast<int64_t>(v);
    std::tm tm{};
    char tail;
    // The trailing %c raises the count to 7 when any text follows the seconds, so only exactly six
    // fields succeed.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &tail) != 6)
        return std::nullopt;
    if (tm.tm_year < 1970 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 ||
        tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm reads the fields as UTC, after the conversion to years since 1900 and months from 0.
    return static_cast<int64_t>(timegm(&tm));
}

std::optional<WorldConfig> ParseWorld(const std::string& xml, int64_t now, std::string* error) {
    pugi::xml_document doc;
    auto res = doc.load_buffer(xml.data(), xml.size());
    if (!res) {
        if (error) *error = std::string("world file: ") + res.description();
        return std::nullopt;
    }
    pugi::xml_node root = doc.child("world");
    if (!root) {
        if (error) *error = "world file: no <world> element";
        return std::nullopt;
    }
    WorldConfig w;
    w.address = root.attribute("address").as_string("127.0.0.1");
    if (!IsLoopbackAddress(w.address)) {
        if (error) *error = "not a loopback address: " + w.address;
        return std::nullopt;
    }
    std::string err;
    if (!Attr(root, "searchPort", &w.searchPort, 65535, &err) ||
        !Attr(root, "controlPort", &w.controlPort, 65535, &err)) {
        if (error) *error = "world file: " + err;
        return std::nullopt;
    }
    std::set<std::string> names;
    for (pugi::xml_node n : root.children("device")) {
        DeviceConfig d;
        if (!ParseDevice(n, now, &d, &err)) {
            if (error) *error = "world file, device \"" + d.name + "\": " + err;
            return std::nullopt;
        }
        // The duplicate check comes after the device parses, so a malformed device is reported
        // before a repeated name.
        if (!names.insert(d.name).second) {
            if (error) *error = "world file: two devices named " + d.name;
            return std::nullopt;
        }
        w.devices.push_back(std::move(d));
    }
    // A world with no <device> elements is accepted with an empty device list.
    return w;
}

std::optional<WorldConfig> LoadWorldFile(const std::string& path, int64_t now, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream ss;
    // Only a file that cannot be opened is reported here; everything after that is left to
    // ParseWorld.
    ss << in.rdbuf();
    return ParseWorld(ss.str(), now, error);
}

}  // namespace kv::sim
