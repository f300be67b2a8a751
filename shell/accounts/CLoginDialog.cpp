/*
 * Builds the frameless login dialog from fixed pixel positions and leaves every login decision to
 * LoginLogic, which answers with accept, give up or stay. Local logins run on the GUI thread. When
 * the logic waits on a server, the login runs on a WorkerThread, its result comes back through
 * PostToGui, and the fields are disabled meanwhile. SetView followed by SetUnlockMode turns the
 * same dialog into the lock screen's unlock form, with the name fixed to the view's current user.
 */
#include "shell/accounts/CLoginDialog.h"

#include <QCheckBox>
#include <QPointer>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "platform/GuiDispatcher.h"
#include "program/SkinEngine.h"
#include "shell/accounts/CRegUserDlg.h"
#include "shell/accounts/LoginLook.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/accounts/SurfaceDrag.h"
#include "shell/view/COrvikView.h"
#include "skinlib/PngButton.h"
#include "skinlib/WindowText.h"
#include "uikit/CVEdit.h"

namespace {

// Template 161: 257 x 155 dialog units.
constexpr QSize kLoginDialogSize(385, 251);
constexpr QRect kTitle(0, 10, 385, 26);
constexpr QSize kLoginDialogEdit(175, 29);
constexpr int kMaxText = 63;
const QString kTahoma = QStringLiteral("Tahoma");

// Object names follow the ctl<id> rule, e.g. IDC_USER gives "ctl1047".
QString Name(int id) {
    return QStringLiteral("ctl%1").arg(id);
}

}  // namespace

CLoginDialog::CLoginDialog(CUserList* users, kv::ILoginHost& host, kv::LoginOptions options, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), logic_(users, host, std::move(options)) {
    setObjectName("CLoginDialog");
    title_ = ConvertString(QStringLiteral("Kelvane Login"));
    setWindowTitle(title_);
    setFixedSize(kLoginDialogSize);

    kv::AddLoginPictures(this, QPoint(62, 66), QPoint(62, 108));

    name_ = new CVEdit(this);
    name_->setObjectName(Name(IDC_USER));
    name_->setMaxLength(kMaxText);
    password_ = new CVEdit(this);
    password_->setObjectName(Name(IDC_PASSWORD));
    password_->setMaxLength(kMaxText);
    password_->setEchoMode(QLineEdit::Password);

    autoLogin_ = new QCheckBox(this);
    autoLogin_->setObjectName(Name(IDC_AUTO_LOGIN));
    autoLogin_->setGeometry(100, 150, 16, 16);
    // The label is painted; the static stays hidden and only gives the place.
    autoLabel_ = new QLabel(this);
    autoLabel_->setObjectName(Name(IDC_AUTO_LABEL));
    autoLabel_->setGeometry(120, 146, 120, 24);
    autoLabel_->hide();

    login_ = new PngButton(this);
    login_->setObjectName(Name(IDC_LOGIN));
    login_->setGeometry(100, 188, 80, 32);
    exit_ = new PngButton(this);
    exit_->setObjectName(Name(IDC_EXIT));
    exit_->setGeometry(351, 8, 26, 26);
    registration_ = new PngButton(this);
    registration_->setObjectName(Name(IDC_REGISTRATION));
    registration_->setGeometry(195, 188, 80, 32);

    connect(login_, &QAbstractButton::clicked, this, &CLoginDialog::OnLogin);
    connect(exit_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(registration_, &QAbstractButton::clicked, this, &CLoginDialog::OnRegistration);
    connect(password_, &QLineEdit::returnPressed, this, &CLoginDialog::OnLogin);
    connect(name_, &QLineEdit::returnPressed, this, &CLoginDialog::OnLogin);
    new SurfaceDrag(this);
    // OnInitDialog places, styles and focuses the controls, so it must run after all of them are
    // created.
    OnInitDialog();
    // The offset is taken from the dialog's own centre, so a 385 x 251 dialog ends up centred on
    // the primary screen; without a screen it keeps its default place.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// A zero wait lets destruction go on at once; a result posted later is dropped by the QPointer
// check in OnLogin.
CLoginDialog::~CLoginDialog() {
    // A platform login still waiting on its server is left to end by itself.
    if (worker_) worker_->Stop(std::chrono::milliseconds(0));
}

void CLoginDialog::OnInitDialog() {
    // The edits one pixel below their template place, 175 x 29.
    for (CVEdit* edit : {name_, password_}) {
        edit->setGeometry(edit == name_ ? QRect(QPoint(100, 67), kLoginDialogEdit) : QRect(QPoint(100, 109), kLoginDialogEdit));
        edit->SetTextColor(Qt::black);
        edit->SetBkColor(QColor(241, 241, 241));
        edit->SetFontStyle(true, true, true);
    }
    // Registration only for the real first user.
    registration_->setVisible(logic_.RegistrationAllowed());
    SetWndStaticText(this);
    SkinEngine::Attach(login_);
    SkinEngine::Attach(exit_);
    exit_->SetButtonImage("res\\close_Ex.png", "res\\close_Ex_over.png", "res\\close_Ex_over.png",
                          "res\\LExit.png");
    for (PngButton* b : {login_, registration_})
        b->SetButtonImage("res\\buttonBack.png", "res\\button_over.png", "res\\button_over.png",
                          "res\\buttonBack.png");
    login_->SetButtonText(ConvertString("login").c_str());
    registration_->SetButtonText(ConvertString("Registration").c_str());
    background_ = kv::LoginBackground();
    // The dialog's own font for the fields, in place of the style above.
    for (CVEdit* edit : {name_, password_})
        edit->setFont(kv::LoginFont(kTahoma, 17));
    password_->clear();
    name_->setFocus();
    name_->selectAll();
}

bool CLoginDialog::RegistrationShown() const {
    return !registration_->isHidden();
}

void CLoginDialog::SetUnlockMode() {
    // Without a view the logic is given no account and the name field is left empty.
    if (view_) logic_.SetUnlockMode(view_->CurrentUser());
    title_ = ConvertString(QStringLiteral("unlock screen"));
    setWindowTitle(title_);
    name_->setEnabled(false);
    name_->setText(QString::fromStdString(view_ ? view_->CurrentUser().Name() : std::string()));
    password_->clear();
    autoLogin_->hide();
    // Nobody registers an account from the lock screen.
    registration_->hide();
    update();
}

void CLoginDialog::OnLogin() {
    // A second click or Enter while a platform login runs is ignored, so at most one worker
    // exists.
    if (worker_) return;
    const std::string name = name_->text().toStdString();
    const std::string password = password_->text().toStdString();
    const bool autoLogin = autoLogin_->isChecked();
    if (!logic_.WaitsOnServer()) {
        Handle(logic_.Login(name, password, autoLogin));
        return;
    }
    // The call holds both the request and its answer and is shared by the worker and the GUI side,
    // so the worker never needs the dialog itself.
    std::shared_ptr<kv::LoginLogic::PlatformCall> call = logic_.PreparePlatform(name, password);
    SetFieldsEnabled(false);
    worker_ = std::make_unique<kv::WorkerThread>("platform login");
    QPointer<CLoginDialog> self(this);
    // The worker touches only the call it shares: a dialog closed meanwhile leaves it behind,
    // and its answer is dropped on the GUI thread.
    worker_->Start([call, self, autoLogin](kv::WorkerThread&) {
        kv::LoginLogic::RunPlatform(*call);
        kv::PostToGui([call, self, autoLogin] {
            if (!self) return;
            // The worker's task has already passed RunPlatform here; Stop gets a second before the
            // worker is reset, after which LoggingIn reports false again.
            self->worker_->Stop(std::chrono::seconds(1));
            self->worker_.reset();
            self->SetFieldsEnabled(true);
            // A dialog the operator left meanwhile (its exit button) takes no late answer.
            if (!self->isVisible()) return;
            self->Handle(self->logic_.FinishPlatform(call, autoLogin));
        });
    });
}

void CLoginDialog::Handle(const kv::LoginLogic::Result& r) {
    switch (r.outcome) {
        case kv::LoginLogic::Outcome::kAccepted:
            // Only the unlock form with a view clears the screen lock; a start-up login just
            // closes the dialog.
            if (logic_.UnlockMode() && view_) view_->SetScreenLocked(false);
            accept();
            return;
        case kv::LoginLogic::Outcome::kGiveUp:
            reject();
            return;
        case kv::LoginLogic::Outcome::kStay:
            // kStay keeps the dialog open with the password selected for retyping; a notice is
            // shown only when the result carries one.
            password_->setFocus();
            password_->selectAll();
            if (r.notice) kv::ShowNotice(*r.notice, this);
            return;
    }
}

void CLoginDialog::SetFieldsEnabled(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{name_, password_, login_, autoLogin_}) w->setEnabled(on);
    // Unlock mode keeps the name fixed.
    if (logic_.UnlockMode()) name_->setEnabled(false);
}

void CLoginDialog::OnRegistration() {
    // Checked again at click time, not only through the button's visibility.
    if (!logic_.RegistrationAllowed()) return;
    // The registration dialog has no parent; its name and password reach the logic only on OK, and
    // the button is hidden afterwards.
    CRegUserDlg reg(nullptr);
    if (reg.exec() != QDialog::Accepted) return;
    logic_.Register(reg.Name().toStdString(), reg.Password().toStdString());
    registration_->hide();
}

void CLoginDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    kv::PaintLoginBackground(p, *this, background_, kTahoma, 20);
    // The title is centred across the full width in kTitle's band, so the title set by
    // SetUnlockMode shows after its update().
    p.drawText(QRect(0, kTitle.y(), width(), kTitle.height()), Qt::AlignCenter | Qt::TextSingleLine, title_);
    // The auto-login text is painted only outside unlock mode, where its check box is visible; it
    // sits 6 pixels left of the hidden label's place.
    if (!logic_.UnlockMode()) {
        p.setFont(kv::LoginFont(kTahoma, 14));
        p.drawText(autoLabel_->geometry().translated(-6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   ConvertString(QStringLiteral("Auto login")));
    }
}
