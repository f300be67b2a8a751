/*
 * Implements the hub's static callbacks, which find their FakeHub through the user pointer that
 * Attach registers on the device. After BeginShutdown sets the flag, both callbacks return at
 * once. The message and packet lists are copied under one mutex; the counters are atomics that are
 * read without it.
 */
#include "FakeHub.h"

#include <algorithm>

#include "wire/DeviceMessage.h"

namespace kvtest {

FakeHub::FakeHub(CDeviceList* list, bool keepPackets) : list_(list), keepPackets_(keepPackets) {}

int FakeHub::MessageCallback(std::uint32_t deviceId, std::uint16_t code, const char* text,
                             std::uint16_t length, void* user) {
    auto* hub = static_cast<FakeHub*>(user);
    if (!hub || hub->shuttingDown_) return 0;
    // The kept length is clamped to kv::kMaxMessageText. A null text is stored as an empty string
    // with length 0.
    const std::uint16_t kept = text ? std::min(length, kv::kMaxMessageText) : 0;
    Message m{deviceId, code, text ? std::string(text, kept) : std::string(), kept};
    {
        std::lock_guard lock(hub->mutex_);
        hub->messages_.push_back(std::move(m));
    }
    ++hub->messageCount_;
    return 1;
}

void FakeHub::DataCallback(std::uint32_t deviceId, std::uint8_t channel, std::uint32_t kind,
                           std::uint32_t kind2, std::uint8_t* packet, std::uint32_t length, void* user) {
    auto* hub = static_cast<FakeHub*>(user);
    if (!hub || hub->shuttingDown_ || !packet) return;
    if (hub->list_) {
        // The guard holds the device for the whole call. An id that is not in the list counts a
        // miss instead of feeding a ring.
        CDevice::CallbackGuard device = hub->list_->FindDeviceGuarded(static_cast<int>(deviceId));
        if (device)
            device->PutPreRecordPacket(channel, packet, length);
        else
            ++hub->misses_;
    }
    if (hub->keepPackets_) {
        std::lock_guard lock(hub->mutex_);
        hub->packets_.push_back(
            Packet{deviceId, channel, kind, kind2, std::vector<std::uint8_t>(packet, packet + length)});
    }
    // The count goes up whether or not the packet was kept or its device was found.
    ++hub->packetCount_;
}

void FakeHub::Attach(CDevice& device) {
    device.SetMessageCallback(&FakeHub::MessageCallback, this);
    device.SetDataCallback(&FakeHub::DataCallback, this);
}

std::vector<FakeHub::Message> FakeHub::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<FakeHub::Packet> FakeHub::Packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
}

}  // namespace kvtest
