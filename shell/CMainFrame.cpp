/*
 * Frameless main window placed over the primary screen. Closing it asks the close handler, if one
 * is set, and a false answer ignores the close event so the window stays open.
 */
#include "shell/CMainFrame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "shell/view/COrvikView.h"

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    setObjectName("CMainFrame");
    setWindowTitle("Kelvane");
    setWindowFlag(Qt::FramelessWindowHint);
    PlaceOnScreen();
}

void CMainFrame::PlaceOnScreen() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
}

void CMainFrame::SetView(COrvikView* view) {
    view_ = view;
    setCentralWidget(view);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (closeHandler_ && !closeHandler_()) {
        event->ignore();
        return;
    }
    event->accept();
}
