/*
 * Implements a test CDevice that writes tagged events into a shared DeviceJournal, so a test can
 * still read them after the device is destroyed. One mutex guards the journal's map, so devices on
 * several threads can note into it. Login, logout and the stop calls note an event and return 1.
 * Record loading and saving use the record-entry helpers only when the device was built to store a
 * record; otherwise they go to the CDevice versions.
 */
#include "FakeDevice.h"

#include <algorithm>

#include "wire/DeviceMessage.h"

namespace kvtest {

void DeviceJournal::Note(const std::string& tag, const std::string& event) {
    std::lock_guard lock(mutex_);
    events_[tag].push_back(event);
}

std::vector<std::string> DeviceJournal::Events(const std::string& tag) const {
    std::lock_guard lock(mutex_);
    auto it = events_.find(tag);
    // An unknown tag gives an empty list; no entry is inserted for it.
    return it == events_.end() ? std::vector<std::string>() : it->second;
}

int DeviceJournal::Count(const std::string& tag, const std::string& event) const {
    std::lock_guard lock(mutex_);
    auto it = events_.find(tag);
    if (it == events_.end()) return 0;
    return static_cast<int>(std::count(it->second.begin(), it->second.end(), event));
}

FakeDevice::FakeDevice(int typeCode, std::string tag, std::shared_ptr<DeviceJournal> journal,
                       bool storesRecord)
    : tag_(std::move(tag)), journal_(std::move(journal)), storesRecord_(storesRecord) {
    SetDeviceType(typeCode);
    // Only record-storing devices copy the type code, cut to one byte, into their record's
    // vendorType.
    if (storesRecord_) Record().vendorType = static_cast<std::uint8_t>(typeCode);
}

FakeDevice::~FakeDevice() {
    QuiesceCallbacks();
    Note("destroyed");
}

void FakeDevice::Note(const std::string& event) {
    if (journal_) journal_->Note(tag_, event);
}

int FakeDevice::Login() {
    Note("Login");
    SetLoggedIn(1);
    return 1;
}

int FakeDevice::Logout(int flag) {
    Note("Logout(" + std::to_string(flag) + ")");
    SetLoggedIn(0);
    return 1;
}

int FakeDevice::StopTalk() {
    // A message sent while the device is being removed must reach nobody.
    Note(EmitMessage(MSG_VIDEO_DISCONNECTED, nullptr, 0) ? "StopTalk, message delivered" : "StopTalk");
    return 1;
}

int FakeDevice::StopRealPlay(int ch) {
    Note("StopRealPlay(" + std::to_string(ch) + ")");
    return 1;
}

int FakeDevice::LoadRecord(std::FILE* file) {
    return storesRecord_ ? LoadRecordEntry(file) : CDevice::LoadRecord(file);
}

int FakeDevice::SaveRecord(std::FILE* file) {
    return storesRecord_ ? SaveRecordEntry(file) : CDevice::SaveRecord(file);
}

}  // namespace kvtest
