/*
 * Holds the platform account rules without widgets: result-code messages, name filtering, fixed
 * device entries, the splitting of a group's entries into parts, and PltReplyWaiter. The waiter's
 * state is shared between the library thread calling OnReply and the dialog thread calling Begin
 * and then Wait, all under one mutex. Begin must come before the first part is sent, because
 * OnReply drops any reply whose code is not the expected one.
 */
#include "shell/accounts/PltAccountRules.h"

#include <algorithm>
#include <cstring>

namespace kv {

namespace {

constexpr std::string_view kForbidden = "~!@#$%^&*()=-+|\\{}[]<>;?";

}  // namespace

// Success, 19 and unlisted codes give nothing, so the caller shows no box; the flag tells the
// caller whether the text still goes through translation.
std::optional<PltResultMessage> PltResultText(int code) {
    switch (code) {
        case 6:
            return PltResultMessage{"Database connection failed!", true};
        case 14:
            return PltResultMessage{"Group name already exists!", true};
        case 15:
            return PltResultMessage{"User name already exists", true};
        case kPltResultTimeout:
            return PltResultMessage{"Connection Timeout!", true};
        case kPltResultDeleteDefaultGroup:
            return PltResultMessage{"Can't delete default group!", true};
        case kPltResultDeleteDefaultUser:
            return PltResultMessage{"Can't delete default user!", true};
        case kPltResultEmptyName:
            return PltResultMessage{"User name cannot be empty!", true};
        case kPltResultUserManageRight:
            return PltResultMessage{"Can't cancel the user management authority!", false};
        case kPltResultDefaultGroup:
            return PltResultMessage{"Can't change the default user group information!", false};
        default:
            return std::nullopt;
    }
}

std::string StripNameCharacters(std::string_view name) {
    std::string out;
    for (char c : name)
        if (kForbidden.find(c) == std::string_view::npos) out.push_back(c);
    return out;
}

PltDeviceEntry MakeDeviceEntry(std::string_view deviceNumber) {
    PltDeviceEntry e{};
    // At most 8 bytes are copied; a shorter number leaves the rest zero, e.g. "1234" gives four
    // characters followed by four zeros.
    std::memcpy(e.data(), deviceNumber.data(), std::min(deviceNumber.size(), e.size()));
    return e;
}

std::vector<_stPltGroupRecord> SplitGroupRequest(const _stPltGroupRecord& header,
                                                 const std::vector<PltDeviceEntry>& entries) {
    constexpr std::size_t kPart = _stPltGroupRecord::kMaxDeviceEntries;
    std::vector<_stPltGroupRecord> parts;
    std::size_t next = 0;
    // Each part copies the header, clears its entries, fills `count` entries starting at `next`,
    // takes its position as part index, and advances `next`.
    auto part = [&](std::size_t count) {
        _stPltGroupRecord r = header;
        r.deviceEntries = {};
        for (std::size_t i = 0; i < count; ++i)
            r.deviceEntries[i] = entries[next + i];
        r.partIndex = static_cast<std::uint16_t>(parts.size());
        r.entryCount = static_cast<std::uint16_t>(count);
        next += count;
        parts.push_back(r);
    };
    // Worked through for parts of 128: 300 entries give parts 0 and 1 with 128 each and part 2
    // with 44; 256 entries end in a part 2 with 0 entries; none gives a single empty part 0.
    while (entries.size() - next >= kPart)
        part(kPart);
    part(entries.size() - next);
    return parts;
}

void PltReplyWaiter::Begin(std::uint16_t replyCode, int expectedReplies) {
    std::lock_guard<std::mutex> l(mutex_);
    expected_ = replyCode;
    // A count of zero or less waits for one reply. Resetting reply_ makes the result start at the
    // timeout code.
    remaining_ = std::max(expectedReplies, 1);
    reply_ = Reply{};
}

void PltReplyWaiter::OnReply(int command, const void* payload) {
    if (!payload) return;
    const auto* p = static_cast<const std::uint8_t*>(payload);
    // Result and id are little-endian 16-bit fields, read before the lock is taken.
    const int result = p[0] | (p[1] << 8);
    const std::uint16_t id = static_cast<std::uint16_t>(p[2] | (p[3] << 8));
    std::lock_guard<std::mutex> l(mutex_);
    if (command != expected_ || remaining_ <= 0) return;
    // Once a failing result has arrived, later replies never overwrite it; a success is replaced
    // by each following reply.
    const bool failedBefore = reply_.arrived && reply_.result != kPltResultOk;
    if (!failedBefore) {
        reply_.result = result;
        reply_.id = id;
    }
    reply_.arrived = true;
    // Only the last expected reply wakes the waiter.
    if (--remaining_ == 0) cv_.notify_all();
}

PltReplyWaiter::Reply PltReplyWaiter::Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait_for(l, limit, [this] { return remaining_ <= 0; });
    // After a timeout the partial state is discarded: the caller gets arrived false and result 16
    // even if some parts were answered.
    Reply r = remaining_ <= 0 ? reply_ : Reply{};
    expected_ = 0;  // late replies of this request count for nothing
    remaining_ = 0;
    return r;
}

}  // namespace kv
