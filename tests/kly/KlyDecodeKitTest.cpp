// The callbacks of the maker's stand-in library: no lock of the library is held while one runs,
// so a callback may register or remove callbacks itself; a registration from another thread
// waits for the call of the callback it replaces.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;

namespace {

using kvtest::Latch;

// Bounds a wait that only a deadlock makes long.
constexpr auto kHang = 10s;

struct Reentry {
    KlyDecodeKit kit;
    std::atomic<int> first{0}, second{0}, data{0};
    std::function<void(Reentry&)> inside;  // what the first message or data callback does

    static int First(std::uint32_t, std::uint16_t, const char*, std::uint16_t, void* user) {
        auto& self = *static_cast<Reentry*>(user);
        ++self.first;
        self.inside(self);
        return 1;
    }
    static int Second(std::uint32_t, std::uint16_t, const char*, std::uint16_t, void* user) {
        ++static_cast<Reentry*>(user)->second;
        return 2;
    }
    static void Data(std::uint32_t, std::uint8_t, std::uint8_t*, std::uint32_t, void* user) {
        auto& self = *static_cast<Reentry*>(user);
        ++self.data;
        self.inside(self);
    }
};

TEST(KlyDecodeKit, ACallbackMayRegisterAndRemoveCallbacksFromInsideItself) {
    struct Case {
        const char* name;
        bool fromData;  // the re-entering callback is the data one (else the message one)
        std::function<void(Reentry&)> inside;
        int secondCalls;  // of the next message
    };
    const Case cases[] = {
        {"the message callback replaces itself", false,
         [](Reentry& r) { r.kit.KLYVS_RegisterMessageCallBack(&Reentry::Second, &r); }, 1},
        {"the message callback removes itself and the data callback", false,
         [](Reentry& r) {
             r.kit.KLYVS_RegisterMessageCallBack(nullptr, nullptr);
             r.kit.KLYVS_RegisterRealDataCallBack(nullptr, nullptr);
         },
         0},
        {"the data callback registers the message callback", true,
         [](Reentry& r) { r.kit.KLYVS_RegisterMessageCallBack(&Reentry::Second, &r); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_shared<Reentry>();
        r->inside = c.inside;
        r->kit.KLYVS_RegisterMessageCallBack(&Reentry::First, r.get());
        r->kit.KLYVS_RegisterRealDataCallBack(&Reentry::Data, r.get());
        const bool fromData = c.fromData;
        ASSERT_TRUE(kvtest::EndsWithin(kHang, [r, fromData] {
            if (fromData)
                r->kit.EmitData(7, 0, nullptr, 0);
            else
                r->kit.EmitMessage(7, 1, "x", 1);
        })) << "the callback's call into the library never returned";
        EXPECT_EQ(r->first + r->data, 1);
        r->kit.EmitMessage(7, 1, "x", 1);
        EXPECT_EQ(r->second, c.secondCalls);
        EXPECT_EQ(r->first, fromData ? 0 : 1) << "the replaced callback was called again";
    }
}

TEST(KlyDecodeKit, ARegistrationWaitsForTheRunningCallOfTheCallbackItRemoves) {
    struct Held {
        KlyDecodeKit kit;
        Latch running, release, registered;
        std::atomic<int> calls{0};
        std::atomic<bool> ended{false};
        static int Message(std::uint32_t, std::uint16_t, const char*, std::uint16_t, void* user) {
            auto& self = *static_cast<Held*>(user);
            ++self.calls;
            self.running.Open();
            self.release.WaitFor(kHang);
            self.ended = true;
            return 1;
        }
    };
    auto h = std::make_shared<Held>();
    h->kit.KLYVS_RegisterMessageCallBack(&Held::Message, h.get());
    std::thread library([h] { h->kit.EmitMessage(7, 1, "x", 1); });
    ASSERT_TRUE(h->running.WaitFor(kHang));
    std::atomic<bool> endedFirst{false};
    std::thread remover([h, &endedFirst] {
        h->kit.KLYVS_RegisterMessageCallBack(nullptr, nullptr);
        endedFirst = h->ended.load();
        h->registered.Open();
    });
    // Expected to time out: the removal must not return while the call runs.
    EXPECT_FALSE(h->registered.WaitFor(100ms));
    h->release.Open();
    EXPECT_TRUE(h->registered.WaitFor(kHang));
    remover.join();
    library.join();
    EXPECT_TRUE(endedFirst);
    EXPECT_EQ(h->kit.EmitMessage(7, 1, "x", 1), 0);
    EXPECT_EQ(h->calls, 1);
}

}  // namespace
