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

#include "PeerClient.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"
#include "sdk/fakecam/FakeCamera.h"

namespace {

// The output buffer is as long as the input, which always suffices because Base64 decodes to fewer
// bytes. It is then cut to the count QvBase64Decode returns.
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

    // The peer listens on an ephemeral loopback port, read back with getsockname. The accept
    // thread starts last, so listen_ and port_ are set before it runs.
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
    // The teardown order matters. Shutting down the listener makes accept fail, so the acceptor
    // returns. Joining the acceptor first means no worker is added afterwards. Shutting down each
    // connection under the lock wakes workers blocked in recv. Descriptors are closed only after
    // the workers are joined, so none is closed while a worker still uses it.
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
    // Returns a copy taken under the lock, because workers append to the list while the client
    // runs.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }
    // Answers longer than 10 bytes go out as the first 10 bytes, a 20 ms pause, then the rest, so
    // the client must join one answer from separate reads.
    bool splitAnswers = false;  // each answer goes out in two writes

private:
    // Every connection gets its own worker thread, and its descriptor is kept so the destructor
    // can shut it down and close it. accept fails once the listener is shut down, which ends this
    // loop.
    void Accept() {
        while (running_) {
            int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard<std::mutex> g(lock_);
            fds_.push_back(fd);
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    // Returns false on close or error, which makes the worker return.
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
        // A request ends at the first blank line plus its body length. Content-Length counts only
        // when it is found inside the header block, spelt exactly so, and the parse of its number
        // stops at the CR. For a request with no length, end + 4 bytes are taken. A body not yet
        // fully received leaves buf untouched and returns false.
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
    // Reads until one whole request is buffered, records it and writes the script's answer; a POST
    // switches the connection to the tunnel's upstream loop.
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
                // text holds the decoded bytes left over after the last complete tunnelled
                // request.
                std::string text;
                for (;;) {
                    // Only whole 4-character groups are decoded: with 10 Base64 characters
                    // buffered, the first 8 are decoded and 2 wait for more input. Each pass
                    // decodes from the start of buf again, because buf is trimmed only once a
                    // request has come out complete.
                    std::string decoded = Decode64(buf.substr(0, buf.size() / 4 * 4));
                    std::string one;
                    std::string rest = text + decoded;
                    if (TakeRequest(rest, &one)) {
                        // The decoded characters are dropped from buf, and their bytes beyond the
                        // request are kept in text, so a request split across Base64 groups is
                        // joined on the next pass.
                        buf.erase(0, buf.size() / 4 * 4);
                        text = rest;
                        Record(one);
                        // Answers to tunnelled requests go to the connection whose GET carried the
                        // session cookie, not back on the POST connection.
                        int down = downstream_.load();
                        Answer(down, script_(one));
                        continue;
                    }
                    // This loop is left only by return, so a POST connection serves tunnelled
                    // requests until it closes.
                    if (!ReadMore(fd, buf)) return;
                }
            }
            Record(req);
            // A GET carrying x-sessioncookie marks this connection as the tunnel's downstream
            // before its own answer is sent.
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
    // This is atomic because the GET worker writes it and the POST worker reads it; it stays -1
    // until a cookie GET arrives.
    std::atomic<int> downstream_{-1};
    std::thread thread_;
    // Guards workers_, fds_ and requests_, which the acceptor, the workers and the test thread
    // share.
    std::mutex lock_;
    std::vector<std::thread> workers_;
    std::vector<int> fds_;
    std::vector<std::string> requests_;
};

// Returns the CSeq value up to the line end, or an empty string when the request has none, so
// answers can echo the client's sequence number.
std::string Cseq(const std::string& req) {
    size_t at = req.find("CSeq: ");
    return at == std::string::npos ? "" : req.substr(at + 6, req.find("\r\n", at) - at - 6);
}

// Each extra header must end in its own CRLF, and Content-Length is added only for a non-empty
// body. For example, Ok(req) for CSeq 2 gives "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n".
std::string Ok(const std::string& req, const std::string& extra = "", const std::string& body = "") {
    std::string a = "RTSP/1.0 200 OK\r\nCSeq: " + Cseq(req) + "\r\n" + extra;
    if (!body.empty()) a += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return a + "\r\n" + body;
}

// Video on 96 is named trackID=0 and A-law on 8 is named trackID=1. There is neither a session
// control nor a Content-Base, so the controls resolve against the request URL.
const std::string kSdp =
    "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=0\r\n"
    "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:trackID=1\r\n";

std::string Method(const std::string& req) {
    return req.substr(0, req.find(' '));
}

// Returns the text between the first and second spaces, which is the request target.
std::string Url(const std::string& req) {
    const size_t a = req.find(' ') + 1;
    return req.substr(a, req.find(' ', a) - a);
}

// Every run here uses TCP transport and the user name "user"; only the protocol, port and password
// vary.
struct ClientRun : PeerClient {
    int Start(uint32_t protocol, uint16_t peer, const char* password = "pw") {
        return Run({protocol, QV_TRANSPORT_TCP, peer, "user", password, 2000});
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
    // The table covers every padding length: inputs leaving 1, 2 and 0 bytes after the last full
    // group of three.
    for (const auto& [plain, coded] : table) {
        char out[64];
        size_t n =
            QvBase64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out, sizeof out);
        EXPECT_EQ(coded, std::string(out, n));
        EXPECT_EQ(plain, Decode64(coded));
    }
    char small[4];
    // Encoding "foobar" needs 8 characters; with a 4-byte buffer the call returns 4, the buffer
    // size, rather than 8.
    EXPECT_EQ(4u, QvBase64Encode(reinterpret_cast<const uint8_t*>("foobar"), 6, small, sizeof small));
}

TEST(RtspScript, RequestsOfATwoTrackRun) {
    ScriptedPeer peer([](const std::string& req) {
        if (req.rfind("DESCRIBE", 0) == 0) return Ok(req, "Content-Type: application/sdp\r\n", kSdp);
        if (req.rfind("SETUP", 0) == 0) return Ok(req, "Session: 12345678;timeout=30\r\nTransport: x\r\n");
        if (req.rfind("PLAY", 0) == 0) {
            return Ok(req) + kvfake::FakeCamera::Interleaved(3, 8, 1, 160, "alaw", true, 2) +
                   kvfake::FakeCamera::Interleaved(3, 72, 1, 0, "sender report", true, 1);  // RTCP type 200
        }
        return Ok(req);
    });
    // Every answer arrives in two writes, so the exact requests below also show that the client
    // waited for whole answers.
    peer.splitAnswers = true;
    ClientRun run;
    ASSERT_EQ(0, run.Start(QV_PROTO_RTSP, peer.port()));
    EXPECT_EQ(0, QV_NET_StreamDroppedTracks(run.stream)) << "an answer without channels keeps the pair asked";
    const auto reqs = peer.Requests();
    // The five requests are OPTIONS, DESCRIBE, two SETUPs and PLAY, with CSeq 1 to 5.
    ASSERT_EQ(5u, reqs.size());
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(peer.port()) + "/11";
    const std::string agent = "User-Agent: NKPlayer-1.00.00.081112\r\n";
    EXPECT_EQ("OPTIONS " + base + " RTSP/1.0\r\nCSeq: 1\r\n" + agent + "\r\n", reqs[0]);
    // In this run only DESCRIBE carries the Authorization header; OPTIONS, SETUP and PLAY go
    // without it.
    EXPECT_EQ("DESCRIBE " + base +
                  " RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\nAuthorization: Basic dXNlcjpwdw==\r\n" +
                  agent + "\r\n",
              reqs[1]);
    // With no Content-Base or session control, the track controls are joined to the request URL,
    // and each track asks for its own channel pair: 0-1, then 2-3. The first SETUP has no Session
    // header yet.
    EXPECT_EQ("SETUP " + base +
                  "/trackID=0 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" +
                  agent + "\r\n",
              reqs[2]);
    // The session id alone goes back; the PLAY goes to the URL of the description, as it is.
    EXPECT_EQ("SETUP " + base +
                  "/trackID=1 RTSP/1.0\r\nCSeq: 4\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n" +
                  "Session: 12345678\r\n" + agent + "\r\n",
              reqs[3]);
    EXPECT_EQ("PLAY " + base + " RTSP/1.0\r\nCSeq: 5\r\nSession: 12345678\r\nRange: npt=0.000-\r\n" + agent +
                  "\r\n",
              reqs[4]);
    // The media that came with the PLAY answer reaches the caller; control packets do not.
    ASSERT_TRUE(run.got.WaitUntil([](auto& c) { return c.media.size() == 1; }, 2000));
    EXPECT_EQ("alaw", run.got.media[0].payload);
    // A short pause lets any event from the control packet arrive before events is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> g(run.got.lock);
    EXPECT_TRUE(run.got.events.empty());
}

// A non-200 status on any step ends the run with no stream. A 401 on DESCRIBE gives -49, the code
// these tests pair with refused credentials, and the other statuses give -18.
TEST(RtspScript, StatusOfEveryAnswerCounts) {
    struct Case {
        const char* refusedMethod;
        int status;
        int result;
    } cases[] = {{"OPTIONS", 500, -18}, {"DESCRIBE", 401, -49}, {"SETUP", 461, -18}, {"PLAY", 454, -18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusedMethod);
        // The script captures c by reference; the peer and its workers are gone before the next
        // iteration replaces c.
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

// The description has one media and no control. The client sets up trackID=0 relative to the
// request URL, sends a single SETUP, and PLAY follows as request 4.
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

// The tunnel opens with a GET without credentials, and its 401 makes the client repeat the GET
// with them. The client then opens the cookie GET as downstream and the cookie POST as upstream.
// DESCRIBE, SETUP and PLAY travel through the POST with CSeq from 1 and no OPTIONS.
TEST(RtspScript, TunnelWithCredentialsAfterA401Probe) {
    ScriptedPeer peer([](const std::string& req) -> std::string {
        if (req.rfind("GET ", 0) == 0) {
            const bool auth = req.find("Authorization: Basic dXNlcjpwdw==\r\n") != std::string::npos;
            if (!auth) return "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
            // The retried GET without a cookie is answered 200 with an empty body; only the cookie
            // GET gets the tunnel content type.
            if (req.find("x-sessioncookie") == std::string::npos)
                return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            return "HTTP/1.1 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n";
        }
        // A camera with its one video track named as the camera's fixed track.
        if (req.rfind("DESCRIBE", 0) == 0)
            return Ok(req, "",
                      "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n");
        if (req.rfind("SETUP", 0) == 0) return Ok(req, "Session: tun;timeout=60\r\n");
        return Ok(req) + kvfake::FakeCamera::Interleaved(3, 96, 1, 1, "\x65pict");
    });
    ClientRun run;
    ASSERT_EQ(0, run.Start(QV_PROTO_RTSP_OVER_HTTP, peer.port()));
    const auto reqs = peer.Requests();
    // The seven requests are three GETs, the POST and the three tunnelled RTSP requests.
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
    // The cookie is cut from the third request and must be four decimal digits; the POST must
    // repeat it.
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
    // The control trackID=1 goes into the path before the query, as RtspResolveControl does for a
    // base with a query.
    EXPECT_EQ(
        "SETUP rtsp://127.0.0.1/axis-media/media.amp/trackID=1?videocodec=h264 RTSP/1.0\r\nCSeq: 2\r\n"
        "User-Agent: Axis AMC\r\nBlocksize: 65535\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" +
            auth + "\r\n",
        reqs[5]);
    EXPECT_EQ(
        "PLAY rtsp://127.0.0.1/axis-media/media.amp?videocodec=h264 RTSP/1.0\r\nCSeq: 3\r\n"
        "User-Agent: Axis AMC\r\nSession: tun\r\n" +
            auth + "\r\n",
        reqs[6]);
    ASSERT_TRUE(run.got.WaitUntil([](auto& c) { return c.media.size() == 1; }, 2000));
    // The media reaches the caller with the four bytes 00 00 00 01 put in front of the packet
    // payload.
    EXPECT_EQ(std::string("\0\0\0\1\x65pict", 9), run.got.media[0].payload);
}

// Every request is answered 401, so the tunnel GET is refused even with credentials, and the run
// ends with -49.
TEST(RtspScript, TunnelRefusedCredentialsAreALoginFailure) {
    ScriptedPeer peer([](const std::string&) { return std::string("HTTP/1.1 401 Unauthorized\r\n\r\n"); });
    ClientRun run;
    EXPECT_EQ(-49, run.Start(QV_PROTO_RTSP_OVER_HTTP, peer.port()));
}

// An empty password still yields an Authorization header, "dXNlcjo=", which is the encoding of
// "user:" in the Base64 table. A 401 on DESCRIBE is not retried, so the peer sees only OPTIONS and
// DESCRIBE.
TEST(RtspScript, EmptyPasswordCredentials) {
    ScriptedPeer peer([](const std::string& req) {
        if (req.rfind("DESCRIBE", 0) == 0)
            return "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\n\r\n" + std::string();
        return Ok(req);
    });
    ClientRun run;
    // Clearing the default keeps the empty password from being replaced by it; the default is
    // restored before the ASSERT below can end the test.
    QV_NET_SetDefaultPassword("");
    EXPECT_EQ(-49, run.Start(QV_PROTO_RTSP, peer.port(), ""));
    QV_NET_SetDefaultPassword("qelvo");
    const auto reqs = peer.Requests();
    ASSERT_EQ(2u, reqs.size());
    EXPECT_NE(std::string::npos, reqs[1].find("Authorization: Basic dXNlcjo=\r\n"));
}

}  // namespace

// Where SETUP and PLAY go comes from the description: each media's control (absolute, relative
// to the content base, to the content location or to the request URL, or an absolute path), and
// the session's control; a server refuses any other URL, a trailing slash included.
TEST(RtspScript, DescriptionDecidesTheUrls) {
    struct Case {
        const char* name;
        std::string headers;  // of the DESCRIBE answer, with {base} for "rtsp://127.0.0.1:<port>"
        std::string sdp;
        std::vector<std::string> setups;  // expected, {base} as above
        std::string play;
    } cases[] = {
        {"content base with a slash, relative controls",
         "Content-Base: {base}/11/\r\n",
         "v=0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n"
         "m=audio 0 RTP/AVP 8\r\na=control:track2\r\n",
         {"{base}/11/track1", "{base}/11/track2"},
         "{base}/11/"},
        {"absolute controls and session control",
         "",
         "v=0\r\na=control:{base}/media\r\nm=video 0 RTP/AVP 96\r\na=control:{base}/media/v\r\n"
         "m=audio 0 RTP/AVP 8\r\na=control:{base}/media/a\r\n",
         {"{base}/media/v", "{base}/media/a"},
         "{base}/media"},
        {"no base: relative to the request URL, which has no slash",
         "",
         "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:video\r\n",
         {"{base}/11/video"},
         "{base}/11"},
        {"content location, absolute path control",
         "Content-Location: {base}/live/main\r\n",
         "v=0\r\nm=audio 0 RTP/AVP 8\r\na=control:/live/main/sound\r\n",
         {"{base}/live/main/sound"},
         "{base}/live/main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string base;
        // Replaces every {base} with the peer's URL prefix. base is captured by reference and
        // filled in once the peer's port is known, before the client sends anything.
        auto fill = [&](std::string text) {
            for (size_t at; (at = text.find("{base}")) != std::string::npos;)
                text.replace(at, 6, base);
            return text;
        };
        ScriptedPeer peer([&](const std::string& req) -> std::string {
            const std::string m = Method(req);
            if (m == "OPTIONS") return Ok(req);
            if (m == "DESCRIBE") return Ok(req, fill(c.headers), fill(c.sdp));
            // Only the expected PLAY URL, or for SETUP one of the expected SETUP URLs, gets 200.
            // Anything else, a trailing slash included, gets 404 and fails the run.
            bool known = Url(req) == fill(c.play);
            for (const auto& u : c.setups)
                known = known || (m == "SETUP" && Url(req) == fill(u));
            if (!known) return "RTSP/1.0 404 Not Found\r\nCSeq: " + Cseq(req) + "\r\n\r\n";
            return Ok(req, m == "SETUP" ? "Session: s1\r\n" : "");
        });
        base = "rtsp://127.0.0.1:" + std::to_string(peer.port());
        ClientRun run;
        EXPECT_EQ(0, run.Start(QV_PROTO_RTSP, peer.port()));
        // Collects the SETUP and PLAY targets in the order received, to compare them with the
        // expected SETUPs followed by PLAY.
        std::vector<std::string> urls;
        for (const auto& r : peer.Requests())
            if (Method(r) == "SETUP" || Method(r) == "PLAY") urls.push_back(Url(r));
        std::vector<std::string> want;
        for (const auto& u : c.setups)
            want.push_back(fill(u));
        want.push_back(fill(c.play));
        EXPECT_EQ(want, urls);
    }
}

// The session id goes back alone and is kept alive within the time-out the server named: by
// GET_PARAMETER where the OPTIONS answer offers it, else by OPTIONS; over the tunnel too. The
// answers come between the media frames on the stream connection, and are no damage to it.
TEST(RtspScript, SessionIsKeptAliveWithinItsTimeout) {
    struct Case {
        const char* name;
        uint32_t protocol;
        bool offersGetParameter;
        const char* keepAlive;
    } cases[] = {{"RTSP, GET_PARAMETER offered", QV_PROTO_RTSP, true, "GET_PARAMETER"},
                 {"RTSP, no GET_PARAMETER", QV_PROTO_RTSP, false, "OPTIONS"},
                 {"tunnel", QV_PROTO_RTSP_OVER_HTTP, true, "OPTIONS"}};
    QvNetTimings timings = QV_NET_GetTimings();
    // The timings are process-wide, so the saved copy is put back after the loop.
    const QvNetTimings saved = timings;
    timings.keepAlivePercent = 10;  // 100 ms for the server's one second
    QV_NET_SetTimings(timings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> keepAlives{0};
        ScriptedPeer peer([&](const std::string& req) -> std::string {
            const std::string m = Method(req);
            if (req.rfind("GET ", 0) == 0) {
                if (req.find("x-sessioncookie") == std::string::npos)
                    return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                return "HTTP/1.1 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n";
            }
            // Only the first OPTIONS, without Session, gets the Public list; a later OPTIONS with
            // Session falls through to the keepalive branch.
            if (m == "OPTIONS" && req.find("Session:") == std::string::npos)
                return Ok(req, c.offersGetParameter
                                   ? "Public: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER\r\n"
                                   : "Public: OPTIONS, DESCRIBE, SETUP, PLAY\r\n");
            if (m == "DESCRIBE") return Ok(req, "", kSdp);
            if (m == "SETUP") return Ok(req, "Session: 7a7a7a7a;timeout=1\r\n");
            if (m == "PLAY") return Ok(req) + kvfake::FakeCamera::Interleaved(3, 8, 1, 1, "first", true, 2);
            // A keepalive: answered, then more media.
            const int n = ++keepAlives;
            return Ok(req, "Session: 7a7a7a7a;timeout=1\r\n") +
                   kvfake::FakeCamera::Interleaved(3, 8, static_cast<uint16_t>(1 + n), 1,
                                                   "after " + std::to_string(n), true, 2);
        });
        ClientRun run;
        ASSERT_EQ(0, run.Start(c.protocol, peer.port()));
        EXPECT_STREQ("7a7a7a7a", run.stream->sessionText);
        // Three media mean the PLAY answer plus at least two keepalive answers.
        ASSERT_TRUE(run.got.WaitUntil([](auto& g) { return g.media.size() >= 3; }, 5000));
        // Requests with a Session header, other than SETUP and PLAY, are the keepalives. Each must
        // use the expected method and send the id without ";timeout=1".
        std::vector<std::string> kept;
        for (const auto& r : peer.Requests())
            if (r.find("Session:") != std::string::npos && Method(r) != "SETUP" && Method(r) != "PLAY")
                kept.push_back(r);
        ASSERT_GE(kept.size(), 2u);
        for (const auto& r : kept) {
            EXPECT_EQ(c.keepAlive, Method(r));
            EXPECT_NE(std::string::npos, r.find("\r\nSession: 7a7a7a7a\r\n"));
        }
        std::lock_guard<std::mutex> g(run.got.lock);
        EXPECT_EQ("first", run.got.media[0].payload);
        EXPECT_EQ("after 1", run.got.media[1].payload);
        EXPECT_EQ("after 2", run.got.media[2].payload);
        // A resync count of zero shows that the answers arriving between frames never disturbed
        // the receiver's framing.
        EXPECT_EQ(0u, run.stream->firstReceiver->resyncCount.load());
    }
    QV_NET_SetTimings(saved);
}

// A server may send media and RTCP reports at any time, also before an answer: on every
// exchange, plainly and through the tunnel, they are skipped, and the media is kept for the
// receiver in the order it came.
TEST(RtspScript, MediaBeforeEveryAnswerIsSkippedAndKept) {
    // Every answer is preceded by a control report and one media chunk numbered by the request
    // count. Each "early n" must therefore arrive, in order, and the reports must not arrive at
    // all.
    for (uint32_t protocol : {QV_PROTO_RTSP, QV_PROTO_RTSP_OVER_HTTP}) {
        SCOPED_TRACE(protocol == QV_PROTO_RTSP ? "RTSP" : "tunnel");
        std::atomic<int> sent{0};
        ScriptedPeer peer([&](const std::string& req) -> std::string {
            if (req.rfind("GET ", 0) == 0) {
                if (req.find("x-sessioncookie") == std::string::npos)
                    return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                return "HTTP/1.1 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n";
            }
            // Counts script calls other than GETs; the POST is recorded but never passed to the
            // script.
            const int n = ++sent;
            const std::string ahead = kvfake::FakeCamera::Interleaved(3, 72, 1, 0, "report", true, 1) +
                                      kvfake::FakeCamera::Interleaved(3, 8, static_cast<uint16_t>(n), 1,
                                                                      "early " + std::to_string(n), true, 2);
            const std::string m = Method(req);
            if (m == "DESCRIBE") return ahead + Ok(req, "", kSdp);
            if (m == "SETUP") return ahead + Ok(req, "Session: 55\r\n");
            return ahead + Ok(req);
        });
        ClientRun run;
        ASSERT_EQ(0, run.Start(protocol, peer.port()));
        const size_t exchanges = protocol == QV_PROTO_RTSP ? 5 : 4;  // the tunnel has no OPTIONS
        ASSERT_TRUE(run.got.WaitUntil([&](auto& g) { return g.media.size() >= exchanges; }, 5000));
        std::lock_guard<std::mutex> g(run.got.lock);
        ASSERT_EQ(exchanges, run.got.media.size());
        for (size_t i = 0; i < exchanges; ++i)
            EXPECT_EQ("early " + std::to_string(i + 1), run.got.media[i].payload);
        EXPECT_TRUE(run.got.events.empty()) << "the reports are no media";
    }
}

// Payload types the description announces as sound or pictures are media, whatever their
// number: AAC on the dynamic type 100 is sound. What it does not announce keeps the camera
// protocol's meaning (107: an event).
// Announced types are media or events; an event type the description does not announce is
// neither (random payload types are no alarms).
TEST(RtspScript, PayloadTypesOfTheDescriptionAreMediaAndOnlyAnnouncedEventsAreEvents) {
    // The test runs once with payload type 107 announced by an application media line and once
    // without. AAC on 100 must be audio both times, and the packet on 107 is an event only when
    // announced.
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "107 announced" : "107 not announced");
        ScriptedPeer peer([announced](const std::string& req) {
            const std::string m = Method(req);
            if (m == "DESCRIBE")
                return Ok(req, "",
                          std::string("v=0\r\nm=audio 0 RTP/AVP 100\r\na=rtpmap:100 MPEG4-GENERIC/16000/1\r\n"
                                      "a=control:trackID=0\r\n") +
                              (announced ? "m=application 0 RTP/AVP 107\r\n" : ""));
            if (m == "SETUP") return Ok(req, "Session: 1\r\n");
            if (m == "PLAY")
                return Ok(req) + kvfake::FakeCamera::Interleaved(3, 100, 1, 1, "aac") +
                       kvfake::FakeCamera::Interleaved(3, 107, 2, 1, "event") +
                       kvfake::FakeCamera::Interleaved(3, 100, 3, 2, "aac2");
            return Ok(req);
        });
        ClientRun run;
        ASSERT_EQ(0, run.Start(QV_PROTO_RTSP, peer.port()));
        // "aac" and "aac2" are the two media; the packet on 107 must never be counted as media.
        ASSERT_TRUE(run.got.WaitUntil([](auto& g) { return g.media.size() >= 2; }, 5000));
        std::lock_guard<std::mutex> g(run.got.lock);
        ASSERT_EQ(2u, run.got.media.size());
        EXPECT_EQ(QV_MEDIA_AUDIO, run.got.media[0].mask);
        EXPECT_EQ("aac", run.got.media[0].payload);
        ASSERT_EQ(announced ? 1u : 0u, run.got.events.size());
        if (announced) {
            EXPECT_EQ(16u, run.got.events[0].mask);
        }
    }
}

// A camera that answers both SETUPs with the same channels: the first track keeps them, the
// second is dropped, and the video still plays instead of going to the sound.
TEST(RtspScript, ASetupAnswerWithAnotherTracksChannelsDropsItsTrack) {
    // Both SETUP answers name channels 0-1. The first track, video, keeps them and the second is
    // dropped. The client then delivers both video packets but not the sound packet, and reports
    // one dropped track.
    std::vector<std::string> transports;
    std::mutex lock;
    ScriptedPeer peer([&](const std::string& req) {
        const std::string m = Method(req);
        if (m == "DESCRIBE")
            return Ok(req, "",
                      "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:trackID=0\r\n"
                      "m=audio 0 RTP/AVP 8\r\na=control:trackID=1\r\n");
        if (m == "SETUP") {
            std::lock_guard<std::mutex> g(lock);
            const auto at = req.find("Transport: ");
            // Recorded under a local lock because the script runs on the peer's worker threads.
            transports.push_back(req.substr(at, req.find("\r\n", at) - at));
            return Ok(req, "Session: 1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
        }
        if (m == "PLAY")
            return Ok(req) + kvfake::FakeCamera::Interleaved(3, 96, 1, 1, "vid1", true, 0) +
                   kvfake::FakeCamera::Interleaved(3, 8, 2, 1, "snd", true, 2) +
                   kvfake::FakeCamera::Interleaved(3, 96, 3, 2, "vid2", true, 0);
        return Ok(req);
    });
    ClientRun run;
    ASSERT_EQ(0, run.Start(QV_PROTO_RTSP, peer.port()));
    // The two media must be "vid1" and "vid2" as video; "snd" must not arrive as a third.
    ASSERT_TRUE(run.got.WaitUntil([](auto& g) { return g.media.size() >= 2; }, 5000));
    {
        std::lock_guard<std::mutex> g(lock);
        // Each SETUP asked a pair of its own.
        EXPECT_EQ(transports, (std::vector<std::string>{"Transport: RTP/AVP/TCP;unicast;interleaved=0-1",
                                                        "Transport: RTP/AVP/TCP;unicast;interleaved=2-3"}));
    }
    // The caller learns of the track left out, to tell the operator.
    EXPECT_EQ(1, QV_NET_StreamDroppedTracks(run.stream));
    std::lock_guard<std::mutex> g(run.got.lock);
    ASSERT_EQ(2u, run.got.media.size());
    EXPECT_EQ(QV_MEDIA_VIDEO, run.got.media[0].mask);
    EXPECT_EQ("vid1", run.got.media[0].payload);
    EXPECT_EQ(QV_MEDIA_VIDEO, run.got.media[1].mask);
}
