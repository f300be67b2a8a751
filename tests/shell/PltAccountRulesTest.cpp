// The platform account requests: a group's devices in parts of 128, names without the
// forbidden characters, result messages, and replies matched to their request, over the real
// platform client and a fake server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/pltserver/CKlyPltLibrary.h"
#include "shell/accounts/PltAccountRules.h"
#include "tools/fakeplt/FakePlatformServer.h"

using namespace std::chrono_literals;

namespace {

// Makes `n` entries with distinct eight-digit hex numbers starting at 1a2b0000, e.g. i = 1 gives
// "1a2b0001".
std::vector<kv::PltDeviceEntry> Entries(int n) {
    std::vector<kv::PltDeviceEntry> e;
    for (int i = 0; i < n; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%08x", 0x1a2b0000 + i);
        e.push_back(kv::MakeDeviceEntry(number));
    }
    return e;
}

// Reads a little-endian 16-bit field: bytes 0x2c, 0x01 give 0x012c, which is 300.
std::uint16_t U16(const std::vector<std::uint8_t>& p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}

// Sends the waiter a reply whose payload holds the result, then the id, each as two little-endian
// bytes.
void Reply(kv::PltReplyWaiter& w, int command, int result, int id) {
    const std::uint8_t payload[4] = {static_cast<std::uint8_t>(result),
                                     static_cast<std::uint8_t>(result >> 8), static_cast<std::uint8_t>(id),
                                     static_cast<std::uint8_t>(id >> 8)};
    w.OnReply(command, payload);
}

}  // namespace

TEST(PltAccountRulesTest, GroupDevicesGoOutInPartsOf128) {
    _stPltGroupRecord header;
    header.operation = 0;
    header.groupId = 5;
    std::memcpy(header.name.data(), "night", 5);
    header.rights = 0x7;
    struct Case {
        int devices;
        std::vector<int> counts;
    };
    // Each case gives the device count and the expected entries per part. An exact multiple of 128
    // gets one more, empty part (128 gives 128 then 0), and no devices still gives one empty part.
    for (const Case& c : {Case{0, {0}}, Case{1, {1}}, Case{127, {127}}, Case{128, {128, 0}},
                          Case{129, {128, 1}}, Case{256, {128, 128, 0}}, Case{300, {128, 128, 44}}}) {
        SCOPED_TRACE(c.devices);
        const auto entries = Entries(c.devices);
        const auto parts = kv::SplitGroupRequest(header, entries);
        ASSERT_EQ(parts.size(), c.counts.size());
        int next = 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].partIndex, i);
            EXPECT_EQ(parts[i].entryCount, c.counts[i]);
            EXPECT_EQ(parts[i].groupId, 5u);
            EXPECT_EQ(parts[i].rights, 7u);
            for (int k = 0; k < c.counts[i]; ++k)
                EXPECT_EQ(parts[i].deviceEntries[k], entries[next++]);
            // Slots past a part's entry count must be empty entries.
            for (int k = c.counts[i]; k < 128; ++k)
                EXPECT_EQ(parts[i].deviceEntries[k], kv::PltDeviceEntry{});
        }
        EXPECT_EQ(next, c.devices);
    }
}

TEST(PltAccountRulesTest, NamesLoseTheForbiddenCharactersAndResultsHaveTheirMessages) {
    EXPECT_EQ(kv::StripNameCharacters("a!b"), "ab");
    EXPECT_EQ(kv::StripNameCharacters("~!@#$%^&*()=-+|\\{}[]<>;?"), "");
    EXPECT_EQ(kv::StripNameCharacters("Night shift_2.x"), "Night shift_2.x");
    EXPECT_EQ(kv::StripNameCharacters("夜班!"), "夜班");
    // Only the first eight characters of the number go into an entry.
    EXPECT_EQ(kv::MakeDeviceEntry("1a2b0001ffff"),
              (kv::PltDeviceEntry{'1', 'a', '2', 'b', '0', '0', '0', '1'}));

    EXPECT_STREQ(kv::PltResultText(16)->text, "Connection Timeout!");
    EXPECT_STREQ(kv::PltResultText(14)->text, "Group name already exists!");
    // Code 21 has a text that is not marked as translated.
    EXPECT_FALSE(kv::PltResultText(21)->translated);
    // These codes have no message at all and return null.
    for (int silent : {0, 19, 1, 99})
        EXPECT_FALSE(kv::PltResultText(silent)) << silent;
}

TEST(PltAccountRulesTest, ReplyWaiterTakesOnlyTheRepliesOfItsRequest) {
    kv::PltReplyWaiter w;
    // No reply: the starting result reads as a time-out.
    w.Begin(0x8591);
    auto r = w.Wait(10ms);
    EXPECT_FALSE(r.arrived);
    EXPECT_EQ(r.result, kv::kPltResultTimeout);
    // The late reply of that request, a list completion and another request's reply do not end
    // the next wait; its own reply does.
    w.Begin(0x8582);
    Reply(w, 0x8591, 0, 9);
    // A list completion with no payload is ignored by a waiter expecting 0x8582.
    w.OnReply(0x8584, nullptr);
    Reply(w, 0x8592, 0, 3);
    // The matching reply comes from another thread after a delay, so Wait has to block until it
    // arrives and not just read replies already delivered.
    std::thread server([&] {
        std::this_thread::sleep_for(20ms);
        Reply(w, 0x8582, 15, 0);
    });
    r = w.Wait(5s);
    server.join();
    EXPECT_TRUE(r.arrived);
    EXPECT_EQ(r.result, 15);
    // A request in three parts ends with the third reply; a refused part decides the result.
    w.Begin(0x8593, 3);
    Reply(w, 0x8593, 0, 4);
    Reply(w, 0x8593, 14, 0);
    EXPECT_FALSE(w.Wait(10ms).arrived);
    w.Begin(0x8593, 3);
    Reply(w, 0x8593, 0, 4);
    Reply(w, 0x8593, 14, 0);
    // The third reply completes the request; the refusal 14 from the second part wins over the
    // later success.
    Reply(w, 0x8593, 0, 4);
    r = w.Wait(1s);
    EXPECT_TRUE(r.arrived);
    EXPECT_EQ(r.result, 14);
}

// The real client against the fake server: 300 devices leave as 128, 128 and 44, and the first
// user added gets the server's own answer.
TEST(PltAccountRulesTest, RequestsReachTheServerAndRepliesComeBack) {
    kv::FakePlatformServer server;
    ASSERT_TRUE(server.Start());
    server.UseDefaultRules();
    // Only user edits get a rule of their own here; the group edits below are answered by the
    // default rules.
    server.On(0x591, {{0x8591, 0, {15, 0, 0, 0}}});  // "User name already exists"
    CPlatformData settings;
    std::memcpy(settings.Name.data(), "admin", 5);
    std::memcpy(settings.PlatformIp.data(), "127.0.0.1", 9);
    settings.PlatformPort = server.Port();
    kv::PltTiming timing;
    timing.threadStop = 1s;
    CKlyPltLibrary client(kv::Clock::System(), timing);
    ASSERT_EQ(client.Login(&settings), 1);

    kv::PltReplyWaiter waiter;
    // Replies reach the waiter through the client's list-done callback, with the waiter as the
    // user pointer.
    client.SetListDoneCallback(
        [](int command, const void* payload, void* user) {
            static_cast<kv::PltReplyWaiter*>(user)->OnReply(command, payload);
        },
        &waiter);

    _stPltGroupRecord header;
    std::memcpy(header.name.data(), "night", 5);
    const auto parts = kv::SplitGroupRequest(header, Entries(300));
    // The waiter expects one reply per part, three for 300 devices.
    waiter.Begin(0x8593, static_cast<int>(parts.size()));
    for (const auto& p : parts)
        client.EditGroup(&p);
    auto r = waiter.Wait(5s);
    EXPECT_TRUE(r.arrived);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.id, 7);
    ASSERT_TRUE(server.WaitForCount(0x593, 3, 5s));
    std::vector<int> counts, indexes;
    for (const auto& f : server.Received()) {
        if (f.command != 0x593) continue;
        ASSERT_EQ(f.payload.size(), _stPltGroupRecord::kSize);
        // In each group frame the part index sits at byte 44 and the entry count at byte 46.
        indexes.push_back(U16(f.payload, 44));
        counts.push_back(U16(f.payload, 46));
    }
    EXPECT_EQ(counts, (std::vector<int>{128, 128, 44}));
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));

    _stPltUserRecord user;
    std::memcpy(user.name.data(), "night1", 6);
    waiter.Begin(0x8591);
    client.EditUser(&user);
    r = waiter.Wait(5s);
    EXPECT_TRUE(r.arrived);
    EXPECT_EQ(r.result, 15);
    // The waiter is declared after the client and so destroyed before it; clearing the callback
    // first keeps the client from calling into a waiter that no longer exists.
    client.SetListDoneCallback(nullptr, nullptr);
}
