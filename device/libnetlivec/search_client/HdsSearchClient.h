#pragma once
// The LAN search client: joins the cameras' multicast group, sends "SEARCH" requests and reports
// every camera that answers or announces itself. One client per process.
#include <cstdint>
#include <string>

#include "device/libnetlivec/search_client/HdsMessage.h"

struct HdsClient;

// (engine, status or method text of the message, found camera, user); on the receive thread.
using HdsFoundFunc = void (*)(HdsClient* engine, const char* statusOrMethod, const HdsFoundDevice* device,
                              void* user);

enum : int {
    HDS_ERR_NOMEM = static_cast<int>(0xA1006001u),
    HDS_ERR_ARG = static_cast<int>(0xA1006002u),
    HDS_ERR_SOCKET = static_cast<int>(0xA1006004u),
    HDS_ERR_THREAD = static_cast<int>(0xA1006009u),
    HDS_ERR_STARTED = 12293,
    HDS_ERR_NOT_STARTED = 12294,
};

int HI_VSCP_DEVSCLI_INIT(const char* group, uint16_t localPort, const char* destination,
                         uint16_t destinationPort, int receiveWaitSeconds, HdsClient** outHandle);
// Stops the client: the receive thread is joined before the handle is freed.
int HI_VSCP_DEVSCLI_DEINIT(HdsClient* handle);
int HI_VSCP_DEVSCLI_SetFoundCallback(HdsClient* handle, HdsFoundFunc callback, void* user);
int HI_VSCP_DEVSCLI_Search(HdsClient* handle);
// The 32-letter id of the running client (empty when none).
std::string HI_VSCP_DEVSCLI_ClientId(const HdsClient* handle);
