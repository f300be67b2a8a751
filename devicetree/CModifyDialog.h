#pragma once
// "Modify the parameters": new network settings for one found device. It works on its own copy
// of the search record; after OK the caller reads the copy and sends it.
#include <QLineEdit>

#include "uikit/CDialog_Ex.h"
#include "wire/NetDeviceAddr.h"

#include <functional>
#include <string>

class CModifyDialog : public CDialog_Ex {
    Q_OBJECT
public:
    using Message = std::function<void(const std::string& text)>;
    CModifyDialog(const _stNetDeviceAddr& record, Message message, QWidget* parent = nullptr);

    const _stNetDeviceAddr& Record() const { return record_; }
    QLineEdit* IpEdit() const { return ip_; }
    QLineEdit* MaskEdit() const { return mask_; }
    QLineEdit* GatewayEdit() const { return gateway_; }
    QLineEdit* PortEdit() const { return port_; }
    QLineEdit* WebPortEdit() const { return webPort_; }
    void OnBnClickedOk();

private:
    _stNetDeviceAddr record_;
    Message message_;
    QLineEdit* ip_;
    QLineEdit* mask_;
    QLineEdit* gateway_;
    QLineEdit* port_;
    QLineEdit* webPort_;
    QLineEdit* mac_;
};
