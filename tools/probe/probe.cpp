// probe: drives one device of any registered family through the real device factory, the
// device list and the family's library, the way the program does, and prints what happened.
//
//   probe --type CODE [--address A --port P] [--media-port P] [--user U] [--password W]
//         [--id N] [--channel C] [--stream main|sub]
//         [--live SECONDS [--stop-at-packet N]] [--payload FILE] [--index FILE] [--snapshot FILE.bmp]
//         [--ptz CODE[:P1[:P2]]]... [--param-get TYPE]... [--param-set TYPE:OFFSET:HEX]...
//         [--reset] [--firmware FILE] [--search SECONDS] [--timeout-scale X]
//         [--records DAY [--record-type N] [--record K] [--playback SECONDS [--playback-frames N]]
//          [--download FOLDER [--download-seconds S] [--download-timeout S]]]
//
// Steps run in this order: search, log in, live video, PTZ, parameters, firmware, log out,
// then the remote playback steps. With --live the PTZ commands go out while the channel still
// plays (several families steer through the live stream).
// --live opens the channel into a headless surface for that long; --payload writes the video
// payloads of the data callback (packets without their 38-byte prefix), --index one line per
// packet "<payload bytes> <1 for a key-frame packet, else 0>". --stop-at-packet stops the channel
// from inside the data callback of its Nth video packet, as an application may, and reports
// how long that call took. --param-set reads the block,
// writes the hex bytes at the offset, sends it and reads it back to compare. The simulator's
// search listener comes from KV_DEVSIM_SEARCH; --timeout-scale scales the library's waits.
// --records searches the device's own recordings of a day ("YYYY-MM-DD" or "today", local
// time) on --channel through the family's remote playback engine, with its own login, as the
// playback dialog does; --record-type is the dialog's choice (0 all, 1 manual, 2 timer,
// 3 linkage, 4 detection, 5 sensor). --playback plays found recording K (0 = earliest) into a
// headless surface for that long (or until N frames were shown); --download copies its span (or its first S seconds) into a
// folder and follows the progress until done. Without other device steps the device itself is
// not logged in.
// Exit status: 0 when every step asked for succeeded, 1 when one failed, 2 for bad usage.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "device/families/AllFamilies.h"
#include "device/js/JSSearchRecord.h"
#include "device/kly/FirmwareUpload.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/klydecodekit/KlyKitOptions.h"
#include "tools/probe/RemotePlayProbe.h"
#include "wire/DeviceMessage.h"
#include "wire/DeviceParams.h"
#include "wire/Ipv4Address.h"
#include "wire/MediaPacket.h"
#include "wire/PTZCommand.h"

namespace {

struct PtzStep {
    int code = 0, p1 = 0, p2 = 0;
};
struct ParamSet {
    int type = 0;
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

struct Options {
    int type = -1;
    std::string address;
    int port = -1;
    int mediaPort = -1;
    std::string user = "admin";
    std::string password;
    int id = 1;
    int channel = 0;
    int stream = 0;
    double live = 0;
    int stopAtPacket = 0;
    std::string payload, index, snapshot;
    std::vector<PtzStep> ptz;
    std::vector<int> paramGet;
    std::vector<ParamSet> paramSet;
    bool reset = false;
    std::string firmware;
    double search = 0;
    std::string records;  // the searched day as given
    std::int64_t recordDay = 0;
    int recordType = 0;
    int record = 0;
    double playback = 0;
    int playbackFrames = 0;
    std::string download;
    double downloadSeconds = 0;
    double downloadTimeout = 60;
};

// What the program's hub does with device callbacks, plus the probe's own recording.
struct Hub {
    CDeviceList* list = nullptr;
    int channel = 0;
    std::mutex mutex;
    std::vector<std::string> messages;
    FILE* payload = nullptr;
    FILE* index = nullptr;
    std::uint64_t packets = 0, videoPackets = 0, keyPackets = 0, audioPackets = 0, bytes = 0;
    std::uint64_t stopAtPacket = 0;  // 0: never stop from the callback
    int stopResult = -1;             // what StopRealPlay answered inside the callback
    long long stopMs = -1;
    std::condition_variable stopped;  // stopMs was set
    std::vector<_stNetDeviceAddr> found;

    static int OnMessage(std::uint32_t id, std::uint16_t code, const char* text, std::uint16_t length,
                         void* user) {
        auto* hub = static_cast<Hub*>(user);
        char line[160];
        std::string detail;
        if ((code == MSG_VIDEO_OPENED || code == MSG_VIDEO_DISCONNECTED || code == MSG_CHANNEL_COUNT) &&
            length > 0) {
            if (auto n = kv::ParseNumberText(text, length)) detail = " " + std::to_string(*n);
        } else if (code == MSG_DEVICE_ALARM && length >= 24) {
            detail = " channel " + std::to_string(static_cast<unsigned char>(text[4])) + " kind " +
                     std::to_string(static_cast<unsigned char>(text[15]));
        } else if ((code == MSG_DEVICE_INFO || code == MSG_DEVICE_NAME) && length >= 96) {
            detail = " device " + std::string(text + 4, strnlen(text + 4, 31)) + " version " +
                     std::string(text + 64, strnlen(text + 64, 31));
        }
        std::snprintf(line, sizeof line, "message device %u code 0x%x length %u%s", id, code, length,
                      detail.c_str());
        std::lock_guard lock(hub->mutex);
        hub->messages.push_back(line);
        return 1;
    }

    static void OnData(std::uint32_t id, std::uint8_t channel, std::uint32_t, std::uint32_t,
                       std::uint8_t* packet, std::uint32_t length, void* user) {
        auto* hub = static_cast<Hub*>(user);
        // As the program does: the device is held for the call and its pre-record ring fed.
        if (hub->list) {
            if (auto device = hub->list->FindDeviceGuarded(static_cast<int>(id)))
                device->PutPreRecordPacket(channel, packet, length);
        }
        const std::span<const std::uint8_t> bytes(packet, length);
        const kv::MediaKind kind = kv::PacketKind(bytes);
        std::unique_lock lock(hub->mutex);
        ++hub->packets;
        hub->bytes += length;
        if (kind == kv::MediaKind::Audio) ++hub->audioPackets;
        if (kind != kv::MediaKind::Video || channel != hub->channel ||
            length < kv::MediaPacketLayout::kVideoPrefix)
            return;
        const bool key = kv::IsKeyFramePacket(bytes);
        ++hub->videoPackets;
        if (hub->videoPackets == hub->stopAtPacket && hub->list) {
            // The application stops the channel from inside its own callback (no lock of ours
            // is held across the call, as the device rules ask of the application too).
            lock.unlock();
            const auto start = std::chrono::steady_clock::now();
            int result = 0;
            if (auto device = hub->list->FindDeviceGuarded(static_cast<int>(id)))
                result = device->StopRealPlay(channel);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            lock.lock();
            hub->stopResult = result;
            hub->stopMs = ms;
            hub->stopped.notify_all();
        }
        if (key) ++hub->keyPackets;
        const std::size_t payloadLength = length - kv::MediaPacketLayout::kVideoPrefix;
        if (hub->payload)
            std::fwrite(packet + kv::MediaPacketLayout::kVideoPrefix, 1, payloadLength, hub->payload);
        if (hub->index) std::fprintf(hub->index, "%zu %d\n", payloadLength, key ? 1 : 0);
    }

    static void OnFound(const _stNetDeviceAddr* record, void* user) {
        auto* hub = static_cast<Hub*>(user);
        std::lock_guard lock(hub->mutex);
        hub->found.push_back(*record);
    }
};

int Usage() {
    std::fprintf(
        stderr,
        "usage: probe --type CODE [--address A --port P] [--media-port P] [--user U] [--password W]\n"
        "             [--id N] [--channel C] [--stream main|sub] [--live SECONDS] [--payload FILE]\n"
        "             [--stop-at-packet N] [--index FILE] [--snapshot FILE] [--ptz CODE[:P1[:P2]]]... "
        "[--param-get TYPE]...\n"
        "             [--param-set TYPE:OFFSET:HEX]... [--reset] [--firmware FILE] [--search SECONDS]\n"
        "             [--timeout-scale X]\n"
        "             [--records DAY [--record-type N] [--record K] [--playback SECONDS [--playback-frames N]]\n"
        "              [--download FOLDER [--download-seconds S] [--download-timeout S]]]\n");
    return 2;
}

bool ParseInt(const char* text, int& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (*end != '\0' || v < -2147483647L || v > 2147483647L) return false;
    out = static_cast<int>(v);
    return true;
}

bool ParseHex(const std::string& hex, std::vector<std::uint8_t>& out) {
    if (hex.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1) return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto take = [&]() -> const char* {
            if (v) ++i;
            return v;
        };
        if (a == "--type") {
            if (!ParseInt(take(), o.type)) return false;
        } else if (a == "--address") {
            if (!v) return false;
            o.address = take();
        } else if (a == "--port") {
            if (!ParseInt(take(), o.port) || o.port < 0 || o.port > 65535) return false;
        } else if (a == "--media-port") {
            if (!ParseInt(take(), o.mediaPort) || o.mediaPort < 0 || o.mediaPort > 65535) return false;
        } else if (a == "--user") {
            if (!v) return false;
            o.user = take();
        } else if (a == "--password") {
            if (!v) return false;
            o.password = take();
        } else if (a == "--id") {
            if (!ParseInt(take(), o.id)) return false;
        } else if (a == "--channel") {
            if (!ParseInt(take(), o.channel) || o.channel < 0 || o.channel > 255) return false;
        } else if (a == "--stream") {
            if (!v) return false;
            const std::string s = take();
            if (s != "main" && s != "sub") return false;
            o.stream = s == "sub" ? 1 : 0;
        } else if (a == "--live") {
            if (!v || std::atof(v) <= 0) return false;
            o.live = std::atof(take());
        } else if (a == "--payload") {
            if (!v) return false;
            o.payload = take();
        } else if (a == "--stop-at-packet") {
            if (!ParseInt(take(), o.stopAtPacket) || o.stopAtPacket < 1) return false;
        } else if (a == "--index") {
            if (!v) return false;
            o.index = take();
        } else if (a == "--snapshot") {
            if (!v) return false;
            o.snapshot = take();
        } else if (a == "--ptz") {
            PtzStep p;
            if (!v || std::sscanf(take(), "%d:%d:%d", &p.code, &p.p1, &p.p2) < 1) return false;
            if (p.code < 0 || p.code > 255 || p.p1 < 0 || p.p1 > 255 || p.p2 < 0 || p.p2 > 255) return false;
            o.ptz.push_back(p);
        } else if (a == "--param-get") {
            int t;
            if (!ParseInt(take(), t)) return false;
            o.paramGet.push_back(t);
        } else if (a == "--param-set") {
            if (!v) return false;
            const std::string s = take();
            const auto c1 = s.find(':'), c2 = s.find(':', c1 == std::string::npos ? c1 : c1 + 1);
            if (c1 == std::string::npos || c2 == std::string::npos) return false;
            ParamSet p;
            int offset;
            if (!ParseInt(s.substr(0, c1).c_str(), p.type) ||
                !ParseInt(s.substr(c1 + 1, c2 - c1 - 1).c_str(), offset) || offset < 0 ||
                !ParseHex(s.substr(c2 + 1), p.bytes) || p.bytes.empty())
                return false;
            p.offset = static_cast<std::size_t>(offset);
            o.paramSet.push_back(p);
        } else if (a == "--reset") {
            o.reset = true;
        } else if (a == "--firmware") {
            if (!v) return false;
            o.firmware = take();
        } else if (a == "--search") {
            if (!v || std::atof(v) <= 0) return false;
            o.search = std::atof(take());
        } else if (a == "--records") {
            if (!v) return false;
            o.records = take();
            const auto day = probe::ParseLocalDay(o.records);
            if (!day) return false;
            o.recordDay = *day;
        } else if (a == "--record-type") {
            if (!ParseInt(take(), o.recordType) || o.recordType < 0 || o.recordType > 5) return false;
        } else if (a == "--record") {
            if (!ParseInt(take(), o.record) || o.record < 0) return false;
        } else if (a == "--playback") {
            if (!v || std::atof(v) <= 0) return false;
            o.playback = std::atof(take());
        } else if (a == "--playback-frames") {
            if (!ParseInt(take(), o.playbackFrames) || o.playbackFrames <= 0) return false;
        } else if (a == "--download") {
            if (!v || !*v) return false;
            o.download = take();
        } else if (a == "--download-seconds") {
            if (!v || std::atof(v) <= 0) return false;
            o.downloadSeconds = std::atof(take());
        } else if (a == "--download-timeout") {
            if (!v || std::atof(v) <= 0) return false;
            o.downloadTimeout = std::atof(take());
        } else if (a == "--timeout-scale") {
            if (!v || std::atof(v) <= 0) return false;
            setenv(KlyKitOptions::kScaleEnv, take(), 1);
        } else {
            return false;
        }
    }
    const bool wantsDevice = o.live > 0 || !o.ptz.empty() || !o.paramGet.empty() || !o.paramSet.empty() ||
                             o.reset || !o.firmware.empty();
    if (o.type < 0) return false;
    if (wantsDevice && (o.address.empty() || o.port < 0)) return false;
    // Playback and download take a found recording.
    if ((o.playback > 0 || !o.download.empty()) && o.records.empty()) return false;
    if (!o.records.empty() && (o.address.empty() || o.port < 0)) return false;
    return true;
}

std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t max) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        s += b;
    }
    if (bytes.size() > max) s += "...";
    return s;
}

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) return Usage();

    // Every family the program knows, as at the program's start.
    kv::RegisterAllFamilies();
    kv::DeviceFactory& factory = kv::DeviceFactory::Instance();
    const kv::DeviceFamily* family = factory.Find(o.type);
    if (!family) {
        std::fprintf(stderr, "probe: no device family with type code %d\n", o.type);
        return 2;
    }
    std::printf("family %d %s\n", o.type, family->name.c_str());

    CDeviceList list;
    Hub hub;
    hub.list = &list;
    hub.channel = o.channel;
    bool allOk = true;
    auto step = [&](const char* what, bool ok, const std::string& detail = {}) {
        std::printf("%s: %s%s%s\n", what, ok ? "ok" : "FAILED", detail.empty() ? "" : " ", detail.c_str());
        std::fflush(stdout);
        allOk = allOk && ok;
        return ok;
    };

    std::unique_ptr<CAVLibrary> library = factory.CreateLibrary(o.type);
    // Platform-relayed devices log in and play through the maker's device library, which the
    // program always starts.
    if (!library && family->Has(kv::kCapPlatformRelayed)) library = factory.CreateLibrary(DEVICE_TYPE_KLY);
    if (library) {
        // The maker's library carries its devices' messages and packets on library-wide callbacks.
        if (auto* relay = library->As<kv::ILibraryRelay>()) {
            relay->SetMessageCallback(&Hub::OnMessage, &hub);
            relay->SetDataCallback(&Hub::OnData, &hub);
        }
        step("library init", library->Init() != 0);
    }

    if (o.search > 0) {
        if (!library || !family->Has(kv::kCapLanSearch)) {
            step("search", false, "the family has no LAN search");
        } else {
            library->SetSearchCallback(&Hub::OnFound, &hub);
            // The JS library posts text records to a window instead of calling the callback.
            if (auto* text = library->As<kv::ITextSearch>())
                text->SetSearchText(
                    [](void* h, std::uint32_t, const char* text, std::uint32_t length) {
                        if (auto rec = kv::ParseJSSearchRecord(std::string_view(text, length))) Hub::OnFound(&*rec, h);
                    },
                    &hub);
            const bool started = library->Search() != 0;
            if (started) Sleep(o.search);
            if (auto* relay = library->As<kv::ILibraryRelay>()) relay->StopSearch();
            if (library->As<kv::ITextSearch>()) library->Cleanup();
            library->SetSearchCallback(nullptr, nullptr);
            std::lock_guard lock(hub.mutex);
            step("search", started, std::to_string(hub.found.size()) + " device(s)");
            for (const auto& f : hub.found)
                std::printf(
                    "found type %u kind %u %.32s control %u media %u channels %u mac %.20s id %.44s version "
                    "%.24s\n",
                    f.vendorType, f.deviceKind, f.ip.data(), f.controlPort, f.mediaPort, f.channelCount,
                    f.mac.data(), f.name.data(), f.makerText.data());
        }
    }

    const bool deviceSteps = o.live > 0 || !o.ptz.empty() || !o.paramGet.empty() || !o.paramSet.empty() ||
                             o.reset || !o.firmware.empty() || o.records.empty();
    if (deviceSteps && !o.address.empty() && o.port >= 0) {
        std::unique_ptr<CDevice> made = factory.CreateDevice(o.type);
        if (!made) {
            std::fprintf(stderr, "probe: the family made no device\n");
            return 1;
        }
        made->SetDeviceId(o.id);
        made->Stored().SetAddress(o.address.c_str());
        made->Stored().SetAddress2(o.address.c_str());
        made->Stored().SetControlPort(static_cast<std::uint16_t>(o.port));
        made->Stored().SetMediaPort(static_cast<std::uint16_t>(o.mediaPort >= 0 ? o.mediaPort : o.port));
        made->Stored().SetUserName(o.user.c_str());
        made->Stored().SetPassword(o.password.c_str());
        made->Stored().SetChannelCount(o.channel + 1);
        made->SetMessageCallback(&Hub::OnMessage, &hub);
        made->SetDataCallback(&Hub::OnData, &hub);
        list.AddDevice(made);
        CDevice* device = list.FindDevice(o.id);
        if (!device) {
            std::fprintf(stderr, "probe: the device list refused the device\n");
            return 1;
        }

        if (step("login", device->Login() != 0, o.address + ":" + std::to_string(o.port))) {
            auto sendPtz = [&] {
                for (const auto& p : o.ptz) {
                    _stPTZCommand cmd{static_cast<std::uint8_t>(p.code), static_cast<std::uint8_t>(p.p1),
                                      static_cast<std::uint8_t>(p.p2), static_cast<std::uint8_t>(o.channel)};
                    auto* ptz = device->As<kv::IPtzControl>();
                    step("ptz", ptz && ptz->PTZControl(o.channel, &cmd) != 0,
                         "code " + std::to_string(p.code) + " " + std::to_string(p.p1) + " " +
                             std::to_string(p.p2));
                }
            };
            bool ptzSent = false;
            if (o.live > 0) {
                auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{704, 576});
                const kv::SurfaceId window = kv::SurfaceRegistry::Instance().Register(surface);
                if (!o.payload.empty()) hub.payload = std::fopen(o.payload.c_str(), "wb");
                if (!o.index.empty()) hub.index = std::fopen(o.index.c_str(), "w");
                {
                    std::lock_guard lock(hub.mutex);
                    hub.stopAtPacket = static_cast<std::uint64_t>(o.stopAtPacket);
                }
                const bool opened = device->StartRealPlay(o.channel, window, 1, o.stream) != 0;
                step("live open", opened,
                     "channel " + std::to_string(o.channel) + " window " + std::to_string(window));
                if (opened) {
                    Sleep(o.live);
                    if (!o.snapshot.empty())
                        step("snapshot", device->CapturePicture(o.channel, o.snapshot.c_str()) != 0,
                             o.snapshot);
                    // Several families steer the camera through the live stream: move it while
                    // the channel plays.
                    sendPtz();
                    ptzSent = true;
                    int stopResult;
                    long long stopMs;
                    {
                        // A stop begun in the callback (its packet came) is waited for: on a
                        // loaded machine it can still be running when the live time is up.
                        std::unique_lock lock(hub.mutex);
                        hub.stopped.wait_for(lock, std::chrono::seconds(30), [&] {
                            return hub.stopMs >= 0 || hub.stopAtPacket == 0 || hub.videoPackets < hub.stopAtPacket;
                        });
                        stopResult = hub.stopResult;
                        stopMs = hub.stopMs;
                    }
                    if (o.stopAtPacket > 0 && !family->Has(kv::kCapStreamPackets)) {
                        std::printf("live stop in callback: the family hands back no packets\n");
                        step("live stop", device->StopRealPlay(o.channel) != 0);
                    } else if (o.stopAtPacket > 0) {
                        step("live stop in callback", stopMs >= 0,
                             stopMs >= 0
                                 ? "packet " + std::to_string(o.stopAtPacket) + " result " +
                                       std::to_string(stopResult) + " in " + std::to_string(stopMs) + " ms"
                                 : "no packet " + std::to_string(o.stopAtPacket));
                        // Stopped already: the second stop's answer is shown, not judged.
                        std::printf("live stop: result %d\n", device->StopRealPlay(o.channel));
                    } else {
                        step("live stop", device->StopRealPlay(o.channel) != 0);
                    }
                }
                {
                    std::lock_guard lock(hub.mutex);
                    if (hub.payload) std::fclose(hub.payload);
                    if (hub.index) std::fclose(hub.index);
                    hub.payload = hub.index = nullptr;
                    std::printf(
                        "live: %llu packets (%llu video of channel %d, %llu key, %llu audio), %llu bytes, "
                        "%llu "
                        "pictures shown\n",
                        static_cast<unsigned long long>(hub.packets),
                        static_cast<unsigned long long>(hub.videoPackets), o.channel,
                        static_cast<unsigned long long>(hub.keyPackets),
                        static_cast<unsigned long long>(hub.audioPackets),
                        static_cast<unsigned long long>(hub.bytes),
                        static_cast<unsigned long long>(surface->PresentCount()));
                }
                kv::SurfaceRegistry::Instance().Unregister(window);
            }
            if (!ptzSent) sendPtz();
            auto* remote = family->Has(kv::kCapParamBlocks) ? device->As<kv::IRemoteParams>() : nullptr;
            const bool params = remote != nullptr;
            for (int type : o.paramGet) {
                std::vector<std::uint8_t> block(std::max<std::size_t>(kv::ParamBlockSize(type), 1));
                // Only a family that carries blocks answers for real; the others answer 1 unread.
                const bool ok = params && remote->GetParam(o.channel, type, block.data()) != 0;
                step("param get", ok, "type " + std::to_string(type) + (ok ? " " + Hex(block, 64) : ""));
                if (ok && type == NetworkParam::kType)
                    std::printf("network address %s mask %s gateway %s\n",
                                kv::Ipv4Text(kv::BlockIpv4(block, 4)).c_str(),
                                kv::Ipv4Text(kv::BlockIpv4(block, 8)).c_str(),
                                kv::Ipv4Text(kv::BlockIpv4(block, 12)).c_str());
            }
            for (const auto& p : o.paramSet) {
                const std::size_t size = kv::ParamBlockSize(p.type);
                std::vector<std::uint8_t> block(std::max<std::size_t>(size, 1));
                if (!params || size == 0 || p.offset + p.bytes.size() > size) {
                    step("param set", false, "type " + std::to_string(p.type) + " has no such bytes");
                    continue;
                }
                if (!step("param read", remote->GetParam(o.channel, p.type, block.data()) != 0,
                          "type " + std::to_string(p.type)))
                    continue;
                std::copy(p.bytes.begin(), p.bytes.end(),
                          block.begin() + static_cast<std::ptrdiff_t>(p.offset));
                if (!step("param set", remote->SetParam(o.channel, p.type, block.data()) != 0,
                          "type " + std::to_string(p.type)))
                    continue;
                std::vector<std::uint8_t> back(size);
                const bool read = remote->GetParam(o.channel, p.type, back.data()) != 0;
                step("param check", read && back == block, read ? Hex(back, 64) : "not read back");
            }
            if (o.reset)
                step("factory reset", params && remote->SetParam(o.channel, PARAM_RESET, nullptr) != 0);
            if (!o.firmware.empty()) {
                const kv::FirmwareUploadResult r = kv::UploadFirmware(*device, o.firmware);
                step("firmware", r.ok,
                     std::to_string(r.bytes) + " bytes in " + std::to_string(r.pieces) + " pieces" +
                         (r.ok ? "" : ": " + r.error));
            }
        }
        // As the program does at shut-down: the devices leave before the library is cleaned up.
        list.RemoveAll();
    }
    if (!o.records.empty()) {
        probe::RemotePlayOptions r;
        r.type = o.type;
        r.address = o.address;
        r.port = static_cast<std::uint16_t>(o.port);
        r.user = o.user;
        r.password = o.password;
        r.deviceName = o.address;
        r.channel = o.channel;
        r.recordType = o.recordType;
        r.dayStart = o.recordDay;
        r.record = o.record;
        r.playSeconds = o.playback;
        r.playFrames = static_cast<std::uint64_t>(o.playbackFrames);
        r.downloadFolder = o.download;
        r.downloadSeconds = o.downloadSeconds;
        r.downloadLimit = std::chrono::milliseconds(static_cast<long>(o.downloadTimeout * 1000));
        probe::RunRemotePlayback(
            r, [&](const char* what, bool ok, const std::string& detail) { return step(what, ok, detail); });
    }
    if (library) library->Cleanup();
    {
        std::lock_guard lock(hub.mutex);
        for (const auto& m : hub.messages)
            std::printf("%s\n", m.c_str());
    }
    std::printf("%s\n", allOk ? "done" : "done with failures");
    return allOk ? 0 : 1;
}
