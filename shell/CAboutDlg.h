#pragma once
// The about box: the program's name and version.
#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 100;
    static constexpr int IDC_VERSION = 1335;

    CAboutDlg(int loginType, QWidget* parent = nullptr);
    QString VersionText() const;

private:
    QLabel* version_ = nullptr;
};
