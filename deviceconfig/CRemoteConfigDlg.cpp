/*
 * Hosts an outside device-configuration component in a grey dialog. The constructor falls back to
 * the missing component and, when that one is not installed, fills the client area with a centred
 * notice. SetDevice stores the device's address, login, port and vendor type. The first show that
 * is not spontaneous runs OnInitDialog, calls LoginAndLoad once with the stored values and places
 * the component over the client area. Later moves and resizes only place it again, and only after
 * that first show, so the component gets a rectangle only once it has been asked to log in.
 */
#include "deviceconfig/CRemoteConfigDlg.h"

#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "device/CDevice.h"
#include "platform/Log.h"
#include "skinlib/WindowText.h"

namespace kv {

bool MissingDeviceConfigComponent::LoginAndLoad(const std::string&, const std::string& address, std::int32_t port,
                                                const std::string&, const std::string&, std::int32_t vendorType) {
    // The missing component logs the class id with the address, port and vendor type, never the
    // user or password, and reports failure.
    LogLine("device configuration component %s is not installed (%s:%d, type %d)",
            CRemoteConfigDlg::kComponentClassId, address.c_str(), port, vendorType);
    return false;
}

}  // namespace kv

namespace {

// 638 x 414 dialog units in the system font.
constexpr QSize kClientSize(957, 673);

}  // namespace

CRemoteConfigDlg::CRemoteConfigDlg(std::unique_ptr<kv::IDeviceConfigComponent> component, QWidget* parent)
    : CDialog_Ex(parent), component_(std::move(component)) {
    // A null component is replaced here, so component_ is never null, and Component() and every
    // call below can dereference it without a check.
    if (!component_) component_ = std::make_unique<kv::MissingDeviceConfigComponent>();
    setObjectName(QStringLiteral("CRemoteConfigDlg"));
    SetClientSize(kClientSize);
    Client()->setAutoFillBackground(true);
    QPalette palette = Client()->palette();
    palette.setColor(QPalette::Window, QColor(0xCD, 0xCD, 0xCD));
    Client()->setPalette(palette);
    // The palette and the style sheet set the same grey (0xCD is 205), so the background holds
    // whichever of the two the skin honours.
    Client()->setStyleSheet(QStringLiteral("background: rgb(205, 205, 205);"));
    if (!component_->Installed()) {
        auto* layout = new QVBoxLayout(Client());
        missing_ = new QLabel(Tr("configuration component not installed"), Client());
        missing_->setObjectName(QStringLiteral("componentMissing"));
        missing_->setAlignment(Qt::AlignCenter);
        missing_->setWordWrap(true);
        missing_->setStyleSheet(QStringLiteral("color: rgb(60, 60, 60); font-size: 16px;"));
        layout->addWidget(missing_);
    }
}

CRemoteConfigDlg::~CRemoteConfigDlg() = default;

void CRemoteConfigDlg::SetDevice(const CDevice& device) {
    address_ = device.Stored().GetAddress();
    user_ = device.Stored().GetUserName();
    password_ = device.Stored().GetPassword();
    // Port and vendor type are kept unsigned here and cast back to std::int32_t when they are
    // handed to LoginAndLoad.
    vendorType_ = static_cast<std::uint32_t>(device.GetDeviceType());
    port_ = static_cast<std::uint32_t>(device.Stored().GetControlPort());
}

void CRemoteConfigDlg::showEvent(QShowEvent* e) {
    CDialog_Ex::showEvent(e);
    // started_ limits login to the first show; a spontaneous show, one the window system sends on
    // restoring the window, never starts it.
    if (started_ || e->spontaneous()) return;
    started_ = true;
    OnInitDialog();
    setWindowTitle(Tr("Front Set"));
    // The component's result is not looked at: what it shows is its own.
    component_->LoginAndLoad(std::string(), address_, static_cast<std::int32_t>(port_), user_, password_,
                             static_cast<std::int32_t>(vendorType_));
    PlaceComponent();
}

void CRemoteConfigDlg::moveEvent(QMoveEvent* e) {
    CDialog_Ex::moveEvent(e);
    if (started_) PlaceComponent();
}

void CRemoteConfigDlg::resizeEvent(QResizeEvent* e) {
    CDialog_Ex::resizeEvent(e);
    if (started_) PlaceComponent();
}

void CRemoteConfigDlg::PlaceComponent() {
    // The client rectangle in screen coordinates. QRect's right() and bottom() are one short of
    // the edge, hence the +1: a client at (100, 50) of size 957 x 673 goes as left 100, right
    // 1057, top 50, bottom 723, each narrowed to int16.
    const QRect client(Client()->mapToGlobal(QPoint(0, 0)), Client()->size());
    component_->Place(static_cast<std::int16_t>(client.left()), static_cast<std::int16_t>(client.right() + 1),
                      static_cast<std::int16_t>(client.top()), static_cast<std::int16_t>(client.bottom() + 1));
}
