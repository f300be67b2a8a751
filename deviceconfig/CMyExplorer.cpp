/*
 * Opens a device's web page either in an external page program or in a window of its own.
 * DeviceWebDialog holds the browser view, loads the page on first show and tells the view to
 * forget on close. CMyExplorer adds an upgrade file field with a progress bar, plus factory reset
 * and reboot buttons. CMyIEDialog adds only a close button. Device commands go out through the
 * request's poster, and outcomes go back as text through its tell callback.
 */
#include "deviceconfig/CMyExplorer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "deviceconfig/DevicePageProcess.h"
#include "deviceconfig/DeviceWebView.h"
#include "deviceconfig/FirmwareUpgrade.h"
#include "platform/Log.h"
#include "skinlib/WindowText.h"
#include "uikit/CRHYesNoToAllDialog.h"
#include "uikit/ScreenFit.h"

namespace {

constexpr int kFirstButton = 6;  // the box's answer for OK

// Flat buttons: white text on dark green, 30 brighter under the mouse.
const char* const kButtonStyle =
    "QPushButton { background: rgb(0, 86, 15); color: white; border: none; padding: 4px 14px; }"
    "QPushButton:hover { background: rgb(30, 116, 45); }"
    "QPushButton:disabled { color: rgb(150, 170, 150); }";

// The label is translated but the object name is not, so the button can be found by name in any
// language.
QPushButton* FlatButton(const char* text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(Tr(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setStyleSheet(QString::fromLatin1(kButtonStyle));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

namespace kv {

DeviceWebDialog::DeviceWebDialog(const DeviceWebRequest& request, QWidget* parent) : QDialog(parent) {
    browser_ = new DeviceWebView(request.url, request.user, request.password, this);
    // tell is copied into the lambda, so it stays usable even though the request is not kept by
    // this class.
    connect(browser_, &DeviceWebView::refused, this, [tell = request.tell] {
        if (tell) tell("tips", "navigation to another host refused");
    });
}

void DeviceWebDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Placed over the main window, which may reach past the work area (or a small screen).
    uikit::FitOnScreen(this);
    // The page loads on the first show only; later shows keep what is loaded.
    if (loaded_) return;
    loaded_ = true;
    browser_->Load();
}

void DeviceWebDialog::closeEvent(QCloseEvent* e) {
    // Runs on every close, before the base class handles it.
    browser_->Forget();
    QDialog::closeEvent(e);
}

}  // namespace kv

CMyExplorer::CMyExplorer(kv::DeviceWebRequest request, QWidget* parent)
    : DeviceWebDialog(request, parent), request_(std::move(request)) {
    setObjectName(QStringLiteral("CMyExplorer"));
    setWindowTitle(Tr("FrontSet"));
    resize(1024, 720);
    // The frame in the window's dark green.
    setStyleSheet(QStringLiteral("CMyExplorer { background: rgb(0, 95, 40); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(browser_, 1);

    auto* bottom = new QHBoxLayout;
    auto* fileColumn = new QVBoxLayout;
    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("upgradeFile"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("upgradeProgress"));
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setMaximumHeight(10);
    fileColumn->addWidget(file_);
    fileColumn->addWidget(progress_);
    bottom->addLayout(fileColumn, 1);
    QPushButton* select = FlatButton("select file...", "selectFile", this);
    QPushButton* upgrade = FlatButton("upgrade", "upgrade", this);
    QPushButton* factory = FlatButton("factory Settings", "factorySettings", this);
    QPushButton* reboot = FlatButton("reboot device", "rebootDevice", this);
    for (QPushButton* b : {select, upgrade, factory, reboot})
        bottom->addWidget(b);
    layout->addLayout(bottom);
    connect(select, &QPushButton::clicked, this, &CMyExplorer::SelectFile);
    connect(upgrade, &QPushButton::clicked, this, &CMyExplorer::StartUpgrade);
    connect(factory, &QPushButton::clicked, this, &CMyExplorer::FactorySettings);
    connect(reboot, &QPushButton::clicked, this, &CMyExplorer::RebootDevice);

    // The upgrade runs on the device command path; its texts are translated where they are shown.
    upgrade_ = new kv::FirmwareUpgrade(request_.poster, {}, this);
    // A positive millisecond count in this environment variable overrides the settle time; zero, a
    // negative value or a non-number (for which atoi gives 0) leaves it unchanged.
    if (const char* settle = std::getenv("KELVANE_UPGRADE_SETTLE_MS"); settle && std::atoi(settle) > 0)
        upgrade_->SetSettleTime(std::chrono::milliseconds(std::atoi(settle)));
    connect(upgrade_, &kv::FirmwareUpgrade::Progress, this, [this](int value, int maximum) {
        // The range is reset on every report to the upgrade's own maximum.
        progress_->setRange(0, maximum);
        progress_->setValue(value);
    });
    connect(upgrade_, &kv::FirmwareUpgrade::Ended, this, [this, upgrade](bool ok, const QString& text) {
        upgrade->setEnabled(true);
        // Left where a failed upload stopped, the bar would read as an upgrade under way.
        progress_->setValue(0);
        // The missing-file text counts as a tip rather than an error; it is compared untranslated.
        const bool noFile = text == QStringLiteral("please select upgrade file");
        Tell(ok || noFile ? "tips" : "error", text);
    });
    // The button is disabled on the first progress report and enabled again by Ended; the button
    // is the context, so the connection ends with it.
    connect(upgrade_, &kv::FirmwareUpgrade::Progress, upgrade, [upgrade] { upgrade->setEnabled(false); });
}

CMyExplorer::~CMyExplorer() = default;

void CMyExplorer::closeEvent(QCloseEvent* e) {
    // An upgrade in its settle wait ends as a success; one still sending stops before its next piece.
    if (upgrade_->Running()) upgrade_->Cancel();
    DeviceWebDialog::closeEvent(e);
}

void CMyExplorer::Tell(const char* caption, const QString& text) {
    if (request_.tell) request_.tell(caption, text.toStdString());
}

bool CMyExplorer::Ask(const char* question) {
    // When confirm_ is set it replaces the yes/no box.
    if (confirm_) return confirm_(question);
    CRHYesNoToAllDialog box(false, this);
    return box.ShowMessage(ConvertString(question).c_str(), ConvertString("tips").c_str(), 1) == kFirstButton;
}

void CMyExplorer::SelectFile() {
    QString path;
    // When pick_ is set it replaces the file dialog.
    if (pick_) {
        path = pick_();
    } else {
        const QString upgradeFile = Tr("upgrade file");
        const QString filter = QStringLiteral("%1 (*.bin);;%1 (*.ie);;%2 (*)").arg(upgradeFile, Tr("All Files"));
        path = QFileDialog::getOpenFileName(this, Tr("select file..."), QString(), filter);
    }
    // A cancelled dialog returns an empty path, so the field keeps its text.
    if (!path.isEmpty()) file_->setText(path);
}

void CMyExplorer::StartUpgrade() {
    // The field's text is passed as is, even when empty.
    upgrade_->Start(file_->text());
}

void CMyExplorer::FactorySettings() {
    RunConfirmed("Are you sure you want to restore factory default", [](CDevice& d) {
        auto* control = d.As<kv::IDeviceControl>();
        // A device without IDeviceControl gives 0, which RunConfirmed reports as a failure.
        return control ? control->ResetParam() : 0;
    },
                 "recovery factory settings success", "recovery failed");
}

void CMyExplorer::RebootDevice() {
    RunConfirmed("Are you sure you want to reset device", [](CDevice& d) {
        auto* control = d.As<kv::IDeviceControl>();
        return control ? control->Reboot() : 0;
    }, "Has restarted",
                 "reboot failed");
}

void CMyExplorer::RunConfirmed(const char* question, std::function<int(CDevice&)> work, const char* success,
                               const char* failure) {
    // Nothing is posted when the operator declines or no poster is set.
    if (!Ask(question) || !request_.poster) return;
    request_.poster(std::move(work), [tell = request_.tell, success, failure](kv::CommandOutcome outcome, int result) {
        // Success needs both a completed command and a nonzero result; both outcomes are reported
        // under the "tips" caption.
        const bool ok = outcome == kv::CommandOutcome::kDone && result != 0;
        if (tell) tell("tips", ok ? success : failure);
    });
}

QDialog* CMyExplorer::Open(QWidget* parent, const kv::DeviceWebRequest& request) {
    // The address is masked before it is logged.
    kv::LogLine("device web page %s", kv::MaskedPageAddress(request.url).toUtf8().constData());
    // A CGI page opens in the page program when it is there: the browser's start holds that
    // program, not this one's window thread.
    if (request.kind == kv::DeviceWebRequest::Kind::kCgiPage) {
        const QString program = kv::DevicePageProgram();
        // When the program exists and starts, no window is made and nullptr is returned; otherwise
        // the request falls through to an in-process window.
        if (!program.isEmpty() && kv::StartDevicePageProcess(QCoreApplication::instance(), program, request))
            return nullptr;
    }
    QDialog* window = nullptr;
    if (request.kind == kv::DeviceWebRequest::Kind::kConfiguration) {
        // Configuration requests get the upgrade and control buttons; every other kind gets the
        // plain window.
        window = new CMyExplorer(request, parent);
    } else {
        window = new CMyIEDialog(request, parent);
        // Modal to the main window without a nested event loop.
        window->setWindowModality(Qt::WindowModal);
    }
    // A window of its own beside the main window, not a child drawn over it.
    window->setWindowFlag(Qt::Window);
    // The returned pointer is valid only until the window closes.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

CMyIEDialog::CMyIEDialog(const kv::DeviceWebRequest& request, QWidget* parent) : DeviceWebDialog(request, parent) {
    setObjectName(QStringLiteral("CMyIEDialog"));
    // The title comes from the request; CMyExplorer uses a fixed one.
    setWindowTitle(request.title);
    resize(800, 600);
    setStyleSheet(QStringLiteral("CMyIEDialog { background: white; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_, 1);
    // Closed from inside as well: the window may open where its frame's close box is out of reach.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(4, 2, 4, 4);
    row->addStretch();
    QPushButton* close = FlatButton("close", "close", this);
    row->addWidget(close);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}
