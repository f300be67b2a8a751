/*
 * Shows a device page in an embedded browser when the program is built with one, or a notice with
 * the masked address when it is not. The browser build wires a page that refuses navigation off
 * the device's host, a profile that stays in memory, and a login handler that asks
 * DeviceLoginAnswers whether to send the stored login, ask the operator or cancel. Messages go to
 * a label under the view, shown only while it has text. Load has to be called to fetch the page;
 * Forget clears history and cache only once a load has been started.
 */
#include "deviceconfig/DeviceWebView.h"

#include <unistd.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "deviceconfig/DeviceWebPage.h"
#include "platform/Log.h"
#include "skinlib/WindowText.h"

#if KV_HAVE_WEBENGINE
#include <QAuthenticator>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#endif

namespace kv {

namespace {

// The operator's login for a device page whose own login was refused.
bool AskLoginDialog(QWidget* parent, const QString& host, const QString& realm, QString* user, QString* password) {
    // The user field starts with the name given and the password field starts empty; user and
    // password are written only on OK, so cancel leaves them as they were.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("DeviceLoginDialog"));
    dialog.setWindowTitle(Tr("tips"));
    auto* form = new QFormLayout(&dialog);
    // The realm is shown in brackets after the host only when it is not empty.
    form->addRow(new QLabel(Tr("the device refused its user name or password") + QStringLiteral("\n") + host +
                            (realm.isEmpty() ? QString() : QStringLiteral(" (") + realm + u')')));
    auto* userEdit = new QLineEdit(*user, &dialog);
    userEdit->setObjectName(QStringLiteral("loginUser"));
    auto* passwordEdit = new QLineEdit(&dialog);
    passwordEdit->setObjectName(QStringLiteral("loginPassword"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(Tr("user name"), userEdit);
    form->addRow(Tr("password"), passwordEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Tr("cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    *user = userEdit->text();
    *password = passwordEdit->text();
    return true;
}

}  // namespace

#if KV_HAVE_WEBENGINE

namespace {

// The browser's sandbox refuses to start for the root account; the page then runs without it.
void PrepareBrowser() {
    // The variable is set only when it is not set already, so an operator's own setting wins; the
    // constructor calls this before it makes any browser object.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        LogLine("device web page: running as root, the browser sandbox is off");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

class DevicePage : public QWebEnginePage {
public:
    DevicePage(QWebEngineProfile* profile, QUrl device, std::function<void(const QUrl&)> refused)
        : QWebEnginePage(profile), device_(std::move(device)), refused_(std::move(refused)) {}

protected:
    // Each navigation request the page makes is checked here; a refused one calls refused_ and is
    // then dropped.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (DevicePageNavigationAllowed(device_, url)) return true;
        refused_(url);
        return false;
    }
    // Links that open a new window open here, where the navigation rule applies.
    QWebEnginePage* createWindow(WebWindowType) override { return this; }
    // The device's script messages are not the operator's business, and could carry the login.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    QUrl device_;
    std::function<void(const QUrl&)> refused_;
};

}  // namespace

struct DeviceWebView::Browser {
    QWebEngineProfile* profile = nullptr;
    DevicePage* page = nullptr;
    QWebEngineView* view = nullptr;
    std::unique_ptr<DeviceLoginAnswers> answers;
    bool refusedInLoad = false;
    bool loaded = false;  // a page that never loaded has nothing to forget (and no renderer yet)
};

DeviceWebView::DeviceWebView(QUrl page, std::string user, std::string password, QWidget* parent)
    : QWidget(parent), page_(std::move(page)), user_(std::move(user)), password_(std::move(password)) {
    PrepareBrowser();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    browser_ = std::make_unique<Browser>();
    Browser& b = *browser_;
    // A profile without a storage name is off the record: nothing of it reaches the disk.
    b.profile = new QWebEngineProfile;
    b.profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    b.profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    b.answers = std::make_unique<DeviceLoginAnswers>(page_);
    // Setting refusedInLoad keeps loadFinished from covering the refusal with a generic failure;
    // the shown and emitted address has no query, user info or fragment, so no log_auth token
    // appears.
    b.page = new DevicePage(b.profile, page_, [this](const QUrl& url) {
        browser_->refusedInLoad = true;
        const QString address = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
        ShowStatus(Tr("navigation to another host refused") + QStringLiteral(": ") + address);
        emit refused(address);
    });
    b.view = new QWebEngineView(this);
    b.view->setObjectName(QStringLiteral("deviceBrowser"));
    b.view->setPage(b.page);
    b.view->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(b.view, 1);
    connect(b.page, &QWebEnginePage::titleChanged, this, &DeviceWebView::titleChanged);
    // Each new load clears the refusal flag.
    connect(b.page, &QWebEnginePage::loadStarted, this, [this] { browser_->refusedInLoad = false; });
    connect(b.page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // A successful load hides the status; a failed one shows the masked address unless a
        // refusal has already explained it.
        if (ok)
            ShowStatus({});
        else if (!browser_->refusedInLoad)
            ShowStatus(Tr("the device page cannot be opened") + QStringLiteral(": ") + MaskedPageAddress(page_));
        emit loadFinished(ok);
    });
    connect(b.page, &QWebEnginePage::authenticationRequired, this, [this](const QUrl& url, QAuthenticator* auth) {
        // A challenge from another host is refused; the first for a realm gets the stored login,
        // and a repeat asks the operator.
        switch (browser_->answers->Next(url, auth->realm())) {
            case DeviceLoginAnswers::Answer::kDeviceLogin:
                auth->setUser(QString::fromStdString(user_));
                auth->setPassword(QString::fromStdString(password_));
                return;
            case DeviceLoginAnswers::Answer::kAskOperator: {
                // loginAsked is emitted before the operator is asked, while the challenge is still
                // pending.
                emit loginAsked(auth->realm());
                // The operator starts from the stored user name and an empty password.
                QString user = QString::fromStdString(user_), password;
                if (AskOperator(url.host(), auth->realm(), &user, &password)) {
                    auth->setUser(user);
                    auth->setPassword(password);
                    return;
                }
                break;
            }
            case DeviceLoginAnswers::Answer::kRefuse:
                break;
        }
        // A null authenticator cancels the challenge: the page shows the device's refusal.
        *auth = QAuthenticator();
    });
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("deviceWebStatus"));
    status_->setWordWrap(true);
    status_->setStyleSheet(QStringLiteral("QLabel { background: #5f5f5f; color: white; padding: 3px; }"));
    status_->hide();
    layout->addWidget(status_);
}

// Forget runs while the page still exists; then view, page and profile are deleted in that order,
// because a page must not outlive its profile.
DeviceWebView::~DeviceWebView() {
    Forget();
    // The view and its page go before their profile.
    delete browser_->view;
    delete browser_->page;
    delete browser_->profile;
}

bool DeviceWebView::Available() {
    return true;
}

void DeviceWebView::Load() {
    // An invalid address loads nothing and emits nothing.
    if (!page_.isValid()) return;
    // loaded is set before the load starts, so Forget also clears a load that is still running.
    browser_->loaded = true;
    browser_->view->load(page_);
}

QString DeviceWebView::Title() const {
    return browser_->page->title();
}

void DeviceWebView::Forget() {
    // Without a started load there is nothing to clear, and the page's history is not touched.
    if (!browser_ || !browser_->page || !browser_->loaded) return;
    browser_->page->history()->clear();
    browser_->profile->clearHttpCache();
}

#else  // built without a browser

struct DeviceWebView::Browser {};

DeviceWebView::DeviceWebView(QUrl page, std::string user, std::string password, QWidget* parent)
    : QWidget(parent), page_(std::move(page)), user_(std::move(user)), password_(std::move(password)) {
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(Tr("this program was built without a web browser") + QStringLiteral("\n") +
                                MaskedPageAddress(page_),
                            this);
    note->setObjectName(QStringLiteral("deviceBrowser"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(note, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("deviceWebStatus"));
    status_->hide();
    layout->addWidget(status_);
}

DeviceWebView::~DeviceWebView() = default;

bool DeviceWebView::Available() {
    return false;
}

void DeviceWebView::Load() {
    // Without a browser, loading only shows the notice as the status and reports failure.
    ShowStatus(Tr("this program was built without a web browser"));
    emit loadFinished(false);
}

QString DeviceWebView::Title() const {
    return {};
}

void DeviceWebView::Forget() {}

#endif

QString DeviceWebView::Status() const {
    // The text comes back while the label is visible or holds text; ShowStatus keeps the two in
    // step, so an empty text gives an empty string.
    return status_->isVisible() || !status_->text().isEmpty() ? status_->text() : QString();
}

void DeviceWebView::ShowStatus(const QString& text) {
    status_->setText(text);
    // An empty text hides the label.
    status_->setVisible(!text.isEmpty());
}

bool DeviceWebView::AskOperator(const QString& host, const QString& realm, QString* user, QString* password) {
    // A prompt_ set on the view takes the place of the dialog; otherwise the modal dialog blocks
    // until the operator answers.
    if (prompt_) return prompt_(host, realm, user, password);
    return AskLoginDialog(this, host, realm, user, password);
}

}  // namespace kv
