/*
 * Shows the capture-success notice with one button to reveal the saved file and one to close.
 */
#include "uikit/CBrowseSnapFileDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <QPointer>

#include "skinlib/ShellOpen.h"
#include "uikit/CRHYesNoToAllDialog.h"
#include "skinlib/WindowText.h"

CBrowseSnapFileDlg::CBrowseSnapFileDlg(QWidget* parent) : CDialog_Ex(parent, true) {
    setObjectName("CBrowseSnapFileDlg");
    setWindowTitle(Tr("tips"));
    QWidget* c = Client();
    auto* grid = new QGridLayout(c);
    auto* text = new QLabel(Tr("capture success"), c);
    text->setAlignment(Qt::AlignCenter);
    grid->addWidget(text, 0, 0, 1, 2);
    open_ = new QPushButton(Tr("open file"), c);
    open_->setObjectName("ctl1157");
    ok_ = new QPushButton(Tr("OK"), c);
    ok_->setObjectName("ctl1");
    grid->addWidget(open_, 1, 0);
    grid->addWidget(ok_, 1, 1);
    connect(open_, &QPushButton::clicked, this, &CBrowseSnapFileDlg::OnOpenFile);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    SetClientSize(QSize(290, 94));
}

void CBrowseSnapFileDlg::OnOpenFile() {
    const QString text = Tr("no program can show the file") + "\n" + path_;
    auto report = report_;
    // The callback holds copies and a guarded parent rather than this dialog, since the dialog is
    // accepted right after RevealFile returns. If the parent is gone by then, owner is null.
    QPointer<QWidget> owner = parentWidget();
    brisolt::RevealFile(path_, [report, owner, text] {
        // When report_ is set, it takes the message instead of the box.
        if (report) return report(text);
        CRHYesNoToAllDialog(false, owner).ShowMessage(text.toUtf8().constData(), Tr("tips").toUtf8().constData(), 0x30);
    });
    accept();
}
