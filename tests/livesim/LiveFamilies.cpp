// The live-video families of the suite: I8 and LangChi, their declared differences and their
// rigs over the library stand-ins.
#include <gtest/gtest.h>

#include <chrono>

#include "LiveFamily.h"
#include "device/i8/CI8Device.h"
#include "device/i8/CI8Library.h"
#include "device/langchi/CLangChiDevice.h"
#include "device/langchi/CLangChiLibrary.h"
#include "sdk/camsearch/CamSearch.h"
#include "sdk/i8netsdk/I8NetSdk.h"
#include "sdk/netclient/NetClient.h"
#include "wire/DeviceMessage.h"

using namespace std::chrono_literals;

namespace livesim {

namespace {

// Fills in what every device of the suite has: its id, the world's account and four channels.
void Configure(CDevice& d, const kv::sim::DeviceEndpoint& ep, int id) {
    // The account set here is the one the search test later passes to SetChangeAccount ("admin",
    // "1234"). I8 accepts a network change only once that account is presented.
    d.SetDeviceId(id);
    d.Stored().SetAddress(ep.address.c_str());
    d.Stored().SetControlPort(ep.controlPort);
    d.Stored().SetUserName("admin");
    d.Stored().SetPassword("1234");
    // Four matches the channel count each test gives its world devices. The search test also
    // expects it back as a found record's channelCount.
    d.Stored().SetChannelCount(4);
}

// I8: the library holder starts the library; each device starts it too and leaves the release
// to the holder. The library keeps one login per device.
class I8Rig : public LiveRig {
public:
    // Init runs once here, before any device exists, and its answer goes unchecked, unlike in the
    // LangChi rig. The search endpoint aims the library's LAN search at the simulator's search
    // port on loopback.
    I8Rig(kv::sim::SimServer& server, const kv::sim::VendorSessionOptions& session) {
        kv::i8::I8NetSdk::Options o;
        o.session = session;
        o.search = kv::sim::SimEndpoint{"127.0.0.1", server.SearchPort()};
        sdk_ = std::make_unique<kv::i8::I8NetSdk>(o);
        library_ = std::make_unique<CI8Library>(*sdk_);
        library_->Init();
    }
    CAVLibrary& Library() override { return *library_; }
    // Every I8 device shares the rig's single SDK object. Its InitCount and Sessions therefore
    // count across all devices, which is what LibraryStarts and Held report.
    std::unique_ptr<CDevice> NewDevice(const kv::sim::DeviceEndpoint& ep, int id) override {
        auto d = std::make_unique<CI8Device>(*sdk_);
        Configure(*d, ep, id);
        d->Stored().SetMediaPort(ep.mediaPort);
        return d;
    }
    int LibraryStarts() const override { return sdk_->InitCount(); }
    int Held() const override { return sdk_->Sessions(); }
    // The record goes to the holder by address. The tests read the answer as 1 for a change made
    // and 0 for one refused.
    int ChangeNetwork(const _stNetDeviceAddr& record) override { return library_->ModifyIPC(&record); }
    // Only this family overrides the base no-op, because only I8 declares changeNeedsAccount.
    void SetChangeAccount(const std::string& user, const std::string& password) override {
        library_->SetModifyCredentials(user, password);
    }

private:
    // sdk_ is declared before library_, which holds it by reference, so it is destroyed after
    // library_.
    std::unique_ptr<kv::i8::I8NetSdk> sdk_;
    std::unique_ptr<CI8Library> library_;
};

// LangChi: the library holder starts the network and search libraries once for every device;
// the network library keeps one stream per playing channel and no login.
class LangChiRig : public LiveRig {
public:
    // The network client takes the whole session options. The search library takes only their
    // timeouts plus the simulator's search port.
    LangChiRig(kv::sim::SimServer& server, const kv::sim::VendorSessionOptions& session) {
        kv::lc::NetClient::Options no;
        no.session = session;
        net_ = std::make_unique<kv::lc::NetClient>(no);
        kv::lc::CamSearch::Options so;
        so.timeouts = session.timeouts;
        so.search = kv::sim::SimEndpoint{"127.0.0.1", server.SearchPort()};
        search_ = std::make_unique<kv::lc::CamSearch>(so);
        // The holder takes both libraries by reference. net_ and search_ are declared before
        // library_ so that they outlive it.
        library_ = std::make_unique<CLangChiLibrary>(*net_, *search_);
        // EXPECT rather than ASSERT lets the constructor finish building the rig after a failed
        // start, since gtest's ASSERT cannot leave a constructor.
        EXPECT_EQ(library_->Init(), 1);
    }
    // Cleanup pairs with the Init in the constructor and runs while net_ and search_ still exist.
    ~LangChiRig() override { library_->Cleanup(); }
    CAVLibrary& Library() override { return *library_; }
    std::unique_ptr<CDevice> NewDevice(const kv::sim::DeviceEndpoint& ep, int id) override {
        CLangChiDevice::Timing t;
        t.connectWait = 5s;  // a bound only: the simulator answers at once
        // This timing governs the device's own reopening after a loss, which the ReopensItself
        // scenarios wait on.
        t.reopen = {20ms, 80ms, 0.1};
        auto d = std::make_unique<CLangChiDevice>(*net_, t);
        Configure(*d, ep, id);
        // LangChi devices also store the world name and the address a second time, but set no
        // media port.
        d->Stored().SetName(ep.name.c_str());
        d->Stored().SetAddress2(ep.address.c_str());
        return d;
    }
    int LibraryStarts() const override { return net_->StartCount(); }
    // Held counts open streams, not logins, which is why this family declares heldPerChannel.
    int Held() const override { return net_->Streams(); }
    int ChangeNetwork(const _stNetDeviceAddr& record) override { return library_->ModifyNetParam(&record); }
    // Only this rig counts accepted changes; the search test then expects 2, one per camera.
    std::optional<int> ChangesAccepted() const override { return search_->ChangesAccepted(); }

private:
    std::unique_ptr<kv::lc::NetClient> net_;
    std::unique_ptr<kv::lc::CamSearch> search_;
    std::unique_ptr<CLangChiLibrary> library_;
};

// Turns a rig class into the factory LiveFamily::makeRig stores. The captureless lambda converts
// the concrete unique_ptr to one of the LiveRig base.
template <class Rig>
auto MakeRig() {
    return [](kv::sim::SimServer& server, const kv::sim::VendorSessionOptions& session) {
        return std::unique_ptr<LiveRig>(std::make_unique<Rig>(server, session));
    };
}

// Each family sets only the properties in which it departs from LiveFamily's defaults. The
// vector's order, I8 then LangChi, is the order of the test instances.
std::vector<LiveFamily> MakeFamilies() {
    LiveFamily i8;
    i8.name = "I8";
    // The type code goes to each world device and comes back as a found record's vendorType.
    i8.type = 3;
    i8.deviceA = "i8-a";
    i8.deviceB = "i8-b";
    // The tails end both the MAC texts and the web ports the tests derive: i8-a gets
    // 00:1a:2b:3c:4d:01 and web port 8001.
    i8.macTailA = 0x01;
    i8.macTailB = 0x02;
    i8.serialSuffix = "-SN";
    // Every channel's video is reported lost, then the device.
    i8.lossMessages = {{MSG_VIDEO_DISCONNECTED, "0"},
                       {MSG_VIDEO_DISCONNECTED, "1"},
                       {MSG_VIDEO_DISCONNECTED, "2"},
                       {MSG_VIDEO_DISCONNECTED, "3"},
                       {MSG_DEVICE_DISCONNECTED, ""}};
    // I8 gives its login back and waits to be logged in again. Its found records lack an
    // identifier, and its change needs the configured account and cuts the MAC text.
    i8.repair = Repair::NextLogin;
    i8.recordHasIdentifier = false;
    i8.changeNeedsAccount = true;
    i8.changeCutsMac = true;
    i8.makeRig = MakeRig<I8Rig>();

    LiveFamily lc;
    lc.name = "LangChi";
    lc.type = 2;
    lc.deviceA = "lc-a";
    lc.deviceB = "lc-b";
    lc.macTailA = 0x0A;
    lc.macTailB = 0x0B;
    lc.serialSuffix = "-ID";
    // Only channel 1, the playing one, is reported lost. The reconnect and reopen follow without a
    // new login.
    lc.lossMessages = {{MSG_DEVICE_DISCONNECTED, ""},
                       {MSG_VIDEO_DISCONNECTED, "1"},
                       {MSG_DEVICE_RECONNECTED, ""},
                       {MSG_VIDEO_OPENED, "1"}};
    lc.repair = Repair::ReopensItself;
    // LangChi's alarm login makes LoginsFor(1) equal 2, against 1 for I8. Two search rounds make
    // the search test wait for 4 records.
    lc.heldPerChannel = true;
    lc.alarmLogin = true;
    lc.searchRounds = 2;
    lc.makeRig = MakeRig<LangChiRig>();

    return {i8, lc};
}

}  // namespace

// createDevice yields an empty pointer because the tests make and attach their devices themselves.
// The caller supplies the capabilities, such as kCapRestoresStreams.
kv::DeviceFamily HubFamilyEntry(const LiveFamily& f, std::uint32_t capabilities) {
    kv::DeviceFamily family;
    family.typeCode = static_cast<int>(f.type);
    family.name = f.name;
    family.createDevice = [] { return std::unique_ptr<CDevice>(); };
    family.capabilities = capabilities;
    return family;
}

const std::vector<LiveFamily>& LiveFamilies() {
    // The function-local static is built once, even when the first calls are concurrent. Every
    // caller, the test instantiations included, then shares this one vector.
    static const std::vector<LiveFamily> families = MakeFamilies();
    return families;
}

}  // namespace livesim
