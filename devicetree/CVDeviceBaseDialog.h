#pragma once
// The connection form of the add and modify device dialog: type, network mode, name, address,
// login, ports, channel count and the hidden login method. It keeps the form's values
// (DeviceFormValues) and shows them; the dialog decides what OK does with them.
#include <QWidget>

#include "devicetree/DeviceForm.h"

class QComboBox;
class QLineEdit;
class QLabel;

class CVDeviceBaseDialog : public QWidget {
    Q_OBJECT
public:
    CVDeviceBaseDialog(int loginType, kv::DeviceDefaults defaults, QWidget* parent = nullptr);

    // With a device, the form from it; without one, the address and the name from the text.
    // Then the controls show the stored values.
    void SetDevice(const std::string& address, const CDevice* device);
    // The stored values (what the form last showed).
    const kv::DeviceFormValues& Stored() const { return stored_; }
    kv::DeviceFormValues& Stored() { return stored_; }
    // The values as the controls hold them now.
    kv::DeviceFormValues Current() const;
    // The controls show the stored values.
    void ShowStored();
    void SetEditMode(bool edit);

    QComboBox* TypeCombo() const { return type_; }
    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* AddressEdit() const { return address_; }
    QLineEdit* UserEdit() const { return user_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLineEdit* MediaPortEdit() const { return mediaPort_; }
    QLineEdit* WebPortEdit() const { return webPort_; }
    QLineEdit* ChannelsEdit() const { return channels_; }

    void OnSelchangeType(int index);

private:
    kv::DeviceDefaults defaults_;
    kv::DeviceFormValues stored_;
    QComboBox* type_;
    QComboBox* netMode_;
    QComboBox* loginMethod_;
    QLabel* addressLabel_;
    QLineEdit* name_;
    QLineEdit* address_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLineEdit* mediaPort_;
    QLineEdit* webPort_;
    QLineEdit* channels_;
};
