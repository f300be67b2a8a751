/*
 * The default control only logs, naming its id and the address; Login returns 0, and ShowControl
 * draws nothing.
 */
#include "shell/view/CWebctrl_xm.h"

#include "platform/Log.h"

int CWebctrl_xm::Login(const std::string& address, int controlPort, const std::string&, const std::string&) {
    kv::LogLine("web configuration control %d is not installed (%s:%d)", id_, address.c_str(), controlPort);
    return 0;
}

void CWebctrl_xm::ShowControl(QWidget*) {}
