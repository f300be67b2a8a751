/*
 * Keeps the device number under a mutex and reads the client pointer atomically. Each request
 * copies the number out and loads the client once per call. Talk goes through the host's players
 * before the request is sent. The query and command calls drop their first argument and hand the
 * second one and this device's number to the client.
 */
#include "device/pltserver/PltDeviceLink.h"

#include <cstring>

#include "device/pltserver/CKlyPltLibrary.h"
#include "device/pltserver/PltProtocol.h"
#include "platform/Text.h"

const char* PltDeviceLink::GetDevNum(char* out) const {
    std::lock_guard<std::mutex> l(mutex_);
    // Copies all 32 bytes, trailing zeros included. CopyToField keeps the array terminated, so out
    // gets a terminated text.
    if (out) std::memcpy(out, devNum_.data(), devNum_.size());
    return devNum_.data();
}

void PltDeviceLink::SetDevNum(const char* text, _stDeviceLoginInfo& record) {
    if (!text) return;
    std::lock_guard<std::mutex> l(mutex_);
    // Compared as text later: always terminated, and cut between characters so that a save
    // writes back the same text.
    kv::CopyToField(devNum_.data(), devNum_.size(), text);
    // The record gets the copy that was already cut and terminated, so both hold the same text.
    record.platformDevNum = devNum_;
}

int PltDeviceLink::StartPlatformTalk(PltDeviceHost& host, kv::SurfaceId window) {
    // Loaded once, so the null check and the later calls use the same client even if
    // SetPlatformLib runs at the same time.
    CKlyPltLibrary* library = library_.load();
    if (!host.PltLoggedIn() || media_.TalkStarted() || !library) return 0;
    host.PltStartAudio(window);
    host.PltSetChannelWindow(0, window);
    // Zero-filled, and at most 31 bytes are copied into it, so it stays terminated. Without
    // settings it stays empty, and BuildTalkRequest then encodes address 0.
    std::array<char, 32> serverIp{};
    if (const CPlatformData* settings = library->GetConfig())
        std::memcpy(serverIp.data(), settings->PlatformIp.data(),
                    strnlen(settings->PlatformIp.data(), serverIp.size() - 1));
    std::array<char, kDevNumSize> number;
    // A local copy, so the request is built without holding the mutex.
    GetDevNum(number.data());
    const auto request = kv::plt::BuildTalkRequest(number.data(), serverIp.data());
    // Talk is marked started only after the request was sent, so a failed send lets a later call
    // try again.
    if (!library->RequestTalk(request.data())) return 0;
    media_.SetTalkStarted(true);
    return 1;
}

int PltDeviceLink::QueryValue(int, int a, std::uint32_t* out) {
    CKlyPltLibrary* library = library_.load();
    if (!library) return 0;
    std::array<char, kDevNumSize> number;
    GetDevNum(number.data());
    return library->QueryValue(a, out, number.data());
}

int PltDeviceLink::QueryText(int, int a, char* out32) {
    CKlyPltLibrary* library = library_.load();
    if (!library) return 0;
    std::array<char, kDevNumSize> number;
    GetDevNum(number.data());
    return library->QueryText(a, out32, number.data());
}

int PltDeviceLink::SendCommand(int, int a, const char* text) {
    CKlyPltLibrary* library = library_.load();
    if (!library) return 0;
    std::array<char, kDevNumSize> number;
    GetDevNum(number.data());
    return library->SendCommand(a, text, number.data());
}

int PltDeviceLink::SendPlatformMessage(int, int a, const char* data, std::uint16_t length, const char* text) {
    CKlyPltLibrary* library = library_.load();
    if (!library) return 0;
    // Unlike the other three requests, this one passes no device number: the client gets only the
    // selector, the data and the text.
    return library->SendPlatformMessage(a, data, length, text);
}
