#pragma once
// The event list under the video grid: newest rows at the top, at most 151 of them (the next
// event lets the oldest row go), in the program's report list with its shaded header. A row may
// carry a file: a double click opens a recording in the playback program and shows a snapshot
// picture in the file manager.
#include <QWidget>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

class CListCtrlCl;
class PngButton;

// The file a row opens.
struct EventFileInfo {
    enum Kind : unsigned { None = 0, Recording = 1, Snapshot = 2 };
    unsigned kind = None;
    std::string path;  // as the writers give it (the logical path of recordings and pictures)
    // Where playing a recording starts (seconds since 1970; 0: at its beginning).
    std::int64_t moment = 0;
};

class CEventDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 151;
    // The strip on the list's right that holds the clear button.
    static constexpr int kButtonStrip = 40;
    // How long the pointer rests on the clear button before its tip shows.
    static constexpr int kTipDelayMs = 150;

    explicit CEventDialog(QWidget* parent = nullptr);

    // Callable from any thread: another thread's rows are handed to the list's thread.
    void AddEvent(const std::string& time, const std::string& description, EventFileInfo file = {});
    void Clear();

    int RowCount() const;
    // Column 0 time, 1 description, of row `row` (0 the newest).
    std::string RowText(int row, int column) const;
    EventFileInfo RowFile(int row) const;
    // What a double click on the row does.
    void OpenRow(int row);

    // Who opens the files: the playback program with a recording, the file manager at a picture
    // (the program's own by default; tests record the calls).
    using Opener = std::function<void(const EventFileInfo& file)>;
    void SetOpener(Opener open) { open_ = std::move(open); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Place();
    void InsertRow(const QString& time, const QString& description, const EventFileInfo& file);

    CListCtrlCl* list_ = nullptr;
    PngButton* clear_ = nullptr;
    Opener open_;
};

// How a mapped file is shown: `startProgram` runs the program with the arguments (the file,
// then "--at" and the moment to play from when the row has one; false: it could not be
// started), `revealFile` shows a picture selected in the desktop's file manager, or its folder
// when no file manager answers (false: nothing could show it); both are
// called on a pool thread. `report` tells the operator why a row's file was not shown, on the
// application's thread. Empty: the desktop's own (report: none).
struct EventFileLaunch {
    std::function<bool(const std::string& program, const std::vector<std::string>& arguments)> startProgram;
    std::function<bool(const std::string& file)> revealFile;
    std::function<void(const std::string& text)> report;
};

// The program's opener: the path mapped to this machine by `toNative` (empty: not mapped), then
// "Player <file> [--at <moment>]" from `programFolder`, or the picture selected in the file manager. The mapping
// reads the configuration from the disk, so it runs on a pool thread, and so does the launch.
CEventDialog::Opener MakeEventFileOpener(std::string programFolder,
                                         std::function<std::string(const std::string&)> toNative,
                                         EventFileLaunch launch = {});
