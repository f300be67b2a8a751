/*
 * Wraps the I8 vendor library: Init reads the network-change account from the settings file in the
 * application directory and starts the library. Search registers OnDiscovery with this object as
 * user value and restarts discovery. ReportDiscovered decodes each raw discovery record into a
 * search result and passes it to ReportFound. ModifyIPC works the other way, packing a search
 * result and the stored account into the library's change record. The account pair is guarded by
 * credentialsMutex_ so settings can be applied while a change record is being built.
 */
#include "device/i8/CI8Library.h"

#include <algorithm>
#include <cstring>

#include "platform/AppPaths.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "sdk/i8netsdk/I8Records.h"

CI8Library::CI8Library() : CI8Library(kv::i8::DefaultI8NetSdk()) {}

CI8Library::CI8Library(kv::i8::II8NetSdk& sdk) : CAVLibrary(DEVICE_TYPE_I8), sdk_(sdk) {}

CI8Library::~CI8Library() {
    // The callback is also unset so the library keeps no pointer to this object after it is
    // destroyed.
    sdk_.I8_NET_DVR_StopDiscoveryIPC();
    sdk_.I8_NET_DVR_SetDiscoveryCallBack(nullptr, nullptr);
}

int CI8Library::Init() {
    // Settings are applied before the library starts; Init answers 1 whatever the library does.
    ApplySettings(CIni(GetAppDirectory() + "Orvik.ini"));
    sdk_.I8_NET_DVR_Init();
    return 1;
}

void CI8Library::ApplySettings(const CIni& ini) {
    SetModifyCredentials(ini.GetString(kSettingsSection, "ModifyUser", kDefaultModifyUser),
                         ini.GetString(kSettingsSection, "ModifyPassword", kDefaultModifyPassword));
}

int CI8Library::Cleanup() {
    sdk_.I8_NET_DVR_Cleanup();
    return 0;
}

int CI8Library::Search() {
    // Stopping first lets a repeated search restart from the beginning, and the callback is set
    // before discovery starts.
    sdk_.I8_NET_DVR_StopDiscoveryIPC();
    sdk_.I8_NET_DVR_SetDiscoveryCallBack(&CI8Library::OnDiscovery, this);
    sdk_.I8_NET_DVR_StartDiscoveryIPC();
    return 1;
}

void CI8Library::SetModifyCredentials(const std::string& user, const std::string& password) {
    std::lock_guard l(credentialsMutex_);
    modifyUser_ = user;
    modifyPassword_ = password;
}

void CI8Library::OnDiscovery(const std::uint8_t* record, void* user) {
    // The user value is the library registered in Search; a null one drops the record.
    if (user) static_cast<CI8Library*>(user)->ReportDiscovered(record);
}

std::uint32_t CI8Library::ChannelsFromModel(const std::string& model) {
    static constexpr struct {
        const char* text;
        std::uint32_t channels;
    } kModels[] = {{"4CH", 4}, {"9CH", 9}, {"16CH", 16}, {"32CH", 32}, {"36CH", 36}};
    // Example: a model "X-16CH" fails the "4CH" and "9CH" tests and then matches "16CH", giving
    // 16.
    for (const auto& m : kModels)
        if (model.find(m.text) != std::string::npos) return m.channels;
    return 0;
}

void CI8Library::ReportDiscovered(const std::uint8_t* record) {
    if (!record) return;
    const auto rec = kv::i8::DecodeDiscoveryRecord(
        std::span<const std::uint8_t, kv::i8::I8DiscoveryRecord::kSize>(record, 468));
    _stNetDeviceAddr out;
    out.mac = kv::FormatMacText(rec.mac, ':');
    kv::CopyToField(out.ip.data(), out.ip.size(), rec.ip);
    kv::CopyToField(out.mask.data(), out.mask.size(), rec.mask);
    kv::CopyToField(out.gateway.data(), out.gateway.size(), rec.gateway);
    out.controlPort = rec.controlPort;
    out.mediaPort = rec.mediaPort;
    // The 48-byte name runs 4 bytes into the kind field, which only the maker's records use.
    std::memcpy(out.name.data(), rec.name.data(), out.name.size());
    // Bytes 44 to 47 of the name also form the device kind, read lowest byte first: bytes 01 02 00
    // 00 give 0x201, that is 513.
    std::uint32_t tail = 0;
    for (int i = 0; i < 4; ++i)
        tail |=
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(rec.name[44 + static_cast<std::size_t>(i)]))
            << (8 * i);
    out.deviceKind = tail;
    out.vendorType = DEVICE_TYPE_I8;
    out.channelCount = ChannelsFromModel(rec.model);
    ReportFound(out);
}

int CI8Library::ModifyIPC(const _stNetDeviceAddr* record) {
    if (!record) return 0;
    kv::i8::I8ModifyRecord rec;
    std::copy_n(record->ip.begin(), rec.ip.size(), rec.ip.begin());
    std::copy_n(record->gateway.begin(), rec.gateway.size(), rec.gateway.begin());
    std::copy_n(record->mac.begin(), rec.mac.size(), rec.mac.begin());
    rec.controlPort = record->controlPort;
    rec.mediaPort = record->mediaPort;
    std::copy_n(record->name.begin(), record->name.size(), rec.name.begin());
    // Writes deviceKind back into name bytes 44 to 47, lowest byte first, in the same order
    // ReportDiscovered reads them.
    for (int i = 0; i < 4; ++i)
        rec.name[44 + static_cast<std::size_t>(i)] = static_cast<char>(record->deviceKind >> (8 * i));
    {
        // The user and password are read under one lock so a concurrent SetModifyCredentials
        // cannot yield the user of one pair with the password of another.
        std::lock_guard l(credentialsMutex_);
        kv::CopyToField(rec.user.data(), rec.user.size(), modifyUser_);
        kv::CopyToField(rec.password.data(), rec.password.size(), modifyPassword_);
    }
    // Only counts of 4, 8 and 16 have a model code; any other count, such as 9 from a "9CH" model,
    // sends an empty model text.
    const char* model = record->channelCount == 4    ? "04"
                        : record->channelCount == 8  ? "08"
                        : record->channelCount == 16 ? "16"
                                                     : "";
    kv::CopyToField(rec.model.data(), rec.model.size(), model);
    const auto bytes = kv::i8::EncodeModifyRecord(rec);
    // The library's answer is returned unchanged.
    return sdk_.I8_NET_DVR_ModifyIPC(bytes.data());
}
