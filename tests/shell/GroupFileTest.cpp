// The group file: a hand-written file restores to its tree, devices and grid windows; what the
// hub writes is well-formed XML (xmllint) that reads back the same; bad files and bad elements
// are left out with a log line, never at the cost of the stored file.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "device/families/AllFamilies.h"
#include "hub/CDeviceTree.h"
#include "hub/CGroupFile.h"
#include "hub/COrvikHub.h"
#include "hub/CVideoWindowSlots.h"
#include "hub/stores/SysParam.h"
#include "platform/Text.h"
#include "support/DevsimProcess.h"
#include "support/ShellTestKit.h"
#include "support/TestUtil.h"

namespace fs = std::filesystem;

namespace {

// Fixture with a real device factory holding every registered family, a temporary program folder
// and a recording view. Hubs made by MakeHub share the folder, so a later hub in the same test
// loads what an earlier one saved.
class GroupFileTest : public ::testing::Test {
protected:
    GroupFileTest() { kv::RegisterAllFamilies(factory); }

    // loginType 1 is the local login, which uses group.dat. loginType 0 uses a file named after
    // userId, as the file-name test shows.
    std::unique_ptr<COrvikHub> MakeHub(int loginType = 1, const std::string& userId = "admin") {
        HubSettings s;
        s.programFolder = home.str();
        s.loginType = loginType;
        s.userId = userId;
        s.factory = &factory;
        s.vendorLibraries = false;
        return std::make_unique<COrvikHub>(s, &view);
    }

    // Lists a node's direct children in sibling order as node type and name. In these tests 0
    // marks areas, 1 devices and 2 channels.
    std::vector<std::string> Children(const _stTreeNodeInfo* node) {
        std::vector<std::string> names;
        for (const _stTreeNodeInfo* c = node->firstChild.get(); c; c = c->nextSibling.get())
            names.push_back(std::to_string(c->type) + ":" + c->Name());
        return names;
    }

    // xmllint with --noout prints nothing for a well-formed file and exits 0. Any error output
    // goes to a throwaway file.
    static bool XmlLintAccepts(const fs::path& file) {
        kvtest::TempDir out;
        return kvtest::RunToFile({"/usr/bin/xmllint", "--noout", file.string()}, out / "lint") == 0;
    }

    kv::DeviceFactory factory;
    kvtest::TempDir home;
    kvtest::RecordingView view;
};

// The fixture file restores the root "Headquarters" with two areas and a device around them. It
// also restores three devices with their stored fields, some grid windows, and the device-id
// counter.
TEST_F(GroupFileTest, AHandWrittenFileRestoresTheTreeTheDevicesAndTheWindows) {
    kvtest::WriteFile(home / "group.dat", kvtest::ShellFixture("group.xml"));
    auto hub = MakeHub();
    hub->LoadGroupFile();
    const _stTreeNodeInfo* root = hub->Wiring().tree->root.get();
    EXPECT_EQ(root->Name(), "Headquarters");
    EXPECT_EQ(Children(root), (std::vector<std::string>{"0:Front & gate", "1:NVR", "0:Empty area"}));
    const _stTreeNodeInfo* gate = root->firstChild.get();
    EXPECT_EQ(Children(gate), (std::vector<std::string>{"1:前门 DVR", "1:Relay"}));
    EXPECT_EQ(Children(gate->firstChild.get()), (std::vector<std::string>{"2:Gate", "2:Hall", "2:Yard"}));
    // Channel Hall, the second channel node, keeps channel 1 from its position in the file.
    EXPECT_EQ(gate->firstChild->firstChild->nextSibling->channel, 1);

    ASSERT_EQ(hub->Wiring().devices.GetCount(), 3);
    CDevice* dvr = hub->Wiring().devices.FindDevice(1250);
    ASSERT_NE(dvr, nullptr);
    EXPECT_EQ(dvr->GetDeviceType(), DEVICE_TYPE_KLY);
    EXPECT_STREQ(dvr->Stored().GetName(), "前门 DVR");
    EXPECT_STREQ(dvr->Stored().GetAddress(), "192.168.1.64");
    EXPECT_STREQ(dvr->Stored().GetAddress2(), "192.168.1.64");
    EXPECT_EQ(dvr->Stored().GetControlPort(), 8000);
    EXPECT_EQ(dvr->Stored().GetMediaPort(), 8001);
    EXPECT_STREQ(dvr->Stored().GetUserName(), "admin");
    EXPECT_STREQ(dvr->Stored().GetPassword(), "1234567");
    EXPECT_EQ(dvr->Stored().GetChannelCount(), 3);
    EXPECT_STREQ(dvr->GetDevNumId(), "KLY04A0001");
    EXPECT_STREQ(dvr->GetSoftVersion(), "3.10.2");
    EXPECT_STREQ(dvr->Stored().GetChannelName(1), "Hall");
    EXPECT_EQ(dvr->Stored().GetChannelStream(1), 1);
    // Loading only creates device objects. No login is attempted.
    EXPECT_EQ(dvr->IsLoggedIn(), 0) << "loading opens nothing";
    CDevice* relayed = hub->Wiring().devices.FindDevice(1260);
    ASSERT_NE(relayed, nullptr);
    auto* relay = relayed->As<kv::IPlatformRelay>();
    ASSERT_NE(relay, nullptr);
    EXPECT_STREQ(relay->GetDevNum(nullptr), "PLT-0001");
    EXPECT_EQ(relayed->Stored().GetLoginType(), 1);
    EXPECT_EQ(relayed->Stored().GetLoginNetMode(), 1);
    // The greatest id in the file is 1260, so the next id handed out is 1261.
    EXPECT_EQ(hub->NextDeviceId(), 1261) << "the counter stands at the greatest id";

    const auto w5 = hub->Wiring().windows.Get(5);
    EXPECT_EQ(w5.device, dvr);
    EXPECT_EQ(w5.channel, 1);
    EXPECT_STREQ(w5.deviceName.data(), "前门 DVR");
    EXPECT_STREQ(w5.channelName.data(), "Hall");
    EXPECT_EQ(hub->Wiring().windows.Get(7).device, relayed);
    EXPECT_EQ(hub->Wiring().windows.Get(0).device, hub->Wiring().devices.FindDevice(1251));
    EXPECT_EQ(hub->Wiring().windows.Get(1).device, nullptr);
    // The windows can be looked up in both directions: window 5 holds channel 1 of the DVR, and
    // that channel is found in window 5.
    EXPECT_EQ(hub->Wiring().windows.FindChannelWindow(dvr, 1), 5);
}

// With the loaded state and the original file removed, a save writes bytes identical to the
// fixture. The file is also well-formed XML with owner-only permissions.
TEST_F(GroupFileTest, SavingWritesTheFileItWasLoadedFromAsWellFormedXml) {
    kvtest::WriteFile(home / "group.dat", kvtest::ShellFixture("group.xml"));
    auto hub = MakeHub();
    hub->LoadGroupFile();
    fs::remove(home / "group.dat");
    hub->SaveGroupFile();
    EXPECT_EQ(kvtest::ReadFile(home / "group.dat"), kvtest::ShellFixture("group.xml"));
    EXPECT_TRUE(XmlLintAccepts(home / "group.dat"));
    struct stat st {};
    ::stat((home / "group.dat").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds device logins";

    // The channel numbers come from the element positions, the windows from the grid now.
    CDevice* dvr = hub->Wiring().devices.FindDevice(1250);
    // Clearing window 5 and assigning window 9 to channel 2 shows that preWndIndex is written from
    // the current grid. Hall gets -1 and Yard gets 9, while Hall keeps stream type 1 from the
    // file.
    hub->Wiring().windows.Clear(5);
    hub->Wiring().windows.Assign(9, dvr, 2);
    dvr->Stored().SetChannelStream(2, 1);
    hub->SaveGroupFile();
    const std::string text = kvtest::ReadFile(home / "group.dat");
    EXPECT_NE(text.find(R"(<Chann name="Hall" chanNum="1" preWndIndex="-1" streamtype="1"/>)"),
              std::string::npos);
    EXPECT_NE(text.find(R"(<Chann name="Yard" chanNum="2" preWndIndex="9" streamtype="1"/>)"),
              std::string::npos);
}

// A name with markup, two control bytes and a GBK pair, and a user name with a control byte, must
// still give a file xmllint accepts. Read back, the markup survives as text, the control bytes are
// gone and the GBK pair arrives as UTF-8.
TEST_F(GroupFileTest, TextsThatXmlCannotCarryAreWrittenSoThatXmllintStillAcceptsTheFile) {
    auto hub = MakeHub();
    hub->LoadGroupFile();
    auto device = factory.CreateDevice(DEVICE_TYPE_HIK);
    device->SetDeviceId(1300);
    device->Stored().SetName("<b>\"&'\x01\x1f \xc7\xb0\xc3\xc5");  // markup, controls and GBK bytes
    device->Stored().SetUserName("a\x02");
    device->Stored().SetChannelCount(1);
    CDevice* d = device.get();
    hub->Wiring().devices.AddDevice(device);
    {
        // The tree is changed under its own recursive mutex, the lock the hub's save also takes to
        // read the tree.
        std::lock_guard<std::recursive_mutex> l(hub->Wiring().tree->Mutex());
        auto node = std::make_unique<_stTreeNodeInfo>(TREE_NODE_DEVICE, d->Stored().GetName());
        node->device = d;
        hub->Wiring().tree->root->AppendChild(std::move(node));
    }
    hub->SaveGroupFile();
    EXPECT_TRUE(XmlLintAccepts(home / "group.dat")) << kvtest::ReadFile(home / "group.dat");
    auto reread = MakeHub();
    reread->LoadGroupFile();
    ASSERT_NE(reread->Wiring().devices.FindDevice(1300), nullptr);
    EXPECT_STREQ(reread->Wiring().devices.FindDevice(1300)->Stored().GetName(), "<b>\"&' 前门");
}

// With no file, the tree is a single "Monitor area", no devices exist and the counter is at its
// starting value 1235. A save writes just the self-closing root element.
TEST_F(GroupFileTest, WithoutAFileTheTreeIsOneAreaAndTheCounterStays) {
    auto hub = MakeHub();
    hub->LoadGroupFile();
    EXPECT_EQ(hub->Wiring().tree->root->Name(), "Monitor area");
    EXPECT_EQ(hub->Wiring().tree->root->ChildCount(), 0);
    EXPECT_EQ(hub->Wiring().devices.GetCount(), 0);
    EXPECT_EQ(hub->NextDeviceId(), 1235);
    hub->SaveGroupFile();
    EXPECT_EQ(kvtest::ReadFile(home / "group.dat"), R"(<Group name="Monitor area"/>)");
}

// Four unreadable files are tried: a cut attribute, an empty file, a root that is not a Group, and
// binary bytes. Each leaves an empty tree, is moved to group.dat.bad and is reported once. A later
// save must leave the .bad copy as it was.
TEST_F(GroupFileTest, AFileThatDoesNotParseIsRenamedAndNeverOverwritten) {
    // Each literal becomes a std::string, so the empty literal really writes an empty file.
    for (const std::string bad : {"<Group name=\"cut", "", "<Device name=\"x\"/>", "\x89PNG\r\n"}) {
        SCOPED_TRACE(bad);
        kvtest::WriteFile(home / "group.dat", bad);
        fs::remove(home / "group.dat.bad");
        fs::remove(home / "group.dat.last");  // no earlier copy to fall back on
        auto hub = MakeHub();
        hub->LoadGroupFile();
        EXPECT_EQ(hub->Wiring().tree->root->ChildCount(), 0);
        EXPECT_FALSE(fs::exists(home / "group.dat"));
        EXPECT_EQ(kvtest::ReadFile(home / "group.dat.bad"), bad);
        EXPECT_EQ(view.Count("problem "), 1);
        view.Clear();
        hub->SaveGroupFile();
        EXPECT_EQ(kvtest::ReadFile(home / "group.dat.bad"), bad);
    }
}

// A damaged group.dat is restored from group.dat.last when a save made one. Otherwise only the
// devices whose elements were complete before the damage are kept. Each case also checks the
// problem line names the route taken.
TEST_F(GroupFileTest, ADamagedFileFallsBackToTheLastGoodCopyOrToTheDevicesItHeldWholeAndSaysWhich) {
    const std::string good = kvtest::ShellFixture("group.xml");
    // Ends 40 bytes past the start of the NVR device element, so the cut falls inside the last
    // device. The two devices before it are whole.
    const std::string cutInNvr = good.substr(0, good.find("<Device name=\"NVR\"") + 40);
    // Ends just before the relay's ip attribute, leaving the relay's start tag open. Only 1250 is
    // whole.
    const std::string cutInRelay = good.substr(0, good.find("ip=\"10.0.0.9\""));
    // Keeps "</G" of the end tag that closes the area holding the relay, a cut inside an end tag
    // after complete devices.
    const std::string cutAfterRelay = good.substr(0, good.find("</Group><Device name=\"NVR\"") + 3);
    struct Case {
        const char* what;
        std::string bytes;
        bool copy;  // a save was made before the damage
        std::vector<int> devices;
        const char* says;
    };
    const Case cases[] = {
        {"garbage after a save", "\x89PNG\r\n\x1a\n", true, {1250, 1251, 1260}, "last good copy"},
        {"cut in half after a save", cutInNvr, true, {1250, 1251, 1260}, "last good copy"},
        {"emptied after a save", "", true, {1250, 1251, 1260}, "last good copy"},
        {"cut inside the last device", cutInNvr, false, {1250, 1260}, "2 device(s) it held whole"},
        {"cut inside a device's start tag", cutInRelay, false, {1250}, "1 device(s) it held whole"},
        {"cut inside an end tag after whole devices", cutAfterRelay, false, {1250, 1260}, "held whole"},
        {"garbage without a copy", "\x89PNG\r\n", false, {}, "no earlier copy"},
        {"emptied without a copy", "", false, {}, "no earlier copy"},
    };
    // Ids are sorted, so the comparison does not depend on the order the list holds devices in.
    auto ids = [](COrvikHub& hub) {
        std::vector<int> out;
        for (int i = 0; i < hub.Wiring().devices.GetCount(); ++i)
            out.push_back(hub.Wiring().devices.GetAt(i)->GetDeviceId());
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"group.dat", "group.dat.bad", "group.dat.last"})
            fs::remove(home / name);
        view.Clear();
        // A good file is loaded and saved by an earlier hub. Removing .last first proves that the
        // save itself writes the copy.
        if (c.copy) {
            kvtest::WriteFile(home / "group.dat", good);
            auto before = MakeHub();
            before->LoadGroupFile();
            fs::remove(home / "group.dat.last");
            before->SaveGroupFile();
            ASSERT_EQ(kvtest::ReadFile(home / "group.dat.last"), good) << "each save writes the copy";
        }
        kvtest::WriteFile(home / "group.dat", c.bytes);
        auto hub = MakeHub();
        hub->LoadGroupFile();
        EXPECT_EQ(ids(*hub), c.devices);
        // In every case the damaged bytes are kept in group.dat.bad, unchanged.
        EXPECT_EQ(kvtest::ReadFile(home / "group.dat.bad"), c.bytes) << "the damaged file is kept aside";
        const auto lines = view.Lines();
        const auto problem = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return l.rfind("problem ", 0) == 0; });
        ASSERT_NE(problem, lines.end());
        EXPECT_NE(problem->find(c.says), std::string::npos) << *problem;
        // With nothing recovered, group.dat is gone and there is nothing to load at the next
        // start.
        if (c.devices.empty()) {
            EXPECT_FALSE(fs::exists(home / "group.dat"));
            continue;
        }
        // What was recovered is the file of the next start.
        view.Clear();
        auto next = MakeHub();
        next->LoadGroupFile();
        EXPECT_EQ(ids(*next), c.devices);
        EXPECT_EQ(view.Count("problem "), 0);
    }
}

// A file of 100 bytes of 0x7f is not accepted. The hub falls back to the defaults for its folder,
// reports the file once by path and keeps its bytes in sysparam.dat.bad.
TEST_F(GroupFileTest, ADamagedSystemParameterFileReachesTheOperator) {
    kvtest::WriteFile(home / "sysparam.dat", std::string(100, '\x7f'));
    auto hub = MakeHub();
    hub->LoadSysParam();
    EXPECT_EQ(hub->SysParam(), kv::DefaultSysParam(home.str()));
    EXPECT_EQ(view.Count("problem " + (home / "sysparam.dat").string() + " is not a system parameter file"),
              1);
    EXPECT_EQ(kvtest::ReadFile(home / "sysparam.dat.bad"), std::string(100, '\x7f'));
}

// The parameters are read as copies while other threads change them through the hub's one call;
// every change is kept, each save writes them as they stand, and an edit kept for the settings
// window's OK reaches the file with the next save only.
TEST_F(GroupFileTest, SystemParametersAreReadAsCopiesAndChangedThroughOneCallThatSavesThem) {
    auto hub = MakeHub();
    hub->LoadSysParam();
    const fs::path file = home / "sysparam.dat";
    // Reads the file afresh each call, independent of the hub's copy in memory.
    const auto stored = [&] {
        _stSysParam p{};
        EXPECT_EQ(kv::LoadSysParamFile(file, home.str(), p), kv::SysParamLoad::kLoaded);
        return p;
    };
    const std::uint64_t before = stored().packageSizeMB;

    // kLater changes the copy in memory only. The file keeps its earlier value until the next
    // save.
    ASSERT_TRUE(hub->ChangeSysParam([](_stSysParam& p) { p.packageSizeMB = 77; },
                                    COrvikHub::SysParamWrite::kLater));
    EXPECT_EQ(hub->SysParam().packageSizeMB, 77u);
    EXPECT_EQ(stored().packageSizeMB, before) << "an edit kept for the window's OK is not saved";

    const std::uint64_t startFree = hub->SysParam().minFreeSpaceMB;
    constexpr int kThreads = 4;
    constexpr int kChanges = 20;
    std::atomic<bool> torn{false};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kChanges; ++i) {
                    // Each change keeps packageSizeMB at exactly minFreeSpaceMB plus 1000. A copy
                    // taken in the middle of a change would break that relation.
                    hub->ChangeSysParam([](_stSysParam& p) {
                        ++p.minFreeSpaceMB;
                        p.packageSizeMB = p.minFreeSpaceMB + 1000;
                    });
                    const _stSysParam copy = hub->SysParam();
                    if (copy.packageSizeMB != copy.minFreeSpaceMB + 1000) torn = true;
                }
            });
    }
    EXPECT_FALSE(torn.load()) << "a copy showed half a change";
    const _stSysParam last = hub->SysParam();
    // Four threads of twenty increments each must add exactly 80.
    EXPECT_EQ(last.minFreeSpaceMB, startFree + kThreads * kChanges) << "a change was lost";
    EXPECT_EQ(stored().minFreeSpaceMB, last.minFreeSpaceMB) << "the last file written holds every change";
    EXPECT_EQ(stored().packageSizeMB, last.packageSizeMB);
}

// A garbage Platform.ini with the platform login (type 0) is reported once by path and kept as
// Platform.ini.bad. The view gets no platform login line.
TEST_F(GroupFileTest, ADamagedPlatformAccountFileReachesTheOperatorAndNoLoginIsMade) {
    const std::string garbage = "\x89PNG\r\n\x1a\n" + std::string(200, '\xee');
    kvtest::WriteFile(home / "Platform.ini", garbage);
    auto hub = MakeHub(0, "op");
    hub->OnInitialUpdate();
    ASSERT_TRUE(hub->Cleanup());
    EXPECT_EQ(view.Count("problem " + (home / "Platform.ini").string() + " is not a platform account file"),
              1);
    EXPECT_EQ(view.Count("platformlogin "), 0) << "a login at an address the file never held";
    EXPECT_EQ(kvtest::ReadFile(home / "Platform.ini.bad"), garbage);
}

// Areas nested `depth` levels deep, the root included.
std::string NestedAreas(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<Group name=\"" + std::to_string(i) + "\">";
    for (int i = 0; i < depth; ++i)
        text += "</Group>";
    return text;
}

TEST_F(GroupFileTest, AFileNestedDeeperThanAnyTreeIsRenamedWithANoticeAndTheProgramStarts) {
    // A tree at the limit loads whole; one level more, or a hostile file of 100,000 levels
    // (which used to overflow the stack at every start), is refused as a damaged file.
    for (const int depth : {CGroupFile::kMaxDepth, CGroupFile::kMaxDepth + 1, 100000}) {
        SCOPED_TRACE(depth);
        const std::string text = NestedAreas(depth);
        kvtest::WriteFile(home / "group.dat", text);
        fs::remove(home / "group.dat.bad");
        fs::remove(home / "group.dat.last");  // no earlier copy to fall back on
        view.Clear();
        auto hub = MakeHub();
        hub->LoadGroupFile();
        int levels = 0;
        // Follows first children down from the root, so levels counts the depth of the nesting
        // that was kept.
        for (const _stTreeNodeInfo* n = hub->Wiring().tree->root.get(); n; n = n->firstChild.get())
            ++levels;
        if (depth <= CGroupFile::kMaxDepth) {
            EXPECT_EQ(levels, depth);
            EXPECT_EQ(view.Count("problem "), 0);
            continue;
        }
        // A refused file leaves only the root, so the walk counts one level.
        EXPECT_EQ(levels, 1);
        EXPECT_FALSE(fs::exists(home / "group.dat"));
        EXPECT_TRUE(kvtest::ReadFile(home / "group.dat.bad") == text);
        EXPECT_EQ(view.Count("problem "), 1);
        hub->SaveGroupFile();
        EXPECT_TRUE(kvtest::ReadFile(home / "group.dat.bad") == text)
            << "the refused file is never overwritten";
    }
}

// A loaded element count at each bound passes, and one more is refused with a detail naming the
// bound.
TEST_F(GroupFileTest, AFileHoldingMoreThanAnySiteKeepsIsRefusedLikeADamagedOne) {
    // Small bounds stand for the real ones: a file at each bound loads, one element more is
    // refused, set aside and never written over.
    CGroupFile::Limits limits;
    // Areas count the root too. The bound of 4 areas is met by the root plus three Group children.
    limits.areas = 4;
    limits.devices = 3;
    // The element bound of 22 is reached in the last case by the root, three devices of six
    // elements each (one device plus five channels) and three Camera elements. One more Camera
    // makes 23.
    limits.deviceChannels = 5;  // so at most 4 + 3 * 6 = 22 elements
    const auto repeat = [](int n, const std::string& text) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += text;
        return out;
    };
    const auto device = [](int id, int channels) {
        std::string text =
            "<Device name=\"d\" deviceID=\"" + std::to_string(id) + "\" factory=\"6\" chanCount=\"8\">";
        for (int c = 0; c < channels; ++c)
            text += "<Chann name=\"c\" chanNum=\"" + std::to_string(c) + "\" preWndIndex=\"-1\"/>";
        return text + "</Device>";
    };
    const auto devices = [&](int n, int channels) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += device(3000 + i, channels);
        return text;
    };
    const struct {
        const char* what;
        std::function<std::string(int)> children;  // the root's children with `extra` more
        std::string why;
    } cases[] = {
        {"areas", [&](int extra) { return repeat(3 + extra, "<Group/>"); }, "more than 4 areas"},
        {"devices", [&](int extra) { return devices(3 + extra, 1); }, "more than 3 devices"},
        {"channels of a device", [&](int extra) { return devices(1, 5 + extra); }, "more than 5 channels"},
        {"elements of any name", [&](int extra) { return devices(3, 5) + repeat(3 + extra, "<Camera/>"); },
         "more than 22 elements"},
    };
    for (const auto& c : cases) {
        for (const int extra : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (extra ? ", one past the bound" : ", at the bound"));
            const std::string text = "<Group name=\"R\">" + c.children(extra) + "</Group>";
            const fs::path path = home / "group.dat";
            kvtest::WriteFile(path, text);
            fs::remove(home / "group.dat.bad");
            fs::remove(home / "group.dat.last");  // no earlier copy to fall back on
            CDeviceList devices;
            CVideoWindowSlots windows;
            CDeviceTree tree;
            tree.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "");
            // Loads directly into fresh targets and an empty root area with the small limits. The
            // result carries an outcome and a detail text.
            const CGroupFile::LoadResult r =
                CGroupFile::Load(path.string(), tree, {factory, devices, windows}, limits);
            if (!extra) {
                EXPECT_EQ(r.outcome, CGroupFile::Outcome::kLoaded) << r.detail;
                // A file within every bound is left where it was, byte for byte.
                EXPECT_EQ(kvtest::ReadFile(path), text);
                continue;
            }
            EXPECT_EQ(r.outcome, CGroupFile::Outcome::kMalformed);
            EXPECT_NE(r.detail.find(c.why), std::string::npos) << r.detail;
            EXPECT_EQ(tree.root->ChildCount(), 0);
            EXPECT_EQ(devices.GetCount(), 0);
            EXPECT_FALSE(fs::exists(path));
            EXPECT_TRUE(kvtest::ReadFile(home / "group.dat.bad") == text);
        }
    }

    // The real bound on areas, through the hub: the operator is told.
    for (const int areas : {CGroupFile::kMaxAreas, CGroupFile::kMaxAreas + 1}) {
        SCOPED_TRACE(areas);
        const std::string text = "<Group name=\"R\">" + repeat(areas - 1, "<Group/>") + "</Group>";
        kvtest::WriteFile(home / "group.dat", text);
        fs::remove(home / "group.dat.bad");
        fs::remove(home / "group.dat.last");  // no earlier copy to fall back on
        view.Clear();
        auto hub = MakeHub();
        hub->LoadGroupFile();
        if (areas <= CGroupFile::kMaxAreas) {
            EXPECT_EQ(hub->Wiring().tree->root->ChildCount(), areas - 1);
            EXPECT_EQ(view.Count("problem "), 0);
            continue;
        }
        EXPECT_EQ(hub->Wiring().tree->root->ChildCount(), 0);
        EXPECT_EQ(view.Count("problem "), 1);
        hub->SaveGroupFile();
        EXPECT_TRUE(kvtest::ReadFile(home / "group.dat.bad") == text)
            << "the refused file is never overwritten";
    }
}

// The CPU time that `run` takes on this thread.
double CpuSeconds(const std::function<void()>& run) {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    run();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
}

// Three file shapes are loaded and saved at 8000 and 64000 elements, with the best of four rounds
// taken.
TEST_F(GroupFileTest, LoadingAndSavingAWideFileTakeTimeInProportionToItsSize) {
    // Each file is loaded and saved at two sizes, the second eight times the first: work in
    // proportion to the size takes about eight times as long, a walk along the children for
    // each child about sixty-four times. The ratio does not depend on the machine's speed.
    const auto device = [](int id, int channels) {
        std::string text =
            "<Device name=\"d\" deviceID=\"" + std::to_string(id) + "\" factory=\"6\" chanCount=\"32\">";
        for (int c = 0; c < channels; ++c)
            text += "<Chann name=\"c\" chanNum=\"" + std::to_string(c) +
                    "\" preWndIndex=\"-1\" streamtype=\"0\"/>";
        return text + "</Device>";
    };
    const struct {
        const char* what;
        std::function<std::string(int)> children;  // the root's children for a size
        int perRootChild;                          // elements per child of the root
    } cases[] = {
        {"sibling areas",
         [](int n) {
             std::string text;
             for (int i = 0; i < n; ++i)
                 text += "<Group name=\"a\"/>";
             return text;
         },
         1},
        {"devices of 16 channels",
         [&](int n) {
             std::string text;
             for (int i = 0; i < n / 16; ++i)
                 text += device(2000 + i, 16);
             return text;
         },
         16},
        {"channels of one device", [&](int n) { return device(2000, n); }, 0},
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP()
        << "the sanitizers' allocators give each run fresh pages, whose first touch costs more than the work";
#endif
    // Memory that one run frees stays with the process for the next, so that the least time of
    // each size is work, not the first touch of new pages (which costs a lot in some VMs).
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    constexpr int kSmall = 8000;
    // The larger files pass the bounds on areas and on a device's channels: only time is measured.
    CGroupFile::Limits unbounded;
    // Each bound is set to 64001, above the largest file's element count, so no shape is refused.
    unbounded.areas = unbounded.devices = unbounded.deviceChannels = 8 * kSmall + 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct Sized {
            int size;
            std::string path;
            CDeviceList devices;
            CVideoWindowSlots windows;
            CDeviceTree tree;
            // Starting at 1e9 seconds lets the first round's time replace the initial value.
            double load = 1e9, save = 1e9;  // the least of the rounds: other work only adds
        } sized[2];
        for (int i = 0; i < 2; ++i) {
            sized[i].size = i ? 8 * kSmall : kSmall;
            sized[i].path = (home / ("group" + std::to_string(i) + ".dat")).string();
            kvtest::WriteFile(sized[i].path, "<Group name=\"R\">" + c.children(sized[i].size) + "</Group>");
        }
        // The sizes take turns, so that what else runs on the machine meets both alike.
        for (int round = 0; round < 4; ++round) {
            for (Sized& s : sized) {
                // Each round starts from an empty tree and device list, so every load does the
                // same work.
                s.tree.DeleteAll();
                s.devices.RemoveAll();
                s.tree.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "");
                const CGroupFile::Targets targets{factory, s.devices, s.windows};
                s.load = std::min(s.load, CpuSeconds([&] { CGroupFile::Load(s.path, s.tree, targets, unbounded); }));
                // Root children: 8000 areas for the first shape, 500 devices of 16 channels for
                // the second, and a single device for the third (perRootChild 0).
                ASSERT_EQ(s.tree.root->ChildCount(), c.perRootChild ? s.size / c.perRootChild : 1);
                // The serialized text is thrown away. Only the time taken counts.
                s.save = std::min(s.save, CpuSeconds([&] { CGroupFile::Serialize(s.tree, s.windows); }));
            }
        }
        // Linear work gives about 8 times the small file's time and quadratic about 64. The bound
        // of 24 lies between them with room for noise.
        EXPECT_LT(sized[1].load, 24 * sized[0].load) << sized[0].load << " s, then " << sized[1].load << " s";
        EXPECT_LT(sized[1].save, 24 * sized[0].save) << sized[0].save << " s, then " << sized[1].save << " s";
    }
}

// A directory named group.dat cannot be read as a file. It is reported once and neither replaced
// nor removed by a save.
TEST_F(GroupFileTest, AFileThatCannotBeReadIsKeptAndNotWritten) {
    fs::create_directory(home / "group.dat");
    auto hub = MakeHub();
    hub->LoadGroupFile();
    EXPECT_EQ(view.Count("problem "), 1);
    hub->SaveGroupFile();
    EXPECT_TRUE(fs::is_directory(home / "group.dat"));
}

// One file holds a series of bad elements. Each is left out or brought into range, while the two
// usable devices, A and B, are read.
TEST_F(GroupFileTest, BadElementsAreLeftOutAndTheRestIsRead) {
    kvtest::WriteFile(
        home / "group.dat",
        R"(<Group name="R"><Device name="A" deviceID="100" factory="1" chanCount="40" controlPort="70000" userName="administrator" password="longpassword">)"
        R"(<Chann name="a0" chanNum="0" preWndIndex="3"/><Chann name="a1" chanNum="1" preWndIndex="3"/><Chann name="a35" chanNum="35" preWndIndex="4"/></Device>)"
        R"(<Device name="dup" deviceID="100" factory="6" chanCount="1"><Chann name="d0" chanNum="0" preWndIndex="6"/></Device>)"
        R"(<Device name="seven" deviceID="200" factory="7"><Chann name="s"/></Device>)"
        R"(<Device name="none" deviceID="201" factory="x"/>)"
        R"(<Chann name="stray" chanNum="0" preWndIndex="8"/>)"
        R"(<Camera name="unknown"><Device name="inside" deviceID="202" factory="6"/></Camera>)"
        R"(<Device name="B" deviceID=" 12abc" factory="6" chanCount="2"><Chann name="b0" chanNum="0" preWndIndex="128"/></Device>)"
        R"(</Group>)");
    auto hub = MakeHub();
    hub->LoadGroupFile();
    EXPECT_EQ(Children(hub->Wiring().tree->root.get()), (std::vector<std::string>{"1:A", "1:B"}));
    ASSERT_EQ(hub->Wiring().devices.GetCount(), 2);
    CDevice* a = hub->Wiring().devices.FindDevice(100);
    EXPECT_EQ(a->GetDeviceType(), DEVICE_TYPE_KLY) << "the first device of an id stays";
    // chanCount 40 is held to 32 channels.
    EXPECT_EQ(a->Stored().GetChannelCount(), 32);
    // Port 70000 keeps only its low 16 bits, which is 4464.
    EXPECT_EQ(a->Stored().GetControlPort(), 70000 & 0xFFFF);
    // The 8-byte user name and password fields keep seven characters plus the terminating NUL.
    EXPECT_STREQ(a->Stored().GetUserName(), "adminis");
    EXPECT_STREQ(a->Stored().GetPassword(), "longpas");
    // Channels 0 and 1 both name window 3, and the later one, channel 1, holds it.
    EXPECT_EQ(hub->Wiring().windows.Get(3).channel, 1) << "the later channel of a window holds it";
    EXPECT_EQ(hub->Wiring().windows.Get(4).device, nullptr)
        << "a channel beyond the device's count gets no window";
    // Window 6 stays empty because the second device with id 100 was left out whole, together with
    // its channel.
    EXPECT_EQ(hub->Wiring().windows.Get(6).device, nullptr);
    // Window 8 belonged to a channel element outside any device, which is ignored.
    EXPECT_EQ(hub->Wiring().windows.Get(8).device, nullptr);
    // deviceID " 12abc" reads as 12: leading space skipped and reading stopped at the first
    // non-digit.
    EXPECT_NE(hub->Wiring().devices.FindDevice(12), nullptr) << "numbers read as C's atoi reads them";
    // Ids 100 and 12 are below 1234, so the counter stays at 1235.
    EXPECT_EQ(hub->NextDeviceId(), 1235) << "ids below 1234 leave the counter";
}

// Local logins share group.dat. A platform login gets the user id in front of the name, with path
// separators made harmless, as the examples show. Each kind of hub then loads only its own file.
TEST_F(GroupFileTest, ThePlatformLoginKeepsAFileOfItsOwnInsideTheProgramFolder) {
    EXPECT_EQ(CGroupFile::FileName(1, "op"), "group.dat");
    EXPECT_EQ(CGroupFile::FileName(0, "op"), "opgroup.dat");
    EXPECT_EQ(CGroupFile::FileName(0, "../etc/x"), "_._etc_xgroup.dat");
    EXPECT_EQ(CGroupFile::FileName(0, "a\\b"), "a_bgroup.dat");

    kvtest::WriteFile(home / "opgroup.dat", R"(<Group name="platform"/>)");
    kvtest::WriteFile(home / "group.dat", R"(<Group name="local"/>)");
    auto local = MakeHub(1, "op");
    local->LoadGroupFile();
    EXPECT_EQ(local->Wiring().tree->root->Name(), "local");
    auto platform = MakeHub(0, "op");
    platform->LoadGroupFile();
    EXPECT_EQ(platform->Wiring().tree->root->Name(), "platform");
}

// A UI thread saves without pause while 200 workers each rename the root and call
// TrySaveGroupFile. The file must end with the last name.
TEST_F(GroupFileTest, ASaveAskedForByAWorkerWhileAnotherRunsStillReachesTheFile) {
    auto hub = MakeHub();
    hub->LoadGroupFile();
    std::atomic<bool> stop{false};
    std::thread uiSaves([&] {
        while (!stop)
            hub->SaveGroupFile();
    });
    for (int i = 0; i < 200; ++i) {
        {
            // The rename takes the tree mutex, the lock the saves read the tree under.
            std::lock_guard<std::recursive_mutex> l(hub->Wiring().tree->Mutex());
            hub->Wiring().tree->root->SetName("round " + std::to_string(i));
        }
        std::thread worker([&] { hub->TrySaveGroupFile(); });
        worker.join();
    }
    stop = true;
    uiSaves.join();
    EXPECT_EQ(kvtest::ReadFile(home / "group.dat"), R"(<Group name="round 199"/>)");
}

// The device file holds one 2656-byte entry per device of the maker's families. The fixture's DVR
// and relay give two entries and the NVR gives none. Bytes 4 and 5 of the first entry hold id 1250
// low byte first.
TEST_F(GroupFileTest, TheDeviceFileHoldsOneEntryPerDeviceOfTheMakersFamilies) {
    auto hub = MakeHub();
    hub->LoadGroupFile();
    hub->SaveDeviceFile();
    EXPECT_EQ(fs::file_size(home / "device.dat"), 0u);
    kvtest::WriteFile(home / "group.dat", kvtest::ShellFixture("group.xml"));
    auto loaded = MakeHub();
    loaded->LoadGroupFile();
    loaded->SaveDeviceFile();
    const std::string bytes = kvtest::ReadFile(home / "device.dat");
    ASSERT_EQ(bytes.size(), 2u * 2656);  // the maker's device and the relayed one; not the NVR
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]) | (static_cast<unsigned char>(bytes[5]) << 8), 1250);
    EXPECT_EQ(bytes[2656], 4);
    // The fixture's password must not appear anywhere in the device file.
    EXPECT_EQ(bytes.find("1234567"), std::string::npos) << "no password in a file nothing reads";
}

// Every text field is cut on a character boundary when it is set, so a file read and written
// again is written the same: no save turns the tail of a cut character into other text.
TEST_F(GroupFileTest, ReadingAndWritingAgainIsAFixedPointForEveryTextField) {
    // Texts longer than any field, with two-, three- and four-byte characters straddling each
    // field's end at every offset.
    std::vector<std::string> texts;
    // Each character is 2, 3 or 4 bytes long, and the leads of 0 to 3 'a' shift where its
    // boundaries fall. Every field's end therefore lands inside a character in some text.
    for (const char* character : {"é", "前", "😀"}) {
        for (int lead = 0; lead < 4; ++lead) {
            std::string t(static_cast<std::size_t>(lead), 'a');
            // Texts grow past 80 bytes. One 'a' plus three-byte characters, for example, stops at
            // 82.
            while (t.size() < 80)
                t += character;
            texts.push_back(t);
        }
    }
    std::string file = R"(<Group name="root">)";
    int id = 2000;
    for (const std::string& t : texts) {
        const std::string a = "\"" + t + "\"";
        file += "<Group name=" + a + "><Device name=" + a + " loginType=\"1\" deviceID=\"" +
                std::to_string(++id) + "\" ip=" + a +
                " controlPort=\"7000\" mediaPort=\"7001\" userName=" + a + " password=" + a +
                " chanCount=\"1\" loginNetMode=\"1\" devNumID=" + a + " devSoftVer=" + a +
                " factory=\"4\" devNum=" + a + "><Chann name=" + a +
                " chanNum=\"0\" preWndIndex=\"-1\" streamtype=\"0\"/></Device></Group>";
    }
    file += "</Group>";

    // One round means writing the bytes, loading them into a fresh hub and returning what that hub
    // saves.
    const auto roundTrip = [this](const std::string& bytes) {
        kvtest::WriteFile(home / "group.dat", bytes);
        auto hub = MakeHub();
        hub->LoadGroupFile();
        hub->SaveGroupFile();
        return kvtest::ReadFile(home / "group.dat");
    };
    std::string once;
    // Both the fixture and the generated file must be valid UTF-8 after one round and unchanged by
    // a second. once keeps the generated file's result for the checks below.
    for (const std::string& original : {kvtest::ShellFixture("group.xml"), file}) {
        once = roundTrip(original);
        EXPECT_TRUE(kv::IsValidUtf8(once));
        EXPECT_TRUE(roundTrip(once) == once) << "a second round changed the file";
    }
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        // The device number keeps 31 bytes at most, the longest whole-character prefix.
        EXPECT_NE(once.find("devNum=\"" + std::string(kv::Utf8Prefix(t, 31)) + "\""), std::string::npos);
        EXPECT_NE(once.find("userName=\"" + std::string(kv::Utf8Prefix(t, 7)) + "\""), std::string::npos);
    }
}

// Bytes that are no UTF-8 text are decided once, at the load: read as GBK, control characters
// dropped, cut between characters to the field. What is written then loads to the same fields
// and is written the same, whatever bytes a field of the file held.
TEST_F(GroupFileTest, TextsThatAreNotUtf8AreDecidedAtTheLoadAndKeptFromThenOn) {
    // Each field's size includes the NUL, so a field of 8 bytes holds at most 7 bytes of text.
    struct Field {
        const char* attribute;  // "area" and "channel" stand for the names of those elements
        std::size_t size;       // of the field the text goes into, with its terminating NUL
    };
    const Field fields[] = {{"area", 128},    {"name", 128},      {"name", 64},    {"channel", 128},
                            {"channel", 64},  {"ip", 32},         {"userName", 8}, {"password", 8},
                            {"devNumID", 32}, {"devSoftVer", 32}, {"devNum", 32}};
    const struct {
        const char* what;
        std::function<std::string(std::size_t)> bytes;
    } texts[] = {
        {"GBK text", [](std::size_t) { return std::string("\xC7\xB0\xC3\xC5"); }},
        {"GBK text filling the field",
         [](std::size_t n) {
             std::string t;
             // Adds GBK pairs while two more still leave room for the NUL. For size 8 that stops
             // at 6 bytes.
             while (t.size() + 2 < n)
                 t += "\xC7\xB0";
             return t;
         }},
        {"a GBK character across the field's end",
         [](std::size_t n) { return std::string(n - 2, 'a') + "\xC7\xB0"; }},
        {"a lone GBK lead byte at the field's end",
         [](std::size_t n) { return std::string(n - 2, 'a') + "\x81"; }},
        {"a UTF-8 character cut at the field's end",
         [](std::size_t n) { return std::string(n - 3, 'a') + "\xE5\x89"; }},
        {"bytes no text holds", [](std::size_t) { return std::string("\x80\xBF\xFE\xFF"); }},
        {"overlong and surrogate forms", [](std::size_t) { return std::string("\xC0\xAF\xED\xA0\x80"); }},
        {"control characters among GBK", [](std::size_t) { return std::string("a\x01\xC7\xB0\x1F"); }},
        {"a tab as a character reference", [](std::size_t) { return std::string("a&#9;b&#13;"); }},
    };
    struct Case {
        std::string what;
        int id;
    };
    std::vector<Case> cases;
    std::string file = R"(<Group name="root">)";
    for (const Field& f : fields) {
        for (const auto& t : texts) {
            // Each field and text pair gets its own area, device and channel, with id 3000 plus
            // its index, so results can be matched per case.
            const int id = 3000 + static_cast<int>(cases.size());
            cases.push_back({std::string(f.attribute) + " " + std::to_string(f.size) + ": " + t.what, id});
            const auto v = [&](const char* attribute) {
                // Only the attribute under test carries the case's bytes. Every other attribute is
                // "x", so one field's handling cannot mask another's.
                return "\"" + (std::string_view(attribute) == f.attribute ? t.bytes(f.size) : "x") + "\"";
            };
            file += "<Group name=" + v("area") + "><Device name=" + v("name") +
                    " loginType=\"1\" deviceID=\"" + std::to_string(id) + "\" ip=" + v("ip") +
                    " controlPort=\"7000\" mediaPort=\"7001\" userName=" + v("userName") +
                    " password=" + v("password") +
                    " chanCount=\"1\" loginNetMode=\"1\" devNumID=" + v("devNumID") +
                    " devSoftVer=" + v("devSoftVer") + " factory=\"4\" devNum=" + v("devNum") +
                    "><Chann name=" + v("channel") +
                    " chanNum=\"0\" preWndIndex=\"-1\" streamtype=\"0\"/></Device></Group>";
        }
    }
    file += "</Group>";

    // Every text a load put into the tree and the devices, by device id.
    using Texts = std::map<int, std::vector<std::string>>;
    const auto load = [this](const std::string& bytes, Texts& texts) {
        kvtest::WriteFile(home / "group.dat", bytes);
        auto hub = MakeHub();
        hub->LoadGroupFile();
        for (const _stTreeNodeInfo* area = hub->Wiring().tree->root->firstChild.get(); area;
             area = area->nextSibling.get()) {
            const _stTreeNodeInfo* node = area->firstChild.get();
            // Only areas whose first child is a device with a channel node are read. Anything else
            // was not loaded as the generated file describes.
            if (!node || !node->device || !node->firstChild) continue;
            CDevice* d = node->device;
            auto* relay = d->As<kv::IPlatformRelay>();
            // Only devices with the platform relay interface are read, since the devNum text is
            // taken from it.
            if (!relay) continue;
            texts[d->GetDeviceId()] = {area->Name(),     node->Name(),         node->firstChild->Name(),
                                       d->Stored().GetName(),     d->Stored().GetChannelName(0), d->Stored().GetAddress(),
                                       d->Stored().GetAddress2(), d->Stored().GetUserName(),     d->Stored().GetPassword(),
                                       d->GetDevNumId(), d->GetSoftVersion(),  relay->GetDevNum(nullptr)};
        }
        hub->SaveGroupFile();
        return kvtest::ReadFile(home / "group.dat");
    };
    Texts first, second;
    const std::string written = load(file, first);
    // The file saved after the first load must load and save to the same bytes.
    EXPECT_TRUE(load(written, second) == written) << "a second round changed the file";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(first.count(c.id), 1u);
        for (const std::string& text : first[c.id])
            EXPECT_TRUE(kv::IsValidUtf8(text)) << "kept as read: " << ::testing::PrintToString(text);
        // Loading the saved file gives the same field texts as the first load.
        EXPECT_EQ(second[c.id], first[c.id]);
    }
}

}  // namespace
