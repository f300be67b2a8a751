// Which channels the polling page offers: every device of the tree gets a number it can be
// found again by, a device that still has none or repeats another's number is not offered,
// and the shipped simulator world is offered whole, every family, every channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "DemoWorld.h"
#include "device/families/AllFamilies.h"
#include "liveview/polling/PollCandidates.h"
#include "support/FamilyAnswers.h"
#include "wire/DeviceTypes.h"

namespace {

using kv::CandidateDevice;
using kv::PollEditModel;

// A host stub: the model sees only the poll list copied out of `list` and the candidates in
// `devices`, while apply, message and focus calls are dropped, so each case shows what the model
// derives from those two fields alone.
class ListHost : public kv::IPollSettingsHost {
public:
    std::shared_ptr<const PollList> CurrentPollList() override {
        return std::make_shared<const PollList>(list);
    }
    std::vector<CandidateDevice> CandidateDevices() override { return devices; }
    void ApplyPollList(const PollList&) override {}
    void ShowMessage(const std::string&, const std::string&, bool) override {}
    void FocusTimeEdit() override {}

    PollList list;
    std::vector<CandidateDevice> devices;
};

// "name:channel" of every channel row.
std::vector<std::string> Offered(ListHost& host) {
    // Rows are read after Open, which fills them from the host; their order is kept, so the cases
    // compare order as well as membership.
    PollEditModel m(&host, "roundrobin");
    m.Open();
    std::vector<std::string> out;
    for (const auto& r : m.ChannelRows())
        out.push_back(r.deviceName + ":" + std::to_string(r.channel));
    return out;
}

TEST(PollCandidates, DevicesWithoutANumberGetTheirIdUnlessTheMakersOwnAnnouncesIt) {
    kv::DeviceFactory factory;
    // The local factory creates the devices below; the argument-less call also fills the
    // program-wide table that CollectCandidateDevices consults.
    ASSERT_TRUE(kv::RegisterAllFamilies(factory));
    kv::RegisterAllFamilies();  // the program's table says who brings a number
    struct Case {
        int type;
        int id;
        const char* stored;
        const char* offered;  // also what the device holds afterwards
    };
    // An empty stored number becomes the id padded to eight digits, e.g. 7 gives "00000007" and
    // 1251 gives "00001251"; a stored number is kept as it is.
    const Case cases[] = {
        {DEVICE_TYPE_HIK, 1251, "", "00001251"},
        {DEVICE_TYPE_LANGCHI, 7, "", "00000007"},
        {DEVICE_TYPE_QV, 1240, "", "00001240"},
        {DEVICE_TYPE_KLYPLT, 1241, "", "00001241"},
        {DEVICE_TYPE_XIONGMAI, 1242, "XM-0042", "XM-0042"},
        {DEVICE_TYPE_KLY, 1243, "", ""},  // its login brings the number
        {DEVICE_TYPE_KLY, 1244, "KLY04A0001", "KLY04A0001"},
    };
    CDeviceList list;
    for (const Case& c : cases) {
        auto d = factory.CreateDevice(c.type);
        ASSERT_NE(d, nullptr) << c.type;
        d->SetDeviceId(c.id);
        d->Stored().SetName(("dev" + std::to_string(c.id)).c_str());
        d->SetDevNumId(c.stored);
        // Device 1251 asks for 40 channels, and the check below expects its candidate to carry
        // exactly CDevice::kMaxChannels names; channel 1 is named so that its name can be followed
        // into the candidate.
        d->Stored().SetChannelCount(c.id == 1251 ? 40 : 2);
        d->Stored().SetChannelName(1, "second");
        list.AddDevice(d);
    }
    kvtest::TestDeviceState state;
    // Becomes true when this collection wrote at least one new number into a device.
    bool gave = false;
    const auto devices = kv::CollectCandidateDevices(list, state, &gave);
    EXPECT_TRUE(gave);
    ASSERT_EQ(devices.size(), std::size(cases));
    for (const Case& c : cases) {
        const auto d = std::find_if(devices.begin(), devices.end(), [&](const CandidateDevice& candidate) {
            return candidate.name == "dev" + std::to_string(c.id);
        });
        ASSERT_NE(d, devices.end()) << c.id;
        EXPECT_EQ(d->deviceNumber, c.offered) << c.id;
        // The number is written back into the device itself, so a later lookup by number finds it.
        EXPECT_STREQ(list.FindDevice(c.id)->GetDevNumId(), c.offered) << c.id;
        EXPECT_EQ(d->channelNames.size(), c.id == 1251 ? CDevice::kMaxChannels : 2u) << c.id;
        EXPECT_EQ(d->channelNames[1], "second") << c.id;
    }
    // A second collection over the same list finds every number already set, so the flag stays
    // false.
    gave = false;
    EXPECT_EQ(kv::CollectCandidateDevices(list, state, &gave).size(), std::size(cases));
    EXPECT_FALSE(gave) << "the numbers stay; nothing new for the group file";
}

TEST(PollCandidates, EveryFamilyWithoutANumberGetsItsIdUnlessItBringsItsOwn) {
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterAllFamilies(factory));
    kv::RegisterAllFamilies();
    // Each family gets a fresh list and state; a null flag pointer is accepted.
    for (const kvtest::FamilyAnswers& f : kvtest::kFamilyAnswers) {
        CDeviceList list;
        auto d = factory.CreateDevice(f.type);
        d->SetDeviceId(1250);
        list.AddDevice(d);
        kvtest::TestDeviceState state;
        const auto devices = kv::CollectCandidateDevices(list, state, nullptr);
        ASSERT_EQ(devices.size(), 1u) << f;
        EXPECT_EQ(devices[0].deviceNumber, f.ownDeviceNumber ? "" : "00001250") << f;
    }
}

TEST(PollCandidates, OnlyDevicesThatTheirNumberFindsAgainAreOffered) {
    struct Case {
        const char* what;
        std::vector<CandidateDevice> devices;
        std::vector<std::string> offered;
    };
    // In the repeat case A and B share "001": only A's row and C's are offered, so the shared
    // number leads back to A alone and B's three channels are left out.
    const Case cases[] = {
        {"distinct numbers",
         {{"A", "001", {"a0", "a1"}}, {"B", "002", {"b0", "b1", "b2"}}},
         {"A:0", "A:1", "B:0", "B:1", "B:2"}},
        {"no number", {{"A", "", {"a0"}}, {"B", "002", {"b0"}}}, {"B:0"}},
        {"a number repeated by a larger device",
         {{"A", "001", {"a0"}}, {"B", "001", {"b0", "b1", "b2"}}, {"C", "003", {"c0"}}},
         {"A:0", "C:0"}},
        {"no channels", {{"A", "001", {}}, {"B", "002", {"b0"}}}, {"B:0"}},
    };
    // A fresh host per case keeps one case's devices out of the next.
    for (const Case& c : cases) {
        ListHost host;
        host.devices = c.devices;
        EXPECT_EQ(Offered(host), c.offered) << c.what;
    }
}

TEST(PollCandidates, EveryDeviceAndChannelOfTheShippedWorldIsOffered) {
    kvtest::DemoWorld world;
    ASSERT_EQ(world.Error(), "");
    ListHost host;
    // The real collection over the simulator's devices, not a hand-made candidate list.
    host.devices = kv::CollectCandidateDevices(world.Devices(), world.StateLock());
    PollEditModel m(&host, "roundrobin");
    m.Open();
    std::vector<std::string> expected, families;
    // The expected channel names default to "CH" plus the one-based channel, e.g. channel 0 of a
    // device shows "CH1".
    for (const auto& d : world.World().devices) {
        families.push_back(std::to_string(d.family));
        for (int c = 0; c < d.channels; ++c)
            expected.push_back(d.name + " " + std::to_string(c) + " CH" + std::to_string(c + 1));
    }
    std::vector<std::string> rows;
    std::set<std::string> numbers;
    for (const auto& r : m.ChannelRows()) {
        rows.push_back(r.deviceName + " " + std::to_string(r.channel) + " " + r.channelName);
        // One "name=number" pair per distinct device, so the size check below fails if a device
        // shows two numbers or two devices share a pair.
        numbers.insert(r.deviceName + "=" + r.deviceNumber);
        // The runner and the group tab find the window's device by this number.
        const CDevice* found = world.Devices().FindByDevNumId(r.deviceNumber.c_str());
        ASSERT_NE(found, nullptr) << r.deviceName;
        EXPECT_EQ(found->Stored().GetName(), r.deviceName) << r.deviceNumber;
    }
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(numbers.size(), world.World().devices.size()) << "one number per device";
    // Distinct family numbers must equal the count of kv::sim::kFamilies.
    EXPECT_EQ(std::set<std::string>(families.begin(), families.end()).size(), std::size(kv::sim::kFamilies))
        << "the world has a device of every family";
}

// A window loaded from an older file may name its device by an empty number: it still holds
// its channel, so "<<" fills the next window and ">>" gives the channel back.
TEST(PollCandidates, AWindowWithAnEmptyNumberStillHoldsItsChannel) {
    ListHost host;
    host.devices = {{"A", "001", {"a0"}}};
    CPoll entry;
    // A four-window page whose window 0 holds channel 2 under an empty device number, as an older
    // file may store it.
    entry.SetMode(4);
    entry.SetName("old");
    entry.AddPage(MakePollPage(4));
    entry.GetPage()->SetWindow(0, 2, "", "yard", "Old DVR");
    host.list.push_back(entry);
    PollEditModel m(&host, "roundrobin");
    m.Open();
    // The windows are listed only once the entry is clicked.
    m.ClickEntry(0);
    m.SetChannelChecked(0, true);
    // Window 0 still counts as filled, so the checked A:0 goes to window 1.
    m.AddChannels();
    const auto windows = m.WindowRows();
    EXPECT_EQ(windows[0].deviceName + ":" + windows[0].channel, "Old DVR:2");
    EXPECT_EQ(windows[1].deviceName + ":" + windows[1].channel, "A:0");
    m.ClickWindow(0);
    // Removing window 0 lists "Old DVR" again; it is then the only channel row, since A:0 sits in
    // window 1.
    m.RemoveChannel();
    ASSERT_EQ(m.ChannelRows().size(), 1u);
    EXPECT_EQ(m.ChannelRows()[0].deviceName, "Old DVR");
    EXPECT_TRUE(m.Entries()[0].GetPage()->GetWindow(0)->Empty());
}

}  // namespace
