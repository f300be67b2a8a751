#pragma once
// The about box: the program's name and version.
#include "uikit/CDialog_Ex.h"

class QLabel;

class CAboutDlg : public CDialog_Ex {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 100;
    static constexpr int IDC_VERSION = 1335;

    CAboutDlg(int loginType, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    QString VersionText() const;

private:
    int loginType_;
    QLabel* version_ = nullptr;
};
