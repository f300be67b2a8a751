#pragma once
// A framed message connection over UDP, the datagram twin of CTcpClient: one frame per
// datagram, exchanged with the one peer given to Open. A receive thread hands every frame to
// the registered callback; a peer that reports itself unreachable (ICMP port unreachable)
// ends the connection, which arrives as a message with command 0. Malformed datagrams are
// dropped, never delivered.
//
// Close may be called from any thread, also from inside the callback; it wakes the receive
// thread and, unless called on it, joins it before the socket is closed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/WorkerThread.h"

class CUdpClient {
public:
    using MessageCallback = void (*)(int id, std::uint16_t command, std::uint16_t flag, const char* payload,
                                     std::uint16_t length, void* user);

    CUdpClient();
    ~CUdpClient();
    CUdpClient(const CUdpClient&) = delete;
    CUdpClient& operator=(const CUdpClient&) = delete;

    void RegisterCallback(int id, MessageCallback callback, void* user);
    int IsConnected() const { return connected_.load() ? 1 : 0; }
    // 1 when the socket is bound to the peer; 0 when the address does not resolve.
    int Open(const char* address, int port);
    // 1 when the datagram was sent; 0 when not open, the payload does not fit one datagram or
    // the send failed.
    int SendMessage(std::uint16_t command, std::uint16_t flag, const char* payload, std::uint16_t length);
    void Close();
    // Nothing to interrupt: opening a datagram socket does not wait for the peer.
    void Cancel() {}

    // The largest payload one datagram carries.
    static constexpr std::size_t kMaxPayload = 65507 - 8;

private:
    void ReceiveLoop(int fd, int wakeFd);
    void Deliver(std::uint16_t command, std::uint16_t flag, const char* payload, std::uint16_t length);
    void Reap();

    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};

    std::mutex callbackMutex_;
    int callbackId_ = 0;
    MessageCallback callback_ = nullptr;
    void* user_ = nullptr;

    std::mutex stateMutex_;  // fd_, wakeFd_, receiver_
    int fd_ = -1;
    int wakeFd_ = -1;
    std::unique_ptr<kv::WorkerThread> receiver_;

    std::mutex sendMutex_;  // held while sending, and while the socket is closed
};
