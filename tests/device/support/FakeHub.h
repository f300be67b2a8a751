#pragma once
// A test double of the hub view's two device callbacks. The message callback copies each
// message (at most 512 bytes of text) into a list; the data callback finds the device in a
// device list, holding it for the call, and feeds its pre-record ring, as the hub does.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/CDevice.h"
#include "device/CDeviceList.h"

namespace kvtest {

class FakeHub {
public:
    struct Message {
        std::uint32_t deviceId;
        std::uint16_t code;
        std::string text;
        std::uint16_t length;
    };
    struct Packet {
        std::uint32_t deviceId;
        std::uint8_t channel;
        std::uint32_t kind;
        std::uint32_t kind2;
        std::vector<std::uint8_t> bytes;
    };

    // list: where the data callback looks devices up (may be null). keepPackets: also keep a
    // copy of every packet (off for stress runs).
    explicit FakeHub(CDeviceList* list = nullptr, bool keepPackets = true);

    static int MessageCallback(std::uint32_t deviceId, std::uint16_t code, const char* text,
                               std::uint16_t length, void* user);
    static void DataCallback(std::uint32_t deviceId, std::uint8_t channel, std::uint32_t kind,
                             std::uint32_t kind2, std::uint8_t* packet, std::uint32_t length, void* user);

    // Registers both callbacks on the device with this hub as user value.
    void Attach(CDevice& device);
    // From now on both callbacks return at once, as after the hub's shut-down began.
    void BeginShutdown() { shuttingDown_ = true; }

    std::vector<Message> Messages() const;
    std::vector<Packet> Packets() const;
    std::uint64_t MessageCount() const { return messageCount_.load(); }
    std::uint64_t PacketCount() const { return packetCount_.load(); }
    // Packets whose device id was not listed.
    std::uint64_t Misses() const { return misses_.load(); }

private:
    CDeviceList* list_;
    const bool keepPackets_;
    std::atomic<bool> shuttingDown_{false};
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<Packet> packets_;
    std::atomic<std::uint64_t> messageCount_{0};
    std::atomic<std::uint64_t> packetCount_{0};
    std::atomic<std::uint64_t> misses_{0};
};

}  // namespace kvtest
