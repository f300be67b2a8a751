// fakecam: a fake IP camera on 127.0.0.1 for trying the camera client by hand.
//   fakecam [--port N] [--user U] [--password P] [--clip file.264] [--fps N] [--repeat N] [--hds]
// It answers qvnet01 commands, the "livestream" request (streaming the clip's frames), the talk
// call and, with --hds, multicast "SEARCH" requests on 239.255.255.250:8002.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sdk/fakecam/FakeCamera.h"

namespace {
// Written only by the signal handler and polled by main's loop every 100 ms.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    kvfake::FakeCameraConfig cfg;
    uint16_t port = 0;
    std::string clip;
    int fps = 25;
    int repeat = 10;
    bool hds = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // next advances i past the value it returns, or yields an empty string at the end, so a
        // trailing "--port" gives atoi("") = 0 and a free port.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port")
            port = static_cast<uint16_t>(atoi(next().c_str()));
        else if (a == "--user")
            cfg.user = next();
        else if (a == "--password")
            cfg.password = next();
        else if (a == "--clip")
            clip = next();
        else if (a == "--fps")
            fps = atoi(next().c_str());
        else if (a == "--repeat")
            repeat = atoi(next().c_str());
        else if (a == "--hds")
            hds = true;
        else {
            // Any unknown argument ends the program with status 2 before anything listens.
            fprintf(stderr,
                    "usage: fakecam [--port N] [--user U] [--password P] [--clip f.264] [--fps N] "
                    "[--repeat N] [--hds]\n");
            return 2;
        }
    }
    if (!clip.empty()) {
        std::ifstream in(clip, std::ios::binary);
        if (!in) {
            fprintf(stderr, "fakecam: cannot read %s\n", clip.c_str());
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        const auto units = kvfake::FakeCamera::SplitAccessUnits(ss.str());
        cfg.transport = "RTP/AVP/TCP;unicast;hisiinterleaved=0-1";
        uint16_t seq = 0;
        // Every unit is queued repeat times up front, so the chunk list holds units times repeat
        // entries, and seq wraps past 65535 as a uint16_t.
        for (int r = 0; r < repeat; ++r) {
            for (const auto& u : units) {
                // Framing 4 with payload type 96; the timestamp steps 3600 per unit whatever --fps
                // says, so seq 10 gets 36000.
                cfg.mediaChunks.push_back(kvfake::FakeCamera::Interleaved(4, 96, seq, seq * 3600u, u));
                ++seq;
            }
        }
        // The gap is in whole milliseconds: --fps 25 gives 40 ms, --fps 30 gives 33, and 0 or less
        // sends the chunks back to back.
        cfg.chunkGapMs = fps > 0 ? 1000 / fps : 0;
    }
    kvfake::FakeCamera camera(cfg);
    if (!camera.Start(port)) {
        // This message shows the asked port, which is 0 when none was given.
        fprintf(stderr, "fakecam: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    kvfake::FakeHdsResponder responder;
    if (hds) {
        const std::string description =
            "IP=127.0.0.1\r\nMASK=255.0.0.0\r\nMAC=02:00:00:00:00:01\r\nGateway=127.0.0.1\r\n"
            "Device-ID=FAKECAM000000000000000000000001\r\nDevice-Model=FAKE-IPC\r\n"
            "Http-Port=" +
            std::to_string(camera.port()) + "\r\n";
        // The answer is built long after this block: it keeps its own copy of the description.
        if (!responder.Start("239.255.255.250", 8002,
                             [description](const kvfake::FakeHdsResponder::Search& s) {
                                 // Each SEARCH is answered with status 200, echoing its cseq and
                                 // client id, and a body reporting one camera.
                                 return kvfake::FakeHdsResponder::Answer200(
                                     s.cseq, s.clientId, kvfake::FakeHdsResponder::HdpBody(description, 1));
                             })) {
            // A failed join is only reported; the camera keeps serving without discovery.
            fprintf(stderr, "fakecam: cannot join the search group on port 8002\n");
        }
    }
    printf("fakecam listening on 127.0.0.1:%u\n", camera.port());
    fflush(stdout);
    // The handlers are installed only after listening starts; until then a signal ends the process
    // the default way.
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    responder.Stop();
    camera.Stop();
    return 0;
}
