// The device protocol every stand-in vendor library speaks with its devices: a byte stream fed
// in pieces of any size cuts into the same frames as fed whole; every reply and push body the
// client reads decodes or is refused, and a decoded body encodes to what decodes the same.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "sdk/sim/SimProtocol.h"

namespace {

using namespace kv::sim;

std::vector<FrameDecoder::Frame> Frames(std::string_view bytes, std::size_t piece) {
    FrameDecoder decoder;
    std::vector<FrameDecoder::Frame> out;
    for (std::size_t at = 0; at < bytes.size() && !decoder.Failed(); at += piece) {
        decoder.Feed(bytes.substr(at, piece));
        while (auto f = decoder.Next())
            out.push_back(std::move(*f));
    }
    return out;
}

template <class Body>
void Body_(std::string_view b) {
    const std::optional<Body> v = Body::Decode(b);
    if (!v) return;
    const std::string encoded = v->Encode();
    const std::optional<Body> again = Body::Decode(encoded);
    KVFUZZ_CHECK(again.has_value());
    KVFUZZ_CHECK(again->Encode() == encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 32;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto whole = Frames(bytes, bytes.empty() ? 1 : bytes.size());
    const auto pieces = Frames(bytes, piece);
    KVFUZZ_CHECK(pieces.size() == whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i)
        KVFUZZ_CHECK(pieces[i].payload == whole[i].payload);

    for (const auto& f : whole) {
        const std::string_view p = f.payload;
        // Pushes.
        Body_<StreamData>(p);
        Body_<AlarmPush>(p);
        Body_<PlaybackData>(p);
        Body_<PlaybackEnd>(p);
        Body_<NoticePush>(p);
        // Replies: the status, then the answer.
        const auto reply = ReplyPayload::Decode(p);
        if (!reply) continue;
        const std::string_view b = reply->body;
        Body_<LoginReply>(b);
        Body_<StreamStartReply>(b);
        Body_<FwEndReply>(b);
        Body_<SearchAnswer>(b);
        Body_<PlayStartReply>(b);
        Body_<PlayControlReply>(b);
        Body_<AlarmClearReply>(b);
        Body_<DeviceState>(b);
        if (auto answers = DecodeSearchReply(b)) {
            const std::string encoded = EncodeSearchReply(*answers);
            KVFUZZ_CHECK(DecodeSearchReply(encoded).has_value());
        }
        if (auto records = DecodeRecFindReply(b)) {
            const std::string encoded = EncodeRecFindReply(*records);
            KVFUZZ_CHECK(DecodeRecFindReply(encoded).has_value());
        }
    }
    return 0;
}
