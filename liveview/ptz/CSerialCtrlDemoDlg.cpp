/*
 * Builds the serial keyboard page, fills its check box and six combo boxes from the host's stored
 * settings, and on save writes them back and reopens the keyboard. SetView stores the host and
 * reruns OnInitDialog, which keeps a copy of what it showed in shown_. OnSave starts from that
 * copy, so any combo left without a selection keeps its stored text. Without a host the page shows
 * default settings and saving returns at once.
 */
#include "liveview/ptz/CSerialCtrlDemoDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>

#include "skinlib/WindowText.h"

namespace kv {

int SerialPortIndex(const std::string& portName) {
    // At least "COM" and one more character are needed. atoi reads the digits after it, so "COM3"
    // gives 2, while "COM11" (10) and "COMx" (0 - 1) give -1.
    if (portName.size() < 4 || portName.compare(0, 3, "COM") != 0) return -1;
    const int index = std::atoi(portName.c_str() + 3) - 1;
    return index >= 0 && index < 10 ? index : -1;
}

}  // namespace kv

namespace {

QComboBox* Combo(QWidget* parent, int id, const QStringList& items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString("ctl%1").arg(id));
    c->addItems(items);
    // Nothing is selected at first, so Chosen falls back to the stored text until OnInitDialog or
    // the operator picks an item.
    c->setCurrentIndex(-1);
    return c;
}

// Selects the item whose text equals `text`; none when no item does.
void SelectText(QComboBox* c, const std::string& text) {
    // findText gives -1 when no item matches, which clears the selection. For example, a stored
    // baud of "38400" leaves the box blank, and saving then keeps "38400".
    c->setCurrentIndex(c->findText(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// The text of the selected item; what was stored before when no item is selected.
std::string Chosen(const QComboBox* c, const std::string& before) {
    // Only the port box is editable. Its typed text is trimmed, and a blank one keeps the stored
    // port.
    if (c->isEditable()) {
        const std::string typed = c->currentText().trimmed().toStdString();
        return typed.empty() ? before : typed;
    }
    return c->currentIndex() < 0 ? before : c->currentText().toStdString();
}

}  // namespace

CSerialCtrlDemoDlg::CSerialCtrlDemoDlg(QWidget* parent) : CDialog_Ex(parent, false) {
    setObjectName("CSerialCtrlDemoDlg");
    QWidget* client = Client();
    auto* outer = new QGridLayout(client);
    auto* group = new QGroupBox("Serial Keyboard", client);
    outer->addWidget(group, 0, 0);
    outer->setRowStretch(1, 1);
    outer->setColumnStretch(1, 1);
    auto* grid = new QGridLayout(group);
    enable_ = new QCheckBox("Enable", group);
    enable_->setObjectName(QString("ctl%1").arg(IDC_ENABLE));
    grid->addWidget(enable_, 0, 0, 1, 2);
    QStringList ports;
    for (int i = 1; i <= 10; ++i)
        ports << QString("COM%1").arg(i);
    port_ = ::Combo(group, IDC_PORT, ports);
    // Editable so that a device path not in the list can be typed.
    port_->setEditable(true);
    baud_ = ::Combo(group, IDC_BAUD, {"4800", "9600", "19200", "115200"});
    dataBits_ = ::Combo(group, IDC_DATA_BITS, {"8"});
    stopBit_ = ::Combo(group, IDC_STOP_BIT, {"0", "1"});
    parity_ = ::Combo(group, IDC_PARITY,
                      {QString::fromUtf8("无"), QString::fromUtf8("奇校验"), QString::fromUtf8("偶校验")});
    protocol_ = ::Combo(group, IDC_PROTOCOL, {"PELCO-P", "PELCO-D"});
    const std::pair<const char*, QComboBox*> rows[] = {{"Port Name", port_},     {"Baud Rate", baud_},
                                                       {"Data Bits", dataBits_}, {"Stop Bit", stopBit_},
                                                       {"Parity Bit", parity_},  {"ProtoType", protocol_}};
    // Row 0 holds the check box, so the six labelled rows take 1 to 6 and the save button lands in
    // row 7.
    int r = 1;
    for (const auto& [label, combo] : rows) {
        grid->addWidget(new QLabel(ConvertString(QString(label)), group), r, 0);
        grid->addWidget(combo, r++, 1);
    }
    save_ = new QPushButton("save", group);
    save_->setObjectName(QString("ctl%1").arg(IDC_SAVE));
    grid->addWidget(save_, r, 1);
    connect(save_, &QPushButton::clicked, this, &CSerialCtrlDemoDlg::OnSave);
    enable_->setText(ConvertString(enable_->text()));
    save_->setText(ConvertString(save_->text()));
    group->setTitle(ConvertString(group->title()));
}

void CSerialCtrlDemoDlg::SetView(kv::ISerialKeyboardHost* host) {
    host_ = host;
    OnInitDialog();
}

QComboBox* CSerialCtrlDemoDlg::Combo(int id) const {
    for (QComboBox* c : {port_, baud_, dataBits_, stopBit_, parity_, protocol_})
        if (c->objectName() == QString("ctl%1").arg(id)) return c;
    return nullptr;
}

bool CSerialCtrlDemoDlg::OnInitDialog() {
    CDialog_Ex::OnInitDialog();
    // shown_ is the fallback for every field that OnSave finds unselected.
    shown_ = host_ ? host_->LoadSerialSettings() : kv::SerialSettings{};
    enable_->setChecked(shown_.openSerial != 0);
    // A text outside COM1 to COM10 gives -1, which clears the selection before the edit text is
    // set below.
    port_->setCurrentIndex(kv::SerialPortIndex(shown_.portName));
    // A port given as a path is shown as it is.
    if (port_->currentIndex() < 0) port_->setEditText(QString::fromStdString(shown_.portName));
    SelectText(baud_, shown_.baudRate);
    SelectText(parity_, shown_.parityBit);
    SelectText(protocol_, shown_.protoType);
    // Data bits always show the only item "8", whatever was stored, so a save writes "8".
    dataBits_->setCurrentIndex(0);
    SelectText(stopBit_, shown_.stopBit);
    return true;
}

void CSerialCtrlDemoDlg::OnSave() {
    if (!host_) return;
    const bool on = enable_->isChecked();
    // The running keyboard is closed before the new settings are written, so the port is reopened
    // only with what is saved.
    if (host_->KeyboardOpen()) host_->CloseKeyboard();
    // Starting from shown_ keeps any settings fields that this page does not show.
    kv::SerialSettings s = shown_;
    s.portName = Chosen(port_, shown_.portName);
    s.baudRate = Chosen(baud_, shown_.baudRate);
    s.dataBits = Chosen(dataBits_, shown_.dataBits);
    s.stopBit = Chosen(stopBit_, shown_.stopBit);
    s.parityBit = Chosen(parity_, shown_.parityBit);
    s.protoType = Chosen(protocol_, shown_.protoType);
    s.openSerial = on ? 1 : 0;
    host_->SaveSerialSettings(s);
    // A port that does not open leaves the keyboard closed; the settings are kept anyway.
    if (on) host_->OpenKeyboard(s.portName, s.baudRate);
    // The open flag is passed on even when OpenKeyboard failed.
    host_->SetOpenSerial(s.openSerial);
    // The next save falls back to what was just saved.
    shown_ = s;
}
