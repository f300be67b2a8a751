// The fixed-size records the families' libraries fill from what a device sends, taken the way
// the device layer takes them: LAN search results into the found-device record, found
// recordings into the found-file record, the maker's information block and parameter blocks.
// Each record lies in a buffer of exactly its size, so a read past it stops the run. Found
// devices and files read back as they were handed on; a decoded record encodes to bytes that
// decode the same; a parameter block sent back carries every byte the device sent. The first
// byte picks the record.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <tuple>
#include <vector>

#include "device/i8/CI8Library.h"
#include "device/kly/CKlyLibrary.h"
#include "device/langchi/CLangChiPlayRemoteTime.h"
#include "device/remoteplay/CDlgPlayRemoteTime.h"
#include "device/remoteplay/RemoteEngineKit.h"
#include "device/xiongmai/CXMPlayRemoteTime.h"
#include "device/xiongmai/CXiongMaiLibrary.h"
#include "fuzz/FuzzSupport.h"
#include "sdk/hcnetsdk/HikPlayRecords.h"
#include "sdk/i8netsdk/I8PlayRecords.h"
#include "sdk/i8netsdk/I8Records.h"
#include "sdk/klydecodekit/KlyRecords.h"
#include "sdk/netsdk/XmPlayRecords.h"
#include "sdk/netsdk/XmRecords.h"
#include "sdk/playersdk/PlayerRecords.h"
#include "wire/DeviceInfoBlock.h"
#include "wire/DeviceParams.h"
#include "wire/DeviceTypes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input cut or padded with zeros to a record of exactly `size` bytes.
Bytes Record(std::span<const std::uint8_t> in, std::size_t size) {
    Bytes r(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(std::min(size, in.size())));
    r.resize(size);
    r.shrink_to_fit();
    return r;
}

template <std::size_t N>
std::span<const std::uint8_t, N> Fixed(const Bytes& r) {
    return std::span<const std::uint8_t, N>(r.data(), N);
}

// A found device as the search dialogs receive it.
void CheckFound(const _stNetDeviceAddr& a, std::uint32_t family) {
    KVFUZZ_CHECK(a.vendorType == family);
    _stNetDeviceAddr again;
    KVFUZZ_CHECK(kv::DecodeNetDeviceAddr(kv::EncodeNetDeviceAddr(a), again) && again == a);
}

void OnFound(const _stNetDeviceAddr* a, void* family) {
    KVFUZZ_CHECK(a != nullptr);
    CheckFound(*a, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(family)));
}

// A found recording as the playback dialog receives it.
void OnFile(const _stRemoteFileInfo* f, int, void*) {
    KVFUZZ_CHECK(f != nullptr);
    KVFUZZ_CHECK(std::find(f->fileName.begin(), f->fileName.end(), 0) - f->fileName.begin() <=
                 static_cast<std::ptrdiff_t>(_stRemoteFileInfo::kNameCopy));
    KVFUZZ_CHECK(f->startTime <= f->endTime);
    const auto again = kv::remote::DecodeRemoteFileInfo(kv::remote::EncodeRemoteFileInfo(*f));
    KVFUZZ_CHECK(again && *again == *f);
}

// The found-file step the engines share, open to the harness.
class FileSink : public CDlgPlayRemoteTime {
public:
    FileSink() { SetFileCallback(&OnFile, nullptr); }
    using CDlgPlayRemoteTime::ReportFoundFile;
};

FileSink& Sink() {
    static FileSink sink;
    return sink;
}

// Decoding what an encoder wrote gives what encodes to the same bytes.
template <class Decode, class Encode>
void Stable(const Bytes& r, Decode decode, Encode encode) {
    const auto once = encode(decode(r));
    const Bytes bytes(once.begin(), once.end());
    const auto twice = encode(decode(bytes));
    KVFUZZ_CHECK(std::equal(once.begin(), once.end(), twice.begin(), twice.end()));
}

void KlySearch(std::span<const std::uint8_t> in) {
    // The whole message: its lead, then the record.
    const Bytes r = Record(in, in.size());
    if (auto found = CKlyLibrary::FoundDevice(KlySearchRecord::kSearchFoundCode,
                                              static_cast<std::uint32_t>(r.size()), r.data()))
        CheckFound(*found, DEVICE_TYPE_KLY);
    const Bytes info = Record(in, _stDeviceInfoBlock::kSize);
    if (auto block = _stDeviceInfoBlock::FromBytes(info)) {
        KVFUZZ_CHECK(block->DevNumText().size() <= _stDeviceInfoBlock::kDevNumMax);
        KVFUZZ_CHECK(block->VersionText().size() <= _stDeviceInfoBlock::kVersionMax);
    }
}

void XmSearch(std::span<const std::uint8_t> in) {
    using kv::xm::XmSearchRecord;
    const Bytes r = Record(in, XmSearchRecord::kSize);
    CheckFound(CXiongMaiLibrary::ToNetDeviceAddr(r.data()), DEVICE_TYPE_XIONGMAI);
    Stable(
        r, [](const Bytes& b) { return kv::xm::DecodeSearchRecord(Fixed<XmSearchRecord::kSize>(b)); },
        [](const XmSearchRecord& rec) {
            std::array<std::uint8_t, XmSearchRecord::kSize> out{};
            kv::xm::EncodeSearchRecord(rec, out);
            return out;
        });
}

void I8Discovery(std::span<const std::uint8_t> in) {
    using kv::i8::I8DiscoveryRecord;
    static CI8Library* const library = [] {
        auto* l = new CI8Library();
        l->SetSearchCallback(&OnFound, reinterpret_cast<void*>(std::uintptr_t{DEVICE_TYPE_I8}));
        return l;
    }();
    const Bytes r = Record(in, I8DiscoveryRecord::kSize);
    library->ReportDiscovered(r.data());
    Stable(
        r, [](const Bytes& b) { return kv::i8::DecodeDiscoveryRecord(Fixed<I8DiscoveryRecord::kSize>(b)); },
        [](const I8DiscoveryRecord& rec) { return kv::i8::EncodeDiscoveryRecord(rec); });
}

// The Hik-shaped find records (Hik and I8): decoded, handed on as the engines do.
template <class FindData, class Decode, class Encode>
void HikShapedFile(std::span<const std::uint8_t> in, int channel, Decode decode, Encode encode) {
    const Bytes r = Record(in, FindData::kSize);
    const FindData d = decode(Fixed<FindData::kSize>(r));
    (void)Sink().ReportFoundFile(kv::remote::FoundFileOf(d, channel), channel);
    Stable(
        r, [&](const Bytes& b) { return decode(Fixed<FindData::kSize>(b)); },
        [&](const FindData& f) { return encode(f); });
}

void XmFile(std::span<const std::uint8_t> in) {
    using kv::xm::XmFileData;
    const Bytes r = Record(in, XmFileData::kSize);
    const XmFileData d = kv::xm::DecodeFileData(Fixed<XmFileData::kSize>(r));
    if (const auto f = CXMPlayRemoteTime::FoundFileOf(d)) (void)Sink().ReportFoundFile(*f, f->channel);
    Stable(
        r, [](const Bytes& b) { return kv::xm::DecodeFileData(Fixed<XmFileData::kSize>(b)); },
        [](const XmFileData& file) {
            std::array<std::uint8_t, XmFileData::kSize> out{};
            kv::xm::EncodeFileData(file, out);
            return out;
        });
}

void LangChiFile(std::span<const std::uint8_t> in) {
    using kv::lc::LcFoundFile;
    static CLangChiPlayRemoteTime* const engine = [] {
        auto* e = new CLangChiPlayRemoteTime();
        e->SetFileCallback(&OnFile, nullptr);
        return e;
    }();
    const Bytes r = Record(in, LcFoundFile::kSize);
    CLangChiPlayRemoteTime::OnRecordFound(r.data(), engine);
    Stable(
        r, [](const Bytes& b) { return kv::lc::DecodeFoundFile(Fixed<LcFoundFile::kSize>(b)); },
        [](const LcFoundFile& f) { return kv::lc::EncodeFoundFile(f); });
}

// A parameter block read from the device and written back unchanged is the device's block.
template <class Block>
void ParamBlock(std::span<const std::uint8_t> in) {
    const Bytes r = Record(in, Block::kSize);
    Block block;
    KVFUZZ_CHECK(kv::DecodeParam(r, block));
    Bytes out(Block::kSize);
    kv::EncodeParam(block, out);
    KVFUZZ_CHECK(out == r);
}

template <class... Blocks>
void ParamBlocks(std::uint8_t pick, std::span<const std::uint8_t> in, std::tuple<Blocks...>*) {
    using Run = void (*)(std::span<const std::uint8_t>);
    static constexpr Run kRuns[] = {&ParamBlock<Blocks>...};
    kRuns[pick % sizeof...(Blocks)](in);
}

using AllParamBlocks = std::tuple<BaseParam, NetworkParam, RecordParam, AudioParam, MaskParam, MotionParam,
                                  RSParam, SensorParam, VideoParam, VLossParam, PanParam, CaptureParam,
                                  WifiParam, Param3G, FtpParam, MailParam, RSParamEx, MotionParamEx>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t pick = data[1];
    const std::span<const std::uint8_t> in(data + 2, size - 2);
    const int channel = 1 + pick % CDlgPlayRemoteTime::kMaxChannel;
    switch (data[0] % 8) {
        case 0:
            KlySearch(in);
            break;
        case 1:
            XmSearch(in);
            break;
        case 2:
            I8Discovery(in);
            break;
        case 3:
            HikShapedFile<kv::hik::HikFindData>(
                in, channel, [](auto b) { return kv::hik::DecodeFindData(b); },
                [](const kv::hik::HikFindData& d) { return kv::hik::EncodeFindData(d); });
            break;
        case 4:
            HikShapedFile<kv::i8::I8FindData>(
                in, channel, [](auto b) { return kv::i8::DecodeFindData(b); },
                [](const kv::i8::I8FindData& d) { return kv::i8::EncodeFindData(d); });
            break;
        case 5:
            XmFile(in);
            break;
        case 6:
            LangChiFile(in);
            break;
        default:
            ParamBlocks(pick, in, static_cast<AllParamBlocks*>(nullptr));
            break;
    }
    return 0;
}
