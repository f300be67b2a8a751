#pragma once
// What the hub and store tests share: golden bytes of tests/fixtures/shell, a view that records
// what the hub reports, and a device whose login, streams and logout a test scripts.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CDevice.h"
#include "device/DeviceFactory.h"
#include "hub/IHubView.h"

namespace kvtest {

// The bytes of tests/fixtures/shell/<name> (".hex" files decoded, others as they are).
std::string ShellFixture(const std::string& name);

// Records every report of the hub as one text line ("icon 1235 4", "event <description>", ...).
class RecordingView : public IHubView {
public:
    void UpdateDeviceIcon(int deviceId, int status) override;
    void SetChannelOpenMark(int deviceId, int channel, bool open) override;
    void AddEvent(const std::string& time, const std::string& description) override;
    // Recorded as the plain row ("event <description>").
    void AddFileEvent(const std::string& time, const std::string& description, unsigned kind,
                      const std::string& path, std::int64_t moment) override;
    void AddChannelItems(int deviceId, int count) override;
    void SetCellStatus(int, kv::CellStatus) override {}
    void SetRecordMark(int window, RecordMarkKind kind, bool on) override;
    void RecordingLost(int, int, int, const void*) override {}
    void InvalidateMaskVideo() override;
    void LoadAlarmWave(const std::string&) override {}
    void ReportStoreProblem(const std::string& text) override;
    void RecordingNotice(const std::string& text) override;
    void StreamNotice(const std::string& caption, const std::string& text) override;
    void PlatformLoginResult(int result, bool) override { Add("platformlogin " + std::to_string(result)); }
    int ShowMessage(const std::string& text, const std::string& caption, unsigned type) override;
    void OnDeviceAlarm(int deviceId, const AlarmInfo& alarm) override;

    std::vector<std::string> Lines() const;
    bool Has(const std::string& line) const;
    int Count(const std::string& prefix) const;
    void Clear();

private:
    void Add(std::string line);
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A device of any type code whose operations a test scripts. Login fails the given number of
// times, then succeeds (or blocks until released); live video opens unless refused; every
// call is counted.
class ScriptedDevice : public CDevice {
public:
    explicit ScriptedDevice(int typeCode);
    ~ScriptedDevice() override;

    int Login() override;
    int Logout(int flag) override;
    int StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) override;
    int StopRealPlay(int ch) override;

    std::atomic<int> loginFailures{0};  // logins still to fail
    std::atomic<int> logins{0};         // Login calls
    std::atomic<int> logouts{0};
    std::atomic<bool> refusePlay{false};
    std::atomic<int> logoutDelayMs{0};   // a logout that hangs this long
    std::atomic<bool> holdLogin{false};  // a login waits (10 s at most) while this is set
    std::atomic<bool> inLogin{false};    // a held login is waiting
    // StartRealPlay calls as "ch/window/flag/stream".
    std::vector<std::string> Plays() const;

    // Emits a packet of `length` bytes (a key frame when `key`) on the data callback.
    void EmitPacket(int channel, std::size_t length, bool key);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> plays_;
};

// A family table whose families all make ScriptedDevices and answer the live view, tree and
// hub questions as the real families do.
std::unique_ptr<kv::DeviceFactory> ScriptedFactory();

// Polls until pred holds; false after the limit.
bool Eventually(const std::function<bool()>& pred,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// How long it took to take `lock`, tried until it was free; `limit` or more when it never was.
std::chrono::milliseconds TimeToTake(std::mutex& lock, std::chrono::milliseconds limit);

}  // namespace kvtest
