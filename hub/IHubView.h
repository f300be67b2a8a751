#pragma once
// What the hub asks of the windows that show it (the hub view and its panels). The hub calls
// these through the GUI dispatcher, so they run on the GUI thread, except where a method says
// otherwise. A hub without windows has no view at all; a view answers every call itself.
#include <cstdint>
#include <string>

#include "hub/CellStatus.h"
#include "wire/AlarmInfo.h"

enum RecordMarkKind : int {
    RECORD_MARK_MANUAL = 0,
    RECORD_MARK_TIMER = 1,
    RECORD_MARK_ALARM = 2,
};

class IHubView {
public:
    virtual ~IHubView() = default;

    // The device's tree icon: online when the status is 4, offline otherwise.
    virtual void UpdateDeviceIcon(int deviceId, int status) = 0;
    // The channel's tree item shows it open or closed.
    virtual void SetChannelOpenMark(int deviceId, int channel, bool open) = 0;
    // A row at the top of the event list (time text "YYYY-MM-DD hh:mm:ss", description).
    virtual void AddEvent(const std::string& time, const std::string& description) = 0;
    // The same with the file the row opens (kind 1 a recording, 2 a snapshot picture; the
    // logical path).
    // `moment`: where playing the file starts (seconds since 1970; 0: its beginning).
    virtual void AddFileEvent(const std::string& time, const std::string& description, unsigned kind,
                              const std::string& path, std::int64_t moment) = 0;
    // The device now has `count` channels (already stored in the device): the tree adds the
    // missing channel items.
    virtual void AddChannelItems(int deviceId, int count) = 0;
    // What a grid window's cell tells about its video (the stream watch, on changes).
    virtual void SetCellStatus(int window, kv::CellStatus status) = 0;
    // One recording indicator of a grid window's title strip.
    virtual void SetRecordMark(int window, RecordMarkKind kind, bool on) = 0;
    // A recording of the channel (record type code, its writer) has lost its record drive: its
    // data reaches no file.
    virtual void RecordingLost(int deviceId, int channel, int type, const void* writer) = 0;
    // Recording cannot go on as the operator expects (recordings stopped or data lost for want
    // of space, a record drive filled by other data): a translated text for a notice.
    virtual void RecordingNotice(const std::string& text) = 0;
    // A packet of the configuration device and channel arrived while the mask page shows.
    virtual void InvalidateMaskVideo() = 0;
    // The system parameters were saved: load this alarm wave for the next alarm.
    virtual void LoadAlarmWave(const std::string& path) = 0;
    // A channel's live video plays, but not all of it (caption names the channel; a translated
    // text for a notice).
    virtual void StreamNotice(const std::string& caption, const std::string& text) = 0;
    // A store could not be used as it stands (renamed aside, or kept unread); shown once.
    virtual void ReportStoreProblem(const std::string& text) = 0;
    // The platform login of the initial update ended: the client's result (1 accepted, 0 no
    // answer, else the server's refusal) and whether the server took the login.
    virtual void PlatformLoginResult(int result, bool loggedIn) = 0;

    // Called on the caller's thread: the application message box (translated text and caption,
    // MB_ flags); returns the button pressed.
    virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned type) = 0;
    // Called on the device event thread: the reaction to a device alarm. It posts whatever it
    // does to windows itself.
    virtual void OnDeviceAlarm(int deviceId, const AlarmInfo& alarm) = 0;
};
