#pragma once
// Where the hub's reports to its windows go: each to the host that shows it (the grid's marks
// and cell states to the live view, device states to the device panel and the map, rows to the
// event list, notices and message boxes to the view's own windows, alarms to the alarm host).
#include "hub/IHubView.h"

class COrvikView;

class ViewHubReports : public IHubView {
public:
    explicit ViewHubReports(COrvikView& view) : view_(view) {}

    void SetRecordMark(int window, RecordMarkKind kind, bool on) override;
    void RecordingLost(int deviceId, int channel, int type, const void* writer) override;
    void SetCellStatus(int window, kv::CellStatus status) override;
    void ReportStoreProblem(const std::string& text) override;
    void RecordingNotice(const std::string& text) override;
    void StreamNotice(const std::string& caption, const std::string& text) override;
    void UpdateDeviceIcon(int deviceId, int status) override;
    void SetChannelOpenMark(int deviceId, int channel, bool open) override;
    void AddChannelItems(int deviceId, int count) override;
    void AddEvent(const std::string& time, const std::string& description) override;
    void AddFileEvent(const std::string& time, const std::string& description, unsigned kind,
                      const std::string& path, std::int64_t moment) override;
    void InvalidateMaskVideo() override;
    void LoadAlarmWave(const std::string& path) override;
    int ShowMessage(const std::string& text, const std::string& caption, unsigned type) override;
    void PlatformLoginResult(int result, bool loggedIn) override;
    void OnDeviceAlarm(int deviceId, const AlarmInfo& alarm) override;

private:
    COrvikView& view_;
};
