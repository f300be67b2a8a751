// The four remote playback families of the suite: their devices, their declared differences and
// their rigs over the library stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>

#include "FakeHub.h"
#include "PlayFamily.h"
#include "PlaySimKit.h"
#include "device/hik/CHikDevice.h"
#include "device/hik/CHikPlayRemoteTime.h"
#include "device/i8/CANNSPlayRemoteTime.h"
#include "device/i8/CI8Device.h"
#include "device/langchi/CLangChiPlayRemoteTime.h"
#include "device/xiongmai/CXMPlayRemoteTime.h"
#include "sdk/hcnetsdk/HcNetSdk.h"
#include "sdk/i8netsdk/I8NetSdk.h"
#include "sdk/netsdk/NetSdk.h"
#include "sdk/playersdk/PlayerSdk.h"
#include "sdk/sim/SimTimeouts.h"
#include "support/SimTestKit.h"

using namespace std::chrono_literals;
using kvtest::FoundRecords;

namespace playsim {

namespace {

// The libraries' time-outs: the simulator's, halved.
kv::sim::SimTimeouts Timeouts() {
    return kv::sim::SimTimeouts{}.Scaled(0.5);
}

// Options shared by the I8 and LangChi rigs. "null" audio devices mean no sound hardware is
// needed, and the registry lets the library draw into the test's windows.
kv::sim::VendorSessionOptions SessionOptions(const RigContext& c) {
    kv::sim::VendorSessionOptions o;
    o.timeouts = Timeouts();
    o.registry = c.registry;
    o.audioOutput = "null";
    o.audioInput = "null";
    return o;
}

// Sets the found-record callback with `found` as its user pointer, then returns the engine as its
// base class. The unique_ptr converts to the base type on return.
template <class Engine>
std::unique_ptr<CDlgPlayRemoteTime> WithCallback(std::unique_ptr<Engine> engine, FoundRecords& found) {
    engine->SetFileCallback(&FoundRecords::Callback, &found);
    return engine;
}

// A live device of the family playing channel 0 into the window, as the monitoring grid does.
template <class Device>
class LiveDeviceUser : public LibraryUser {
public:
    // `starts` is the number of library starts this user reports as its own. It is 0 for I8, whose
    // device start is counted by the rig, and 1 for Hik. The channel count of 2 matches the world
    // device's two channels.
    LiveDeviceUser(std::unique_ptr<Device> device, const RigContext& c, int starts)
        : device_(std::move(device)), surface_(c.surface), starts_(starts) {
        device_->SetDeviceId(61);
        device_->Stored().SetAddress(c.device.address.c_str());
        device_->Stored().SetControlPort(c.device.controlPort);
        device_->Stored().SetMediaPort(c.device.mediaPort);
        device_->Stored().SetUserName("admin");
        device_->Stored().SetChannelCount(2);
        hub_.Attach(*device_);
    }
    // Logs in and starts the live video; false when either is refused.
    bool Start(const RigContext& c) {
        device_->Stored().SetPassword(c.password.c_str());
        // The `&&` means StartRealPlay is only tried after a login that answered 1.
        return device_->Login() == 1 && device_->StartRealPlay(0, c.window, 0, 0) == 1;
    }
    // Counts the pictures presented on the shared window, so it grows only while something plays
    // into it.
    std::uint64_t Progress() const override { return surface_->PresentCount(); }
    int LibraryStarts() const override { return starts_; }
    // Stops channel 0's live video and logs out; each call must answer 1.
    void ExpectServedAndEnd() override {
        EXPECT_EQ(device_->StopRealPlay(0), 1);
        EXPECT_EQ(device_->Logout(1), 1);
    }

private:
    // Declared before device_, so it is destroyed after device_, since members are destroyed in
    // reverse order.
    kvtest::FakeHub hub_;
    std::unique_ptr<Device> device_;
    std::shared_ptr<kv::HeadlessSurface> surface_;
    const int starts_;
};

// I8: the family's library object starts the library at program start; the engine never does.
class I8Rig : public PlayRig {
public:
    explicit I8Rig(const RigContext& c) : c_(c) {
        kv::i8::I8NetSdk::Options o;
        o.session = SessionOptions(c);
        sdk_ = std::make_unique<kv::i8::I8NetSdk>(o);
        // This Init is the one start the rig holds itself, the "1" in OwnLibraryUsers.
        sdk_->I8_NET_DVR_Init();
    }
    // Polls and error waits are shortened to milliseconds so searches and backups finish quickly
    // in tests.
    std::unique_ptr<CDlgPlayRemoteTime> NewEngine(FoundRecords& found) override {
        CANNSPlayRemoteTime::Timing t;
        t.searchPoll = 1ms;
        t.backupPoll = 5ms;
        t.backupErrorWait = 5ms;
        return WithCallback(std::make_unique<CANNSPlayRemoteTime>(*sdk_, *sdk_, t), found);
    }
    int LibraryUsers() const override { return sdk_->InitCount(); }
    // The library object's start, and one of each device made: a device starts the library and
    // leaves its release to the library object.
    int OwnLibraryUsers() const override { return 1 + devicesMade_; }
    std::optional<int> Sessions() const override { return sdk_->Sessions(); }
    std::optional<int> OpenTransfers() const override { return sdk_->OpenTransfers(); }
    std::optional<std::uint64_t> FramesPresented(int h) const override {
        return sdk_->PlaybackFramesPresented(h);
    }
    std::optional<bool> Downloading(CDlgPlayRemoteTime& e) const override {
        // The cast relies on the engine being one this rig's NewEngine made.
        return static_cast<CVendorPlayRemoteTime&>(e).Downloading();
    }
    CVendorPlayRemoteTime* Backup(CDlgPlayRemoteTime& e) const override {
        return &static_cast<CVendorPlayRemoteTime&>(e);
    }
    std::unique_ptr<LibraryUser> StartOtherUser(FoundRecords&) override {
        // The user reports 0 starts because its device's start is counted through devicesMade_,
        // which is incremented right after the device is made.
        auto user = std::make_unique<LiveDeviceUser<CI8Device>>(std::make_unique<CI8Device>(*sdk_), c_, 0);
        ++devicesMade_;
        EXPECT_TRUE(user->Start(c_));
        return user;
    }

private:
    RigContext c_;
    std::unique_ptr<kv::i8::I8NetSdk> sdk_;
    int devicesMade_ = 0;
};

// LangChi: the player library keeps no session; every engine starts and releases it.
class LangChiRig : public PlayRig {
public:
    // No start here: LibraryUsers counts only the starts of the engines.
    explicit LangChiRig(const RigContext& c) : c_(c) {
        kv::lc::PlayerSdk::Options o;
        o.session = SessionOptions(c);
        sdk_ = std::make_unique<kv::lc::PlayerSdk>(o);
    }
    std::unique_ptr<CDlgPlayRemoteTime> NewEngine(FoundRecords& found) override {
        return WithCallback(std::make_unique<CLangChiPlayRemoteTime>(*sdk_), found);
    }
    // The library ends a search by itself and never says so: the records come until then, and
    // closing the search waits for the library's thread, so nothing more can arrive.
    std::vector<_stRemoteFileInfo> Search(CDlgPlayRemoteTime& engine, FoundRecords& found, std::int64_t day,
                                          int channel, int typeIndex, std::size_t expected) override {
        // FindFile must accept the search. The test then waits until at least `expected` records
        // have arrived, since the library never signals the end.
        EXPECT_EQ(engine.FindFile(day, day + 86399, channel, typeIndex), 1);
        EXPECT_TRUE(kvtest::WaitFor([&] { return found.Count() >= expected; }));
        // Logout is what closes the search. It waits for the library's thread, so Take below sees
        // every record.
        engine.Logout(0);
        return found.Take();
    }
    int LibraryUsers() const override { return sdk_->StartCount(); }
    // nullopt, because this library keeps no session to count.
    std::optional<int> Sessions() const override { return std::nullopt; }
    std::optional<int> OpenTransfers() const override { return sdk_->OpenTransfers(); }
    std::optional<int> OpenSearches() const override { return sdk_->OpenSearches(); }
    std::optional<std::uint64_t> FramesPresented(int h) const override { return sdk_->FramesPresented(h); }

    // A second engine playing the first recording of channel 1.
    class SecondEngine : public LibraryUser {
    public:
        // Logs in and plays the first 20 seconds of channel 1 from 08:00, which is exactly channel
        // 1's first timer recording in WorldDevice.
        SecondEngine(LangChiRig& rig, FoundRecords& found) : rig_(rig), found_(found) {
            engine_ = rig.NewEngine(found);
            engine_->Login("admin", rig.c_.password.c_str(), rig.c_.device.address.c_str(),
                           rig.c_.device.controlPort, rig.c_.device.name.c_str());
            EXPECT_TRUE(engine_->LoginSucceeded());
            engine_->PlayByTime(kDay + 8 * 3600, kDay + 8 * 3600 + 20, 1, rig.c_.window);
            EXPECT_GT(engine_->PlaybackHandle(1), 0);
        }
        std::uint64_t Progress() const override { return rig_.c_.surface->PresentCount(); }
        // The one start held by this user's engine.
        int LibraryStarts() const override { return 1; }
        void ExpectServedAndEnd() override {
            // Two of channel 1's recordings fall within the searched day; the third starts the day
            // before.
            EXPECT_EQ(engine_->FindFile(kDay, kDay + 86399, 1, 0), 1);
            EXPECT_TRUE(kvtest::WaitFor([&] { return found_.Count() >= 2; }));
            // Destroying the engine releases its start. The expected 0 therefore holds only if no
            // other engine of this rig still holds a start.
            engine_.reset();
            EXPECT_EQ(rig_.LibraryUsers(), 0);
        }

    private:
        LangChiRig& rig_;
        FoundRecords& found_;
        std::unique_ptr<CDlgPlayRemoteTime> engine_;
    };
    std::unique_ptr<LibraryUser> StartOtherUser(FoundRecords& found) override {
        return std::make_unique<SecondEngine>(*this, found);
    }

private:
    RigContext c_;
    std::unique_ptr<kv::lc::PlayerSdk> sdk_;
};

// Hikvision: every engine and every live device start the library; a live device keeps its
// own session.
class HikRig : public PlayRig {
public:
    // Built without SessionOptions: this library's options take the timeouts, audio devices and
    // registry as separate fields.
    explicit HikRig(const RigContext& c) : c_(c) {
        kv::hik::HcNetSdk::Options o;
        o.timeouts = Timeouts();
        o.audioInput = "null";
        o.audioOutput = "null";
        o.registry = c.registry;
        sdk_ = std::make_unique<kv::hik::HcNetSdk>(o);
    }
    std::unique_ptr<CDlgPlayRemoteTime> NewEngine(FoundRecords& found) override {
        CHikPlayRemoteTime::Timing t;
        t.searchPoll = 1ms;
        t.backupPoll = 10ms;
        t.backupErrorWait = 10ms;
        return WithCallback(std::make_unique<CHikPlayRemoteTime>(*sdk_, t), found);
    }
    int LibraryUsers() const override { return sdk_->InitCount(); }
    std::optional<int> Sessions() const override { return sdk_->Sessions(); }
    // The stand-in counts the pictures of live streams only.
    std::optional<std::uint64_t> FramesPresented(int) const override { return std::nullopt; }
    std::optional<bool> Downloading(CDlgPlayRemoteTime& e) const override {
        return static_cast<CVendorPlayRemoteTime&>(e).Downloading();
    }
    std::optional<std::uint32_t> FirstChannel(CDlgPlayRemoteTime& e) const override {
        // Hik's world device sets firstChannel to 33, and this reports what the engine learnt at
        // login.
        return static_cast<CHikPlayRemoteTime&>(e).FirstChannel();
    }
    CVendorPlayRemoteTime* Backup(CDlgPlayRemoteTime& e) const override {
        return &static_cast<CVendorPlayRemoteTime&>(e);
    }
    // Always true, because this engine type has a progress sink; the default PlayRig answer is
    // false.
    bool SetBackupSink(CDlgPlayRemoteTime& e, std::function<void(int)> sink) const override {
        static_cast<CHikPlayRemoteTime&>(e).SetBackupProgressSink(std::move(sink));
        return true;
    }
    std::unique_ptr<LibraryUser> StartOtherUser(FoundRecords&) override {
        // Unlike I8, a Hik live device reports its own start as 1.
        auto user = std::make_unique<LiveDeviceUser<CHikDevice>>(std::make_unique<CHikDevice>(*sdk_), c_, 1);
        EXPECT_TRUE(user->Start(c_));
        return user;
    }

private:
    RigContext c_;
    std::unique_ptr<kv::hik::HcNetSdk> sdk_;
};

// XiongMai: every engine and every user of the network library start it; the library's live
// video reaches a data callback.
class XiongMaiRig : public PlayRig {
public:
    explicit XiongMaiRig(const RigContext& c) : c_(c) {
        kv::xm::NetSdk::Options o;
        o.timeouts = Timeouts();
        // The library's search endpoint is the simulator's search port on the local host.
        o.search = kv::sim::SimEndpoint{"127.0.0.1", c.server->SearchPort()};
        o.registry = c.registry;
        net_ = std::make_unique<kv::xm::NetSdk>(o);
    }
    std::unique_ptr<CDlgPlayRemoteTime> NewEngine(FoundRecords& found) override {
        CXMPlayRemoteTime::Timing t;
        t.findWaitMs = 2500;
        return WithCallback(std::make_unique<CXMPlayRemoteTime>(*net_, t), found);
    }
    int LibraryUsers() const override { return net_->Users(); }
    std::optional<int> Sessions() const override { return net_->Sessions(); }
    std::optional<std::uint64_t> FramesPresented(int h) const override { return net_->FramesPresented(h); }
    std::optional<int> SpeedLevel(CDlgPlayRemoteTime& e) const override {
        return static_cast<CXMPlayRemoteTime&>(e).SpeedLevel();
    }

    // The device side of the program: its own start of the library, a login and a live stream.
    class LiveSession : public LibraryUser {
    public:
        // Mirrors the device side of the program: Init, a login, a live stream of channel 0 and a
        // data callback. Each step is checked, and the live stream's counter feeds Progress.
        explicit LiveSession(kv::xm::NetSdk& net, const RigContext& c) : net_(net) {
            EXPECT_TRUE(net_.Init(nullptr, nullptr));
            std::array<std::uint8_t, kv::xm::XmLoginInfo::kSize> info{};
            int error = 0;
            login_ = net_.Login(c.device.address.c_str(), c.device.controlPort, "admin", c.password.c_str(),
                                info.data(), &error, 0);
            EXPECT_GT(login_, 0);
            const auto client = kv::xm::EncodeClientInfo({0, 0});
            play_ = net_.RealPlay(login_, client.data());
            EXPECT_GT(play_, 0);
            EXPECT_TRUE(net_.SetRealDataCallback(play_, &CountItem, &items_));
        }
        std::uint64_t Progress() const override { return items_.load(); }
        int LibraryStarts() const override { return 1; }
        // Undoes the setup in reverse order, ending with Cleanup, which releases the start that
        // Init took.
        void ExpectServedAndEnd() override {
            EXPECT_TRUE(net_.DelRealDataCallback(play_, &CountItem, &items_));
            EXPECT_TRUE(net_.StopRealPlay(play_, 0));
            EXPECT_TRUE(net_.Logout(login_));
            EXPECT_TRUE(net_.Cleanup());
        }

    private:
        // Counts each stream item through the atomic counter passed as the callback's user
        // pointer.
        static int CountItem(int, const kv::xm::XmStreamItem*, void* user) {
            ++*static_cast<std::atomic<std::uint64_t>*>(user);
            return -1;
        }
        kv::xm::NetSdk& net_;
        int login_ = 0;
        int play_ = 0;
        // Atomic because the callback writes it while Progress reads it, possibly on another
        // thread.
        std::atomic<std::uint64_t> items_{0};
    };
    std::unique_ptr<LibraryUser> StartOtherUser(FoundRecords&) override {
        return std::make_unique<LiveSession>(*net_, c_);
    }

private:
    RigContext c_;
    std::unique_ptr<kv::xm::NetSdk> net_;
};

// Returns a factory that builds the given rig from a RigContext; each family's makeRig is one of
// these.
template <class Rig>
std::function<std::unique_ptr<PlayRig>(const RigContext&)> MakeRig() {
    return [](const RigContext& c) { return std::make_unique<Rig>(c); };
}

// Each family sets only the fields where it differs from the PlayFamily defaults. The families are
// returned in the order I8, LangChi, Hik, XiongMai.
std::vector<PlayFamily> MakeFamilies() {
    PlayFamily i8;
    i8.name = "I8";
    i8.type = 3;
    i8.device = "i8-nvr";
    i8.password = "1234";
    i8.timerType = 0;
    i8.manualType = 6;
    i8.motionType = 1;
    i8.engineStartsLibrary = false;
    i8.osd = OsdTime::Percent;
    i8.backup = true;
    i8.makeRig = MakeRig<I8Rig>();

    PlayFamily lc;
    lc.name = "LangChi";
    lc.type = 2;
    lc.device = "lc-dvr";
    lc.password = "888888";
    lc.timerType = 8;  // file types are bits
    lc.manualType = 1;
    lc.motionType = 2;
    // Login only keeps the address, so LogIn expects kNoHandle and a wrong password first shows at
    // the search.
    lc.sessions = false;
    lc.search = SearchKind::LibraryThread;
    lc.loginInSearch = true;
    lc.findWithoutLogin = 0;
    lc.stoppedHandle = CLangChiPlayRemoteTime::kNoPlayback;
    lc.pauses = false;
    lc.makeRig = MakeRig<LangChiRig>();

    PlayFamily hik;
    hik.name = "Hik";
    hik.type = 6;
    hik.device = "hik-a";
    hik.password = "12345";
    hik.firstChannel = 33;  // IP channels
    hik.timerType = 0;
    hik.manualType = 6;
    hik.motionType = 1;
    hik.firstHandle = 0;
    hik.osd = OsdTime::Read;
    hik.folderFileSuffix = ".avi";
    hik.namedFileSuffix = ".avi";
    hik.downloadFormat = "avi";
    hik.backup = true;
    hik.backupSink = true;
    hik.makeRig = MakeRig<HikRig>();

    PlayFamily xm;
    xm.name = "XiongMai";
    xm.type = 5;
    xm.device = "xm-a";
    xm.password = "1234";
    xm.timerType = 3;
    xm.manualType = 4;
    xm.motionType = 2;
    xm.findWithoutLogin = 0;
    xm.search = SearchKind::Synchronous;
    xm.seekRestarts = true;
    xm.makeRig = MakeRig<XiongMaiRig>();

    return {i8, lc, hik, xm};
}

}  // namespace

// The default for families whose search signals its end. FindFile must answer 1, then the wait
// runs until Searching is false. The expected count is ignored here.
std::vector<_stRemoteFileInfo> PlayRig::Search(CDlgPlayRemoteTime& engine, FoundRecords& found,
                                               std::int64_t day, int channel, int typeIndex, std::size_t) {
    // day + 86399 is the last second of the day, so the 86400-second day is covered with both ends
    // inclusive.
    EXPECT_EQ(engine.FindFile(day, day + 86399, channel, typeIndex), 1);
    EXPECT_TRUE(kvtest::WaitFor([&] { return !engine.Searching(); }));
    return found.Take();
}

const std::vector<PlayFamily>& PlayFamilies() {
    // A function-local static, built once on first use; C++ makes that initialisation thread-safe.
    static const std::vector<PlayFamily> families = MakeFamilies();
    return families;
}

// Copies the families for which `property` is true, keeping their order.
std::vector<PlayFamily> PlayFamiliesWhere(const std::function<bool(const PlayFamily&)>& property) {
    std::vector<PlayFamily> out;
    std::copy_if(PlayFamilies().begin(), PlayFamilies().end(), std::back_inserter(out), property);
    return out;
}

kv::sim::DeviceConfig WorldDevice(const PlayFamily& f) {
    // Each entry lists a channel index, a file type, a start and a duration in seconds. Index 0 is
    // channel 1 and index 1 is channel 2. kDay - 3600 puts the third recording at 23:00 the day
    // before, and 1800 seconds is channel 2's 30-minute timer recording.
    return Device(f.device, f.type, f.password, f.firstChannel,
                  {{0, f.timerType, kDay + 8 * 3600, 20},
                   {0, f.manualType, kDay + 9 * 3600, 6},
                   {0, f.timerType, kDay - 3600, 30},
                   {1, f.motionType, kDay + 8 * 3600 + 60, 4},
                   {1, f.timerType, kDay + 10 * 3600, 1800}});
}

}  // namespace playsim
