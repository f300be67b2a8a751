// The search list's "Added" column against the device simulator: each searching family's
// library finds the world's device, and the record it reports is matched with the device list
// the run command's home gives (every device at its address, without the device number a search
// reports).
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "device/families/AllFamilies.h"
#include "devicetree/FoundDevices.h"
#include "devicetree/SearchList.h"
#include "devicetree/SearchRecord.h"
#include "devicetree/SearchSession.h"
#include "support/DevsimProcess.h"
#include "support/SimTestKit.h"
#include "support/TestUtil.h"

namespace {

struct Family {
    const char* device;  // the world's device
    int type;
    bool js;  // posts text records
};

const Family kFamilies[] = {
    {"kly-dvr", 1, false}, {"langchi-dvs", 2, false}, {"i8-nvr", 3, false},
    {"xm-ipc", 5, false},  {"js-ipc", 11, true},
};

std::string MacDigits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(c));
    return out;
}

class FoundDevicesSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::RegisterAllFamilies();  // the search list asks the families which records it lists
        devsim_ = std::make_unique<kvtest::DevsimProcess>(dir_ / "devsim.txt");
        ASSERT_FALSE(devsim_->WaitReady().empty()) << devsim_->Output();
        world_ = devsim_->Devices();
        ASSERT_GT(devsim_->SearchPort(), 0) << devsim_->Output();
        env_ = std::make_unique<kvtest::ScopedEnv>("KV_DEVSIM_SEARCH",
                                                   "127.0.0.1:" + std::to_string(devsim_->SearchPort()));
        kv::RegisterAllFamilies(factory_);
    }

    // The device as the run command's group file lists it.
    std::unique_ptr<CDevice> Registered(const Family& f, int id, const std::string& address) {
        auto d = factory_.CreateDevice(f.type);
        const kvtest::DevsimDevice& w = world_.at(f.device);
        d->SetDeviceId(id);
        d->Stored().SetName(f.device);
        d->Stored().SetAddress(address.c_str());
        d->Stored().SetAddress2(address.c_str());
        d->Stored().SetControlPort(static_cast<std::uint16_t>(w.controlPort));
        d->Stored().SetMediaPort(static_cast<std::uint16_t>(w.mediaPort));
        return d;
    }

    // Each family's record of its world device, as its library reports it.
    std::map<std::string, _stNetDeviceAddr> Search() {
        std::vector<std::unique_ptr<CAVLibrary>> libraries;
        std::vector<kv::SearchSession::Library> searched;
        for (const Family& f : kFamilies) {
            libraries.push_back(factory_.CreateLibrary(f.type));
            EXPECT_TRUE(libraries.back()) << f.device;
            if (!libraries.back()) continue;
            libraries.back()->Init();
            searched.push_back({libraries.back().get(), f.js});
        }
        std::map<std::string, _stNetDeviceAddr> found;
        kv::SearchSession session;
        session.Start(searched);
        kvtest::WaitFor(
            [&] {
                for (const _stNetDeviceAddr& r : session.Take())
                    for (const Family& f : kFamilies)
                        if (r.vendorType == static_cast<std::uint32_t>(f.type) &&
                            MacDigits(kv::RecordMac(r)) == world_mac_.at(f.device))
                            found[f.device] = r;
                return found.size() == std::size(kFamilies);
            },
            std::chrono::seconds(30));
        session.Stop();
        for (auto& l : libraries)
            if (l) l->Cleanup();
        return found;
    }

    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::DevsimProcess> devsim_;
    std::unique_ptr<kvtest::ScopedEnv> env_;
    std::map<std::string, kvtest::DevsimDevice> world_;
    // The MACs of the shipped world's devices (sdk/worlds/default.xml), digits only: each
    // family writes them its own way.
    const std::map<std::string, std::string> world_mac_ = {
        {"kly-dvr", "001a2b3c4d01"}, {"langchi-dvs", "001a2b3c4d21"}, {"i8-nvr", "001a2b3c4d31"},
        {"xm-ipc", "001a2b3c4d51"},  {"js-ipc", "001a2b3c4d6f"},
    };
    kv::DeviceFactory factory_;
};

TEST_F(FoundDevicesSimTest, EveryFamilysFoundDeviceIsAddedWhenListedAtItsAddress) {
    const auto found = Search();
    CDeviceList listed;
    CDeviceList elsewhere;  // the same devices registered at addresses nobody answers from
    int id = 1235;
    for (const Family& f : kFamilies) {
        auto a = Registered(f, id, world_.at(f.device).address);
        auto b = Registered(f, id, "127.0.9." + std::to_string(id % 200));
        listed.AddDevice(a);
        elsewhere.AddDevice(b);
        ++id;
    }
    // The "Added" column of each list, as the dialog fills it.
    kv::SearchList withListed(1), withElsewhere(1);
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.device);
        const auto it = found.find(f.device);
        ASSERT_NE(it, found.end()) << "the search did not find it";
        const _stNetDeviceAddr& r = it->second;
        ASSERT_TRUE(
            withListed.Add(r, [&](const _stNetDeviceAddr& x) { return kv::IsListedDevice(listed, x); }));
        ASSERT_TRUE(withElsewhere.Add(
            r, [&](const _stNetDeviceAddr& x) { return kv::IsListedDevice(elsewhere, x); }));
        EXPECT_EQ(withListed.At(withListed.Count() - 1).texts[3], "Yes")
            << "record ip \"" << kv::RecordIp(r) << "\" id \"" << kv::RecordDeviceId(r) << "\"; listed at "
            << world_.at(f.device).address;
        EXPECT_EQ(withElsewhere.At(withElsewhere.Count() - 1).texts[3], "No");
    }
    listed.RemoveAll();
    elsewhere.RemoveAll();
}

}  // namespace
