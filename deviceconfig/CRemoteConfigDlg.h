#pragma once
// The remote configuration window for devices that an outside configuration component
// configures: the window hands the component the device's address and login and places the
// component's own window over its client area, again after every move and resize. No such
// component exists on this system; the default one reports that, and the window then says in
// its client area that the configuration component is not installed.
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "uikit/CDialog_Ex.h"

class CDevice;
class QLabel;

namespace kv {

// The device-configuration component: log in and load the device's configuration, and place its
// window (the host's client rectangle in screen coordinates: left, right, top, bottom).
class IDeviceConfigComponent {
public:
    virtual ~IDeviceConfigComponent() = default;
    virtual bool Installed() const = 0;
    virtual bool LoginAndLoad(const std::string& reserved, const std::string& address, std::int32_t port,
                              const std::string& user, const std::string& password, std::int32_t vendorType) = 0;
    virtual void Place(std::int16_t left, std::int16_t right, std::int16_t top, std::int16_t bottom) = 0;
};

// What this system has: no component. Logs in nothing, places nothing.
class MissingDeviceConfigComponent : public IDeviceConfigComponent {
public:
    bool Installed() const override { return false; }
    bool LoginAndLoad(const std::string&, const std::string& address, std::int32_t port, const std::string&,
                      const std::string&, std::int32_t vendorType) override;
    void Place(std::int16_t, std::int16_t, std::int16_t, std::int16_t) override {}
};

}  // namespace kv

class CRemoteConfigDlg : public CDialog_Ex {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 469;
    static constexpr char kComponentClassId[] = "{54EEDA6F-33CE-4D2A-9FC1-E5CA742C82F5}";

    // Without a component: the missing one.
    explicit CRemoteConfigDlg(std::unique_ptr<kv::IDeviceConfigComponent> component = {}, QWidget* parent = nullptr);
    ~CRemoteConfigDlg() override;

    // Takes the device's address, login, vendor type and control port; before the window shows.
    void SetDevice(const CDevice& device);
    kv::IDeviceConfigComponent& Component() const { return *component_; }

protected:
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void PlaceComponent();

    std::unique_ptr<kv::IDeviceConfigComponent> component_;
    std::string address_, user_, password_;
    std::uint32_t port_ = 0;
    std::uint32_t vendorType_ = 0;
    bool started_ = false;
    QLabel* missing_ = nullptr;
};
