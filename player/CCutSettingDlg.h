#pragma once
// Clip export: ticks for the windows of the layout, the cut's start and end in local time, a
// destination folder, and the progress of the conversions, one per recording and window.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;

class CCutSettingDlg : public QDialog {
    Q_OBJECT
public:
    // Starts the conversions of the ticked windows over [s, e]; returns how many started.
    using Exporter = std::function<int(const std::vector<int>& windows, std::int64_t s, std::int64_t e,
                                       const std::string& folder)>;
    CCutSettingDlg(int windowCount, std::int64_t cutStart, std::int64_t cutEnd, std::string iniPath,
                   Exporter exporter, QWidget* parent = nullptr);

    void SetFolder(const std::string& folder);
    void SetTicked(int window, bool on);
    // The start button.
    void Start();
    int Started() const { return started_; }
    QString ProgressText() const;

private:
    void Browse();
    void OnTimer();

    std::vector<QCheckBox*> boxes_;
    QDateTimeEdit* start_ = nullptr;
    QDateTimeEdit* end_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QTimer* timer_ = nullptr;
    std::string iniPath_;
    Exporter exporter_;
    int started_ = 0;
};
