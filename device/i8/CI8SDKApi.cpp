/*
 * Forwards each call of the I8 SDK-call table to the injected vendor library, casting handles to
 * the library's int identifiers and turning boolean answers into 1 or 0.
 */
#include "device/i8/CI8SDKApi.h"

int CI8SDKApi::Login(Handle, const _stDeviceLoginInfo& record) {
    // The handle argument is unused; the library's answer is returned as the login result.
    return sdk_.I8_NET_DVR_Login(record.address.data(), record.controlPort, record.userName.data(),
                                 record.password.data(), nullptr);
}

int CI8SDKApi::Logout(Handle loginId, int, int) {
    return sdk_.I8_NET_DVR_Logout(static_cast<int>(loginId)) ? 1 : 0;
}

int CI8SDKApi::RealPlay(Handle loginId, int, const void* client) {
    return sdk_.I8_NET_DVR_RealPlay(static_cast<int>(loginId), static_cast<const std::uint8_t*>(client),
                                    nullptr, nullptr, 0);
}

int CI8SDKApi::StopRealPlay(Handle playHandle, int) {
    return sdk_.I8_NET_DVR_StopRealPlay(static_cast<int>(playHandle)) ? 1 : 0;
}

int CI8SDKApi::SetDefaultParam(Handle loginId, int, int) {
    return sdk_.I8_NET_DVR_RestoreConfig(static_cast<int>(loginId)) ? 1 : 0;
}
