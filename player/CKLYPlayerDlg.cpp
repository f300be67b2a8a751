#include "player/CKLYPlayerDlg.h"

#include <QCloseEvent>

CKLYPlayerDlg::CKLYPlayerDlg(std::string filePath, QWidget* parent)
    : QDialog(parent), startFile_(std::move(filePath)) {
    setObjectName("CKLYPlayerDlg");
    setWindowTitle("Player");
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    resize(kDefaultWidth, kDefaultHeight);
}

void CKLYPlayerDlg::closeEvent(QCloseEvent* event) {
    if (closeHandler_ && !closeHandler_()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape closes the dialog through the same road as the close button.
void CKLYPlayerDlg::reject() {
    if (closeHandler_ && !closeHandler_()) return;
    QDialog::reject();
}
