/*
 * Builds the about box by hand in a 300 by 110 client area, then runs OnInitDialog from the
 * constructor. OnInitDialog applies the window texts and fills the version label according to the
 * login type, and VersionText reads that label back.
 */
#include "shell/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "platform/AppPaths.h"
#include "skinlib/WindowText.h"

CAboutDlg::CAboutDlg(int loginType, QWidget* parent) : CDialog_Ex(parent, true), loginType_(loginType) {
    setObjectName("CAboutDlg");
    setWindowTitle(QStringLiteral("About Kelvane"));
    SetClientSize(QSize(300, 110));
    auto* icon = new QLabel(Client());
    icon->setPixmap(QPixmap(QString::fromStdString(kv::FindAsset("res/bmp/128.png"))));
    icon->setGeometry(16, 16, 32, 32);
    version_ = new QLabel(Client());
    // Named ctl1335 from IDC_VERSION, so the label can be found by its object name.
    version_->setObjectName(QStringLiteral("ctl%1").arg(IDC_VERSION));
    version_->setGeometry(64, 20, 220, 24);
    auto* ok = new QPushButton(QStringLiteral("OK"), Client());
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setGeometry(210, 70, 75, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

bool CAboutDlg::OnInitDialog() {
    CDialog_Ex::OnInitDialog();
    SetWndStaticText(this);
    SetWndStaticText(Client());
    version_->setText(loginType_ != 0 ? QStringLiteral("Kelvane, V 2.0.2.1")
                                      : QStringLiteral("PLTKelvane, Version 2.0.2.1"));
    SetWndStaticText(Client());
    return true;
}

QString CAboutDlg::VersionText() const {
    return version_->text();
}
