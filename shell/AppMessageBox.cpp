/*
 * Shows a message box described by a type word and turns the pressed button into kIdYes, kIdNo or
 * kIdCancel. When MessageBoxAutoAnswer, told whether the platform is headless, gives an answer,
 * the box is only logged and that answer is returned.
 */
#include "shell/AppMessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/MessageBoxPolicy.h"
#include "shell/DebugLog.h"

namespace kv {

namespace {

// The low four bits choose the buttons and the next four bits choose the icon. For example, 0x31
// gives a warning icon with OK and Cancel; unknown values fall back to OK alone and no icon.
constexpr unsigned kTypeMask = 0x0F;
constexpr unsigned kIconMask = 0xF0;
constexpr unsigned kOkCancel = 1;
constexpr unsigned kYesNo = 4;
constexpr unsigned kIconStop = 0x10;
constexpr unsigned kIconExclamation = 0x30;
constexpr unsigned kIconInformation = 0x40;

}  // namespace

bool HeadlessPlatform() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

int ShowAppMessage(const std::string& text, const std::string& caption, unsigned type, QWidget* owner) {
    if (const auto answer = MessageBoxAutoAnswer(HeadlessPlatform())) {
        WriteLog("MSGBOX\t%s\t%s\n", caption.c_str(), text.c_str());
        return *answer;
    }
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (type & kIconMask) {
        case kIconStop:
            box.setIcon(QMessageBox::Critical);
            break;
        case kIconExclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case kIconInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    switch (type & kTypeMask) {
        case kOkCancel:
            first = box.addButton(QMessageBox::Ok);
            second = box.addButton(QMessageBox::Cancel);
            break;
        case kYesNo:
            first = box.addButton(QMessageBox::Yes);
            second = box.addButton(QMessageBox::No);
            break;
        default:
            first = box.addButton(QMessageBox::Ok);
            break;
    }
    box.setDefaultButton(first);
    box.exec();
    // The first button answers kIdYes and the second kIdNo whatever their labels, so OK maps to
    // kIdYes and Cancel to kIdNo. A box closed without either gives kIdCancel.
    if (box.clickedButton() == first) return kIdYes;
    if (second && box.clickedButton() == second) return kIdNo;
    return kIdCancel;
}

}  // namespace kv
