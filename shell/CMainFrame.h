#pragma once
// The main window of the monitoring program. For now an empty frame; closing it is where the
// orderly shut-down starts.
#include <QMainWindow>
#include <functional>

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 800;

    explicit CMainFrame(QWidget* parent = nullptr);

    // Called when the window is about to close, from the operator or from a shut-down signal.
    // Returning false keeps the window open.
    void SetCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> closeHandler_;
};
