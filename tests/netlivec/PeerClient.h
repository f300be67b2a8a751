#pragma once
// A camera client session for the tests against RTSP and hostile peers: logged in through a
// well-behaved fake camera (which answers the login check), its streams then go to the peer
// under test, on the RTSP port or (livestream, tunnel, talk) on the control port.
#include <algorithm>

#include "StreamCollector.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"
#include "sdk/fakecam/FakeCamera.h"

struct PeerClient {
    struct Account {
        uint32_t protocol = QV_PROTO_RTSP;
        uint32_t transport = QV_TRANSPORT_TCP;
        uint16_t peer = 0;
        const char* user = "admin";
        const char* password = "qelvo";
        int timeoutMs = 3000;
    };
    kvfake::FakeCamera control;
    StreamCollector got;
    QvDevSession* session = nullptr;
    QvStreamSession* stream = nullptr;
    uint8_t reply[151] = {};

    static constexpr int kLoginRefused = -49;  // wrong user or password

    int LogIn(const Account& a) {
        kvfake::FakeCameraConfig cfg;
        cfg.user = a.user;
        cfg.password = a.password;
        control.SetConfig(cfg);
        if (!control.Start()) return -1000;
        // The login only sets the session up: it gets a wait a loaded machine meets, and a login
        // that was not refused is tried again (bounded); the session's commands then keep the
        // short wait the test holds the peer's exchanges to.
        constexpr int kLoginWaitMs = 5000;
        int r = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            r = QV_NET_Login(&session, a.user, a.password, "127.0.0.1", control.port(), 0, a.protocol,
                             a.transport, 0, std::max(a.timeoutMs, kLoginWaitMs), &StreamCollector::OnSession,
                             reply, &got);
            if (r == 0 || r == kLoginRefused) break;
        }
        if (r != 0) return r;
        session->commandTimeoutMs = a.timeoutMs;
        if (a.protocol == QV_PROTO_RTSP) {
            QV_NET_SetRtspPort(session, a.peer);
        } else {
            session->port = a.peer;
        }
        return 0;
    }
    int Start(uint32_t mask = 3) {
        return QV_NET_StartStream(&stream, session, 0, mask, 0, nullptr, &StreamCollector::OnMedia,
                                  &StreamCollector::OnEvent, &got);
    }
    int Run(const Account& a, uint32_t mask = 3) {
        const int r = LogIn(a);
        return r != 0 ? r : Start(mask);
    }
    ~PeerClient() {
        if (stream) QV_NET_StopStream(stream);
        if (session) QV_NET_Logout(session);
    }
};
