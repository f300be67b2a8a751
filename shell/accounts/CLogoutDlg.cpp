/*
 * Builds the frameless exit confirmation with fixed positions, a read-only name field and a
 * password field, and paints its title and labels over the login background. SetUser has to run
 * before the dialog is shown, because OnConfirm checks the typed name and password against that
 * stored account through CheckLogout. A refusal keeps the dialog open with a notice; OK and Enter
 * both confirm.
 */
#include "shell/accounts/CLogoutDlg.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "shell/accounts/LoginLogic.h"
#include "shell/accounts/LoginLook.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/accounts/SurfaceDrag.h"
#include "skinlib/PngButton.h"
#include "skinlib/WindowText.h"
#include "uikit/CVEdit.h"

namespace {

// Template 320: 263 x 152 dialog units.
constexpr QSize kLogoutDlgSize(394, 247);
constexpr QSize kLogoutDlgEdit(175, 29);
const QString kHeiti = QStringLiteral("黑体");

}  // namespace

CLogoutDlg::CLogoutDlg(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName("CLogoutDlg");
    setWindowTitle(ConvertString(QStringLiteral("exit")));
    setFixedSize(kLogoutDlgSize);
    kv::AddLoginPictures(this, QPoint(24, 77), QPoint(24, 129));
    name_ = new CVEdit(this);
    name_->setObjectName(QStringLiteral("ctl%1").arg(IDC_USER));
    // The name is filled only by SetUser, so the operator cannot change the account here.
    name_->setEnabled(false);
    password_ = new CVEdit(this);
    password_->setObjectName(QStringLiteral("ctl%1").arg(IDC_PASSWORD));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(63);
    ok_ = new PngButton(this);
    ok_->setObjectName(QStringLiteral("ctl%1").arg(IDC_OK));
    ok_->setGeometry(110, 190, 80, 32);
    cancel_ = new PngButton(this);
    cancel_->setObjectName(QStringLiteral("ctl%1").arg(IDC_CANCEL));
    cancel_->setGeometry(214, 190, 80, 32);
    connect(ok_, &QAbstractButton::clicked, this, &CLogoutDlg::OnConfirm);
    // Enter in the password field confirms like OK.
    connect(password_, &QLineEdit::returnPressed, this, &CLogoutDlg::OnConfirm);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    new SurfaceDrag(this);

    // The edits one pixel below their template place, 175 x 29.
    name_->setGeometry(QRect(QPoint(215, 77), kLogoutDlgEdit));
    password_->setGeometry(QRect(QPoint(215, 129), kLogoutDlgEdit));
    // The disabled name field gets a slightly different background from the password field.
    for (auto [edit, back] :
         {std::pair{name_, QColor(230, 241, 241)}, std::pair{password_, QColor(241, 241, 241)}}) {
        edit->SetTextColor(Qt::black);
        edit->SetBkColor(back);
        edit->SetFontStyle(true, true, true);
    }
    SetWndStaticText(this);
    background_ = kv::LoginBackground();
    // The dialog's own font for the fields, in place of the style above.
    for (CVEdit* edit : {name_, password_})
        edit->setFont(kv::LoginFont(kHeiti, 17));
    ok_->SetButtonText(ConvertString("OK").c_str());
    cancel_->SetButtonText(ConvertString("cancel").c_str());
    for (PngButton* b : {ok_, cancel_})
        b->SetButtonImage("res\\buttonBack.png", "res\\button_over.png", "res\\button_over.png",
                          "res\\buttonBack.png");
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void CLogoutDlg::SetUser(const CUserData& current) {
    current_ = current;
    name_->setText(QString::fromStdString(current.Name()));
    password_->clear();
    // Each call clears the previous password, so a reused dialog starts with an empty field.
    password_->setFocus();
}

void CLogoutDlg::OnConfirm() {
    const auto refused =
        kv::CheckLogout(current_, name_->text().toStdString(), password_->text().toStdString());
    // CheckLogout returns a notice on refusal and nothing on success.
    if (!refused) {
        accept();
        return;
    }
    password_->setFocus();
    // The refused password is selected so that typing replaces it.
    password_->selectAll();
    kv::ShowNotice(*refused, this);
}

void CLogoutDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    kv::PaintLoginBackground(p, *this, background_, kHeiti, 20);
    // The label boxes end at x 208, left of the edits at x 215, and share their rows at y 77 and
    // 129.
    p.drawText(QRect(18, 10, 382, 26), Qt::AlignCenter | Qt::TextSingleLine,
               ConvertString(QStringLiteral("exit")));
    p.drawText(QRect(20, 77, 188, 26), Qt::AlignRight | Qt::AlignVCenter,
               ConvertString(QStringLiteral("User name")));
    p.drawText(QRect(20, 129, 188, 29), Qt::AlignRight | Qt::AlignVCenter,
               ConvertString(QStringLiteral("Password")));
}
