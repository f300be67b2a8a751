#include "device/qv/QvFrameAssembler.h"

namespace kv::qv {

void QvFrameAssembler::Reset() {
    for (auto& kind : kept_)
        kind.clear();
    frame_.clear();
}

void QvFrameAssembler::Keep(const std::uint8_t* payload, std::uint32_t length, bool hevc) {
    // The sets of a kind that come together replace the ones kept before.
    std::array<bool, FrameHead::kParameterSetKinds> replaced{};
    ForEachNal(payload, length, [&](std::uint32_t, std::uint32_t, std::uint32_t header, std::uint32_t end) {
        const int kind = ParameterSetKind(payload[header], hevc);
        if (kind < 0) return true;
        if (end - header > kMaxParameterSet) return true;
        auto& list = kept_[static_cast<std::size_t>(kind)];
        if (!replaced[static_cast<std::size_t>(kind)]) list.clear();
        replaced[static_cast<std::size_t>(kind)] = true;
        if (list.size() < kMaxPerKind) {
            Nal nal = {0, 0, 0, 1};
            nal.insert(nal.end(), payload + header, payload + end);
            list.push_back(std::move(nal));
        }
        return true;
    });
}

bool QvFrameAssembler::Take(const std::uint8_t* payload, std::uint32_t length, bool hevc, Frame* out) {
    const FrameHead head = ReadFrameHead(payload, length, hevc);
    const bool anySets = head.parameterSets[0] || head.parameterSets[1] || head.parameterSets[2];
    if (anySets) Keep(payload, length, hevc);
    if (!head.hasSlice && anySets) return false;
    *out = Frame{payload, length, FrameTypeOf(payload, length, hevc)};
    if (!head.key) return true;
    bool missing = false;
    for (int kind = 0; kind < FrameHead::kParameterSetKinds; ++kind)
        missing = missing || (!head.parameterSets[kind] && !kept_[static_cast<std::size_t>(kind)].empty());
    if (!missing) return true;
    // Every kept set in decoding order (the frame's own come again behind them: a set must not
    // stand before the one it refers to), behind an access unit delimiter, which stays first.
    const std::uint32_t at = head.startsWithDelimiter ? head.afterDelimiter : 0;
    frame_.assign(payload, payload + at);
    for (const auto& kind : kept_)
        for (const Nal& nal : kind)
            frame_.insert(frame_.end(), nal.begin(), nal.end());
    frame_.insert(frame_.end(), payload + at, payload + length);
    out->data = frame_.data();
    out->length = static_cast<std::uint32_t>(frame_.size());
    return true;
}

}  // namespace kv::qv
