#include "deviceconfig/ColourCalls.h"

#include <cstring>
#include <string>

#include "device/i8/CI8Device.h"
#include "device/langchi/CLangChiDevice.h"
#include "device/qv/CQVDevice.h"
#include "device/xiongmai/CXiongMaiDevice.h"

namespace kv::cfg {

bool ReadDeviceColours(CDevice& device, int channel, Colours& out) {
    switch (ColourFamilyOf(device.GetDeviceType())) {
        case ColourFamily::LangChi: {
            auto* d = dynamic_cast<CLangChiDevice*>(&device);
            if (!d) return false;
            const _stDeviceLoginInfo login = device.GetLoginRecord();
            const std::string address(login.address.data(), strnlen(login.address.data(), login.address.size()));
            const std::string user(login.userName.data(), strnlen(login.userName.data(), login.userName.size()));
            const std::string password(login.password.data(),
                                       strnlen(login.password.data(), login.password.size()));
            std::array<std::uint8_t, kLangChiColourSize> buffer{};
            if (!d->GetPictureValues(address.c_str(), address.c_str(), static_cast<std::uint8_t>(channel),
                                     user.c_str(), password.c_str(), buffer.data(), login.controlPort))
                return false;
            out = DecodeLangChiColours(buffer);
            return true;
        }
        case ColourFamily::I8: {
            auto* d = dynamic_cast<CI8Device*>(&device);
            std::uint32_t b = 0, c = 0, s = 0, h = 0;
            if (!d || !d->GetVideoEffectV3(channel, &b, &c, &s, &h)) return false;
            out = {static_cast<int>(b), static_cast<int>(h), static_cast<int>(s), static_cast<int>(c)};
            return true;
        }
        case ColourFamily::XiongMai: {
            auto* d = dynamic_cast<CXiongMaiDevice*>(&device);
            int b = 0, c = 0, s = 0, h = 0;
            if (!d || !d->GetVideoColor(channel, 0, &b, &c, &s, &h)) return false;
            out = {b, h, s, c};
            return true;
        }
        case ColourFamily::QV: {
            auto* d = dynamic_cast<CQVDevice*>(&device);
            QvColourBlock block = QvColourRequest(channel);
            std::uint32_t length = 0;
            if (!d || d->GetConfig(0, CQVDevice::kColourGetCommand, channel, block.data(), kQvColourSize, &length) != 0)
                return false;
            out = DecodeQvColours(block);
            return true;
        }
        case ColourFamily::None:
            break;
    }
    return false;
}

bool WriteDeviceColours(CDevice& device, int channel, const Colours& c) {
    switch (ColourFamilyOf(device.GetDeviceType())) {
        case ColourFamily::LangChi: {
            auto* d = dynamic_cast<CLangChiDevice*>(&device);
            auto byte = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
            return d && d->SetPictureValues(0, channel, byte(c[kBrightness]), byte(c[kContrast]),
                                            byte(c[kSaturation]), byte(c[kHue])) != 0;
        }
        case ColourFamily::I8: {
            auto* d = dynamic_cast<CI8Device*>(&device);
            auto u = [](int v) { return static_cast<std::uint32_t>(v); };
            return d && d->SetVideoEffectV3(channel, u(c[kBrightness]), u(c[kContrast]), u(c[kSaturation]),
                                            u(c[kHue])) != 0;
        }
        case ColourFamily::XiongMai: {
            auto* d = dynamic_cast<CXiongMaiDevice*>(&device);
            return d && d->SetVideoColor(channel, 0, c[kBrightness], c[kContrast], c[kSaturation], c[kHue]) != 0;
        }
        case ColourFamily::QV: {
            auto* d = dynamic_cast<CQVDevice*>(&device);
            QvColourBlock block{};
            EncodeQvColours(block, channel, c);
            return d && d->SetConfig(0, CQVDevice::kColourSetCommand, channel, block.data(), kQvColourSize) == 0;
        }
        case ColourFamily::None:
            break;
    }
    return false;
}

bool RestoreQvColours(CDevice& device, int channel, const Colours& c) {
    auto* d = dynamic_cast<CQVDevice*>(&device);
    if (!d) return false;
    QvColourBlock block = QvColourRequest(channel);
    std::uint32_t length = 0;
    // The device's own bytes (the first word and the tail) go back as it gave them.
    d->GetConfig(0, CQVDevice::kColourGetCommand, channel, block.data(), kQvColourSize, &length);
    EncodeQvColours(block, channel, c);
    return d->SetConfig(0, CQVDevice::kColourSetCommand, channel, block.data(), kQvColourSize) == 0;
}

}  // namespace kv::cfg
