#pragma once
// The pages with controls of their own beside their fields: the basic page's firmware upgrade
// and the FTP page's login test. Both hand the work to whoever is connected to their signals
// and say so in the page when nobody is.
#include <QString>

#include "deviceconfig/CParamPage.h"

class QProgressBar;
class QLineEdit;

namespace kv::cfg {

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

// The page of a block type: the basic and FTP pages with their own controls, else the plain one.
CParamPage* MakePage(const PageSpec& spec, QWidget* parent);

}  // namespace kv::cfg
