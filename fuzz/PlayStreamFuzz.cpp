// Play library streams: bytes fed in pieces of any size are cut into whole media packets, every
// byte either in a packet, skipped or still buffered; each packet's frame (recording packet, XM
// item, QV Annex-B picture) is read without reaching outside it. (Where a damaged length is
// noticed depends on what has arrived after it, so pieces may cut differently from the whole.)
#include <vector>

#include "device/qv/QvFrameAssembler.h"
#include "device/qv/QvFrameType.h"
#include "fuzz/FuzzSupport.h"
#include "record/MediaPacketSplitter.h"
#include "sdk/h264play/XmFrame.h"
#include "wire/MediaPacket.h"

namespace {

std::vector<std::vector<std::uint8_t>> Split(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    kv::MediaPacketSplitter splitter;
    std::vector<std::vector<std::uint8_t>> packets;
    kv::MediaPacketHeader header;
    std::vector<std::uint8_t> packet;
    for (std::size_t at = 0; at < size; at += piece) {
        splitter.Push(data + at, std::min(piece, size - at));
        while (splitter.Next(header, packet)) {
            KVFUZZ_CHECK(packet.size() == header.TotalSize());
            kv::MediaPacketHeader again;
            // (A short relayed video packet alone may read as needing more: its prefix is
            // told apart by what follows.)
            KVFUZZ_CHECK(kv::MediaPacketHeader::Parse(packet.data(), packet.size(), again) !=
                         kv::MediaPacketHeader::Result::Invalid);
            packets.push_back(packet);
        }
    }
    std::size_t inPackets = 0;
    for (const auto& p : packets)
        inPackets += p.size();
    KVFUZZ_CHECK(inPackets + splitter.SkippedBytes() + splitter.Buffered() == size);
    return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const bool hevc = data[1] & 1;
    data += 2;
    size -= 2;
    const auto whole = Split(data, size, size == 0 ? 1 : size);
    (void)Split(data, size, piece);
    kv::qv::QvFrameAssembler assembler;
    for (const auto& p : whole) {
        const auto view = kv::ParseMediaPacket(p);
        if (!view) continue;
        KVFUZZ_CHECK(view->payload.data() >= p.data() &&
                     view->payload.data() + view->payload.size() <= p.data() + p.size());
        (void)kv::xm::ParseXmFrame(view->payload);
        (void)kv::qv::ReadFrameHead(view->payload.data(), static_cast<std::uint32_t>(view->payload.size()),
                                    hevc);
        kv::qv::QvFrameAssembler::Frame frame;
        (void)assembler.Take(view->payload.data(), static_cast<std::uint32_t>(view->payload.size()), hevc,
                             &frame);
    }
    // The whole input as one picture too (streams that carry no packet prefix).
    (void)kv::xm::ParseXmFrame({data, size});
    (void)kv::qv::ReadFrameHead(data, static_cast<std::uint32_t>(size), hevc);
    return 0;
}
