#pragma once
// A control server stand-in on 127.0.0.1, over TCP or UDP. A handler answers each received
// frame; every frame is recorded with its raw bytes; the test can push frames or drop the
// connection at any time. It frames messages itself ({u16 command, u16 word, u16 length,
// u16 0} then the body) so that a fault in the client's framing cannot hide behind shared code.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace kvtest {

class FakeCtrlServer {
public:
    using Bytes = std::vector<std::uint8_t>;
    struct Frame {
        std::uint16_t command = 0;
        std::uint16_t word = 0;
        Bytes body;
        Bytes raw;           // header and body as received
        int connection = 0;  // 1 for the first peer
    };
    struct Reply {
        std::uint16_t command = 0;
        std::uint16_t word = 0;
        Bytes body;
    };
    using Handler = std::function<std::vector<Reply>(const Frame&)>;

    explicit FakeCtrlServer(bool udp) : udp_(udp) {}
    ~FakeCtrlServer();
    FakeCtrlServer(const FakeCtrlServer&) = delete;
    FakeCtrlServer& operator=(const FakeCtrlServer&) = delete;

    bool Start();
    void Stop();
    std::uint16_t Port() const { return port_; }

    // Runs on the server's thread; no handler: nothing is answered.
    void SetHandler(Handler handler);
    bool Push(std::uint16_t command, std::uint16_t word, const Bytes& body);
    bool PushRaw(const Bytes& bytes);
    void DropConnection();  // TCP: ends the peer's connection

    std::vector<Frame> Received() const;
    std::vector<Frame> ReceivedOf(std::uint16_t command) const;
    std::size_t CountOf(std::uint16_t command) const;
    int Connections() const;
    bool WaitForCount(std::uint16_t command, std::size_t n,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    bool WaitForConnections(int n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    bool WaitForDisconnect(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

    static Bytes MakeFrame(std::uint16_t command, std::uint16_t word, const Bytes& body);

private:
    void Run();
    void OnFrame(Frame frame);
    bool SendLocked(const Bytes& bytes);
    void CloseClientLocked();

    const bool udp_;
    int listenFd_ = -1;  // TCP listener, or the UDP socket
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    Handler handler_;
    int clientFd_ = -1;
    sockaddr_in udpPeer_{};
    bool hasUdpPeer_ = false;
    int connections_ = 0;
    std::vector<Frame> received_;
    bool stopping_ = false;
};

}  // namespace kvtest
