#pragma once
// The prompt after a snapshot taken by hand: "capture success", with "open file" showing the
// picture selected in the desktop's file manager and "OK". Both buttons close it.
#include <QString>

#include "uikit/CDialog_Ex.h"

class QPushButton;

class CBrowseSnapFileDlg : public CDialog_Ex {
    Q_OBJECT
public:
    explicit CBrowseSnapFileDlg(QWidget* parent = nullptr);

    void SetFilePath(const QString& path) { path_ = path; }
    const QString& FilePath() const { return path_; }

    // Shows the picture in its folder (whatever the desktop answers), then closes with OK.
    void OnOpenFile();

    QPushButton* OpenFileButton() const { return open_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QString path_;
    QPushButton* open_;
    QPushButton* ok_;
};
