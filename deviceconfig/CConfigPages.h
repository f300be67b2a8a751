#pragma once
// The pages with controls of their own beside their fields: the basic page's firmware upgrade
// and the FTP page's login test. Both hand the work to whoever is connected to their signals
// and say so in the page when nobody is.
#include <QString>
#include <QTimer>

#include <chrono>

#include "deviceconfig/CParamPage.h"

class QProgressBar;
class QLineEdit;

namespace kv::cfg {

// The file dialog's filter of the firmware upgrade: the ".bin" and ".ie" upgrade files, then all.
QString UpgradeFileFilter();

class CBasePage : public CParamPage {
    Q_OBJECT
public:
    explicit CBasePage(QWidget* parent = nullptr);
    QPushButton* UpgradeButton() const { return upgrade_; }
    QPushButton* BrowseButton() const { return browse_; }
    QLineEdit* FileEdit() const { return file_; }
    QProgressBar* Progress() const { return progress_; }

public slots:
    void SetUpgradeProgress(int value, int maximum);
    void UpgradeEnded(bool ok, const QString& message);

signals:
    void UpgradeRequested(const QString& filePath);

private:
    void Browse();
    void Upgrade();

    QLineEdit* file_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* upgrade_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

class CFtpPage : public CParamPage {
    Q_OBJECT
public:
    explicit CFtpPage(QWidget* parent = nullptr);
    QPushButton* TestButton() const { return test_; }

public slots:
    void FtpTestEnded(bool ok, const QString& message);

signals:
    void FtpTestRequested(const QString& host, int port, const QString& user, const QString& password);

private:
    void Test();
    QPushButton* test_ = nullptr;
};

// The 3G page: its button dials or hangs up (the block's byte 0 as the command), then reads the
// block back once the modem had time to answer and tells the outcome.
class C3GPage : public CParamPage {
    Q_OBJECT
public:
    explicit C3GPage(QWidget* parent = nullptr);
    QPushButton* DialButton() const { return dial_; }
    // The animation's step; the block is read after 23 steps of a dial, 7 of a hang-up.
    void SetTick(std::chrono::milliseconds tick) { ticker_.setInterval(tick); }

    void Fill(const QByteArray& block, int channel) override;
    void SaveEnded(bool ok, const char* text = nullptr) override;
    void ReadFailed() override;

protected:
    void hideEvent(QHideEvent* e) override;

private:
    enum class Action { None, Dial, HangUp };
    void Press();
    void Tick();
    void Conclude(const QByteArray* block);
    void Stop();
    void ShowButtonFromBlock();

    QPushButton* dial_ = nullptr;
    QTimer ticker_;
    Action sent_ = Action::None;  // a command written, its outcome not yet told
    bool writing_ = false;        // the command's write not yet answered
    bool awaitingRead_ = false;
    int ticks_ = 0;
};

// The page of a block type: the basic and FTP pages with their own controls, else the plain one.
CParamPage* MakePage(const PageSpec& spec, QWidget* parent);

}  // namespace kv::cfg
