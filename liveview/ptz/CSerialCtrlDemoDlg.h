#pragma once
// The serial keyboard's page of the local settings: whether the keyboard is on, its port and
// speed, and its protocol ("PELCO-D" or "PELCO-P"). Saving writes the settings and opens or
// closes the port at once. Data bits, stop bit and parity are stored only: the port always
// runs 8N1. The port list offers COM1 to COM10; its text can also be typed (a device path
// such as /dev/ttyUSB0).
#include <string>

#include "liveview/ptz/SerialSettings.h"
#include "uikit/CDialog_Ex.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace kv {

// What the page needs of the application and the view.
class ISerialKeyboardHost {
public:
    virtual ~ISerialKeyboardHost() = default;
    // [Serial] of "Orvik.ini", read again into the application.
    virtual SerialSettings LoadSerialSettings() = 0;
    // The six texts written to the file; the protocol also in the application's memory.
    virtual void SaveSerialSettings(const SerialSettings& settings) = 0;
    virtual void SetOpenSerial(int on) = 0;
    virtual bool KeyboardOpen() const = 0;
    // Makes the receiver when there is none and opens its port; false when it cannot open.
    virtual bool OpenKeyboard(const std::string& port, const std::string& baud) = 0;
    virtual void CloseKeyboard() = 0;
};

// The 0-based item of a port text in the list COM1 to COM10, -1 when it is none of them.
int SerialPortIndex(const std::string& portName);

}  // namespace kv

class CSerialCtrlDemoDlg : public CDialog_Ex {
    Q_OBJECT
public:
    enum ControlId : int {
        IDC_ENABLE = 1031,
        IDC_PORT = 1266,
        IDC_BAUD = 1267,
        IDC_DATA_BITS = 1262,
        IDC_STOP_BIT = 1263,
        IDC_PARITY = 1264,
        IDC_PROTOCOL = 1265,
        IDC_SAVE = 9021,
    };

    explicit CSerialCtrlDemoDlg(QWidget* parent = nullptr);

    // Null until the local settings window sets it; without it the page shows the defaults
    // and saves nothing.
    void SetView(kv::ISerialKeyboardHost* host);
    bool OnInitDialog() override;
    void OnSave();

    QCheckBox* EnableBox() const { return enable_; }
    QComboBox* Combo(int id) const;
    QPushButton* SaveButton() const { return save_; }

private:
    kv::ISerialKeyboardHost* host_ = nullptr;
    kv::SerialSettings shown_;
    QCheckBox* enable_;
    QComboBox *port_, *baud_, *dataBits_, *stopBit_, *parity_, *protocol_;
    QPushButton* save_;
};
