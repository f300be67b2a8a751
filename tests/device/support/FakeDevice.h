#pragma once
// A CDevice of a chosen type code that records the shutdown calls it receives in a journal that
// outlives it, and (for the families that keep one) reads and writes "device.dat" entries.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CDevice.h"

namespace kvtest {

// Events by device tag, kept after the devices are gone.
class DeviceJournal {
public:
    void Note(const std::string& tag, const std::string& event);
    std::vector<std::string> Events(const std::string& tag) const;
    int Count(const std::string& tag, const std::string& event) const;
    bool Destroyed(const std::string& tag) const { return Count(tag, "destroyed") > 0; }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> events_;
};

class FakeDevice : public CDevice, public kv::ITalk {
public:
    FakeDevice(int typeCode, std::string tag, std::shared_ptr<DeviceJournal> journal = nullptr,
               bool storesRecord = false);
    ~FakeDevice() override;

    int Login() override;
    int Logout(int flag) override;
    int StartTalk() override { return 0; }
    int StopTalk() override;
    int StopRealPlay(int ch) override;
    int LoadRecord(std::FILE* file) override;
    int SaveRecord(std::FILE* file) override;

    const std::string& Tag() const { return tag_; }
    using CDevice::Record;

private:
    void Note(const std::string& event);

    std::string tag_;
    std::shared_ptr<DeviceJournal> journal_;
    bool storesRecord_;
};

}  // namespace kvtest
