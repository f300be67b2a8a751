#pragma once
// The windows that the top tool bar's commands open, and the commands that start other programs:
// local settings (one at a time), remote playback, the log viewer, the user and platform account
// windows, local playback (Player), the language and the manual. Commands whose windows other
// subsystems build are connected here with SetCommandWindow.
#include <QPointer>
#include <functional>
#include <map>

#include "shell/accounts/CRemoteUserGroupDlg.h"

class CLocalSetDialog;
class COrvikHub;
class COrvikView;
class CPlayBackDialog;
class CSystemLog;

class CommandWindowsHost {
public:
    explicit CommandWindowsHost(COrvikView& view);
    ~CommandWindowsHost();

    // Connects a command to the window another subsystem builds (local settings, remote
    // configuration dialog, remote playback, log viewer).
    void SetCommandWindow(int command, std::function<void()> open);
    // Opens the window connected to the command (logged when none is).
    void Open(int command);

    // The commands, each with its rights check and what it leaves first.
    void OnLocalSettings();
    void OnUserGroupManager();
    void OnRemoteUserManager();
    void OnUserManager();
    void OnLocalPlayback();
    void OnLog();
    void OnLanguage(int command);
    void OnHelpManual();

    // The windows this host makes (the default command windows).
    void OpenLocalSettings();
    void OpenRemotePlayback();
    // The log command: the log viewer, one at a time.
    void OpenLogViewer();

    // The local settings window, when it is open.
    CLocalSetDialog* LocalSettingsWindow() const;
    // The remote playback dialog, when it is open.
    CPlayBackDialog* RemotePlaybackWindow() const;
    CSystemLog* LogViewer() const;

    // The waits of the platform account dialogs.
    void SetPltDialogTiming(const PltDialogTiming& timing) { pltTiming_ = timing; }

private:
    COrvikView& view_;
    COrvikHub* hub_;
    std::map<int, std::function<void()>> commandWindows_;
    PltDialogTiming pltTiming_;
    QPointer<CLocalSetDialog> localSettings_;
    QPointer<CPlayBackDialog> remotePlayback_;
    QPointer<CSystemLog> logViewer_;
};
