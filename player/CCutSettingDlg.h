#pragma once
// Clip export, on Player's skinned dialog base: ticks for the windows of the layout, the cut's start and end in local time, a
// destination folder, and the progress of the conversions, one per recording and window.
#include "uikit/CDialogEx.h"
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class CCutSettingDlg : public CDialogEx {
    Q_OBJECT
public:
    // Called back on the GUI thread once the conversions are queued: how many started, and the
    // text of each that could not start.
    using Done = std::function<void(int started, const QStringList& failures)>;
    // Starts the conversions of the ticked windows over [s, e] away from the GUI thread (folders
    // are made on the way) and reports through `done`.
    using Exporter = std::function<void(const std::vector<int>& windows, std::int64_t s, std::int64_t e,
                                        const std::string& folder, Done done)>;
    CCutSettingDlg(int windowCount, std::int64_t cutStart, std::int64_t cutEnd, std::string iniPath,
                   Exporter exporter, QWidget* parent = nullptr);

    void SetFolder(const std::string& folder);
    // What the folder browser's answer becomes: the destination (empty for a cancel), stored as
    // "lastpath" with a trailing '/'.
    QString StoreChosenFolder(const QString& chosen);
    QString Folder() const;
    void SetTicked(int window, bool on);
    // The start button.
    void Start();
    int Started() const { return started_; }
    QString ProgressText() const;
    // The failures of the last start as shown (empty: none).
    QString ErrorText() const;
    // Whether a start waits for its result (the start button is off meanwhile).
    bool Starting() const { return starting_; }

private:
    void Browse();
    void OnTimer();
    void OnStarted(int started, const QStringList& failures);

    std::vector<QCheckBox*> boxes_;
    QDateTimeEdit* start_ = nullptr;
    QDateTimeEdit* end_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QLabel* errors_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QTimer* timer_ = nullptr;
    std::string iniPath_;
    Exporter exporter_;
    int started_ = 0;
    bool starting_ = false;
};
