/*
 * Builds the registration form on a grey surface inside the CDialog_Ex client, with three labelled
 * edits for name, password and confirmation, then OK and Cancel. OnConfirm passes the password and
 * its confirmation to CheckRegistration and accepts only when no notice comes back; the caller
 * then reads Name and Password. showEvent gives the labels their grey again after the base has
 * polished them.
 */
#include "shell/accounts/CRegUserDlg.h"

#include <QLabel>

#include "shell/accounts/LoginLogic.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/accounts/SurfaceDrag.h"
#include "skinlib/PngButton.h"
#include "skinlib/WindowText.h"
#include "uikit/CVEdit.h"

namespace {

// Template 477: 257 x 155 dialog units.
constexpr QSize kRegUserDlgSize(385, 251);
const QColor kGrey(155, 155, 155);

}  // namespace

CRegUserDlg::CRegUserDlg(QWidget* parent) : CDialog_Ex(parent, false) {
    setObjectName("CRegUserDlg");
    // No caption and no border, whatever the owner.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The base's window size and the fixed size are both 385 x 251, so the frame cannot be
    // resized.
    SetWindowSize(kRegUserDlgSize);
    setFixedSize(kRegUserDlgSize);
    // The controls stand on a surface of the dialog's own grey.
    surface_ = new QWidget(Client());
    surface_->setGeometry(QRect(QPoint(0, 0), kRegUserDlgSize));
    surface_->setAutoFillBackground(true);
    QPalette grey = surface_->palette();
    grey.setColor(QPalette::Window, kGrey);
    surface_->setPalette(grey);
    QWidget* c = surface_;
    struct Field {
        int id;
        const char* label;
        int maxLength;
        int y;
    };
    // Filled in the order of the Field list below (name, password, confirmation), with the index i
    // walking both together.
    CVEdit** edits[] = {&name_, &password_, &confirmation_};
    int i = 0;
    // Rows are 45 pixels apart at y 50, 95 and 140; the name takes 16 characters and each password
    // field takes 8.
    for (const Field& f : {Field{IDC_NAME, "name", 16, 50}, Field{IDC_PASSWORD, "password", 8, 95},
                           Field{IDC_CONFIRM, "confirm password", 8, 140}}) {
        auto* label = new QLabel(QString::fromUtf8(f.label), c);
        label->setGeometry(30, f.y, 130, 26);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = new CVEdit(c);
        edit->setObjectName(QStringLiteral("ctl%1").arg(f.id));
        edit->setMaxLength(f.maxLength);
        edit->setGeometry(170, f.y, 170, 26);
        edit->SetBkColor(QColor(241, 241, 241));
        edit->SetTextColor(Qt::black);
        // Both password fields are masked; only the name shows its text.
        if (f.id != IDC_NAME) edit->setEchoMode(QLineEdit::Password);
        *edits[i++] = edit;
    }
    ok_ = new PngButton(c);
    ok_->setObjectName(QStringLiteral("ctl%1").arg(IDC_OK));
    ok_->setGeometry(95, 196, 80, 32);
    cancel_ = new PngButton(c);
    cancel_->setObjectName(QStringLiteral("ctl%1").arg(IDC_CANCEL));
    cancel_->setGeometry(210, 196, 80, 32);
    connect(ok_, &QAbstractButton::clicked, this, &CRegUserDlg::OnConfirm);
    // Enter confirms only from the confirmation field, the last one filled.
    connect(confirmation_, &QLineEdit::returnPressed, this, &CRegUserDlg::OnConfirm);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    // SurfaceDrag is given the grey surface as well, which covers the whole client area.
    new SurfaceDrag(this, surface_);
    OnInitDialog();
}

bool CRegUserDlg::OnInitDialog() {
    // The base's init runs first; the static texts are then set on the surface, where the labels
    // live.
    CDialog_Ex::OnInitDialog();
    SetWndStaticText(surface_);
    ok_->SetButtonText(ConvertString("OK").c_str());
    cancel_->SetButtonText(ConvertString("cancel").c_str());
    for (PngButton* b : {ok_, cancel_})
        b->SetButtonImage("res\\buttonBack.png", "res\\button_over.png", "res\\button_over.png",
                          "res\\buttonBack.png");
    name_->setFocus();
    return true;
}

// The base colours its controls with its own grey when they are polished, just before they
// show: the labels take the dialog's grey again afterwards.
void CRegUserDlg::showEvent(QShowEvent* e) {
    CDialog_Ex::showEvent(e);
    for (QLabel* label : surface_->findChildren<QLabel*>()) {
        QPalette pal = label->palette();
        // Both the Active and the Inactive groups are set, so the labels stay grey when the dialog
        // loses focus.
        pal.setColor(QPalette::Active, QPalette::Window, kGrey);
        pal.setColor(QPalette::Inactive, QPalette::Window, kGrey);
        label->setPalette(pal);
    }
}

QString CRegUserDlg::Name() const {
    return name_->text();
}

QString CRegUserDlg::Password() const {
    return password_->text();
}

void CRegUserDlg::OnConfirm() {
    // An empty name or password is accepted.
    if (const auto refused =
            kv::CheckRegistration(password_->text().toStdString(), confirmation_->text().toStdString())) {
        kv::ShowNotice(*refused, this);
        return;
    }
    accept();
}
