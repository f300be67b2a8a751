// What the platform server, the control server and the vendor families send: frame headers,
// login, list, search and media replies and their records (platform); device-list pushes,
// reply words and the server settings (control server); search texts and records, remote file
// records and alarm and login records of the families. The first byte picks the parser.
#include <array>
#include <string>
#include <string_view>

#include "device/ctrlclient/CtrlProtocol.h"
#include "device/ctrlclient/CtrlServerConfig.h"
#include "device/js/JSSearchRecord.h"
#include "device/pltserver/PltProtocol.h"
#include "device/pltserver/PltRecords.h"
#include "device/remoteplay/RemoteFileInfo.h"
#include "fuzz/FuzzSupport.h"
#include "sdk/klydecodekit/KlyRecords.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceLoginInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/NetDeviceAddr.h"

namespace {

// pick is the selector byte divided by 3, so its bits choose variants independently of the parser
// group.
void Platform(std::uint8_t pick, std::span<const std::uint8_t> in) {
    namespace plt = kv::plt;
    // A header is tried only when the input holds one.
    if (in.size() >= plt::kFrameHeaderSize) {
        const auto header = plt::DecodeFrameHeader(in.first<plt::kFrameHeaderSize>());
        if (header) {
            // The rest of the input becomes the payload. When the encoder accepts it, the header
            // it writes must decode again.
            const auto frame =
                plt::EncodeFrame(header->command, header->flag, in.subspan(plt::kFrameHeaderSize));
            if (frame)
                KVFUZZ_CHECK(
                    plt::DecodeFrameHeader(std::span(*frame).first<plt::kFrameHeaderSize>()).has_value());
        }
    }
    // Bit 0 of pick chooses which of the two command values the login reply is parsed under.
    const std::uint16_t command = pick & 1 ? 0x8566 : 0x8101;
    (void)plt::ParseLoginReply(command, in);
    if (auto list = plt::ParseListReply(in, _stPltDeviceRecord::kSize)) {
        // The record span must hold exactly recordCount records, and that count must not exceed
        // the announced count.
        KVFUZZ_CHECK(list->records.size() == list->recordCount * _stPltDeviceRecord::kSize);
        KVFUZZ_CHECK(list->recordCount <= list->count);
        for (std::size_t i = 0; i < list->recordCount; ++i) {
            _stPltDeviceRecord r{};
            // Each record the list reply counted must decode from its own slice.
            KVFUZZ_CHECK(kv::DecodePltDeviceRecord(list->records.subspan(i * _stPltDeviceRecord::kSize), r));
        }
    }
    (void)plt::ParseSearchReply(in);
    // Bit 1 of pick chooses the message type. The media data must be a view that lies wholly
    // inside the input bytes.
    if (auto media = plt::ParseMediaMessage(pick & 2 ? 0x301 : 0x302, in)) {
        KVFUZZ_CHECK(media->data.data() >= in.data() &&
                     media->data.data() + media->data.size() <= in.data() + in.size());
    }
    (void)plt::ServerText(in);
    // The group record and the group entry decode into the same struct. Their results are ignored,
    // and only crashes count.
    _stPltGroupRecord group{};
    (void)kv::DecodePltGroupRecord(in, group);
    (void)kv::DecodePltGroupEntry(in, group);
    _stPltUserRecord user{};
    (void)kv::DecodePltUserRecord(in, user);
}

void Control(std::span<const std::uint8_t> in) {
    namespace ctrl = kv::ctrl;
    if (auto push = ctrl::ParseDeviceListPush(in)) {
        for (const auto& e : push->entries) {
            // Pushed entries must keep the media address to 19 characters, and a port, when
            // present, must be at least 1.
            KVFUZZ_CHECK(e.mediaAddress.size() <= 19);
            KVFUZZ_CHECK(!e.mediaPort || *e.mediaPort >= 1);
        }
    }
    (void)ctrl::ReplyStatus(in);
    if (auto config = ctrl::DecodeServerConfig(in)) {
        const auto bytes = ctrl::EncodeServerConfig(*config);
        // Server settings that decode must encode to bytes that decode to equal settings.
        const auto again = ctrl::DecodeServerConfig(bytes);
        KVFUZZ_CHECK(again && *again == *config);
    }
}

// Most parsers here are only run for crashes. The search record is also checked to survive an
// encode and decode.
void Families(std::span<const std::uint8_t> in) {
    (void)kv::ParseJSSearchRecord({reinterpret_cast<const char*>(in.data()), in.size()});
    if (auto info = kv::remote::DecodeRemoteFileInfo(in)) (void)kv::remote::EncodeRemoteFileInfo(*info);
    (void)kv::DecodeRealPlayRequest(in);
    (void)kv::DecodeUpdateRequest(in);
    (void)kv::DecodePieceHeader(in);
    if (auto r = kv::DecodeSearchRecord(in))
        KVFUZZ_CHECK(kv::DecodeSearchRecord(kv::EncodeSearchRecord(*r)) == *r);
    (void)kv::DecodeAlarmInfo(in);
    _stDeviceLoginInfo login{};
    (void)kv::DecodeLoginInfo(in, login);
    _stNetDeviceAddr addr{};
    (void)kv::DecodeNetDeviceAddr(in, addr);
    (void)kv::ParseNumberText(reinterpret_cast<const char*>(in.data()),
                              static_cast<std::uint16_t>(in.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> in(data + 1, size - 1);
    // The selector byte modulo 3 routes the input to the platform, control server or family
    // parsers.
    switch (data[0] % 3) {
        case 0:
            Platform(data[0] / 3, in);
            break;
        case 1:
            Control(in);
            break;
        default:
            Families(in);
            break;
    }
    return 0;
}
