// The platform client against a scripted fake server on 127.0.0.1. Time comes from a
// ManualClock: the client thread's passes, the login wait and the reply wait move only when a
// test advances it, and every real-time wait below is a bounded wait for the other side.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/pltserver/CKlyPltLibrary.h"
#include "device/pltserver/PltProtocol.h"
#include "platform/Clock.h"
#include "support/TestUtil.h"
#include "tests/pltclient/PltTestBytes.h"
#include "tools/fakeplt/FakePlatformServer.h"

using namespace std::chrono_literals;
using namespace plttest;
using Reply = kv::FakePlatformServer::Reply;

namespace {

// Polls the predicate about every millisecond until it holds or the real-time bound passes, and
// returns false only on that timeout. The predicate is checked before any sleep, so one that
// already holds returns at once. It is used only to wait for work another thread is doing, never
// to stand in for the ManualClock.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds bound = kBound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The login payload the SetUp credentials should produce: two 32-byte fields, each zero-padded
// after its text (5 + 27 and 4 + 28 bytes).
const std::string kLoginAdmin1234 = "61 64 6d 69 6e" + Zeros(27) + "31 32 33 34" + Zeros(28);
const std::string kLoginAccepted = "00 01 00 00  ff 01 00 00";  // result 0, account 1, sign-on 0x1FF

// Everything the client hands to its callbacks, copied.
struct Recorder {
    // Guards every vector below; tests that read the vectors directly take this lock too, because
    // the client's threads may still be appending.
    std::mutex m;
    std::condition_variable cv;
    std::vector<_stPltDeviceRecord> devices;
    std::vector<_stPltGroupRecord> groups;
    std::vector<_stPltUserRecord> users;
    // The payload is kept only when the client passes a non-null pointer, so an empty Bytes here
    // means the callback got null.
    std::vector<std::pair<int, Bytes>> done;  // (command, 4 payload bytes or none)
    // Lets a test check when each list-done fired relative to the device records, for example {3,
    // 6} for two three-record lists.
    std::vector<std::size_t> devicesAtDone;   // device records received when each came
    std::vector<std::string> messages;

    // Each static trampoline casts the user pointer back to the Recorder and copies the record by
    // value, since the client's pointer is not kept past the call.
    static void Device(const _stPltDeviceRecord* r, void* u) {
        static_cast<Recorder*>(u)->Add(&Recorder::devices, *r);
    }
    static void Group(const _stPltGroupRecord* r, void* u) {
        static_cast<Recorder*>(u)->Add(&Recorder::groups, *r);
    }
    static void User(const _stPltUserRecord* r, void* u) {
        static_cast<Recorder*>(u)->Add(&Recorder::users, *r);
    }
    // Copies exactly four bytes from a non-null payload, so the client must hand over at least
    // four; the edit-reply test relies on this for a one-byte answer.
    static void Done(int command, const void* payload, void* u) {
        auto* self = static_cast<Recorder*>(u);
        Bytes b;
        if (payload)
            b.assign(static_cast<const std::uint8_t*>(payload),
                     static_cast<const std::uint8_t*>(payload) + 4);
        {
            // Pushed under its own lock before the done entry, so by the time WaitDone(n) wakes,
            // devicesAtDone already holds n entries.
            std::lock_guard<std::mutex> l(self->m);
            self->devicesAtDone.push_back(self->devices.size());
        }
        self->Add(&Recorder::done, std::make_pair(command, b));
    }
    // Checks the fixed id and code the client passes with every notification, and that the text is
    // terminated right at the given length.
    static int Message(std::uint32_t id, std::uint16_t code, const char* text, std::uint16_t length,
                       void* u) {
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(code, 0x561);
        EXPECT_EQ(std::strlen(text), length);
        static_cast<Recorder*>(u)->Add(&Recorder::messages, std::string(text, length));
        return 0;
    }
    // Appends through a pointer to a member so one helper serves every vector. It notifies after
    // releasing the lock, which wakes any waiter on the condition variable.
    template <class V, class T>
    void Add(V Recorder::*field, T value) {
        {
            std::lock_guard<std::mutex> l(m);
            (this->*field).push_back(std::move(value));
        }
        cv.notify_all();
    }
    // Waits in real time, up to kBound, for at least n list-done callbacks; it returns false on
    // timeout, and tests assert on that result.
    bool WaitDone(std::size_t n) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, kBound, [&] { return done.size() >= n; });
    }
    bool WaitMessages(std::size_t n) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, kBound, [&] { return messages.size() >= n; });
    }
};

// Each test gets a fresh fake server on an ephemeral port, a ManualClock shared by the client's
// thread and its blocking calls, default timing, and a client built on that clock.
class PltClientTest : public ::testing::Test {
protected:
    // The scripted answers for login and heartbeat apply to every test. A later On for the same
    // command replaces its script, which is how tests set refused or silent replies.
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        std::memcpy(settings.Name.data(), "admin", 5);
        std::memcpy(settings.Psd.data(), "1234", 4);
        std::memcpy(settings.PlatformIp.data(), "127.0.0.1", 9);
        settings.PlatformPort = server.Port();
        server.On(0x566, {{0x8566, 0, Hex(kLoginAccepted)}});
        server.On(0x103, {{0x8103, 0, {}}});
    }

    // Runs Login on another thread, so the test can advance the clock while Login is blocked on
    // its wait.
    std::future<int> LoginAsync() {
        return std::async(std::launch::async, [this] { return lib.Login(&settings); });
    }
    // Login must return 1, and the client thread must have finished at least one pass, so later
    // Ticks start from a known pass count.
    void LoginOk() {
        ASSERT_EQ(lib.Login(&settings), 1);
        ASSERT_TRUE(Eventually([&] { return lib.Passes() >= 1; }));
    }
    // One pass of the client thread: once it is parked on the clock (with `others` more
    // threads parked beside it), advance a period and wait for the pass to end.
    void Tick(int others = 0) {
        // The pass count is sampled before the clock moves, so the final check waits for a new
        // pass rather than one that was already done.
        const auto passes = lib.Passes();
        ASSERT_TRUE(Eventually([&] { return clock.Waiters() >= 1 + others; }));
        clock.Advance(timing.period);
        ASSERT_TRUE(Eventually([&] { return lib.Passes() > passes; }));
    }
    // Registers every callback with the Recorder; without this, the list and message tests would
    // see nothing.
    void Record() {
        lib.SetDeviceRecordCallback(&Recorder::Device, &rec);
        lib.SetGroupCallback(&Recorder::Group, &rec);
        lib.SetUserCallback(&Recorder::User, &rec);
        lib.SetListDoneCallback(&Recorder::Done, &rec);
        lib.SetMessageCallback(&Recorder::Message, &rec);
    }
    // Filters the server's log of received frames by command, keeping arrival order.
    std::vector<kv::FakePlatformServer::Frame> Frames(std::uint16_t command) {
        std::vector<kv::FakePlatformServer::Frame> out;
        for (auto& f : server.Received())
            if (f.command == command) out.push_back(f);
        return out;
    }

    kv::FakePlatformServer server;
    kv::ManualClock clock;
    kv::PltTiming timing;
    CPlatformData settings;
    Recorder rec;
    // Declared after clock and timing because it is constructed from them; members are built in
    // declaration order.
    CKlyPltLibrary lib{clock, timing};
};

TEST_F(PltClientTest, LoginAcceptedSendsCredentialsAndKeepsTheSignOnValue) {
    EXPECT_EQ(lib.IsLoggedIn(), 0);
    LoginOk();
    EXPECT_EQ(lib.IsLoggedIn(), 1);
    EXPECT_EQ(lib.GetSignOnValue(), 0x1FFu);
    EXPECT_EQ(lib.GetAccountValue(), 1);
    EXPECT_EQ(lib.GetConfig(), &settings);
    // Only one login frame may go out: Login sends once and does not retry while waiting for the
    // reply.
    const auto logins = Frames(0x566);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].flag, 0);
    EXPECT_EQ(logins[0].payload, Hex(kLoginAdmin1234));

    Tick();  // a logged-in pass sends a heartbeat with flag 0 and no payload
    ASSERT_TRUE(server.WaitForCount(0x103, 1, kBound));
    EXPECT_EQ(Frames(0x103)[0].flag, 0);
    EXPECT_TRUE(Frames(0x103)[0].payload.empty());
}

// Every name and password byte is filled with no terminator, and Enable is set to a visible value.
// A read past the password would therefore show up in the payload.
TEST_F(PltClientTest, PasswordGoesOutAsBoundedTextOnly) {
    // A password field filled to its end, and other values right behind it in the record.
    std::memset(settings.Psd.data(), 'p', settings.Psd.size());
    settings.Enable = 0x41414141;
    std::memset(settings.Name.data(), 'n', settings.Name.size());
    settings.PlatformPort = server.Port();
    LoginOk();
    // Each field carries only its first 15 characters followed by 17 zero bytes (15 + 17 = 32), so
    // the text is cut short and always terminated inside its field.
    EXPECT_EQ(Frames(0x566)[0].payload, Hex("6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e" + Zeros(17) +
                                            "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70" + Zeros(17)));
}

TEST_F(PltClientTest, SecondLoginFormIsAccepted) {
    // The alternate reply command carries a four-byte result of 0 and then the sign-on word, which
    // the client reads little-endian as 0x12345678.
    server.On(0x566, {{0x8101, 0, Hex("00 00 00 00  78 56 34 12")}});
    EXPECT_EQ(lib.Login(&settings), 1);
    EXPECT_EQ(lib.IsLoggedIn(), 1);
    EXPECT_EQ(lib.GetSignOnValue(), 0x12345678u);
}

TEST_F(PltClientTest, RefusedLoginReportsTheCodeAndIsNotRepeatedUntilTheNextLogin) {
    // Each reply form's first word is a nonzero result code, and Login returns that code itself (5
    // and 2) rather than 1 or 0.
    struct Case {
        std::uint16_t reply;
        const char* hex;
        int result;
    } cases[] = {{0x8566, "05 00 00 00 00 00 00 00", 5}, {0x8101, "02 00", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        // A new client per case, built on the shared clock and timing, so no login state carries
        // over from the previous case.
        CKlyPltLibrary client(clock, timing);
        // The server's count is cumulative across cases, so the checks below compare against the
        // count taken before this case started.
        const auto before = server.CountOf(0x566);
        server.On(0x566, {{c.reply, 0, Hex(c.hex)}});
        EXPECT_EQ(client.Login(&settings), c.result);
        EXPECT_EQ(client.IsLoggedIn(), 0);
        ASSERT_TRUE(Eventually([&] { return client.Passes() >= 1; }));
        // Passes go by: the refused credentials are not sent again.
        for (int i = 0; i < 3; ++i) {
            const auto passes = client.Passes();
            ASSERT_TRUE(Eventually([&] { return clock.Waiters() >= 1; }));
            clock.Advance(timing.period);
            ASSERT_TRUE(Eventually([&] { return client.Passes() > passes; }));
        }
        // Three extra passes still leave exactly one login frame, so a refusal stops the thread
        // from logging in again on its own.
        EXPECT_EQ(server.CountOf(0x566), before + 1);
        // A new Login sends them again.
        server.On(0x566, {{0x8566, 0, Hex(kLoginAccepted)}});
        // Replacing the script with an acceptance before the second Login makes it return 1, and
        // the count goes up by exactly one more login frame.
        EXPECT_EQ(client.Login(&settings), 1);
        EXPECT_EQ(server.CountOf(0x566), before + 2);
    }
}

TEST_F(PltClientTest, UnansweredLoginTimesOutAndKeepsTrying) {
    server.OnSilent(0x566);
    auto result = LoginAsync();
    ASSERT_TRUE(server.WaitForCount(0x566, 1, kBound));
    ASSERT_TRUE(Eventually([&] { return clock.Waiters() >= 2; }));  // client thread and Login
    // One millisecond short of loginWait, Login must still be blocked. The 50 ms real wait only
    // gives it a chance to return early by mistake.
    clock.Advance(timing.loginWait - 1ms);
    EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
    clock.Advance(1ms);
    ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(lib.IsLoggedIn(), 0);

    Tick();
    EXPECT_TRUE(server.WaitForCount(0x566, 2, kBound));  // next pass: the login again
}

// Login against a closed port gives 0 once loginWait passes on the ManualClock. The client thread
// keeps the settings and later connects to a new server on the same port.
TEST_F(PltClientTest, StoppedServerTimesOutThenTheThreadConnectsWhenItIsBack) {
    const std::uint16_t port = server.Port();
    server.Stop();
    auto result = LoginAsync();
    // The first pass has already tried and failed to connect, and both the thread and Login are
    // parked before the clock moves.
    ASSERT_TRUE(Eventually([&] { return lib.Passes() >= 1 && clock.Waiters() >= 2; }));
    clock.Advance(timing.loginWait);
    ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);

    kv::FakePlatformServer again;
    ASSERT_TRUE(again.Start(port));
    again.On(0x566, {{0x8566, 0, Hex(kLoginAccepted)}});
    Tick();
    ASSERT_TRUE(again.WaitForCount(0x566, 1, kBound));
    EXPECT_EQ(again.Received()[0].payload, Hex(kLoginAdmin1234));
    EXPECT_TRUE(Eventually([&] { return lib.IsLoggedIn() == 1; }));
}

// With heartbeats unanswered, the session survives missedHeartbeats passes and ends on the pass
// after them.
TEST_F(PltClientTest, TenUnansweredHeartbeatsDropTheSessionAndItLogsInAgain) {
    server.OnSilent(0x103);
    LoginOk();
    for (int i = 1; i <= timing.missedHeartbeats; ++i) {
        Tick();
        ASSERT_TRUE(server.WaitForCount(0x103, static_cast<std::size_t>(i), kBound));
    }
    EXPECT_EQ(lib.IsLoggedIn(), 1);  // ten sent, none answered yet: still in session
    Tick();                          // the eleventh pass gives up
    EXPECT_EQ(lib.IsLoggedIn(), 0);
    EXPECT_TRUE(server.WaitForDisconnect(kBound));
    // The pass that gives up sends no eleventh heartbeat, so the count stays at ten.
    EXPECT_EQ(server.CountOf(0x103), 10u);

    // The pass after the drop reconnects on a second accepted connection and resends the identical
    // login payload.
    Tick();  // reconnects with the settings of the last Login
    ASSERT_TRUE(server.WaitForAccepted(2, kBound));
    ASSERT_TRUE(server.WaitForCount(0x566, 2, kBound));
    const auto logins = Frames(0x566);
    EXPECT_EQ(logins[1].connection, 2);
    EXPECT_EQ(logins[1].payload, logins[0].payload);
    EXPECT_TRUE(Eventually([&] { return lib.IsLoggedIn() == 1; }));
}

// Twice the miss limit of passes with every heartbeat answered shows the unanswered counter resets
// on each answer rather than only slowing down.
TEST_F(PltClientTest, AnsweredHeartbeatsKeepTheSession) {
    LoginOk();
    for (int i = 1; i <= 2 * timing.missedHeartbeats; ++i) {
        Tick();
        ASSERT_TRUE(server.WaitForCount(0x103, static_cast<std::size_t>(i), kBound));
        // The answer is read on the client's own thread; the next pass waits for it.
        ASSERT_TRUE(Eventually([&] { return lib.UnansweredHeartbeats() == 0; }));
    }
    // A single accepted connection means the session was never dropped and reconnected.
    EXPECT_EQ(server.Accepted(), 1);
    EXPECT_EQ(lib.IsLoggedIn(), 1);
}

TEST_F(PltClientTest, ConnectionLossLogsOutAndTheNextPassLogsInAgain) {
    LoginOk();
    server.DropConnection();
    // The loss is noticed without the clock moving, because the receive side reports it.
    ASSERT_TRUE(Eventually([&] { return lib.IsLoggedIn() == 0; }));
    Tick();
    ASSERT_TRUE(server.WaitForCount(0x566, 2, kBound));
    EXPECT_EQ(Frames(0x566)[1].payload, Hex(kLoginAdmin1234));
    EXPECT_TRUE(Eventually([&] { return lib.IsLoggedIn() == 1; }));
}

// Every request call returns 0 while logged out, and none of them reaches the server. The frame
// count after login proves this.
TEST_F(PltClientTest, RequestsBeforeLoginAreNotSent) {
    _stPltGroupRecord group;
    _stPltUserRecord user;
    EXPECT_EQ(lib.RequestUserGroups(), 0);
    EXPECT_EQ(lib.RequestUsers(1, ""), 0);
    EXPECT_EQ(lib.EditGroup(&group), 0);
    EXPECT_EQ(lib.EditUser(&user), 0);
    EXPECT_EQ(lib.SearchDevices(), 0);
    EXPECT_EQ(lib.RequestDevices(1, 0), 0);
    std::uint32_t value = 0;
    // The value is initialised so that a refused call leaves a defined value; only the return code
    // is checked here.
    EXPECT_EQ(lib.QueryValue(0, &value, "1a2b"), 0);
    EXPECT_EQ(lib.SendPlatformMessage(0, "x", 1, "t"), 0);
    LoginOk();
    ASSERT_EQ(lib.RequestUserGroups(), 1);
    ASSERT_TRUE(server.WaitForCount(0x584, 1, kBound));
    const auto frames = server.Received();
    ASSERT_EQ(frames.size(), 2u);  // the login, then the group request: nothing before it
    EXPECT_EQ(frames[1].command, 0x584);
    EXPECT_EQ(frames[1].flag, 1);
}

// Two device records of the same device (port 8000), and one whose u32 at 80 is zero.
const std::string kRecordGate = "31 61 32 62 30 30 30 31" + Zeros(8) + "47 61 74 65" + Zeros(28) +
                                "31 30 2e 30 2e 30 2e 32" + Zeros(24) + "40 1f 00 00  02 00 00 00" +
                                "4c 6f 62 62 79" + Zeros(27);
// Each device record is 120 bytes: 16 + 32 + 32, then two 32-bit words at offset 80 (the first one
// little-endian, checked below as port 8001 for Yard), then 32 more.
const std::string kRecordHall = "31 61 32 62 30 30 30 31" + Zeros(8) + "48 61 6c 6c" + Zeros(28) +
                                "31 30 2e 30 2e 30 2e 32" + Zeros(24) + "40 1f 00 00  02 00 00 00" +
                                "4c 6f 62 62 79" + Zeros(27);
const std::string kRecordYard = "31 61 32 62 30 30 30 32" + Zeros(8) + "59 61 72 64" + Zeros(28) +
                                "31 30 2e 30 2e 30 2e 33" + Zeros(24) + "41 1f 00 00  01 00 00 00" +
                                "59 61 72 64" + Zeros(28);
// The same 120-byte layout with zeros where the text and the word at 80 go; only the first 16-byte
// field is set.
const std::string kRecordUnused =
    "31 61 32 62 30 30 30 39" + Zeros(8 + 32 + 32) + "00 00 00 00  01 00 00 00" + Zeros(32);

// The 16-bit header words are the list total and the number of records in this message. A total of
// 3 split over messages of 2 and 1 must produce one list-done, not two.
TEST_F(PltClientTest, SplitDeviceListEndsInOneListDone) {
    Record();
    // Both replies answer the single request, so the client must hold the running count across
    // messages.
    server.On(0x580, {{0x8580, 0, Hex("03 00 02 00" + kRecordGate + kRecordHall)},
                      {0x8580, 0, Hex("03 00 01 00" + kRecordYard)}});
    LoginOk();
    // RequestDevices returns 0 even though the request is sent, which the frame checks below
    // confirm.
    EXPECT_EQ(lib.RequestDevices(1, 0), 0);
    ASSERT_TRUE(rec.WaitDone(1));
    ASSERT_TRUE(server.WaitForCount(0x580, 1, kBound));
    // Device requests go out with flag 1 and a 20-byte payload built from the two arguments.
    EXPECT_EQ(Frames(0x580)[0].payload, Hex(Zeros(16) + "00 01 00 00"));
    EXPECT_EQ(Frames(0x580)[0].flag, 1);

    // The same list again: exactly one more list-done, after its third record.
    lib.RequestDevices(1, 0);
    // The server answers the repeat with the same two replies, and the count must start again from
    // zero for the second list.
    ASSERT_TRUE(rec.WaitDone(2));
    std::lock_guard<std::mutex> l(rec.m);
    ASSERT_EQ(rec.devices.size(), 6u);
    EXPECT_STREQ(rec.devices[0].channelName.data(), "Gate");
    EXPECT_STREQ(rec.devices[1].channelName.data(), "Hall");
    EXPECT_STREQ(rec.devices[2].channelName.data(), "Yard");
    EXPECT_EQ(rec.devices[2].port, 8001u);
    ASSERT_EQ(rec.done.size(), 2u);
    EXPECT_EQ(rec.done[0].first, 0x8580);
    EXPECT_TRUE(rec.done[0].second.empty());                         // null payload
    // devicesAtDone holds 3 and then 6: each list-done came right after its list's third record,
    // never after a partial message.
    EXPECT_EQ(rec.devicesAtDone, (std::vector<std::size_t>{3, 6}));  // each after its third record
}

// Two of three records arrive and the connection drops. The partial count must be cleared on loss,
// or the new list would end after its first record (2 + 1 = 3).
TEST_F(PltClientTest, AListCutOffByALostConnectionDoesNotCountTowardsTheNextOne) {
    Record();
    // Two of three records, then the connection goes.
    server.On(0x580, {{0x8580, 0, Hex("03 00 02 00" + kRecordGate + kRecordHall)}});
    LoginOk();
    lib.RequestDevices(1, 0);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> l(rec.m);
        return rec.devices.size() == 2;
    }));
    server.DropConnection();
    ASSERT_TRUE(Eventually([&] { return lib.IsLoggedIn() == 0; }));
    // After the reconnect, the same three-record list is scripted in full for the new request.
    server.On(0x580, {{0x8580, 0, Hex("03 00 02 00" + kRecordGate + kRecordHall)},
                      {0x8580, 0, Hex("03 00 01 00" + kRecordYard)}});
    Tick();
    ASSERT_TRUE(Eventually([&] { return lib.IsLoggedIn() == 1; }));
    lib.RequestDevices(1, 0);
    // The first list-done must come only after all three new records, five device records in all.
    ASSERT_TRUE(rec.WaitDone(1));
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> l(rec.m);
        return rec.devices.size() == 5;
    }));
    // A second request marks the end of everything the server sent for the first.
    server.On(0x584, {{0x8584, 0, Hex("00 00 00 00")}});
    lib.RequestUserGroups();
    ASSERT_TRUE(rec.WaitDone(2));
    std::lock_guard<std::mutex> l(rec.m);
    ASSERT_EQ(rec.done.size(), 2u);
    EXPECT_EQ(rec.done[0].first, 0x8580);
    // The count is 5 = 2 from the lost list + 3 from the new one. With the old count kept it would
    // have been 3.
    EXPECT_EQ(rec.devicesAtDone[0], 5u);  // after the third record of the new list, not its first
    EXPECT_EQ(rec.done[1].first, 0x8584);
}

// Records whose word at offset 80 is zero are dropped without calling back and without counting
// toward the total. Here they appear mixed with real ones across three messages.
TEST_F(PltClientTest, UnusedDeviceRecordsAreSkippedAndDoNotCount) {
    Record();
    // Total 2: the unused record does not count, so the list ends only after Yard.
    server.On(0x580, {{0x8580, 0, Hex("02 00 02 00" + kRecordUnused + kRecordGate)},
                      {0x8580, 0, Hex("02 00 01 00" + kRecordUnused)},
                      {0x8580, 0, Hex("02 00 01 00" + kRecordYard)}});
    LoginOk();
    // Different arguments to RequestDevices do not change how the replies are counted.
    lib.RequestDevices(0, 5);
    ASSERT_TRUE(rec.WaitDone(1));
    std::lock_guard<std::mutex> l(rec.m);
    ASSERT_EQ(rec.devices.size(), 2u);
    EXPECT_STREQ(rec.devices[0].channelName.data(), "Gate");
    EXPECT_STREQ(rec.devices[1].channelName.data(), "Yard");
    EXPECT_EQ(rec.done.size(), 1u);
}

// A list made only of unused records counts nothing toward its total of 2, so it never completes.
TEST_F(PltClientTest, AllUnusedRecordsGiveNoRecordAndNoListDone) {
    Record();
    // Requests on one connection are answered in order, so the group reply arriving after it means
    // the device reply was already processed.
    server.On(0x580, {{0x8580, 0, Hex("02 00 02 00" + kRecordUnused + kRecordUnused)}});
    // A second, answered request proves the first reply was fully handled.
    server.On(0x584, {{0x8584, 0, Hex("00 00 00 00")}});
    LoginOk();
    lib.RequestDevices(1, 0);
    lib.RequestUserGroups();
    ASSERT_TRUE(rec.WaitDone(1));
    std::lock_guard<std::mutex> l(rec.m);
    EXPECT_TRUE(rec.devices.empty());
    ASSERT_EQ(rec.done.size(), 1u);
    // A group list whose total is 0 fires list-done as soon as its header arrives.
    EXPECT_EQ(rec.done[0].first, 0x8584);  // the empty group list is complete at once
}

// Group records are 40 bytes (id, 32-byte name, rights) and user records 64 bytes (group id, user
// id, operation, three 16-byte text fields, rights). Both use the same total/count header as
// device lists.
TEST_F(PltClientTest, GroupAndUserListsAndSearch) {
    Record();
    // Two messages, each with one group record, under a total of 2, giving exactly one list-done.
    server.On(0x584,
              {{0x8584, 0, Hex("02 00 01 00  01 00 00 00  64 65 66 61 75 6c 74" + Zeros(25) + "ff 01 00 00")},
               {0x8584, 0, Hex("02 00 01 00  02 00 00 00  6e 69 67 68 74" + Zeros(27) + "03 00 00 00")}});
    // Users in two messages: total 2, one record in each.
    server.On(0x583, {{0x8583, 0,
                       Hex("02 00 01 00  01 00 00 00  09 00 00 00  00 00 00 00  62 6f 62" + Zeros(13) +
                           "70 77" + Zeros(14) + "64 61 79" + Zeros(13) + "ff 01 00 00")},
                      {0x8583, 0,
                       Hex("02 00 01 00  02 00 00 00  0a 00 00 00  00 00 00 00  65 76 65" + Zeros(13) +
                           Zeros(16) + "6e 69 67 68 74" + Zeros(11) + "03 00 00 00")}});
    // The search reply uses the device record layout but with total 0 and count 1, and it must
    // still deliver its record.
    server.On(0x540, {{0x8540, 0, Hex("00 00 01 00" + kRecordYard)}});
    LoginOk();
    lib.RequestUserGroups();
    ASSERT_TRUE(rec.WaitDone(1));
    // Unlike RequestDevices, RequestUsers returns 1 when it sends; its text argument goes into a
    // 16-byte field.
    ASSERT_EQ(lib.RequestUsers(0, "day"), 1);
    ASSERT_TRUE(rec.WaitDone(2));
    EXPECT_EQ(lib.SearchDevices(), 0);
    ASSERT_TRUE(server.WaitForCount(0x540, 1, kBound));
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> l(rec.m);
        return rec.devices.size() == 1;
    }));

    // The user request payload is the 16-byte zero-padded filter text followed by a four-byte word
    // built from the first argument (0 here).
    EXPECT_EQ(Frames(0x583)[0].payload, Hex("64 61 79" + Zeros(13) + "00 00 00 00"));
    EXPECT_TRUE(Frames(0x540)[0].payload.empty());
    std::lock_guard<std::mutex> l(rec.m);
    ASSERT_EQ(rec.groups.size(), 2u);
    EXPECT_EQ(rec.groups[0].groupId, 1u);
    EXPECT_STREQ(rec.groups[0].name.data(), "default");
    // The operation field is not in the reply bytes and comes out as 0.
    EXPECT_EQ(rec.groups[0].rights, 0x1FFu);
    EXPECT_EQ(rec.groups[0].operation, 0u);
    EXPECT_EQ(rec.groups[1].groupId, 2u);
    EXPECT_STREQ(rec.groups[1].name.data(), "night");
    ASSERT_EQ(rec.users.size(), 2u);
    EXPECT_STREQ(rec.users[0].name.data(), "bob");
    EXPECT_EQ(rec.users[0].userId, 9u);
    EXPECT_STREQ(rec.users[1].name.data(), "eve");
    EXPECT_STREQ(rec.users[1].groupName.data(), "night");
    ASSERT_EQ(rec.done.size(), 2u);
    EXPECT_EQ(rec.done[0].first, 0x8584);
    EXPECT_EQ(rec.done[1].first, 0x8583);
    EXPECT_STREQ(rec.devices[0].channelName.data(), "Yard");
}

// Each edit sends its record under a command chosen by the operation field. Operation 3 maps to no
// command, so nothing is sent, yet the calls still return 1.
TEST_F(PltClientTest, EditRequestsCarryTheRecordUnderTheOperationsCode) {
    Record();
    LoginOk();
    _stPltGroupRecord group;
    group.groupId = 2;
    std::memcpy(group.name.data(), "night", 5);
    group.rights = 3;
    group.entryCount = 1;
    std::memcpy(group.deviceEntries[0].data(), "1a2b0001", 8);
    // The expected group payload after the four-byte operation: id, 32-byte name, rights, a word
    // holding the entry count, then all 128 eight-byte entries, filled or not.
    const std::string groupTail = "02 00 00 00  6e 69 67 68 74" + Zeros(27) + "03 00 00 00  00 00 01 00" +
                                  "31 61 32 62 30 30 30 31" + Zeros(127 * 8);
    _stPltUserRecord user;
    user.groupId = 1;
    user.userId = 9;
    std::memcpy(user.name.data(), "bob", 3);
    std::memcpy(user.password.data(), "pw", 2);
    // The user payload puts group id and user id before the operation, then name, password and
    // group name as 16-byte fields, then rights.
    const std::string userTail = "62 6f 62" + Zeros(13) + "70 77" + Zeros(14) + Zeros(16) + "00 00 00 00";

    // Each case adds two frames, group then user, so frame i belongs to operation i / 2, and even
    // i is the group edit.
    struct Case {
        std::uint32_t op;
        std::uint16_t groupCode, userCode;
    } cases[] = {{0, 0x593, 0x591}, {1, 0x581, 0x582}, {2, 0x594, 0x592}, {3, 0, 0}};
    std::vector<std::uint16_t> expected;
    for (const auto& c : cases) {
        group.operation = c.op;
        user.operation = c.op;
        EXPECT_EQ(lib.EditGroup(&group), 1) << c.op;
        EXPECT_EQ(lib.EditUser(&user), 1) << c.op;
        // Operation 3 has code 0, so it adds no expected frames.
        if (c.groupCode) expected.insert(expected.end(), {c.groupCode, c.userCode});
    }
    // A null record is accepted with a return of 1 but sends nothing, which the frame count
    // confirms.
    EXPECT_EQ(lib.EditGroup(nullptr), 1);
    // A last request marks the end: operation 3 and the null records sent nothing before it.
    lib.RequestUserGroups();
    ASSERT_TRUE(server.WaitForCount(0x584, 1, kBound));
    const auto frames = server.Received();
    // One login + six edit frames + one group request = 8. Any frame for operation 3 or for the
    // null record would break this count.
    ASSERT_EQ(frames.size(), 1 + expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& f = frames[1 + i];
        EXPECT_EQ(f.command, expected[i]);
        EXPECT_EQ(f.flag, 1);
        const std::uint32_t op = static_cast<std::uint32_t>(i / 2);
        // Builds the little-endian operation word as hex. This only works for single-digit
        // operations, which covers 0 to 2 here.
        const std::string opHex = "0" + std::to_string(op) + " 00 00 00 ";
        if (i % 2 == 0)
            EXPECT_EQ(f.payload, Hex(opHex + groupTail)) << i;
        else
            EXPECT_EQ(f.payload, Hex("01 00 00 00  09 00 00 00" + opHex + userTail)) << i;
    }
}

// Edit replies reach the list-done callback with their payload. A reply shorter than four bytes is
// padded with zeros, so the Recorder's four-byte copy stays in bounds.
TEST_F(PltClientTest, EditRepliesReachListDoneWithAtLeastFourBytes) {
    Record();
    server.On(0x593, {{0x8593, 0, Hex("00 00 07 00")}});
    server.On(0x591, {{0x8591, 0, Hex("03")}});  // short answer: zero-extended
    LoginOk();
    _stPltGroupRecord group;
    _stPltUserRecord user;
    lib.EditGroup(&group);
    ASSERT_TRUE(rec.WaitDone(1));
    lib.EditUser(&user);
    ASSERT_TRUE(rec.WaitDone(2));
    std::lock_guard<std::mutex> l(rec.m);
    EXPECT_EQ(rec.done[0].first, 0x8593);
    EXPECT_EQ(rec.done[0].second, Hex("00 00 07 00"));
    EXPECT_EQ(rec.done[1].first, 0x8591);
    EXPECT_EQ(rec.done[1].second, Hex("03 00 00 00"));
}

// QueryValue, QueryText and SendCommand block until their own reply arrives. Each succeeds only on
// a zero result and a reply long enough for its data.
TEST_F(PltClientTest, SynchronousRequestsAnsweredAndRefused) {
    LoginOk();
    server.On(0x558, {{0x8558, 0, Hex("00 00 00 00  2a 00 00 00")}});
    server.On(0x559, {{0x8559, 0, Hex("00 00 00 00  66 61 6b 65" + Zeros(28))}});
    server.On(0x560, {{0x8560, 0, Hex("00 00")}});
    std::uint32_t value = 0;
    // The reply is a four-byte result of 0 followed by the value, read little-endian as 42.
    EXPECT_EQ(lib.QueryValue(0, &value, "1a2b"), 1);
    EXPECT_EQ(value, 42u);
    // The buffer is prefilled with 'z', so the strcmp passes only if the client wrote a terminator
    // inside 33 bytes.
    char text[33] = {};
    std::memset(text, 'z', 32);
    EXPECT_EQ(lib.QueryText(0, text, "1a2b"), 1);
    EXPECT_STREQ(text, "fake");
    EXPECT_EQ(lib.SendCommand(0, "reboot", "1a2b"), 1);
    // All three requests end with the login name in a 32-byte field. Before it come four zero
    // bytes, 32 zero bytes, or the 32-byte command text.
    EXPECT_EQ(Frames(0x558)[0].payload, Hex(Zeros(4) + "61 64 6d 69 6e" + Zeros(27)));
    EXPECT_EQ(Frames(0x559)[0].payload, Hex(Zeros(32) + "61 64 6d 69 6e" + Zeros(27)));
    EXPECT_EQ(Frames(0x560)[0].payload, Hex("72 65 62 6f 6f 74" + Zeros(26) + "61 64 6d 69 6e" + Zeros(27)));

    // Refusals: a nonzero result, a reply of 2, 1 or 0 bytes. Each returns 0 and leaves the
    // caller's value as it was (7).
    struct Case {
        const char* hex;
    } refusals[] = {{"01 00 00 00  2a 00 00 00"}, {"00 00"}, {"00"}, {""}};
    for (const auto& c : refusals) {
        server.On(0x558, {{0x8558, 0, Hex(c.hex)}});
        value = 7;
        EXPECT_EQ(lib.QueryValue(0, &value, "1a2b"), 0) << c.hex;
        EXPECT_EQ(value, 7u) << c.hex;
    }
    // A text reply must carry the full 32 bytes after its result, so 4 + 4 bytes is refused.
    server.On(0x559, {{0x8559, 0, Hex("00 00 00 00  66 61 6b 65")}});  // answer shorter than 32
    EXPECT_EQ(lib.QueryText(0, text, "1a2b"), 0);
    server.On(0x560, {{0x8560, 0, Hex("04 00")}});
    EXPECT_EQ(lib.SendCommand(0, "reboot", "1a2b"), 0);
}

TEST_F(PltClientTest, SynchronousRequestWithoutItsReplyTimesOut) {
    LoginOk();
    // The server answers with another request's reply: that does not answer this one.
    server.On(0x558, {{0x8559, 0, Hex("00 00 00 00" + Zeros(32))}});
    // Runs on another thread so the clock can be advanced while the call waits for a reply that
    // never matches.
    auto result = std::async(std::launch::async, [&] {
        std::uint32_t v = 0;
        return lib.QueryValue(0, &v, "1a2b");
    });
    ASSERT_TRUE(server.WaitForCount(0x558, 1, kBound));
    // Two waiters: the client thread and the blocked query, which waits replyWait on the
    // ManualClock.
    ASSERT_TRUE(Eventually([&] { return clock.Waiters() >= 2; }));
    clock.Advance(timing.replyWait - 1ms);
    EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
    clock.Advance(1ms);
    ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
}

// Message data of up to 1368 bytes is sent and 1369 is refused. A sent payload is a 32-byte title
// field, a four-byte length, and the data: 32 + 4 + 1368 = 1404.
TEST_F(PltClientTest, PlatformMessagesUpToTheLimitAreSentLongerOnesRefused) {
    LoginOk();
    const std::string data(1369, 'd');
    // A refused message sends nothing; the later group request marks the end of everything sent,
    // so exactly one message frame must be found.
    EXPECT_EQ(lib.SendPlatformMessage(0, data.data(), 1369, "note"), 0);
    EXPECT_EQ(lib.SendPlatformMessage(0, data.data(), 1368, "note"), 1);
    lib.RequestUserGroups();
    ASSERT_TRUE(server.WaitForCount(0x584, 1, kBound));
    const auto sent = Frames(0x561);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload.size(), 1404u);
    EXPECT_EQ(Bytes(sent[0].payload.begin(), sent[0].payload.begin() + 36),
              Hex("6e 6f 74 65" + Zeros(28) + "58 05 00 00"));

    // The talk request is built by the protocol helper and goes out byte for byte as the payload.
    const auto request = kv::plt::BuildTalkRequest("1a2b", "127.0.0.1");
    EXPECT_EQ(lib.RequestTalk(request.data()), 1);
    ASSERT_TRUE(server.WaitForCount(0x543, 1, kBound));
    EXPECT_EQ(Frames(0x543)[0].payload, Bytes(request.begin(), request.end()));
}

// Pushed notifications reach the message callback as terminated text of limited length, even when
// the payload has no terminator or holds control bytes.
TEST_F(PltClientTest, NotificationsArriveAsBoundedPlainText) {
    Record();
    LoginOk();
    server.Push(0x561, 0, Hex("3c 62 3e 68 69 3c 2f 62 3e 07 0a 21"));  // no terminator, a bell
    ASSERT_TRUE(rec.WaitMessages(1));
    server.Push(0x561, 0, Bytes(4000, 'n'));
    ASSERT_TRUE(rec.WaitMessages(2));
    std::lock_guard<std::mutex> l(rec.m);
    // The control byte shows up as a space in the expected text, while the newline is kept.
    EXPECT_EQ(rec.messages[0], "<b>hi</b> \n!");
    // A 4000-byte payload is cut to 1024 characters.
    EXPECT_EQ(rec.messages[1].size(), 1024u);
}

// Hostile replies straight into the dispatcher, each payload in a buffer of exactly its size so
// that AddressSanitizer sees any read beyond it.
TEST_F(PltClientTest, HostileRepliesAreRejectedWithoutReadingBeyondThem) {
    // Goes straight to ProcMessage with the client's callback id and no connection. Login-shaped
    // replies must therefore not log it in, and short or overstated lists must deliver only whole
    // records.
    Record();
    struct Case {
        std::uint16_t command;
        std::string hex;
    } cases[] = {
        {0x8566, "00"},
        {0x8566, ""},
        {0x8101, "00"},
        {0x8101, "00 00 00"},
        {0x8580, "ff ff ff ff" + kRecordGate},  // count far beyond the payload
        {0x8580, "05 00 05 00" + kRecordGate.substr(0, 100)},
        {0x8580, "03"},
        {0x8584, "0a 00 0a 00  01 00 00 00"},
        {0x8583, "01 00 01 00" + Zeros(63)},
        {0x8540, "00 00 09 00" + Zeros(119)},
        {0x0557,
         "31 61 32 62 31 61 32 62 31 61 32 62 31 61 32 62 31 61 32 62 31 61 32 62 31 61 32 62 31 61 32 62 "
         "31"},
        {0x0561, "41 42 43"},
        {0x0301, "31 61 32 62"},
        {0x0301, "31" + Zeros(53) + "ff ff"},
        {0x0302, Zeros(56)},
        {0x8593, "00"},
        {0x8558, "00"},
        {0x8503, ""},
    };
    // The cases run in order against one client, so list counts and other state from one case
    // carry into the next.
    for (const auto& c : cases) {
        const Bytes bytes = Hex(c.hex);
        // A heap buffer of exactly the payload size, so any read past it lands outside the
        // allocation. An empty payload is passed as null with length 0.
        auto exact = std::make_unique<char[]>(bytes.size());
        if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
        lib.ProcMessage(CKlyPltLibrary::kCallbackId, 0, c.command, 0, bytes.empty() ? nullptr : exact.get(),
                        static_cast<std::uint16_t>(bytes.size()));
    }
    EXPECT_EQ(lib.IsLoggedIn(), 0);
    std::lock_guard<std::mutex> l(rec.m);
    // Only the first list case holds a whole 120-byte record. The others are one byte short (119,
    // 63), a partial record, or only a header.
    ASSERT_EQ(rec.devices.size(), 1u);  // only the one whole record of the oversized count
    EXPECT_STREQ(rec.devices[0].channelName.data(), "Gate");
    EXPECT_TRUE(rec.groups.empty());
    EXPECT_TRUE(rec.users.empty());
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], "ABC");
}

// A header claiming 65535 records in the message carries one whole record and three stray bytes.
// That one record meets the total of 1, so list-done fires once.
TEST_F(PltClientTest, HostileListOverTheWireDeliversOnlyWholeRecords) {
    Record();
    LoginOk();
    server.Push(0x8580, 0, Hex("01 00 ff ff" + kRecordGate + "41 41 41"));
    ASSERT_TRUE(rec.WaitDone(1));
    // A frame with a nonzero reserved word ends the connection like a loss.
    server.PushRaw(Hex("03 81 00 00 00 00 01 00"));
    // The bad frame is handled like a connection loss, so the session ends without the clock
    // moving.
    ASSERT_TRUE(Eventually([&] { return lib.IsLoggedIn() == 0; }));
    std::lock_guard<std::mutex> l(rec.m);
    EXPECT_EQ(rec.devices.size(), 1u);
}

// With Login timed out and the server silent, destroying the client must return promptly and close
// the socket, even though the clock does not move again.
TEST_F(PltClientTest, DestroyingTheClientEndsItsThreadsPromptly) {
    server.OnSilent(0x566);
    auto client = std::make_unique<CKlyPltLibrary>(clock, timing);
    auto result = std::async(std::launch::async, [&] { return client->Login(&settings); });
    ASSERT_TRUE(server.WaitForCount(0x566, 1, kBound));
    // The client thread and the blocked Login are both parked before loginWait is advanced.
    ASSERT_TRUE(Eventually([&] { return clock.Waiters() >= 2; }));
    clock.Advance(timing.loginWait);
    EXPECT_EQ(result.get(), 0);
    client.reset();  // joins the client and receive threads without the clock moving
    EXPECT_TRUE(server.WaitForDisconnect(kBound));
}

}  // namespace
