/*
 * Encodes and decodes the platform server's fixed records through each type's Layout, which the
 * layout codec walks field by field at the listed offsets. Each decode fills a temporary record
 * first, forces a terminator into every text array, and only then copies it to the caller, so a
 * failed decode leaves the caller's record as it was.
 */
#include "device/pltserver/PltRecords.h"

#include "wire/LayoutCodec.h"

namespace kv {
namespace {

// Overwrites the array's last byte, so a 32-byte name keeps at most 31 characters.
template <std::size_t N>
void Terminate(std::array<char, N>& field) {
    field[N - 1] = '\0';
}

// One entry of the group list reply.
struct GroupEntry {
    static constexpr std::size_t kSize = kPltGroupEntrySize;
    std::uint32_t id = 0;
    std::array<char, 32> name{};
    std::uint32_t value = 0;
    // The offsets add up to kPltGroupEntrySize: 4 + 32 + 4 = 40.
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.id);
        io.Field(b + 4, v.name);
        io.Field(b + 36, v.value);
    }
};

}  // namespace

void EncodePltDeviceRecord(const _stPltDeviceRecord& r, std::span<std::uint8_t> out) {
    EncodeLayout(r, out);
}
void EncodePltGroupRecord(const _stPltGroupRecord& r, std::span<std::uint8_t> out) {
    EncodeLayout(r, out);
}
void EncodePltUserRecord(const _stPltUserRecord& r, std::span<std::uint8_t> out) {
    EncodeLayout(r, out);
}

bool DecodePltDeviceRecord(std::span<const std::uint8_t> in, _stPltDeviceRecord& r) {
    _stPltDeviceRecord tmp;
    if (!DecodeLayout(in, tmp)) return false;
    Terminate(tmp.deviceNumber);
    Terminate(tmp.channelName);
    Terminate(tmp.address);
    Terminate(tmp.deviceName);
    r = tmp;
    return true;
}

bool DecodePltGroupRecord(std::span<const std::uint8_t> in, _stPltGroupRecord& r) {
    _stPltGroupRecord tmp;
    if (!DecodeLayout(in, tmp)) return false;
    Terminate(tmp.name);
    r = tmp;
    return true;
}

bool DecodePltUserRecord(std::span<const std::uint8_t> in, _stPltUserRecord& r) {
    _stPltUserRecord tmp;
    if (!DecodeLayout(in, tmp)) return false;
    Terminate(tmp.name);
    Terminate(tmp.password);
    Terminate(tmp.groupName);
    r = tmp;
    return true;
}

bool DecodePltGroupEntry(std::span<const std::uint8_t> in, _stPltGroupRecord& r) {
    // The size is checked here because DecodeLayout's result is not used below; any input of 40
    // bytes or more is accepted.
    if (in.size() < kPltGroupEntrySize) return false;
    GroupEntry e;
    DecodeLayout(in, e);
    // A fresh record keeps operation, partIndex, entryCount and deviceEntries at zero; the entry's
    // value becomes rights.
    _stPltGroupRecord tmp;
    tmp.groupId = e.id;
    tmp.name = e.name;
    Terminate(tmp.name);
    tmp.rights = e.value;
    r = tmp;
    return true;
}

}  // namespace kv
