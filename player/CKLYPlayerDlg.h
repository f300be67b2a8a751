#pragma once
// Player's main window: the search panel on the left, the play grid of up to 16 windows, the
// control bar and the multi-channel time line. A seek on the time line moves every window to
// the same recorded moment; a one-second timer moves the cursor with the selected window and
// starts the windows whose recordings become current. Everything that touches a file or the
// index runs in order on the window's own worker thread; the GUI thread never waits for it.
#include <QStringList>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/WorkerJobs.h"
#include "player/LocalPlay.h"
#include "player/PlayerCore.h"
#include "record/RecordDrives.h"
#include "uikit/CDialog_Ex.h"

class CCheckComboBox;
class CRecordDatabase;
class CSearchTimeLine;
class CVideoStatic;
class QCalendarWidget;
class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;
class QTimer;
class CLocalPlayBackContainer;

// Where Player finds recordings: the record index and the letters of the record drives.
struct PlayerSources {
    CRecordDatabase* index = nullptr;
    kv::RecordDrives drives;
    std::string folder;  // Player's folder (snapshots' fallback, the clip dialog's last folder)
};

class CKLYPlayerDlg : public CDialog_Ex {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 800;
    // The status line's strip between the buttons and the time line.
    static constexpr int kStatusHeight = 22;
    static constexpr std::uint32_t kFileEndMsg = 3337;

    // `filePath`: a recording to open at once in window 0 (from the command line), or empty;
    // `startMoment`: where it plays from (seconds since 1970; 0: its beginning).
    explicit CKLYPlayerDlg(std::string filePath = {}, QWidget* parent = nullptr, PlayerSources sources = {},
                           std::int64_t startMoment = 0);
    ~CKLYPlayerDlg() override;

    // The base's set-up, the about item of the window menu, the icons, the translated texts,
    // then the panels, laid out in the client area.
    bool OnInitDialog() override;
    // The about box, over the window (the help glyph and the about item open it).
    void ShowAbout();

    const std::string& GetStartFile() const { return startFile_; }
    // The application message box with a caption (the capture's "tips" boxes); tests put in
    // their own. Runs on the GUI thread.
    using MessageBoxFn = std::function<void(const QString& text, const QString& caption)>;
    void SetMessageBox(MessageBoxFn box) { messageBox_ = std::move(box); }
    void SetCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }

    // What a window shows (tests and the screenshot tool look at these).
    struct WindowState {
        int port = -1;
        std::string path;  // native path of the file it plays
        int state = 0;     // 0 idle, 1 playing, 2 paused, 3 closed
        std::int64_t playTime = 0;
    };
    WindowState Window(int w) const;
    int WindowCount() const { return windows_; }
    void SetLayout(int windows);
    // Full screen: the play grid alone over the whole screen, without the caption band.
    void SetFullScreen(bool on);
    bool FullScreen() const { return fullScreen_; }
    int SelectedWindow() const { return selected_; }
    void SelectWindow(int w);
    // Selects a device's first channel in the search panel's tree (a click on a window, a name
    // chosen in the device search).
    void SelectDevice(const std::string& device);
    CSearchTimeLine* TimeLine() const { return timeLine_; }
    CVideoStatic* Cell(int w) const;
    // The name a window carries (its channel) and the speed label drawn on the windows (empty
    // until a speed was chosen).
    QString CellCaption(int w) const;
    QString SpeedLabelShown() const;
    std::uint32_t DayMask() const { return dayMask_; }
    std::size_t ListSize(int w) const;

    // Runs a day (or month) search for a date, as a click on the calendar does.
    void Search(int year, int month, int day, bool monthMode);
    // Seeks every window to `t` (seconds since 1970), as a release on the time line does.
    void PlayAtTime(std::int64_t t);
    // Opens a file in a window, as the open button, a drop and the command line do.
    // `at`: the moment to play from (seconds since 1970; 0: the file's beginning).
    // The lists are rebuilt around the file: every window closes, every list and time-line bar
    // goes, and the window's list holds this file alone.
    void OpenFileInWindow(const std::string& path, int w, std::int64_t at = 0);
    // Several files dropped at once: file k in window k, the lists rebuilt once around them.
    void OpenFilesInWindows(const QStringList& files);
    void CloseAll();
    // The open button's file filter: H264 and MP4 files under the label of the open dialog.
    static QString OpenFileFilter();
    // The AVI path of a chosen name: its extension replaced by "avi".
    static QString AviPathFor(const QString& chosen);
    // Converts the file a window's player opened last to an AVI file (the grid's menu).
    void ConvertWindowFile(int w, const std::string& destination);
    // Runs when the worker has done everything queued before this call (tests).
    void AfterQueued(std::function<void()> done);
    // Runs a job on the worker after everything queued (tests hold the worker with it).
    void OnWorker(std::function<void()> job) { Post(std::move(job)); }
    // The cursor's tick (the timer's, each second): the cursor follows the selected window, and
    // a window whose recording became current opens. A tick while a move of the operator is
    // still queued does nothing: what it reads is from before the move.
    void OnTimer();
    // What an export started: the conversions queued, and the operator's text of each file
    // that could not be started (its folder cannot be made, the conversion was refused).
    struct ExportResult {
        int started = 0;
        QStringList failures;
    };
    // Exports the cut [s, e] of the ticked windows into `folder` (ends with '/'). Folders are
    // made and conversions queued on the worker; `done` gets the result on the GUI thread, and
    // every failure also goes to the status line.
    void ExportClip(const std::vector<int>& windows, std::int64_t s, std::int64_t e, const std::string& folder,
                    std::function<void(const ExportResult&)> done = {});
    // Whether the window's channel was ticked at the last export that its layout took part in.
    bool ExportMark(int w) const;

signals:
    void searchDone();
    void statusMessage(const QString& text);

protected:
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Record {
        int channel = -1;
        std::string device;
        int port = -1;
        std::string path;
        int state = 0;
        std::unique_ptr<CLocalPlay> player;
        bool exportMark = false;
        // The end the index (or the file's header) gives for the file playing.
        std::int64_t listedEnd = 0;
    };
    void BuildUi();
    void LayoutPanels();
    // Sets the calendar's weekday names for the client width; the search panel's width.
    int FitCalendar(int clientWidth);
    void FillDeviceTree(const std::vector<RecordIndexRow>& rows);
    void ShowDayMask();
    void OnFileEnd(std::int64_t port);
    // The pause button names what it will do: "Play" while the windows are paused.
    void ShowPaused(bool paused);
    void TogglePause();
    void StepAll(int kind);  // 0 frame, 1 fast, 2 slow
    void EnterCutMode();
    void SetVolume(int percent);
    void ShowClipDialog();
    void OpenByDialog();
    void Capture();
    void ShowStatus(const QString& text);
    void ShowTips(const QString& text);
    void ShowSnapshotSaved(const QString& path);
    // Shows a text in a window (why it plays nothing, or where its recording stopped short)
    // and names the window by its channel; from any thread.
    void ShowInCell(int w, const QString& text);
    void NameCell(int w, const QString& caption);
    // Worker side (hold lock_).
    void Post(std::function<void()> job);
    void CloseWindowLocked(int w);
    // Opens a file in a window; `start`: play it from `seekTo` at once (else StartLocked later).
    bool OpenLocked(int w, const kv::player::FileEntry& e, std::int64_t seekTo, bool start = true);
    void StartLocked(int w, std::int64_t seekTo);
    void ClearListsForPaths();
    // Queues the open of a file by path; `listed`: the window's list holds it afterwards.
    void QueueOpenByPath(const std::string& path, int w, std::int64_t at, bool listed);
    std::string Native(const std::string& logical) const;

    std::string startFile_;
    std::function<bool()> closeHandler_;
    MessageBoxFn messageBox_;
    PlayerSources sources_;

    CSearchTimeLine* timeLine_ = nullptr;
    CLocalPlayBackContainer* grid_ = nullptr;
    QWidget* searchPanel_ = nullptr;
    QWidget* controlBar_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QLineEdit* deviceSearch_ = nullptr;
    QCompleter* deviceNames_ = nullptr;
    CCheckComboBox* types_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QSlider* volume_ = nullptr;
    QTimer* timer_ = nullptr;
    std::array<CVideoStatic*, kv::player::kWindowCount> cells_{};

    mutable std::mutex lock_;  // lists_ and records_
    std::array<std::vector<kv::player::FileEntry>, kv::player::kWindowCount> lists_;
    std::array<Record, kv::player::kWindowCount> records_;
    int windows_ = 16;
    int selected_ = 0;
    std::uint32_t dayMask_ = 0;
    int shownYear_ = 0, shownMonth_ = 0;
    std::atomic<int> speedLevel_{0};  // set on the worker, drawn on the cells
    std::atomic<bool> speedChosen_{false};  // the label shows from the first fast or slow on
    std::array<QString, kv::player::kWindowCount> captions_;  // GUI thread
    bool paused_ = false;
    bool fullScreen_ = false;
    bool keepWindowsOnce_ = false;
    // The channels a search asks for come from the device tree, which the start fills from the
    // index on the worker: a search asked before that waits for it (GUI thread).
    bool treeFilled_ = false;
    struct PendingSearch {
        int year, month, day;
        bool monthMode;
    };
    std::optional<PendingSearch> pendingSearch_;
    // The operator's moves (a play at a moment, closing every window): asked on the GUI thread,
    // made on the worker. A tick reads nothing while one is on its way.
    int movesAsked_ = 0;
    std::atomic<int> movesMade_{0};

    // The window's worker: the jobs run in order, one at a time.
    kv::WorkerJobs worker_{"player", 1, kv::WorkerJobs::kJoin};
};
