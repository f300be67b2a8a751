#pragma once
// The device web configuration window: the device's own configuration page ("client.html") in
// an embedded browser (DeviceWebView), and under it the firmware file, the upgrade progress and
// the buttons "select file...", "upgrade", "factory Settings" and "reboot device". It opens
// beside the main window and leaves it usable: the upgrade, the factory reset and the reboot
// run on the device command path, and their reports go to the program's notification window.
//
// CMyIEDialog is the smaller window of one CGI page of a device ("sd card settings", "WIFI
// settings"): the page and nothing else, modal to the main window.
#include <QDialog>
#include <QString>

#include <functional>

#include "deviceconfig/DeviceWebPage.h"

class CDevice;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kv {
class DeviceWebView;
class FirmwareUpgrade;
}  // namespace kv

namespace kv {

// A window around a device's page: loads it when first shown, tells a refused navigation, and
// forgets the page's history and cache when it closes.
class DeviceWebDialog : public QDialog {
    Q_OBJECT
public:
    DeviceWebDialog(const DeviceWebRequest& request, QWidget* parent);
    DeviceWebView* Browser() const { return browser_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    DeviceWebView* browser_ = nullptr;

private:
    bool loaded_ = false;
};

}  // namespace kv

class CMyExplorer : public kv::DeviceWebDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 398;
    // Asks a question with OK and cancel; true for OK.
    using Confirm = std::function<bool(const char* question)>;

    explicit CMyExplorer(kv::DeviceWebRequest request, QWidget* parent = nullptr);
    ~CMyExplorer() override;

    // A new window for the request (this one or a CMyIEDialog) that deletes itself when closed;
    // null when a CGI page went to the page program (DevicePageProcess.h).
    static QDialog* Open(QWidget* parent, const kv::DeviceWebRequest& request);

    kv::FirmwareUpgrade* Upgrader() const { return upgrade_; }
    void SetConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
    // The file picker's answer for "select file..." (tests); empty: the file dialog.
    void SetFilePicker(std::function<QString()> pick) { pick_ = std::move(pick); }

public slots:
    void SelectFile();
    void StartUpgrade();
    void FactorySettings();
    void RebootDevice();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void Tell(const char* caption, const QString& text);
    bool Ask(const char* question);
    // Asks, then runs work on the device and tells its result.
    void RunConfirmed(const char* question, std::function<int(CDevice&)> work, const char* success,
                      const char* failure);

    kv::DeviceWebRequest request_;
    kv::FirmwareUpgrade* upgrade_ = nullptr;
    QLineEdit* file_ = nullptr;
    QProgressBar* progress_ = nullptr;
    Confirm confirm_;
    std::function<QString()> pick_;
};

class CMyIEDialog : public kv::DeviceWebDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 390;

    explicit CMyIEDialog(const kv::DeviceWebRequest& request, QWidget* parent = nullptr);
};
