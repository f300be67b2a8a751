#pragma once
// A framed message connection over TCP (the "Socket" library the platform client speaks
// through). Open connects with a time limit and starts a receive thread that hands every
// received message to the registered callback; the loss of the connection arrives as a
// message with command 0. Framing: see PltProtocol.h.
//
// Close may be called from any thread, also from inside the callback; it wakes the receive
// thread and, unless called on it, joins it before the socket is closed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/WorkerThread.h"

class CTcpClient {
public:
    // (callback id, command, flag, payload, payload length, user). The payload is valid only
    // during the call.
    using MessageCallback = void (*)(int id, std::uint16_t command, std::uint16_t flag, const char* payload,
                                     std::uint16_t length, void* user);

    CTcpClient();
    ~CTcpClient();
    CTcpClient(const CTcpClient&) = delete;
    CTcpClient& operator=(const CTcpClient&) = delete;

    void RegisterCallback(int id, MessageCallback callback, void* user);
    int IsConnected() const { return connected_.load() ? 1 : 0; }
    void Close();
    // 1 when connected; 0 when the address does not resolve, the peer refuses or does not answer
    // within the connect time-out, or Cancel was called.
    int Open(const char* address, int port);
    // 1 when the whole frame was sent; 0 when not connected, the payload is too long or the send
    // failed.
    int SendMessage(std::uint16_t command, std::uint16_t flag, const char* payload, std::uint16_t length);

    void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }
    // For the owner's shut-down: ends a connection attempt in progress and fails every later Open.
    void Cancel();

private:
    void ReceiveLoop(int fd, int wakeFd);
    void Deliver(std::uint16_t command, std::uint16_t flag, const char* payload, std::uint16_t length);
    // Stops the receive thread and closes the socket (not from the receive thread itself).
    void Reap();

    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};
    std::atomic<std::chrono::milliseconds> connectTimeout_{std::chrono::milliseconds(3000)};
    int cancelFd_ = -1;

    std::mutex callbackMutex_;
    int callbackId_ = 0;
    MessageCallback callback_ = nullptr;
    void* user_ = nullptr;

    std::mutex stateMutex_;  // fd_, wakeFd_, receiver_
    int fd_ = -1;
    int wakeFd_ = -1;
    std::unique_ptr<kv::WorkerThread> receiver_;

    std::mutex sendMutex_;  // held while sending, and while a socket is closed
};
