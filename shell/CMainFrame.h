#pragma once
// The main window: no caption, border, menu or bars, covering the primary screen, holding the
// hub view. Closing it is allowed only after the logged-in account's password was typed again
// (the close handler shows the exit confirmation); that is where the orderly shut-down starts.
#include <QMainWindow>
#include <functional>

class COrvikView;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);

    // Called when the window is about to close, from the operator or from a shut-down signal.
    // Returning false keeps the window open.
    void SetCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }
    // The view fills the frame; the frame keeps it.
    void SetView(COrvikView* view);
    COrvikView* View() const { return view_; }
    // Position 0, 0 and the primary screen's size.
    void PlaceOnScreen();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> closeHandler_;
    COrvikView* view_ = nullptr;
};
