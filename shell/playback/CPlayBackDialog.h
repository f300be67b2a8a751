#pragma once
// The remote playback dialog: searches what a DVR, NVR or camera recorded on its own disk,
// plays a found recording in the dialog's picture, takes pictures of it and downloads a span
// into a folder. Every device call runs on the session's threads (RemotePlaySession); the
// dialog only posts requests and shows answers, so a dead or slow device shows as a message
// in the dialog while it stays usable. Devices are offered when their family has a remote
// playback engine.
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/remoteplay/PlaybackRules.h"
#include "shell/playback/RemotePlaySession.h"
#include "uikit/CDialog_Ex.h"

namespace kv {
class IDeviceLookup;
}
class CVideoStatic;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QTreeWidget;

// What the dialog takes from its owner.
struct PlaybackDialogHost {
    kv::IDeviceLookup* devices = nullptr;  // the listed devices, looked up
    // The path of a new picture of the device on the record drive, folders made; called on a
    // worker thread. Nothing when no drive takes it.
    std::function<std::optional<std::string>(int deviceId)> snapPath;
    // The folder a download goes to; empty when none was chosen. The default asks the
    // operator, starting at the folder chosen last.
    std::function<QString(const QString& last)> chooseFolder;
    // Asked before the dialog closes while a download runs: true to stop it and close. The
    // default asks the operator.
    std::function<bool()> confirmCloseDuringDownload;
    // Shows a refusal of the search or download buttons (translated text) in a message box
    // captioned with the application's name; the default is the application message box.
    std::function<void(const QString& text)> showMessage;
    kv::remote::SessionTiming timing;
    // A playback that shows no new picture for this long (not paused) has ended.
    int stallSeconds = 8;
};

class CPlayBackDialog : public CDialog_Ex {
    Q_OBJECT
public:
    explicit CPlayBackDialog(PlaybackDialogHost host, QWidget* parent = nullptr);
    ~CPlayBackDialog() override;

    // The operator's actions, as the controls call them.
    void OnSelchangeServer();
    void OnSelchangeDevice();
    void OnQuery();
    void PlayRow(int row);
    void OnPlay();
    void OnPause();
    void OnStop();
    void OnFast();
    void OnSlow();
    void OnCapture();
    void SeekTo(int percent);
    void OnDownload();
    void OnStopDownload();
    // The record list's pop-up menu ("全选", "取消"), shown when a row is selected: ticks or
    // clears the check box of every row.
    void OnSelectAll();
    void OnUnselectAll();

    // What the dialog shows (tests and screenshots).
    QComboBox* ServerList() const { return servers_; }
    QComboBox* DeviceCombo() const { return devicesCombo_; }
    QComboBox* ChannelList() const { return channels_; }
    QDateTimeEdit* BeginEdit() const { return begin_; }
    QDateTimeEdit* EndEdit() const { return end_; }
    QTreeWidget* RecordList() const { return list_; }
    CVideoStatic* Picture() const { return picture_; }
    QSlider* PlaySlider() const { return playSlider_; }
    QProgressBar* DownloadBar() const { return downloadBar_; }
    QString StatusText() const;
    // The time of the picture on screen (ms since 1970) as the last poll told it, and its text.
    std::optional<std::int64_t> ShownPictureMs() const { return shownPictureMs_; }
    QLabel* PictureTimeLabel() const { return pictureTime_; }
    bool Searching() const { return searching_; }
    bool Playing() const { return playing_; }
    bool Paused() const { return paused_; }
    bool PausesAndSeeks() const { return pausesAndSeeks_; }
    int SpeedStep() const { return speedStep_; }
    bool Downloading() const { return downloading_; }
    const std::vector<kv::remote::RecordRow>& Rows() const { return rows_; }
    int RowsDeviceId() const { return rowsDeviceId_; }
    // The last finished download's files, the last picture taken.
    const std::vector<std::string>& DownloadedFiles() const { return downloaded_; }
    const std::string& LastCapture() const { return lastCapture_; }

signals:
    void searchEnded();
    void playStarted(bool ok);
    void playEnded();
    void captureTaken(bool ok);
    // The engine told the playback's position (percent; -1 when it plays nothing).
    void positionPolled(int percent);
    // A speed control (fast, slow, play, seek) was answered with the speed the playback plays
    // at, as a power of two of the normal speed; the status names it while it plays.
    void speedShown(int level);
    void downloadEnded(bool done);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct DeviceEntry {
        int id;
        std::string address;
    };
    void FillDeviceLists();
    void FillDevices(const QString& server);
    void FillChannels();
    void OnTimer();
    void ShowStatus(const QString& text, bool problem);
    void ShowPictureTime(std::optional<std::int64_t> ms);
    void EndPlaying(const char* why, bool problem);
    // The answer to a speed control of the playback that runs now.
    std::function<void(int level)> SpeedTold();
    std::optional<kv::remote::DeviceLogin> SelectedLogin(int* deviceId) const;
    std::optional<kv::remote::DeviceLogin> LoginOf(int deviceId) const;
    // Empties the record list: its rows belong to the device they were found on.
    void ClearRecordList();
    // A refusal of a button: the message box, and the status line says it too.
    void Refuse(const char* text);
    void OnRclickList(const QPoint& at);
    void UpdateButtons();
    // Runs fn on the GUI thread if the dialog still lives then; the session's threads call it
    // with a pointer taken on the GUI thread.
    static void PostTo(const QPointer<CPlayBackDialog>& self, std::function<void()> fn);

    PlaybackDialogHost host_;
    std::unique_ptr<kv::remote::RemotePlaySession> session_;
    std::vector<DeviceEntry> entries_;

    QComboBox* servers_;
    QComboBox* devicesCombo_;
    QComboBox* channels_;
    QComboBox* queryType_;
    QComboBox* recordType_;
    QDateTimeEdit* begin_;
    QDateTimeEdit* end_;
    QPushButton* search_;
    QTreeWidget* list_;
    CVideoStatic* picture_;
    QSlider* playSlider_;
    QLabel* pictureTime_;
    QPushButton* play_;
    QPushButton* pause_;
    QPushButton* stop_;
    QPushButton* fast_;
    QPushButton* slow_;
    QPushButton* capture_;
    QPushButton* download_;
    QPushButton* stopDownload_;
    QProgressBar* downloadBar_;
    QLabel* status_;
    QTimer* timer_;

    std::vector<kv::remote::RecordRow> rows_;
    int rowsDeviceId_ = -1;  // the device the rows were found on
    int searchDeviceId_ = -1;  // of the search that runs
    int rowsChannelIndex_ = 0, searchChannelIndex_ = 0;
    bool searching_ = false;
    bool playing_ = false;
    bool paused_ = false;
    bool pausesAndSeeks_ = true;  // the engine of the playback can
    int speedStep_ = 1;
    int playback_ = 0;  // counts the playbacks started, so that a late answer finds its own
    std::int64_t playBegin_ = 0, playEnd_ = 0;
    int playDeviceId_ = -1;
    std::optional<std::int64_t> shownPictureMs_;
    quint64 lastPainted_ = 0;
    int stalledTicks_ = 0;
    bool downloading_ = false;
    QString lastFolder_;
    std::vector<std::string> downloaded_;
    std::string lastCapture_;
};
