#include "shell/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "skinlib/WindowText.h"

CAboutDlg::CAboutDlg(int loginType, QWidget* parent) : QDialog(parent) {
    setObjectName("CAboutDlg");
    setWindowTitle(QStringLiteral("About Kelvane"));
    setFixedSize(300, 130);
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/kelvane.png")));
    icon->setGeometry(16, 16, 32, 32);
    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("ctl%1").arg(IDC_VERSION));
    version_->setGeometry(64, 20, 220, 24);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setGeometry(210, 88, 75, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    SetWndStaticText(this);
    version_->setText(loginType != 0 ? QStringLiteral("Kelvane, V 2.0.2.1")
                                     : QStringLiteral("PLTKelvane, Version 2.0.2.1"));
    SetWndStaticText(this);
}

QString CAboutDlg::VersionText() const {
    return version_->text();
}
