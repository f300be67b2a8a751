#pragma once
// The prompt after a snapshot taken by hand: "capture success", with "open file" showing the
// picture selected in the desktop's file manager and "OK". Both buttons close it.
#include <QString>
#include <functional>

#include "uikit/CDialog_Ex.h"

class QPushButton;

class CBrowseSnapFileDlg : public CDialog_Ex {
    Q_OBJECT
public:
    explicit CBrowseSnapFileDlg(QWidget* parent = nullptr);

    void SetFilePath(const QString& path) { path_ = path; }
    const QString& FilePath() const { return path_; }

    // Shows the picture in its folder, then closes with OK; when nothing on the desktop can
    // show it, the operator is told (after the prompt closed).
    void OnOpenFile();
    // Where that is told; the default is the application message box. Runs on the GUI thread.
    void SetReport(std::function<void(const QString& text)> report) { report_ = std::move(report); }

    QPushButton* OpenFileButton() const { return open_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QString path_;
    std::function<void(const QString&)> report_;
    QPushButton* open_;
    QPushButton* ok_;
};
