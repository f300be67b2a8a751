#include "shell/CMainFrame.h"

#include <QCloseEvent>

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    setObjectName("CMainFrame");
    setWindowTitle("Kelvane");
    resize(kDefaultWidth, kDefaultHeight);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (closeHandler_ && !closeHandler_()) {
        event->ignore();
        return;
    }
    event->accept();
}
