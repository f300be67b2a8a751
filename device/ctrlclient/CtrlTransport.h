#pragma once
// The control client's view of its connection: the framed TCP client of the platform link or
// its UDP twin, chosen by the protocol byte of the connection record.
#include <chrono>
#include <cstdint>
#include <memory>

namespace kv::ctrl {

class Transport {
public:
    // (callback id, command, word, body, body length, user); the body is valid during the call.
    using Callback = void (*)(int id, std::uint16_t command, std::uint16_t word, const char* body,
                              std::uint16_t length, void* user);

    virtual ~Transport() = default;
    virtual void RegisterCallback(int id, Callback callback, void* user) = 0;
    virtual int Open(const char* address, int port) = 0;
    virtual int SendMessage(std::uint16_t command, std::uint16_t word, const char* body,
                            std::uint16_t length) = 0;
    virtual void Close() = 0;
    // Ends an Open in progress from another thread (and every later Open).
    virtual void Cancel() = 0;
};

// TCP for protocol 0, UDP for protocol 1, nothing for any other value.
std::unique_ptr<Transport> MakeTransport(std::uint8_t protocol, std::chrono::milliseconds connectTimeout);

}  // namespace kv::ctrl
