/*
 * Shows one search record's network settings for editing and, on OK, writes them back into the
 * dialog's own copy of that record. The constructor fills the edits from record_: the IP and MAC
 * through kv helpers, the mask and gateway from their fixed character arrays, and the two ports as
 * decimal numbers. OnBnClickedOk checks the trimmed IP first. If the IP fails, it reports through
 * the optional message callback and leaves the dialog open. Otherwise it rebuilds record_ with
 * WithNetworkFields and accepts, and the caller then reads Record().
 */
#include "devicetree/CModifyDialog.h"

#include <QFormLayout>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "devicetree/DeviceForm.h"
#include "devicetree/FoundDevices.h"
#include "devicetree/SearchRecord.h"
#include "platform/TextHelpers.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/WindowText.h"

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

CModifyDialog::CModifyDialog(const _stNetDeviceAddr& record, Message message, QWidget* parent)
    : CDialog_Ex(parent),
      record_(record),
      message_(std::move(message)),
      ip_(new QLineEdit(Client())),
      mask_(new QLineEdit(Client())),
      gateway_(new QLineEdit(Client())),
      port_(new QLineEdit(Client())),
      webPort_(new QLineEdit(Client())),
      mac_(new QLineEdit(Client())) {
    setWindowTitle(Tr("Modify the parameters"));
    setObjectName("CModifyDialog");
    ip_->setMaxLength(31);
    mask_->setMaxLength(20);
    gateway_->setMaxLength(20);
    for (QLineEdit* e : {port_, webPort_}) {
        e->setMaxLength(5);
        // Digits only, and empty text is accepted; with the five-character limit a port field
        // holds at most 99999.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    }
    mac_->setReadOnly(true);
    auto* ok = new QPushButton(Tr("OK"), Client());
    auto* form = new QFormLayout(Client());
    form->addRow(Tr("IP address"), ip_);
    form->addRow(Tr("subnet mask"), mask_);
    form->addRow(Tr("gateway"), gateway_);
    form->addRow(Tr("Port"), port_);
    form->addRow(Tr("Web port"), webPort_);
    form->addRow(Tr("MAC address"), mac_);
    form->addRow(ok);
    ip_->setText(Q(kv::RecordIp(record_)));
    mac_->setText(Q(kv::RecordMac(record_)));
    // strnlen stops at 20 characters even when the array has no terminating NUL, matching the
    // edit's 20-character limit.
    mask_->setText(Q(std::string(record_.mask.data(), strnlen(record_.mask.data(), 20))));
    gateway_->setText(Q(std::string(record_.gateway.data(), strnlen(record_.gateway.data(), 20))));
    port_->setText(QString::number(record_.controlPort));
    webPort_->setText(QString::number(record_.mediaPort));
    SetClientSize(QSize(300, 240));
    connect(ok, &QPushButton::clicked, this, &CModifyDialog::OnBnClickedOk);
    OnInitDialog();
}

void CModifyDialog::OnBnClickedOk() {
    const std::string ip = kv::TrimBlanks(ip_->text().toStdString());
    // Blank or whitespace-only text is refused before the validity check; the dialog stays open so
    // the operator can correct it.
    if (ip.empty() || !IsValidIPAddress(ip.c_str())) {
        if (message_) message_("IP address is error");
        return;
    }
    kv::NetworkFields f;
    f.ip = ip;
    // Mask, gateway and MAC are taken exactly as typed, without the trimming applied to the IP.
    f.mask = mask_->text().toStdString();
    f.gateway = gateway_->text().toStdString();
    f.mac = mac_->text().toStdString();
    // QString::toUInt gives 0 for an empty field.
    f.port = static_cast<std::uint16_t>(port_->text().toUInt());
    f.webPort = static_cast<std::uint16_t>(webPort_->text().toUInt());
    record_ = kv::WithNetworkFields(record_, f);
    accept();
}
