#pragma once
// The rules of the platform user-group and user dialogs without their widgets: the rights check
// boxes, the characters a name may not hold, the messages of the server's result codes, the
// splitting of a group's devices into requests of 128, and the matching of a request with its
// reply.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/pltserver/PltRecords.h"

namespace kv {

// One platform right: its bit and the check box that shows it in both dialogs.
struct PltRightBox {
    int bit;
    int controlId;
    const char* label;
};
// Bit 0 has no box: the group dialog always sets it.
inline constexpr std::array<PltRightBox, 9> kPltRightBoxes = {{
    {1, 2011, "log query"},
    {2, 2009, "electronic map"},
    {3, 2012, "PTZ control"},
    {5, 2016, "local settings"},
    {6, 2018, "remote settings"},
    {8, 2015, "intercom"},
    {9, 2013, "Remote playback"},
    {10, 2017, "user manage"},
    {11, 2014, "TV wall setting"},
}};
constexpr int kPltUserManageBit = 10;
constexpr std::uint32_t kPltDefaultId = 1;  // the default group and the default user

// Result codes of an edit reply.
constexpr int kPltResultOk = 0;
constexpr int kPltResultTimeout = 16;  // also what a request starts with
constexpr int kPltResultPasswordsDiffer = 19;
constexpr int kPltResultEmptyName = 20;
constexpr int kPltResultUserManageRight = 21;
constexpr int kPltResultDefaultGroup = 22;
constexpr int kPltResultDeleteDefaultGroup = 17;
constexpr int kPltResultDeleteDefaultUser = 18;

struct PltResultMessage {
    const char* text;
    bool translated;
};
// The message of a result code; nothing for success, 19 and unknown codes.
std::optional<PltResultMessage> PltResultText(int code);

// The name without the characters ~ ! @ # $ % ^ & * ( ) = - + | \ { } [ ] < > ; ?
std::string StripNameCharacters(std::string_view name);

// The 8-character device number a group entry carries (not terminated when it has 8).
using PltDeviceEntry = std::array<char, 8>;
PltDeviceEntry MakeDeviceEntry(std::string_view deviceNumber);

// The parts a group request goes out in: the header (operation, id, name, rights) with the
// entries 128 at a time, part index 0, 1, ...; after the full blocks always a last part with the
// rest (0 entries when the count is a multiple of 128, a single empty part for none).
std::vector<_stPltGroupRecord> SplitGroupRequest(const _stPltGroupRecord& header,
                                                 const std::vector<PltDeviceEntry>& entries);

// Waits for the reply of one request. Each request begins a new wait: the result starts at
// 16 ("Connection Timeout!") and only replies of the expected code count, so a late reply to an
// earlier request, or a list that completes meanwhile, never ends the wait. A request sent in n
// parts is answered n times: the wait ends with the n-th reply, and its result is the first
// failure among them, else the last reply's.
class PltReplyWaiter {
public:
    struct Reply {
        bool arrived = false;
        int result = kPltResultTimeout;
        std::uint16_t id = 0;
    };

    // Before the first part of a request is sent.
    void Begin(std::uint16_t replyCode, int expectedReplies = 1);
    // From the platform library's thread: an edit reply {u16 result, u16 id}.
    void OnReply(int command, const void* payload);
    Reply Wait(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint16_t expected_ = 0;
    int remaining_ = 0;
    Reply reply_;
};

}  // namespace kv
