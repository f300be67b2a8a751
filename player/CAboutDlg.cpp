/*
 * Builds Player's about box by hand, with fixed pixel geometry inside a 300 by 110 client area,
 * then runs OnInitDialog from the constructor so that the window-text pass sees every widget.
 */
#include "player/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "platform/AppPaths.h"
#include "skinlib/WindowText.h"

namespace kv::player {

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog_Ex(parent, true, uikit::DialogLook::PlayerDialog) {
    setObjectName(QStringLiteral("CAboutDlg"));
    setWindowTitle(QStringLiteral("About Player"));
    SetClientSize(QSize(300, 110));
    auto* icon = new QLabel(Client());
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(QPixmap(QString::fromStdString(kv::FindAsset("res/bmp/128.png"))));
    icon->setGeometry(16, 16, 32, 32);
    auto* name = new QLabel(QStringLiteral("Player, Version 1.0"), Client());
    name->setObjectName(QStringLiteral("ctl1001"));
    name->setGeometry(64, 14, 220, 20);
    auto* copyright = new QLabel(QStringLiteral("Copyright (C) 2026"), Client());
    copyright->setObjectName(QStringLiteral("ctl1002"));
    copyright->setGeometry(64, 38, 220, 20);
    auto* ok = new QPushButton(QStringLiteral("OK"), Client());
    ok->setObjectName(QStringLiteral("ctl1"));
    // The button's right edge at 210+75 = 285 and its bottom at 74+26 = 100 keep it inside the 300
    // by 110 client area.
    ok->setGeometry(210, 74, 75, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

bool CAboutDlg::OnInitDialog() {
    CDialog_Ex::OnInitDialog();
    SetWndStaticText(this);
    // Called for the client area too, because the labels and the button are its children, not the
    // dialog's.
    SetWndStaticText(Client());
    return true;
}

}  // namespace kv::player
