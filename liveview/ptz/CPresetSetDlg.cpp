/*
 * Builds the modal dialog that asks for a preset's name: one line edit capped at kMaxName
 * characters above OK and cancel buttons, and keeps the typed text only when the dialog is
 * accepted.
 */
#include "liveview/ptz/CPresetSetDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "skinlib/WindowText.h"

CPresetSetDlg::CPresetSetDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("CPresetSetDlg");
    setWindowTitle("preset setting");
    auto* form = new QFormLayout(this);
    edit_ = new QLineEdit(this);
    // The object name carries the control id in the "ctl<id>" form.
    edit_->setObjectName(QString("ctl%1").arg(IDC_NAME));
    edit_->setMaxLength(kMaxName);
    auto* label = new QLabel("name", this);
    form->addRow(label, edit_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("ctl1");
    ok->setDefault(true);
    buttons->addButton("cancel", QDialogButtonBox::RejectRole)->setObjectName("ctl2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    SetWndStaticText(this);
    // The button box's texts are converted one by one here, after the dialog's own texts.
    for (QAbstractButton* b : buttons->buttons())
        b->setText(ConvertString(b->text()));
}

void CPresetSetDlg::accept() {
    // The name is copied only on accept, so a cancelled run leaves Name() as it was (empty for a
    // fresh dialog).
    name_ = edit_->text().toStdString();
    QDialog::accept();
}
