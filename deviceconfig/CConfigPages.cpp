/*
 * Builds the configuration pages that need controls beyond their fields, and picks the page class
 * for a block type. Each page lays its extra row into the base page's Extra() layout and turns a
 * button press into a signal, checking first that something is connected. The answer comes back
 * through a slot (UpgradeEnded, FtpTestEnded, SaveEnded, Fill or ReadFailed) that enables the
 * button again. The 3G page writes a command block, waits on a timer, asks for a fresh read and
 * judges the outcome from that block.
 */
#include "deviceconfig/CConfigPages.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "deviceconfig/MaskPage.h"
#include "deviceconfig/MotionPage.h"
#include "deviceconfig/VideoPage.h"
#include "skinlib/WindowText.h"
#include "wire/DeviceParams.h"

namespace kv::cfg {
CBasePage::CBasePage(QWidget* parent) : CParamPage(*PageForType(PARAM_BASE), parent) {
    auto* row = new QHBoxLayout;
    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("upgrade file"));
    file_->setMaximumWidth(320);
    // Filled by the file dialog only: the file chosen there exists.
    file_->setReadOnly(true);
    browse_ = new QPushButton(Tr("select file..."), this);
    upgrade_ = new QPushButton(Tr("upgrade"), this);
    row->addWidget(file_);
    row->addWidget(browse_);
    row->addWidget(upgrade_);
    row->addStretch();
    Extra()->addLayout(row);
    progress_ = new QProgressBar(this);
    progress_->setMaximumWidth(480);
    // A range of 0 to 1 at value 0 shows an empty bar until an upgrade starts.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    Extra()->addWidget(progress_);
    connect(browse_, &QPushButton::clicked, this, &CBasePage::Browse);
    connect(upgrade_, &QPushButton::clicked, this, &CBasePage::Upgrade);
}

void CBasePage::Browse() {
    // Not modal on the GUI thread's stack: the answer comes back as a signal.
    auto* dialog = new QFileDialog(this, Tr("upgrade"), QString(), UpgradeFileFilter());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, file_, &QLineEdit::setText);
    dialog->open();
}

void CBasePage::Upgrade() {
    const QString path = file_->text().trimmed();
    if (path.isEmpty()) {
        Tell(Tr("please select upgrade file"), "tips", QMessageBox::Warning, true);
        return;
    }
    // With no receiver the emit would do nothing and the button would stay disabled, so the page
    // says so and stops.
    if (!isSignalConnected(QMetaMethod::fromSignal(&CBasePage::UpgradeRequested))) {
        ShowStatus(Tr("firmware upgrade is not available"), true);
        return;
    }
    upgrade_->setEnabled(false);
    // A range of 0 to 0 makes the bar a busy indicator until SetUpgradeProgress gives a real
    // maximum.
    progress_->setRange(0, 0);
    ShowStatus(Tr("upgrading"), false);
    emit UpgradeRequested(path);
}

void CBasePage::SetUpgradeProgress(int value, int maximum) {
    progress_->setRange(0, maximum);
    progress_->setValue(value);
}

void CBasePage::UpgradeEnded(bool ok, const QString& message) {
    upgrade_->setEnabled(true);
    // The bar returns to 0 whatever the outcome: left where a failed upload stopped, it would
    // read as an upgrade under way.
    if (progress_->maximum() == 0) progress_->setRange(0, 1);
    progress_->setValue(0);
    Tell(message, ok ? "tips" : "error", ok ? QMessageBox::NoIcon : QMessageBox::Critical, !ok);
}

QString UpgradeFileFilter() {
    const QString file = Tr("upgrade file");
    return file + QStringLiteral(" (*.bin);;") + file + QStringLiteral(" (*.ie);;") + Tr("All Files") +
           QStringLiteral(" (*.*)");
}

CFtpPage::CFtpPage(QWidget* parent) : CParamPage(*PageForType(PARAM_FTP), parent) {
    test_ = new QPushButton(Tr("test"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(test_);
    row->addStretch();
    Extra()->addLayout(row);
    connect(test_, &QPushButton::clicked, this, &CFtpPage::Test);
}

void CFtpPage::Test() {
    auto text = [this](const char* label) {
        return static_cast<QLineEdit*>(FieldWidget(FieldIndex(label)))->text();
    };
    bool portOk = false;
    const int port = text("port").toInt(&portOk);
    // The test is sent only with a non-empty server and a port that parses and lies in 1-65535.
    if (text("server").trimmed().isEmpty() || !portOk || port < 1 || port > 65535) {
        ShowStatus(Tr("invalid value") + QStringLiteral(": ") + Tr(portOk ? "server" : "port"), true);
        return;
    }
    if (!isSignalConnected(QMetaMethod::fromSignal(&CFtpPage::FtpTestRequested))) {
        ShowStatus(Tr("FTP test is not available"), true);
        return;
    }
    test_->setEnabled(false);
    ShowStatus(Tr("testing"), false);
    emit FtpTestRequested(text("server").trimmed(), port, text("user name"), text("password"));
}

void CFtpPage::FtpTestEnded(bool ok, const QString& message) {
    test_->setEnabled(true);
    ShowStatus(message, !ok);
}

C3GPage::C3GPage(QWidget* parent) : CParamPage(*PageForType(PARAM_3G), parent) {
    dial_ = new QPushButton(Tr("dial"), this);
    dial_->setMinimumWidth(120);
    auto* row = new QHBoxLayout;
    row->addWidget(dial_);
    row->addStretch();
    Extra()->addLayout(row);
    ticker_.setInterval(std::chrono::milliseconds(500));
    connect(&ticker_, &QTimer::timeout, this, &C3GPage::Tick);
    connect(dial_, &QPushButton::clicked, this, &C3GPage::Press);
}

void C3GPage::ShowButtonFromBlock() {
    const bool connected = Block().size() > 23 && Block()[23] == 1;
    dial_->setText(Tr(connected ? "disconnect" : "dial"));
}

void C3GPage::Press() {
    // Ignored while a command is pending or its write is unanswered, and while the block is
    // shorter than the page's block size, since byte 23 is read next.
    if (sent_ != Action::None || writing_ || Block().size() < static_cast<qsizetype>(Spec().blockSize))
        return;
    const bool connected = Block()[23] == 1;
    QByteArray command = Block();
    // The command is the whole block with byte 0 set to 3 to hang up a connected modem, or to 2 to
    // dial.
    command[0] = static_cast<char>(connected ? 3 : 2);
    sent_ = connected ? Action::HangUp : Action::Dial;
    writing_ = true;
    dial_->setEnabled(false);
    emit saveRequested(command, Channel());
}

void C3GPage::SaveEnded(bool ok, const char* text) {
    // With no command write outstanding this is an ordinary save, handled by the base page.
    if (!writing_) {
        CParamPage::SaveEnded(ok, text);
        return;
    }
    writing_ = false;
    if (sent_ == Action::None) return;  // the page was left meanwhile
    if (!ok) {
        Conclude(nullptr);
        return;
    }
    // The write succeeded: ticks are counted from zero until it is time to read the block back.
    ticks_ = 0;
    ticker_.start();
}

void C3GPage::Tick() {
    ++ticks_;
    const bool dial = sent_ == Action::Dial;
    // The button's dots count while the modem works; then the block tells the outcome.
    if (ticks_ <= (dial ? 22 : 6)) {
        static const char* const kDial[] = {"dial...", "dial.", "dial.."};
        static const char* const kHangUp[] = {"disconnect...", "disconnect.", "disconnect.."};
        dial_->setText(Tr((dial ? kDial : kHangUp)[ticks_ % 3]));
        return;
    }
    ticker_.stop();
    // Set before the emit, so the Fill or ReadFailed that this read causes concludes the command.
    awaitingRead_ = true;
    emit refreshRequested(Channel());
}

void C3GPage::Fill(const QByteArray& block, int channel) {
    // A modem may keep the last command (2 dial, 3 hang up) where the dial mode lies: the page
    // keeps the mode it showed, so that a save writes a mode and never repeats the command.
    QByteArray shown = block;
    if (!shown.isEmpty() && (shown[0] == 2 || shown[0] == 3)) {
        const auto* mode = qobject_cast<QComboBox*>(FieldWidget(FieldIndex("dial-up")));
        const int index = mode ? mode->currentIndex() : -1;
        shown[0] = static_cast<char>(index >= 0 ? index : 0);  // the list's codes are its indexes
    }
    CParamPage::Fill(shown, channel);
    ShowButtonFromBlock();
    // Conclude judges the block as it was read; the shown copy differs from it only in byte 0.
    if (awaitingRead_) Conclude(&block);
}

void C3GPage::ReadFailed() {
    if (awaitingRead_) Conclude(nullptr);
}

void C3GPage::Conclude(const QByteArray* block) {
    const bool dial = sent_ == Action::Dial;
    // Success needs a block of more than 24 bytes whose byte 24 is 11 and whose byte 23 is 1 after
    // a dial or 0 after a hang-up; a null block, from a failed write or read, counts as a failure.
    const bool inService = block && block->size() > 24 && (*block)[24] == 11;
    const bool ok = inService && (*block)[23] == (dial ? 1 : 0);
    Stop();
    // A failed dial puts back the plain label, which the animation had replaced.
    if (!ok && dial) dial_->setText(Tr("dial"));
    ShowBox(Tr(dial ? (ok ? "Dial-up success" : "Dial-up failure") : (ok ? "disconnect success" : "disconnect error")),
            QMessageBox::NoIcon, !ok);
}

void C3GPage::Stop() {
    ticker_.stop();
    sent_ = Action::None;
    awaitingRead_ = false;
    dial_->setEnabled(true);
}

// Leaving the page ends the wait for the modem; its outcome is not told.
void C3GPage::hideEvent(QHideEvent* e) {
    // Stop clears sent_ and awaitingRead_, so a save or read answered after the page is left
    // returns early and shows no box.
    CParamPage::hideEvent(e);
    Stop();
    ShowButtonFromBlock();
}

CParamPage* MakePage(const PageSpec& spec, QWidget* parent) {
    // Both motion block types share one page class; any type not listed gets the plain parameter
    // page.
    if (spec.type == PARAM_BASE) return new CBasePage(parent);
    if (spec.type == PARAM_3G) return new C3GPage(parent);
    if (spec.type == PARAM_FTP) return new CFtpPage(parent);
    if (spec.type == PARAM_MOTION || spec.type == PARAM_MOTION_EX) return new CMotionPage(spec, parent);
    if (spec.type == PARAM_MASK) return new CMaskPage(spec, parent);
    if (spec.type == PARAM_VIDEO) return new CVideoParamDialog(parent);
    return new CParamPage(spec, parent);
}

}  // namespace kv::cfg
