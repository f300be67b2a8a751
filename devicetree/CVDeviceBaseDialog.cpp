/*
 * Builds the device connection form and keeps stored_ as its model, separate from the controls.
 * ShowStored pushes stored_ into the controls, and Current reads the controls over a copy of
 * stored_. A type change from the operator first commits what the controls hold, then applies that
 * type's credentials from defaults_ and shows the result. SetDevice refills stored_ from a device
 * or from an address alone. SetEditMode locks the type and the channel count.
 */
#include "devicetree/CVDeviceBaseDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include "skinlib/CLanguageCfg.h"
#include "skinlib/WindowText.h"

namespace {

// The validator is parented to the edit, so it is deleted with it; without digits the edit only
// limits length.
QLineEdit* Edit(QWidget* parent, int maxLength, bool digits = false) {
    auto* e = new QLineEdit(parent);
    e->setMaxLength(maxLength);
    if (digits) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    return e;
}

}  // namespace

// defaults_ is declared before stored_, so it is already constructed when InitialForm reads it
// here; reordering those members would hand InitialForm an unconstructed object.
CVDeviceBaseDialog::CVDeviceBaseDialog(int loginType, kv::DeviceDefaults defaults, QWidget* parent)
    : QWidget(parent),
      defaults_(std::move(defaults)),
      stored_(kv::InitialForm(loginType, "", defaults_)),
      type_(new QComboBox(this)),
      netMode_(new QComboBox(this)),
      loginMethod_(new QComboBox(this)),
      addressLabel_(new QLabel(Tr("IP address"), this)),
      name_(Edit(this, static_cast<int>(kv::kMaxNameText))),
      address_(Edit(this, static_cast<int>(kv::kMaxAddressText))),
      user_(Edit(this, static_cast<int>(kv::kMaxLoginText))),
      password_(Edit(this, static_cast<int>(kv::kMaxLoginText))),
      mediaPort_(Edit(this, 5, true)),
      webPort_(Edit(this, 5, true)),
      channels_(Edit(this, 2, true)) {
    setObjectName("CVDeviceBaseDialog");
    for (int i = 0; i < kv::kFormTypeCount; ++i)
        type_->addItem(Tr(kv::FormTypeText(i)));
    netMode_->addItems({Tr("LAN"), Tr("WAN")});
    loginMethod_->addItems({Tr("login to the device"), Tr("device register to erver")});
    password_->setEchoMode(QLineEdit::Password);
    // Names by which tests and the control socket reach the fields.
    type_->setObjectName("deviceType");
    netMode_->setObjectName("networkMode");
    name_->setObjectName("deviceName");
    address_->setObjectName("ipAddress");
    user_->setObjectName("loginUser");
    password_->setObjectName("loginPassword");
    mediaPort_->setObjectName("mediaPort");
    webPort_->setObjectName("webPort");
    channels_->setObjectName("channelCount");
    auto* form = new QFormLayout(this);
    form->addRow(Tr("type"), type_);
    form->addRow(Tr("Network mode"), netMode_);
    form->addRow(Tr("device name"), name_);
    form->addRow(addressLabel_, address_);
    form->addRow(Tr("login user"), user_);
    form->addRow(Tr("login password"), password_);
    form->addRow(Tr("Media port"), mediaPort_);
    form->addRow(Tr("Web Port"), webPort_);
    form->addRow(Tr("channel the number"), channels_);
    // The login method is kept but never shown to the operator.
    loginMethod_->hide();
    // The controls take the initial values before any signal is connected.
    ShowStored();
    // QComboBox::activated fires only on a user's choice, so the setCurrentIndex calls in
    // ShowStored never re-enter OnSelchangeType.
    connect(type_, &QComboBox::activated, this, &CVDeviceBaseDialog::OnSelchangeType);
    // Choosing a login method only resets the address label; stored_ is not touched until Current
    // is read.
    connect(loginMethod_, &QComboBox::activated, this, [this] { addressLabel_->setText(Tr("IP address")); });
}

void CVDeviceBaseDialog::SetDevice(const std::string& address, const CDevice* device) {
    if (device) {
        kv::FillForm(stored_, *device);
    } else {
        stored_.address = address;
        stored_.name = address;
    }
    // Anything typed in the controls but not yet committed to stored_ is overwritten here.
    ShowStored();
}

kv::DeviceFormValues CVDeviceBaseDialog::Current() const {
    // Starting from the stored copy keeps any member that no control reads.
    kv::DeviceFormValues f = stored_;
    f.typeIndex = type_->currentIndex();
    f.netMode = netMode_->currentIndex();
    f.loginMethod = loginMethod_->currentIndex();
    f.name = name_->text().toStdString();
    f.address = address_->text().toStdString();
    f.user = user_->text().toStdString();
    f.password = password_->text().toStdString();
    f.mediaPort = mediaPort_->text().toStdString();
    f.webPort = webPort_->text().toStdString();
    f.channels = channels_->text().toStdString();
    return f;
}

void CVDeviceBaseDialog::ShowStored() {
    type_->setCurrentIndex(stored_.typeIndex);
    netMode_->setCurrentIndex(stored_.netMode);
    loginMethod_->setCurrentIndex(stored_.loginMethod);
    name_->setText(QString::fromStdString(stored_.name));
    address_->setText(QString::fromStdString(stored_.address));
    user_->setText(QString::fromStdString(stored_.user));
    password_->setText(QString::fromStdString(stored_.password));
    mediaPort_->setText(QString::fromStdString(stored_.mediaPort));
    webPort_->setText(QString::fromStdString(stored_.webPort));
    channels_->setText(QString::fromStdString(stored_.channels));
}

void CVDeviceBaseDialog::SetEditMode(bool edit) {
    // Only the type and channel count are locked in edit mode; name, address, login and ports stay
    // editable.
    type_->setEnabled(!edit);
    channels_->setEnabled(!edit);
}

void CVDeviceBaseDialog::OnSelchangeType(int index) {
    // Committing the controls first keeps the operator's typing. Without it, ShowStored would
    // revert every unsaved field, not just the ones ApplyTypeCredentials sets.
    stored_ = Current();
    kv::ApplyTypeCredentials(stored_, index, defaults_);
    ShowStored();
}
