// The RTSP and RTSP-over-HTTP runs against a scripted peer that records every request, for the
// exact request texts and the branches a stock server does not take (401, session parameters,
// answers in pieces).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StreamCollector.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"
#include "sdk/fakecam/FakeCamera.h"

namespace {

std::string Decode64(const std::string& text) {
    std::string out(text.size(), '\0');
    out.resize(QvBase64Decode(text.data(), text.size(), reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

// Answers RTSP requests (plain, or tunnelled: GET / POST with a session cookie) from a script.
class ScriptedPeer {
public:
    // Request text -> answer bytes (anything after the answer goes out in the same write).
    using Script = std::function<std::string(const std::string& request)>;

    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_, 8);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Accept(); });
    }
    ~ScriptedPeer() {
        running_ = false;
        shutdown(listen_, SHUT_RDWR);
        thread_.join();
        {
            std::lock_guard<std::mutex> g(lock_);
            for (int fd : fds_)
                shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : workers_)
            t.join();
        for (int fd : fds_)
            close(fd);
        close(listen_);
    }
    uint16_t port() const { return port_; }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }
    bool splitAnswers = false;  // each answer goes out in two writes

private:
    void Accept() {
        while (running_) {
            int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard<std::mutex> g(lock_);
            fds_.push_back(fd);
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    bool ReadMore(int fd, std::string& buf) {
        char c[4096];
        ssize_t n = recv(fd, c, sizeof c, 0);
        if (n <= 0) return false;
        buf.append(c, static_cast<size_t>(n));
        return true;
    }
    void Answer(int fd, const std::string& a) {
        if (splitAnswers && a.size() > 10) {
            send(fd, a.data(), 10, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            send(fd, a.data() + 10, a.size() - 10, MSG_NOSIGNAL);
        } else {
            send(fd, a.data(), a.size(), MSG_NOSIGNAL);
        }
    }
    // Pops one request (headers and Content-Length body) off buf.
    static bool TakeRequest(std::string& buf, std::string* req) {
        size_t end = buf.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        size_t body = 0;
        size_t at = buf.find("Content-Length: ");
        if (at != std::string::npos && at < end) body = std::stoul(buf.substr(at + 16));
        if (buf.size() < end + 4 + body) return false;
        *req = buf.substr(0, end + 4 + body);
        buf.erase(0, end + 4 + body);
        return true;
    }
    void Record(const std::string& r) {
        std::lock_guard<std::mutex> g(lock_);
        requests_.push_back(r);
    }
    void Serve(int fd) {
        std::string buf;
        while (running_) {
            std::string req;
            for (;;) {
                // The tunnel's POST announces a length it never sends: its headers end it.
                if (buf.rfind("POST ", 0) == 0 && buf.find("\r\n\r\n") != std::string::npos) {
                    req = buf.substr(0, buf.find("\r\n\r\n") + 4);
                    buf.erase(0, req.size());
                    break;
                }
                if (TakeRequest(buf, &req)) break;
                if (!ReadMore(fd, buf)) return;
            }
            if (req.rfind("POST ", 0) == 0) {  // tunnel upstream: the rest is Base64 RTSP
                Record(req);
                std::string text;
                for (;;) {
                    std::string decoded = Decode64(buf.substr(0, buf.size() / 4 * 4));
                    std::string one;
                    std::string rest = text + decoded;
                    if (TakeRequest(rest, &one)) {
                        buf.erase(0, buf.size() / 4 * 4);
                        text = rest;
                        Record(one);
                        int down = downstream_.load();
                        Answer(down, script_(one));
                        continue;
                    }
                    if (!ReadMore(fd, buf)) return;
                }
            }
            Record(req);
            if (req.find("x-sessioncookie") != std::string::npos && req.rfind("GET ", 0) == 0) {
                downstream_ = fd;
            }
            Answer(fd, script_(req));
        }
    }

    Script script_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> running_{true};
    std::atomic<int> downstream_{-1};
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::thread> workers_;
    std::vector<int> fds_;
    std::vector<std::string> requests_;
};

std::string Cseq(const std::string& req) {
    size_t at = req.find("CSeq: ");
    return at == std::string::npos ? "" : req.substr(at + 6, req.find("\r\n", at) - at - 6);
}

std::string Ok(const std::string& req, const std::string& extra = "", const std::string& body = "") {
    std::string a = "RTSP/1.0 200 OK\r\nCSeq: " + Cseq(req) + "\r\n" + extra;
    if (!body.empty()) a += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return a + "\r\n" + body;
}

const std::string kSdp =
    "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=0\r\n"
    "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:trackID=1\r\n";

struct ClientRun {
    kvfake::FakeCamera control;
    StreamCollector got;
    QvDevSession* session = nullptr;
    QvStreamSession* stream = nullptr;
    uint8_t reply[151] = {};
    int Start(uint32_t protocol, uint16_t peer, const char* password = "pw") {
        kvfake::FakeCameraConfig cfg;
        cfg.user = "user";
        cfg.password = password;
        control.SetConfig(cfg);
        control.Start();
        int r = QV_NET_Login(&session, "user", password, "127.0.0.1", control.port(), 0, protocol, 0, 0, 2000,
                             &StreamCollector::OnSession, reply, &got);
        if (r != 0) return r;
        if (protocol == QV_PROTO_RTSP) {
            QV_NET_SetRtspPort(session, peer);
        } else {
            session->port = peer;
        }
        return QV_NET_StartStream(&stream, session, 0, 3, 0, nullptr, &StreamCollector::OnMedia,
                                  &StreamCollector::OnEvent, &got);
    }
    ~ClientRun() {
        if (stream) QV_NET_StopStream(stream);
        if (session) QV_NET_Logout(session);
    }
};

TEST(Base64, KnownVectors) {
    const std::pair<std::string, std::string> table[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {"user:", "dXNlcjo="}};
    for (const auto& [plain, coded] : table) {
        char out[64];
        size_t n =
            QvBase64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out, sizeof out);
        EXPECT_EQ(coded, std::string(out, n));
        EXPECT_EQ(plain, Decode64(coded));
    }
    char small[4];
    EXPECT_EQ(4u, QvBase64Encode(reinterpret_cast<const uint8_t*>("foobar"), 6, small, sizeof small));
}

TEST(RtspScript, RequestsOfATwoTrackRun) {
    ScriptedPeer peer([](const std::string& req) {
        if (req.rfind("DESCRIBE", 0) == 0) return Ok(req, "Content-Type: application/sdp\r\n", kSdp);
        if (req.rfind("SETUP", 0) == 0) return Ok(req, "Session: 12345678;timeout=30\r\nTransport: x\r\n");
        if (req.rfind("PLAY", 0) == 0) {
            return Ok(req) + kvfake::FakeCamera::Interleaved(3, 8, 1, 160, "alaw") +
                   kvfake::FakeCamera::Interleaved(3, 72, 1, 0, "sender report", true, 1);  // RTCP type 200
        }
        return Ok(req);
    });
    peer.splitAnswers = true;
    ClientRun run;
    ASSERT_EQ(0, run.Start(QV_PROTO_RTSP, peer.port()));
    const auto reqs = peer.Requests();
    ASSERT_EQ(5u, reqs.size());
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(peer.port()) + "/11";
    const std::string agent = "User-Agent: NKPlayer-1.00.00.081112\r\n";
    EXPECT_EQ("OPTIONS " + base + " RTSP/1.0\r\nCSeq: 1\r\n" + agent + "\r\n", reqs[0]);
    EXPECT_EQ("DESCRIBE " + base +
                  " RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\nAuthorization: Basic dXNlcjpwdw==\r\n" +
                  agent + "\r\n",
              reqs[1]);
    EXPECT_EQ("SETUP " + base +
                  "/trackID=0 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" +
                  agent + "\r\n",
              reqs[2]);
    EXPECT_EQ("SETUP " + base +
                  "/trackID=1 RTSP/1.0\r\nCSeq: 4\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n" +
                  "Session: 12345678;timeout=30\r\n" + agent + "\r\n",
              reqs[3]);
    EXPECT_EQ("PLAY " + base +
                  "/ RTSP/1.0\r\nCSeq: 5\r\nSession: 12345678;timeout=30\r\nRange: npt=0.000-\r\n" + agent +
                  "\r\n",
              reqs[4]);
    // The media that came with the PLAY answer reaches the caller; control packets do not.
    ASSERT_TRUE(run.got.WaitUntil([](auto& c) { return c.media.size() == 1; }, 2000));
    EXPECT_EQ("alaw", run.got.media[0].payload);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> g(run.got.lock);
    EXPECT_TRUE(run.got.events.empty());
}

TEST(RtspScript, StatusOfEveryAnswerCounts) {
    struct Case {
        const char* refusedMethod;
        int status;
        int result;
    } cases[] = {{"OPTIONS", 500, -18}, {"DESCRIBE", 401, -49}, {"SETUP", 461, -18}, {"PLAY", 454, -18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusedMethod);
        ScriptedPeer peer([&](const std::string& req) {
            if (req.rfind(c.refusedMethod, 0) == 0) {
                return "RTSP/1.0 " + std::to_string(c.status) + " No\r\nCSeq: " + Cseq(req) + "\r\n\r\n";
            }
            if (req.rfind("DESCRIBE", 0) == 0) return Ok(req, "", kSdp);
            if (req.rfind("SETUP", 0) == 0) return Ok(req, "Session: 77\r\n");
            return Ok(req);
        });
        ClientRun run;
        EXPECT_EQ(c.result, run.Start(QV_PROTO_RTSP, peer.port()));
        EXPECT_EQ(nullptr, run.stream);
    }
}

TEST(RtspScript, NoTrackNamesMeansTrackZeroAndOneSetup) {
    ScriptedPeer peer([](const std::string& req) {
        if (req.rfind("DESCRIBE", 0) == 0) return Ok(req, "", "v=0\r\nm=video 0 RTP/AVP 96\r\n");
        if (req.rfind("SETUP", 0) == 0) return Ok(req, "Session: abc\r\n");
        return Ok(req);
    });
    ClientRun run;
    ASSERT_EQ(0, run.Start(QV_PROTO_RTSP, peer.port(), "pw"));
    const auto reqs = peer.Requests();
    ASSERT_EQ(4u, reqs.size());
    EXPECT_NE(std::string::npos, reqs[2].find("/11/trackID=0 RTSP/1.0\r\nCSeq: 3\r\n"));
    EXPECT_EQ(0u, reqs[3].rfind("PLAY", 0));
    EXPECT_NE(std::string::npos, reqs[3].find("CSeq: 4\r\nSession: abc\r\n"));
}

TEST(RtspScript, TunnelWithCredentialsAfterA401Probe) {
    ScriptedPeer peer([](const std::string& req) -> std::string {
        if (req.rfind("GET ", 0) == 0) {
            const bool auth = req.find("Authorization: Basic dXNlcjpwdw==\r\n") != std::string::npos;
            if (!auth) return "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
            if (req.find("x-sessioncookie") == std::string::npos)
                return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            return "HTTP/1.1 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n";
        }
        if (req.rfind("DESCRIBE", 0) == 0) return Ok(req, "", kSdp);
        if (req.rfind("SETUP", 0) == 0) return Ok(req, "Session: tun;timeout=60\r\n");
        return Ok(req) + kvfake::FakeCamera::Interleaved(3, 8, 1, 1, "pcma");
    });
    ClientRun run;
    ASSERT_EQ(0, run.Start(QV_PROTO_RTSP_OVER_HTTP, peer.port()));
    const auto reqs = peer.Requests();
    ASSERT_EQ(7u, reqs.size());
    const std::string common = "Host: 127.0.0.1\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    EXPECT_EQ(
        "GET /axis-media/media.amp?videocodec=h264 HTTP/1.1\r\nUser-Agent: HttpClient\r\n" + common + "\r\n",
        reqs[0]);
    EXPECT_EQ("GET /axis-media/media.amp?videocodec=h264 HTTP/1.1\r\nUser-Agent: HttpClient\r\n" + common +
                  "Authorization: Basic dXNlcjpwdw==\r\n\r\n",
              reqs[1]);
    const size_t at = reqs[2].find("x-sessioncookie: ");
    ASSERT_NE(std::string::npos, at);
    const std::string cookie = reqs[2].substr(at + 17, reqs[2].find("\r\n", at) - at - 17);
    EXPECT_EQ(4u, cookie.size());
    EXPECT_EQ(std::string::npos, cookie.find_first_not_of("0123456789"));
    EXPECT_EQ("GET /axis-media/media.amp?videocodec=h264 HTTP/1.1\r\nx-sessioncookie: " + cookie +
                  "\r\nUser-Agent: Axis AMC\r\n" + common + "Authorization: Basic dXNlcjpwdw==\r\n\r\n",
              reqs[2]);
    EXPECT_EQ(
        "POST /axis-media/media.amp?videocodec=h264 HTTP/1.1\r\nContent-Type: "
        "application/x-rtsp-tunnelled\r\n"
        "x-sessioncookie: " +
            cookie + "\r\nContent-Length: 32767\r\nUser-Agent: Axis AMC\r\n" + common +
            "Authorization: Basic dXNlcjpwdw==\r\n\r\n",
        reqs[3]);
    const std::string auth = "Authorization: Basic dXNlcjpwdw==\r\n";
    EXPECT_EQ(
        "DESCRIBE rtsp://127.0.0.1/axis-media/media.amp?videocodec=h264 RTSP/1.0\r\nCSeq: 1\r\n"
        "User-Agent: Axis AMC\r\nAccept: application/sdp\r\n" +
            auth + "\r\n",
        reqs[4]);
    EXPECT_EQ(
        "SETUP rtsp://127.0.0.1/axis-media/media.amp/trackID=1?videocodec=h264 RTSP/1.0\r\nCSeq: 2\r\n"
        "User-Agent: Axis AMC\r\nBlocksize: 65535\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" +
            auth + "\r\n",
        reqs[5]);
    EXPECT_EQ(
        "PLAY rtsp://127.0.0.1/axis-media/media.amp?videocodec=h264 RTSP/1.0\r\nCSeq: 3\r\n"
        "User-Agent: Axis AMC\r\nSession: tun;timeout=60\r\n" +
            auth + "\r\n",
        reqs[6]);
    ASSERT_TRUE(run.got.WaitUntil([](auto& c) { return c.media.size() == 1; }, 2000));
    EXPECT_EQ("pcma", run.got.media[0].payload);
}

TEST(RtspScript, TunnelRefusedCredentialsAreALoginFailure) {
    ScriptedPeer peer([](const std::string&) { return std::string("HTTP/1.1 401 Unauthorized\r\n\r\n"); });
    ClientRun run;
    EXPECT_EQ(-49, run.Start(QV_PROTO_RTSP_OVER_HTTP, peer.port()));
}

TEST(RtspScript, EmptyPasswordCredentials) {
    ScriptedPeer peer([](const std::string& req) {
        if (req.rfind("DESCRIBE", 0) == 0)
            return "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\n\r\n" + std::string();
        return Ok(req);
    });
    ClientRun run;
    QV_NET_SetDefaultPassword("");
    EXPECT_EQ(-49, run.Start(QV_PROTO_RTSP, peer.port(), ""));
    QV_NET_SetDefaultPassword("qelvo");
    const auto reqs = peer.Requests();
    ASSERT_EQ(2u, reqs.size());
    EXPECT_NE(std::string::npos, reqs[1].find("Authorization: Basic dXNlcjo=\r\n"));
}

}  // namespace
