// The callback re-entry rule of CDevice, for every family as the family table makes it: from
// inside its data callback (the fourth packet) and from inside its message callback (a message
// the library sends from its own thread), the application stops the channel, stops it with the
// extended call, logs out, or removes its data callback. Across threads: two threads stop the
// same channel at once, and a thread stops the channel while a data callback calls into the
// device. Each call returns within a bound, no data callback runs once the stops have returned,
// and the device then leaves the device list as at shut-down. Families run against the
// in-process simulator, the QV family against the fake camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "device/CAVLibrary.h"
#include "device/CDeviceList.h"
#include "device/families/AllFamilies.h"
#include "device/kly/CKlyLibrary.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "qv/QvTestSupport.h"
#include "sdk/fakecam/FakeCamera.h"
#include "sdk/sim/SimServer.h"
#include "support/SimTestKit.h"
#include "wire/DeviceMessage.h"

namespace {

using namespace std::chrono_literals;

// Generous for a loaded 2-core machine; a call that deadlocks never returns at all.
constexpr auto kCallBound = 3s;

enum class Action { Stop, StopEx, Logout, DropDataCallback };
enum class From { Data, Message };

const char* ActionName(Action a) {
    switch (a) {
        case Action::Stop:
            return "StopRealPlay";
        case Action::StopEx:
            return "StopRealPlayEx";
        case Action::Logout:
            return "Logout";
        case Action::DropDataCallback:
            return "SetDataCallbackNull";
    }
    return "?";
}

// One family of the table: its simulated device (or the fake camera), and what it reports.
struct Family {
    const char* name;  // the simulator's family name; "qv" runs against the fake camera
    int type;
    bool packets;         // hands packets to the data callback
    bool messages;        // reports an alarm or a lost connection as a message from its own thread
    bool dropForMessage;  // the message comes from a dropped connection rather than an alarm
};

const Family kFamilies[] = {
    {"kly", DEVICE_TYPE_KLY, true, true, false},
    {"langchi", DEVICE_TYPE_LANGCHI, true, true, false},
    {"i8", DEVICE_TYPE_I8, true, true, false},
    {"klyplt", DEVICE_TYPE_KLYPLT, true, true, false},
    {"xiongmai", DEVICE_TYPE_XIONGMAI, true, true, false},
    // The Hikvision library draws and keeps the stream (no packets); its keeper reports a lost
    // connection from its own thread.
    {"hik", DEVICE_TYPE_HIK, false, true, true},
    {"qv", DEVICE_TYPE_QV, true, true, true},
    {"js", DEVICE_TYPE_JS, true, true, false},
};

// What the application's callbacks do: at the trigger, call the action on the device that
// called, once, and note how long the call took.
struct App {
    CDevice* device = nullptr;
    Action action = Action::Stop;
    From from = From::Data;
    std::thread::id testThread;
    std::atomic<int> packets{0};
    std::atomic<bool> fired{false};
    std::atomic<bool> returned{false};
    std::atomic<long long> elapsedMs{-1};
    std::atomic<int> result{-1};

    void Act() {
        if (fired.exchange(true)) return;
        const auto start = std::chrono::steady_clock::now();
        int r = 1;
        switch (action) {
            case Action::Stop:
                r = device->StopRealPlay(0);
                break;
            case Action::StopEx:
                r = device->StopRealPlayEx(0, 1);
                break;
            case Action::Logout:
                r = device->Logout(1);
                break;
            case Action::DropDataCallback:
                device->SetDataCallback(nullptr, nullptr);
                break;
        }
        result = r;
        elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        returned = true;
    }

    static void OnData(std::uint32_t, std::uint8_t, std::uint32_t, std::uint32_t, std::uint8_t*,
                       std::uint32_t, void* user) {
        auto* app = static_cast<App*>(user);
        if (++app->packets == 4 && app->from == From::Data) app->Act();
    }
    static int OnMessage(std::uint32_t, std::uint16_t code, const char*, std::uint16_t, void* user) {
        auto* app = static_cast<App*>(user);
        // Messages of an operation come on its own (the test's) thread; the library's come on
        // its threads.
        const bool library = std::this_thread::get_id() != app->testThread;
        if (app->from == From::Message && library &&
            (code == MSG_DEVICE_ALARM || code == MSG_DEVICE_DISCONNECTED || code == MSG_VIDEO_DISCONNECTED))
            app->Act();
        return 1;
    }
};

struct Case {
    Family family;
    From from;
    Action action;
};

std::string CaseText(const Case& c) {
    return std::string(c.family.name) + (c.from == From::Data ? "_Data_" : "_Message_") +
           ActionName(c.action);
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return CaseText(info.param);
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << CaseText(c);
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    // A family without packets (or messages) has no callback of that kind to call back from.
    for (const Family& f : kFamilies)
        for (From from : {From::Data, From::Message}) {
            if (from == From::Data ? !f.packets : !f.messages) continue;
            for (Action a : {Action::Stop, Action::StopEx, Action::Logout, Action::DropDataCallback})
                cases.push_back({f, from, a});
        }
    return cases;
}

class ReentryFixture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        kv::RegisterAllFamilies();
        if (!clip_.Make({"176x144", 2, 10})) return;
        kv::sim::WorldConfig world;
        for (const Family& f : kFamilies) {
            if (std::string(f.name) == "qv") continue;
            kv::sim::DeviceConfig d;
            d.name = f.name;
            d.family = static_cast<std::uint32_t>(f.type);
            d.address = "127.0.0.1";
            d.user = "admin";
            d.password = "1234";
            d.mac = {0x00, 0x12, 0x31, 0x00, 0x00, static_cast<std::uint8_t>(f.type)};
            kvtest::StreamClip(d, 1);
            world.devices.push_back(d);
        }
        std::string error;
        server_ = kvtest::StartSimServer(world, clip_.dir(), &error).release();
        if (!server_) std::fprintf(stderr, "simulator: %s\n", error.c_str());
    }
    static void TearDownTestSuite() {
        if (server_) server_->Stop();
        delete server_;
        server_ = nullptr;
        clip_.Remove();
    }

    void SetUp() override {
        if (!clip_.ok()) GTEST_SKIP() << "ffmpeg with libx264 is needed to make the clip";
        ASSERT_NE(server_, nullptr);
    }

    // Starts the fake camera streaming a clip for ever (QV).
    bool StartCamera() {
        const std::string clip = (dir_ / "clip.264").string();
        if (!qvtest::MakeClip(clip, 20)) return false;
        const auto units = kvfake::FakeCamera::SplitAccessUnits(kvtest::ReadFile(clip));
        kvfake::FakeCameraConfig cfg;
        for (std::size_t i = 0; i < units.size(); ++i)
            cfg.mediaChunks.push_back(kvfake::FakeCamera::Interleaved(
                3, 96, static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(i * 3600), units[i]));
        cfg.chunkGapMs = 5;
        cfg.closeAfterMedia = true;  // the lost connection is the family's message from its thread
        camera_ = std::make_unique<kvfake::FakeCamera>(cfg);
        return camera_->Start();
    }

    // A device of the family as the family table makes it, listed, logged in and playing
    // channel 0 into a headless window, with the application's callbacks.
    struct Running {
        CDeviceList list;
        CDevice* device = nullptr;
        std::unique_ptr<CAVLibrary> library;
        kv::SurfaceId window = 0;
    };
    // `appDevice` is the application's pointer to the device, set before the first callback.
    void Start(const Family& family, DeviceMessageFunc onMessage, DeviceDataFunc onData, void* app,
               CDevice*& appDevice, Running& r) {
        kv::DeviceFactory& factory = kv::DeviceFactory::Instance();
        std::unique_ptr<CDevice> made = factory.CreateDevice(family.type);
        ASSERT_NE(made, nullptr);
        // The table's claim is what the data-callback cases exercise.
        EXPECT_EQ(factory.Has(family.type, kv::kCapStreamPackets), family.packets);
        if (family.type == DEVICE_TYPE_QV) {
            if (!StartCamera()) GTEST_SKIP() << "ffmpeg with libx264 is needed to make the clip";
            made->Stored().SetAddress("127.0.0.1");
            made->Stored().SetControlPort(camera_->port());
            made->Stored().SetUserName("admin");
            made->Stored().SetPassword("qelvo");
        } else {
            const auto ep = server_->Endpoint(family.name);
            ASSERT_TRUE(ep.has_value());
            made->Stored().SetAddress(ep->address.c_str());
            made->Stored().SetAddress2(ep->address.c_str());
            made->Stored().SetControlPort(ep->controlPort);
            made->Stored().SetMediaPort(ep->mediaPort);
            made->Stored().SetUserName("admin");
            made->Stored().SetPassword("1234");
        }
        made->SetDeviceId(31);
        made->Stored().SetChannelCount(1);
        made->SetMessageCallback(onMessage, app);
        made->SetDataCallback(onData, app);

        // The maker's library carries its devices' packets and messages on its own callbacks;
        // a relayed device goes through the same library.
        const int libraryType = family.type == DEVICE_TYPE_KLYPLT ? DEVICE_TYPE_KLY : family.type;
        r.library = factory.CreateLibrary(libraryType);
        if (auto* relay = r.library ? r.library->As<kv::ILibraryRelay>() : nullptr) {
            relay->SetMessageCallback(onMessage, app);
            relay->SetDataCallback(onData, app);
        }
        if (r.library) r.library->Init();

        r.list.AddDevice(made);
        r.device = r.list.FindDevice(31);
        ASSERT_NE(r.device, nullptr);
        appDevice = r.device;
        auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{176, 144});
        r.window = kv::SurfaceRegistry::Instance().Register(surface);
        ASSERT_NE(r.device->Login(), 0);
        ASSERT_NE(r.device->StartRealPlay(0, r.window, 1, 0), 0);
    }
    // The device leaves as at shut-down (stop, log out, delete), from the test's thread.
    static void Finish(Running& r) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(r.list.RemoveDevice(r.device), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kCallBound);
        if (r.library) r.library->Cleanup();
        kv::SurfaceRegistry::Instance().Unregister(r.window);
    }
    // A call that never returns ends the run with a failure instead of hanging in the clean-up:
    // its thread is stuck and the device cannot be shut down.
    static void FailStuck(const std::string& what) {
        ADD_FAILURE() << what << " did not return";
        std::fflush(nullptr);
        std::_Exit(1);
    }

    static kvtest::SuiteClip clip_;
    static kv::sim::SimServer* server_;
    kvtest::TempDir dir_;
    std::unique_ptr<kvfake::FakeCamera> camera_;
};

kvtest::SuiteClip ReentryFixture::clip_;
kv::sim::SimServer* ReentryFixture::server_ = nullptr;

class CallbackReentry : public ReentryFixture, public testing::WithParamInterface<Case> {};

TEST_P(CallbackReentry, CallsFromInsideACallbackReturn) {
    const Case c = GetParam();

    App app;
    app.action = c.action;
    app.from = c.from;
    app.testThread = std::this_thread::get_id();
    Running r;
    Start(c.family, &App::OnMessage, &App::OnData, &app, app.device, r);
    if (IsSkipped() || HasFatalFailure()) return;

    if (c.from == From::Message) {
        ASSERT_TRUE(kvtest::WaitFor([&] { return app.packets.load() > 0 || !c.family.packets; }));
        if (c.family.type != DEVICE_TYPE_QV) {
            if (c.family.dropForMessage)
                server_->DropConnections(c.family.name);
            else
                server_->RaiseAlarm(c.family.name, 0, kv::sim::AlarmKind::Motion);
        }
    }
    const bool acted = kvtest::WaitFor([&] { return app.returned.load(); }, 15s);
    if (!acted && app.fired)
        FailStuck(std::string(c.family.name) + ": " + ActionName(c.action) +
                  " called from inside the callback");
    ASSERT_TRUE(acted) << "the callback never came";
    EXPECT_LT(app.elapsedMs.load(), std::chrono::milliseconds(kCallBound).count()) << ActionName(c.action);
    Finish(r);
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, CallbackReentry, testing::ValuesIn(AllCases()), CaseName);

// --- Across threads ---

enum class Across { TwoStops, StopWhileTheCallbackCalls };

struct CrossCase {
    Family family;
    Across across;
};

std::string CrossText(const CrossCase& c) {
    return std::string(c.family.name) +
           (c.across == Across::TwoStops ? "_TwoThreadsStop" : "_StopWhileCallbackCalls");
}

void PrintTo(const CrossCase& c, std::ostream* out) {
    *out << CrossText(c);
}

std::vector<CrossCase> CrossCases() {
    std::vector<CrossCase> cases;
    for (const Family& f : kFamilies) {
        if (!f.packets) continue;
        for (Across a : {Across::TwoStops, Across::StopWhileTheCallbackCalls})
            cases.push_back({f, a});
    }
    return cases;
}

// The application's data callback for the cases across threads: it counts the callbacks running
// and those begun once every stop had returned, takes a little time over each packet (so that a
// stop from another thread finds one running), and in the second case, at the fourth packet,
// waits until the other thread is inside its stop and then calls into the device.
struct CrossApp {
    CDevice* device = nullptr;
    bool callInside = false;
    std::string picture;
    std::atomic<int> packets{0};
    std::atomic<int> inside{0};
    std::atomic<bool> stopsReturned{false};
    std::atomic<int> late{0};
    std::atomic<bool> stopping{false};  // the other thread is about to stop the channel
    std::atomic<bool> calling{false};   // the callback is about to call into the device
    std::atomic<bool> callReturned{false};

    static void OnData(std::uint32_t, std::uint8_t, std::uint32_t, std::uint32_t, std::uint8_t*,
                       std::uint32_t, void* user) {
        auto* app = static_cast<CrossApp*>(user);
        ++app->inside;
        if (app->stopsReturned) ++app->late;
        if (++app->packets == 4 && app->callInside) {
            app->calling = true;
            kvtest::WaitFor([&] { return app->stopping.load(); }, 5s);
            // Long enough for the stop to reach its wait for this callback.
            std::this_thread::sleep_for(20ms);
            app->device->CapturePicture(0, app->picture.c_str());
            app->callReturned = true;
        } else {
            std::this_thread::sleep_for(1ms);
        }
        --app->inside;
    }
    static int OnMessage(std::uint32_t, std::uint16_t, const char*, std::uint16_t, void*) { return 1; }
};

class CallbackReentryAcrossThreads : public ReentryFixture, public testing::WithParamInterface<CrossCase> {};

TEST_P(CallbackReentryAcrossThreads, StopsFromOtherThreadsReturnAndWaitForTheCallback) {
    const CrossCase c = GetParam();
    CrossApp app;
    app.callInside = c.across == Across::StopWhileTheCallbackCalls;
    app.picture = (dir_.path() / "still.bmp").string();
    Running r;
    Start(c.family, &CrossApp::OnMessage, &CrossApp::OnData, &app, app.device, r);
    if (IsSkipped() || HasFatalFailure()) return;

    // The channel plays (and, in the second case, the fourth packet's callback is waiting).
    ASSERT_TRUE(
        kvtest::WaitFor([&] { return app.callInside ? app.calling.load() : app.packets.load() >= 4; }, 15s));
    const int stoppers = c.across == Across::TwoStops ? 2 : 1;
    std::atomic<int> ready{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < stoppers; ++i)
        threads.emplace_back([&] {
            // Both threads go at once.
            ++ready;
            while (ready < stoppers)
                std::this_thread::yield();
            app.stopping = true;
            r.device->StopRealPlay(0);
            ++done;
        });
    if (!kvtest::WaitFor([&] { return done == stoppers; }, 15s))
        FailStuck(std::string(c.family.name) + ": StopRealPlay from another thread");
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(app.inside, 0) << "a data callback still ran once the stops had returned";
    app.stopsReturned = true;
    if (app.callInside) {
        EXPECT_TRUE(app.callReturned) << "the callback's call into the device";
    }
    Finish(r);
    EXPECT_EQ(app.late, 0) << "a data callback began after the stops had returned";
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, CallbackReentryAcrossThreads, testing::ValuesIn(CrossCases()),
                         [](const testing::TestParamInfo<CrossCase>& info) { return CrossText(info.param); });

}  // namespace
