#pragma once
// Player's main window: a resizable dialog that holds the recording named on the command
// line; closing it ends Player unless the close handler keeps it open.
#include <QDialog>
#include <functional>
#include <string>

class CKLYPlayerDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 1024;
    static constexpr int kDefaultHeight = 700;

    // `filePath`: a recording to open at once (from the command line), or empty.
    explicit CKLYPlayerDlg(std::string filePath = {}, QWidget* parent = nullptr);

    const std::string& GetStartFile() const { return startFile_; }
    // Called when the window is about to close; returning false keeps it open.
    void SetCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    std::string startFile_;
    std::function<bool()> closeHandler_;
};
