#include "deviceconfig/CConfigPages.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "skinlib/WindowText.h"
#include "wire/DeviceParams.h"

namespace kv::cfg {
CBasePage::CBasePage(QWidget* parent) : CParamPage(*PageForType(PARAM_BASE), parent) {
    auto* row = new QHBoxLayout;
    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("upgrade file"));
    file_->setMaximumWidth(320);
    browse_ = new QPushButton(Tr("browse"), this);
    upgrade_ = new QPushButton(Tr("upgrade"), this);
    row->addWidget(file_);
    row->addWidget(browse_);
    row->addWidget(upgrade_);
    row->addStretch();
    Extra()->addLayout(row);
    progress_ = new QProgressBar(this);
    progress_->setMaximumWidth(480);
    progress_->hide();
    Extra()->addWidget(progress_);
    connect(browse_, &QPushButton::clicked, this, &CBasePage::Browse);
    connect(upgrade_, &QPushButton::clicked, this, &CBasePage::Upgrade);
}

void CBasePage::Browse() {
    // Not modal on the GUI thread's stack: the answer comes back as a signal.
    auto* dialog =
        new QFileDialog(this, Tr("upgrade"), QString(), Tr("firmware") + QStringLiteral(" (*.bin *.img *)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, file_, &QLineEdit::setText);
    dialog->open();
}

void CBasePage::Upgrade() {
    const QString path = file_->text().trimmed();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ShowStatus(Tr("please select upgrade file"), true);
        return;
    }
    if (!isSignalConnected(QMetaMethod::fromSignal(&CBasePage::UpgradeRequested))) {
        ShowStatus(Tr("firmware upgrade is not available"), true);
        return;
    }
    upgrade_->setEnabled(false);
    progress_->setRange(0, 0);
    progress_->show();
    ShowStatus(Tr("upgrading"), false);
    emit UpgradeRequested(path);
}

void CBasePage::SetUpgradeProgress(int value, int maximum) {
    progress_->show();
    progress_->setRange(0, maximum);
    progress_->setValue(value);
}

void CBasePage::UpgradeEnded(bool ok, const QString& message) {
    upgrade_->setEnabled(true);
    progress_->hide();
    ShowStatus(message, !ok);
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
    if (text("FTP server").trimmed().isEmpty() || !portOk || port < 1 || port > 65535) {
        ShowStatus(Tr("invalid value") + QStringLiteral(": ") + Tr(portOk ? "FTP server" : "port"), true);
        return;
    }
    if (!isSignalConnected(QMetaMethod::fromSignal(&CFtpPage::FtpTestRequested))) {
        ShowStatus(Tr("FTP test is not available"), true);
        return;
    }
    test_->setEnabled(false);
    ShowStatus(Tr("testing"), false);
    emit FtpTestRequested(text("FTP server").trimmed(), port, text("user name"), text("password"));
}

void CFtpPage::FtpTestEnded(bool ok, const QString& message) {
    test_->setEnabled(true);
    ShowStatus(message, !ok);
}

CParamPage* MakePage(const PageSpec& spec, QWidget* parent) {
    if (spec.type == PARAM_BASE) return new CBasePage(parent);
    if (spec.type == PARAM_FTP) return new CFtpPage(parent);
    return new CParamPage(spec, parent);
}

}  // namespace kv::cfg
