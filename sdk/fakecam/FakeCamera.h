#pragma once
// A fake IP camera on 127.0.0.1 that speaks the camera protocols no outside program offers:
// qvnet01 commands, the HTTP "livestream" request with its media, and the talk call.
// Every request it receives is recorded for the tests; its answers are scripted.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvfake {

// One qvnet01 request as the camera read it.
struct QvCommand {
    uint32_t command = 0;
    uint32_t totalLength = 0;
    std::string user;      // the 32-byte header field up to its first zero
    std::string password;  // idem
    std::string payload;
    std::string raw;  // the whole request
};

enum class CommandReply {
    Normal,        // answer like the camera: result 0, payload by command
    EmptyPayload,  // result 0, no payload
    Refuse,        // right magic, result word 1
    BadMagic,      // "qvnet02"
    HugeLength,    // total length 5000
    Close,         // close without an answer
};

// A stream the camera plays for as long as a client watches: its access units in a loop,
// paced at `fps` (times `speed`), as H.264 or H.265.
struct LiveClip {
    std::vector<std::string> units;
    double fps = 25;
    double speed = 1;
    bool hevc = false;
    // When set, the moment until which the camera sends nothing (a stalled camera keeps its
    // connections open and goes on where it stopped).
    std::function<std::chrono::steady_clock::time_point()> stalledUntil;
};

struct FakeCameraConfig {
    std::string user = "admin";
    std::string password = "qelvo";
    CommandReply reply = CommandReply::Normal;
    std::string loginPayload = "Device-Model=FAKE-IPC\r\nSoftware-Version=1.0\r\n";
    // Livestream: the answer sent as is when not empty, else built from the fields below.
    std::string liveAnswer;
    std::string transport = "RTP/AVP/TCP;unicast;interleaved=0-1";
    std::string videoLine = "m=video 96 H264/90000/1280/720";
    std::string audioLine = "m=audio 97 G726/8000/1";
    // Bytes written after the answer, one write per chunk, chunkGapMs apart; in the same write
    // as the answer when mediaWithAnswer is set.
    std::vector<std::string> mediaChunks;
    int chunkGapMs = 0;
    bool mediaWithAnswer = false;
    // When not 0, the answer (with any media sent along) goes out in two writes cut at this
    // byte, answerGapMs apart: a camera whose answer reaches the client in pieces.
    size_t answerSplitAt = 0;
    int answerGapMs = 20;
    bool closeAfterMedia = false;
    // Talk: status of the invite's answer, its codec and whether "Session-ID" is given.
    int talkStatus = 200;
    std::string talkCodec = "g711a";
    bool talkSessionId = true;
    // Streams by stream id (kind + 10 x channel + 11): a request for one of them plays it in a
    // loop instead of the media chunks.
    std::map<uint32_t, LiveClip> liveClips;
    // Every request is kept for the tests; a camera that runs for long keeps none.
    bool keepRequests = true;
    // Called with every qvnet01 command, on the connection's thread.
    std::function<void(const QvCommand&)> onCommand;
    // When set and true, the camera is restarting: every new connection is closed unanswered.
    std::function<bool()> offline;
};

class FakeCamera {
public:
    explicit FakeCamera(FakeCameraConfig config = {});
    ~FakeCamera();
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    // Listens on address:port (a loopback address; port 0 picks a free one); false when it cannot.
    bool Start(uint16_t port = 0, const std::string& address = "127.0.0.1");
    void Stop();
    uint16_t port() const { return port_; }

    void SetConfig(const FakeCameraConfig& config);
    // Closes every open livestream and talk connection (a camera that drops its clients).
    void DropConnections();
    // Sends an event packet of that RTP payload type (105 motion, 106 sensor input, 107 video
    // loss, ...) on every livestream that plays a clip; returns how many it goes to.
    int RaiseEvent(uint8_t payloadType);

    std::vector<QvCommand> Commands() const;
    std::vector<std::string> LiveRequests() const;
    std::vector<std::string> TalkRequests() const;
    std::string TalkAudio() const;
    int OpenConnections() const { return open_.load(); }
    // Login commands received so far, refused ones included (kept or not).
    uint64_t Logins() const { return logins_.load(); }
    // Waits (bounded) until the predicate holds; true when it did.
    bool WaitFor(const std::function<bool()>& predicate, int timeoutMs) const;

    // Media helpers: one RTP packet in framing 3 ("$", channel, u16 length) or 4 (u32, u32 length).
    static std::string Interleaved(int framing, uint8_t payloadType, uint16_t seq, uint32_t timestamp,
                                   const std::string& payload, bool marker = true, uint8_t channel = 0);
    // Cuts an H.264 Annex-B stream into access units (parameter sets stay with their frame).
    static std::vector<std::string> SplitAccessUnits(const std::string& annexB);
    // The livestream answer built from a configuration (also used by tests to derive variants).
    static std::string BuildLiveAnswer(const FakeCameraConfig& config, uint32_t cseq);

private:
    void AcceptLoop();
    void Serve(int fd);
    void ServeCommand(int fd, std::string head);
    void ServeLive(int fd, std::string head);
    void PlayClip(int fd, const LiveClip& clip, int framing);
    void ServeTalk(int fd, std::string head);
    void HoldOpen(int fd);
    FakeCameraConfig ConfigCopy() const;

    mutable std::mutex lock_;
    FakeCameraConfig config_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<int> open_{0};
    std::thread acceptThread_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
    std::vector<int> liveSockets_;
    std::map<int, std::vector<uint8_t>> pendingEvents_;  // by the socket of a clip being played
    std::vector<QvCommand> commands_;
    std::atomic<uint64_t> logins_{0};
    std::vector<std::string> liveRequests_;
    std::vector<std::string> talkRequests_;
    std::string talkAudio_;
    std::string colourBlock_;
};

// The HDS side of a fake camera: answers "SEARCH" requests on the multicast group and can
// announce itself with "REGISTER".
class FakeHdsResponder {
public:
    struct Search {
        std::string cseq;
        std::string clientId;
        std::string raw;
    };
    // Builds the datagram answering one SEARCH; empty to stay silent.
    using Answer = std::function<std::string(const Search&)>;

    FakeHdsResponder() = default;
    ~FakeHdsResponder();
    FakeHdsResponder(const FakeHdsResponder&) = delete;
    FakeHdsResponder& operator=(const FakeHdsResponder&) = delete;

    bool Start(const std::string& group, uint16_t port, Answer answer);
    void Stop();
    // Sends raw bytes from the responder's socket to 127.0.0.1:port.
    bool SendTo(uint16_t port, const std::string& datagram);
    std::vector<Search> Searches() const;

    // An HDP body with a description segment and, when camCount >= 0, a camera-count segment.
    static std::string HdpBody(const std::string& description, int camCount);
    static std::string Answer200(const std::string& cseq, const std::string& clientId,
                                 const std::string& body);

private:
    void Loop();
    mutable std::mutex lock_;
    int socket_ = -1;
    std::atomic<bool> running_{false};
    std::thread thread_;
    Answer answer_;
    std::vector<Search> searches_;
};

}  // namespace kvfake
