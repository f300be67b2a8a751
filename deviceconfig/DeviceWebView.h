#pragma once
// A device's web page inside the program. The browser keeps nothing on disk (no cache, cookies
// or history: the configuration page's address carries the device login), answers the device's
// HTTP login challenge with the device's login once and asks the operator after a refusal, goes
// nowhere but to the device's host (a refused address is told under the page), drops the page's
// console messages and shows no script error dialogs. Built without Qt WebEngine, it says so
// in place of the page.
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;

namespace kv {

class DeviceWebView : public QWidget {
    Q_OBJECT
public:
    // Asks the operator for a login for `realm` of `host`; false when cancelled.
    using LoginPrompt = std::function<bool(const QString& host, const QString& realm, QString* user, QString* password)>;

    DeviceWebView(QUrl page, std::string user, std::string password, QWidget* parent = nullptr);
    ~DeviceWebView() override;

    // True when the program was built with a browser.
    static bool Available();

    void Load();
    void SetLoginPrompt(LoginPrompt prompt) { prompt_ = std::move(prompt); }
    QString Title() const;
    QString Status() const;
    // The page's history and in-memory cache go (the window closes).
    void Forget();

signals:
    void titleChanged(const QString& title);
    void loadFinished(bool ok);
    // A navigation the view kept on the device: the address without its query.
    void refused(const QString& address);
    void loginAsked(const QString& realm);

private:
    void ShowStatus(const QString& text);
    bool AskOperator(const QString& host, const QString& realm, QString* user, QString* password);

    struct Browser;
    std::unique_ptr<Browser> browser_;
    QUrl page_;
    std::string user_;
    std::string password_;
    LoginPrompt prompt_;
    QLabel* status_ = nullptr;
};

}  // namespace kv
