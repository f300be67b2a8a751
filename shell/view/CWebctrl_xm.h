#pragma once
// The web-configuration control that the top tool bar holds twice (1375, 1376) for the remote
// configuration of JS and XiongMai devices. The control was an outside ActiveX component; this
// system has none, so the default control reports that it is not installed and shows nothing,
// while the calls keep their place, order and arguments.
#include <string>

class QWidget;

class CWebctrl_xm {
public:
    static constexpr char kClassId[] = "{FD3BEB0C-AB43-4253-9146-C371D48FBE0D}";

    explicit CWebctrl_xm(int controlId) : id_(controlId) {}
    virtual ~CWebctrl_xm() = default;
    int Id() const { return id_; }
    // False for the default control: the component is not on this system.
    virtual bool Installed() const { return false; }

    // Method 8: opens the device's configuration; not 0 when there is something to show.
    virtual int Login(const std::string& address, int controlPort, const std::string& user,
                      const std::string& password);
    // Method 11: shows it, centred over `parent`.
    virtual void ShowControl(QWidget* parent);

private:
    int id_;
};
