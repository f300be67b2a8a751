#include "deviceconfig/CMyExplorer.h"

#include <unistd.h>

#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "platform/Log.h"
#include "skinlib/WindowText.h"

CMyExplorer::CMyExplorer(QWidget* parent) : QDialog(parent) {
    setObjectName("CMyExplorer");
    setWindowTitle(ConvertString(QStringLiteral("Front Set")));
    resize(1024, 720);
    // A profile without a storage name is off the record: nothing reaches the disk.
    profile_ = new QWebEngineProfile(this);
    browser_ = new QWebEngineView(this);
    browser_->setPage(new QWebEnginePage(profile_, browser_));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    connect(browser_, &QWebEngineView::titleChanged, this, [this](const QString& title) {
        if (!title.isEmpty()) setWindowTitle(title);
    });
}

CMyExplorer::~CMyExplorer() {
    // The page goes before its profile.
    delete browser_;
}

void CMyExplorer::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (loaded_ || url_.isEmpty()) return;
    loaded_ = true;
    browser_->load(QUrl(url_));
}

void CMyExplorer::Open(QWidget* parent, const std::string& url) {
    // The browser's sandbox refuses to start for the root account; the page then runs without it.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        kv::LogLine("device web page: running as root, the browser sandbox is off");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    auto* explorer = new CMyExplorer(parent);
    explorer->setAttribute(Qt::WA_DeleteOnClose);
    explorer->SetUrl(QString::fromStdString(url));
    explorer->show();
}
