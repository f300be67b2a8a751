// Registering devices: the add form's defaults and checks, what OK makes of it, the tree
// commands, the search list (de-duplication, red rows, sort, select all), bulk add, the
// preview device and the numbering of a batch network change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "TreeTestHost.h"
#include "device/DeviceFactory.h"
#include "device/families/AllFamilies.h"
#include "devicetree/DeviceForm.h"
#include "devicetree/DeviceTreeCommands.h"
#include "devicetree/FoundDevices.h"
#include "devicetree/SearchList.h"
#include "devicetree/SearchRecord.h"
#include "devicetree/TreeRules.h"
#include "hub/CGroupFile.h"
#include "platform/Ini.h"
#include "support/FamilyAnswers.h"
#include "support/TestUtil.h"

namespace {

using kv::DeviceFormValues;

// InitialForm's first argument picks the login: 1 gives the local form (type index 0, LAN mode 0,
// method 0, the factory pair, one channel, ports 3000 and 80), and 0 gives the platform form (type
// index 3, WAN mode, method 1), whose name is the second argument. ApplyTypeCredentials then sets
// the user and password by type index alone.
TEST(DeviceFormTest, FirstValuesByLoginTypeAndCredentialsByType) {
    // A default-built DeviceDefaults; the users and passwords expected below are the ones it holds
    // when no settings file supplies others.
    const kv::DeviceDefaults d;
    DeviceFormValues local = kv::InitialForm(1, "", d);
    EXPECT_EQ(local.typeIndex, 0);
    EXPECT_EQ(local.netMode, 0);
    EXPECT_EQ(local.loginMethod, 0);
    EXPECT_EQ(local.user, "413579");
    EXPECT_EQ(local.password, "413579");
    EXPECT_EQ(local.mediaPort, "3000");
    EXPECT_EQ(local.webPort, "80");
    EXPECT_EQ(local.channels, "1");
    // Platform login: SPD, WAN, the hidden method 1, and still the factory pair.
    const DeviceFormValues platform = kv::InitialForm(0, "10.0.0.5", d);
    EXPECT_EQ(platform.typeIndex, 3);
    EXPECT_EQ(platform.netMode, 1);
    EXPECT_EQ(platform.loginMethod, 1);
    EXPECT_EQ(platform.user, "413579");
    EXPECT_EQ(platform.name, "10.0.0.5");
    // One pair per form type index, so the array must hold exactly kFormTypeCount entries. The
    // same form is reused on every pass, so each call must overwrite both fields rather than keep
    // what the type before it set.
    const std::pair<const char*, const char*> byType[] = {
        {"413579", "413579"}, {"admin", "qelvo"}, {"admin", "qelvo"}, {"admin", "qelvo"}, {"admin", ""}};
    for (int i = 0; i < kv::kFormTypeCount; ++i) {
        kv::ApplyTypeCredentials(local, i, d);
        EXPECT_EQ(local.user, byType[i].first) << i;
        EXPECT_EQ(local.password, byType[i].second) << i;
    }
    // FormTypeCode turns a form index into a device type code and FormTypeIndex goes back: index 4
    // is type 5, type 10 is index 2, and type 6 has no index, so it gives -1.
    EXPECT_EQ(kv::FormTypeCode(0), 2);
    EXPECT_EQ(kv::FormTypeCode(4), 5);
    EXPECT_EQ(kv::FormTypeIndex(10), 2);
    EXPECT_EQ(kv::FormTypeIndex(6), -1);
}

// Only AdminPassword is written to the DeviceDefaults section; Load takes it and leaves the admin
// and factory users at their built-in values.
TEST(DeviceFormTest, DefaultsComeFromTheSettings) {
    kvtest::TempDir dir;
    CIni ini(dir.str() + "Orvik.ini");
    ini.WriteString("DeviceDefaults", "AdminPassword", "s3cret");
    const kv::DeviceDefaults d = kv::DeviceDefaults::Load(ini);
    EXPECT_EQ(d.adminPassword, "s3cret");
    EXPECT_EQ(d.adminUser, "admin");
    EXPECT_EQ(d.factoryUser, "413579");
}

// An empty expected message means CheckForm accepts the form. The edit flag decides whether the
// address is checked: add mode accepts any text, while edit mode trims the blanks at both ends and
// then needs the text to resolve to an IPv4 address.
TEST(DeviceFormTest, Checks) {
    struct Case {
        const char* name;
        const char* address;
        const char* media;
        const char* channels;
        const char* user;
        bool edit;
        const char* message;
    };
    // Worked bounds: 32 channels pass and 33 are refused; a media port that is empty or 70000
    // (above 65535) fails as "not an integer", as does channel text "x"; an eight-character user
    // exceeds the seven-character limit.
    const Case cases[] = {
        {"cam", "10.0.0.5", "3000", "32", "admin", false, ""},
        {"cam", "10.0.0.5", "3000", "33", "admin", false, "The Max Chanle is Four"},
        {"cam", "10.0.0.5", "", "1", "admin", false, "Please enter an integer."},
        {"cam", "10.0.0.5", "70000", "1", "admin", false, "Please enter an integer."},
        {"cam", "10.0.0.5", "3000", "x", "admin", false, "Please enter an integer."},
        {"", "10.0.0.5", "3000", "1", "admin", false, "IP address and device name can not be empty"},
        {"cam", "", "3000", "1", "admin", false, "IP address and device name can not be empty"},
        {"cam", "not an address", "3000", "1", "admin", false, ""},  // add mode takes any text
        {"cam", "cam.example", "3000", "1", "admin", false, ""},
        {"cam", "cam.example.invalid", "3000", "1", "admin", true, "IP address is error"},
        {"cam", " 10.0.0.5 ", "3000", "1", "admin", true, ""},  // blanks at the ends are removed
        {"cam", "10.0. 0.5", "3000", "1", "admin", true, "IP address is error"},
        {"cam", "localhost", "3000", "1", "admin", true, ""},  // resolves to an IPv4 address
        {"cam", "10.0.0.5", "3000", "1", "adminxyz", false,
         "login user and password can have at most 7 characters"},
    };
    // Every case starts from a fresh local form, so the fields a case does not set (password, web
    // port, type) keep their initial values and cannot carry over from the case before.
    for (const Case& c : cases) {
        DeviceFormValues f = kv::InitialForm(1, "", {});
        f.name = c.name;
        f.address = c.address;
        f.mediaPort = c.media;
        f.channels = c.channels;
        f.user = c.user;
        // The address and channel count go into the failure output because they tell the cases
        // apart.
        EXPECT_EQ(kv::CheckForm(f, c.edit).message, c.message) << c.address << " " << c.channels;
    }
}

// Type index 4 makes a device of type 5. The form's mediaPort text becomes the stored control port
// (34567) and its webPort becomes the stored media port (81). A device that reports no version
// gets "048", and channel names are "CH" plus a two-digit number.
TEST(DeviceFormTest, AddModeMakesTheDeviceOfTheType) {
    auto factory = kvtest::ScriptedFactory();
    DeviceFormValues f = kv::InitialForm(1, "", {});
    f.typeIndex = 4;
    f.name = "gate";
    f.address = "10.0.0.7";
    f.channels = "32";
    f.mediaPort = "34567";
    f.webPort = "81";
    // CheckForm fills FormNumbers with the parsed port and channel numbers, and CreateFromForm
    // reads them, so CheckForm has to run first and succeed.
    kv::FormNumbers n;
    ASSERT_TRUE(kv::CheckForm(f, false, &n).ok());
    auto d = kv::CreateFromForm(f, n, *factory);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetDeviceType(), 5);
    EXPECT_STREQ(d->GetSoftVersion(), "048");
    EXPECT_STREQ(d->Stored().GetAddress2(), "10.0.0.7");
    EXPECT_EQ(d->Stored().GetControlPort(), 34567);
    EXPECT_EQ(d->Stored().GetMediaPort(), 81);
    EXPECT_EQ(d->Stored().GetChannelCount(), 32);
    EXPECT_STREQ(d->Stored().GetChannelName(0), "CH01");
    EXPECT_STREQ(d->Stored().GetChannelName(31), "CH32");
    // Method 1: only the first address.
    f.loginMethod = 1;
    d = kv::CreateFromForm(f, n, *factory);
    EXPECT_STREQ(d->Stored().GetAddress2(), "");
    // An index of -1 has no device type, so CreateFromForm returns no device.
    f.typeIndex = -1;
    EXPECT_FALSE(kv::CreateFromForm(f, n, *factory));
}

// FillForm copies the stored device into the form. FormNumbers holds control port, web port and
// channel count, here set to match the stored 3000, 80 and 4, so only the changes made below
// differ.
TEST(DeviceFormTest, EditReconnectsOnlyForConnectionChanges) {
    kvtest::ScriptedDevice d(2);
    d.Stored().SetAddress("10.0.0.5");
    d.Stored().SetControlPort(3000);
    d.Stored().SetMediaPort(80);
    d.Stored().SetChannelCount(4);
    d.Stored().SetPassword("old");
    DeviceFormValues f;
    kv::FillForm(f, d);
    kv::FormNumbers n{3000, 80, 4};
    // A device that is not logged in never needs a reconnect, even before anything has changed.
    EXPECT_FALSE(kv::EditNeedsReconnect(d, f, n));  // not logged in
    d.SetLoggedIn(1);
    f.password = "new";
    // A password change is stored without a reconnect; an address change or a new web port (81
    // against the stored 80) needs one.
    EXPECT_FALSE(kv::EditNeedsReconnect(d, f, n));  // only the password
    f.address = " 10.0.0.6 ";
    EXPECT_TRUE(kv::EditNeedsReconnect(d, f, n));
    f.address = "10.0.0.5";
    n.webPort = 81;
    EXPECT_TRUE(kv::EditNeedsReconnect(d, f, n));
    f.name = "  porch \t";
    // StoreEdit trims the name's leading and trailing blanks and tabs, so "  porch \t" is stored
    // as "porch", and the new password goes in with it.
    kv::StoreEdit(d, f, n);
    EXPECT_STREQ(d.Stored().GetName(), "porch");
    EXPECT_STREQ(d.Stored().GetPassword(), "new");
}

// AddOneDevice takes the next id from the host's counter (6 becomes 7), numbers the device with
// that id as eight zero-padded digits, adds one channel node per stored channel, marks the node as
// the tree's last, saves once and pauses the host around registering the device's callbacks.
TEST(TreeCommandsTest, AddingOneDeviceGivesTheNextIdAndNumber) {
    kvtest::TreeTestHost host;
    host.idCounter = 6;
    auto d = std::make_unique<kvtest::ScriptedDevice>(2);
    d->Stored().SetName("cam");
    d->Stored().SetChannelCount(2);
    d->Stored().SetChannelName(0, "CH01");
    _stTreeNodeInfo* node = kv::AddOneDevice(host, std::move(d), host.tree.root.get());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->device->GetDeviceId(), 7);
    EXPECT_STREQ(node->device->GetDevNumId(), "00000007");
    EXPECT_EQ(node->ChildCount(), 2);
    EXPECT_EQ(host.tree.last, node);
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(host.Notes(), (std::vector<std::string>{"pause", "callbacks 7", "resume"}));
    // The maker's own devices keep the number they report.
    auto kly = std::make_unique<kvtest::ScriptedDevice>(1);
    kly->SetDevNumId("KLY-9");
    node = kv::AddOneDevice(host, std::move(kly), host.tree.root.get());
    EXPECT_STREQ(node->device->GetDevNumId(), "KLY-9");
}

// The loop adds areas one under another until AddArea refuses; areas counts the root as 1, and the
// ASSERT stops the loop if no limit is ever reached.
TEST(TreeCommandsTest, AreasStopWhereADeviceAndItsChannelsStillFitTheGroupFilesDepth) {
    // The group file refuses a file nested deeper than its limit at the next start, so the tree
    // never makes one: the deepest area still takes a device with its channels.
    kvtest::TreeTestHost host;
    _stTreeNodeInfo* deepest = host.tree.root.get();
    int areas = 1;
    while (_stTreeNodeInfo* added = kv::AddArea(host, deepest, "a")) {
        deepest = added;
        ASSERT_LT(++areas, CGroupFile::kMaxDepth) << "no bound";
    }
    // The deepest area sits at kMaxDepth - 2, leaving one level for a device and one for its
    // channels, so the serialized file reaches exactly kMaxDepth. Each accepted area saves once,
    // which gives areas - 1 saves.
    EXPECT_EQ(areas, CGroupFile::kMaxDepth - 2);
    EXPECT_TRUE(kv::AreaDepthFull(host.tree, deepest));
    EXPECT_FALSE(kv::AreaDepthFull(host.tree, deepest->parent));
    EXPECT_FALSE(kv::AreaDepthFull(host.tree, host.tree.root.get()));
    EXPECT_EQ(host.saves, areas - 1) << "a refused area saves nothing";

    auto d = std::make_unique<kvtest::ScriptedDevice>(2);
    d->Stored().SetChannelCount(2);
    ASSERT_TRUE(kv::AddOneDevice(host, std::move(d), deepest));
    const std::string text = CGroupFile::Serialize(host.tree, host.windowSlots);
    // Counts nesting in the serialized XML: "<" followed by "/" closes a level, "<?" and "<!" are
    // skipped, any other tag opens a level, and a tag whose ">" follows "/" closes that level
    // again at once.
    int depth = 0, most = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '<') continue;
        if (text[i + 1] == '/') {
            --depth;
        } else if (text[i + 1] != '?' && text[i + 1] != '!') {
            most = std::max(most, ++depth);
            const auto close = text.find('>', i);
            if (close != std::string::npos && text[close - 1] == '/') --depth;
        }
    }
    EXPECT_EQ(most, CGroupFile::kMaxDepth);
}

TEST(TreeCommandsTest, AreasAndDevicesStopAtWhatTheGroupFileTakes) {
    // The group file refuses a file with more areas or devices at the next start, so the tree
    // never holds more: the last area and device within the bounds go in, the next are refused.
    kvtest::TreeTestHost host;
    // The loop runs kMaxAreas - 2 times; with the root counted that is kMaxAreas - 1 areas, one
    // short of the limit, which the single AddArea below reaches.
    _stTreeNodeInfo* root = host.tree.root.get();
    _stTreeNodeInfo* previous = nullptr;
    for (int areas = 1; areas < CGroupFile::kMaxAreas - 1; ++areas) {
        // Linked after the one before: the tree's own insert walks the siblings each time.
        auto area = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "a");
        area->parent = root;
        // Each new area goes into the previous area's nextSibling, or the root's firstChild for
        // the first one, so every area is a direct child of the root. Linking by hand keeps the
        // host from saving, which is why only one save is expected.
        std::unique_ptr<_stTreeNodeInfo>& slot = previous ? previous->nextSibling : root->firstChild;
        slot = std::move(area);
        previous = slot.get();
    }
    EXPECT_FALSE(kv::AreasFull(host.tree));
    _stTreeNodeInfo* last = kv::AddArea(host, previous, "last");
    ASSERT_TRUE(last);
    EXPECT_TRUE(kv::AreasFull(host.tree));
    // Once the limit is reached, a new area is refused both under the root and under the last
    // area.
    EXPECT_EQ(kv::AddArea(host, root, "one more"), nullptr);
    EXPECT_EQ(kv::AddArea(host, last, "one more"), nullptr);
    EXPECT_EQ(host.saves, 1) << "a refused area saves nothing";

    // kMaxDevices - 1 devices go straight into the host's list with ids 1 to kMaxDevices - 1. With
    // the id counter at kMaxDevices, one more device through AddOneDevice fills the list, and the
    // next is refused.
    for (int id = 1; id < CGroupFile::kMaxDevices; ++id) {
        std::unique_ptr<CDevice> d = std::make_unique<kvtest::ScriptedDevice>(2);
        d->SetDeviceId(id);
        host.devices.AddDevice(d);
    }
    host.idCounter = CGroupFile::kMaxDevices;
    EXPECT_FALSE(kv::DevicesFull(host));
    ASSERT_TRUE(kv::AddOneDevice(host, std::make_unique<kvtest::ScriptedDevice>(2), last));
    EXPECT_TRUE(kv::DevicesFull(host));
    EXPECT_EQ(kv::AddOneDevice(host, std::make_unique<kvtest::ScriptedDevice>(2), last), nullptr);
    std::vector<std::unique_ptr<CDevice>> found;
    for (const char* ip : {"10.0.0.1", "10.0.0.2"}) {
        auto d = std::make_unique<kvtest::ScriptedDevice>(3);
        d->Stored().SetAddress(ip);
        found.push_back(std::move(d));
    }
    int leftOut = -1;
    // AddFoundDevices returns the number it added, here 0, and reports through leftOut the two
    // found devices that did not fit. The last area keeps only the single device added above.
    EXPECT_EQ(kv::AddFoundDevices(host, std::move(found), last, &leftOut), 0);
    EXPECT_EQ(leftOut, 2);
    EXPECT_EQ(host.devices.GetCount(), CGroupFile::kMaxDevices);
    EXPECT_EQ(last->ChildCount(), 1);
}

// The area is removed from the tree before a device is added under it; AddOneDevice then places
// the device under the root, and the device is still registered.
TEST(TreeCommandsTest, ADeviceWhoseAreaWentIsPlacedUnderTheRoot) {
    kvtest::TreeTestHost host;
    _stTreeNodeInfo* area =
        host.tree.AddNode(host.tree.root.get(), std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "gone"));
    host.tree.DeleteSubtree(area);
    _stTreeNodeInfo* node = kv::AddOneDevice(host, std::make_unique<kvtest::ScriptedDevice>(2), area);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->parent, host.tree.root.get());
    EXPECT_EQ(host.devices.GetCount(), 1);
}

TEST(TreeCommandsTest, FoundDevicesSkipRegisteredAddresses) {
    kvtest::TreeTestHost host;
    host.AddDevice(host.tree.root.get(), 2, 1, 100)->Stored().SetAddress("10.0.0.1");
    std::vector<std::unique_ptr<CDevice>> found;
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        auto d = std::make_unique<kvtest::ScriptedDevice>(3);
        d->Stored().SetAddress(ip);
        d->Stored().SetChannelCount(1);
        found.push_back(std::move(d));
    }
    EXPECT_EQ(kv::AddFoundDevices(host, std::move(found), host.tree.root.get()), 2);
    EXPECT_EQ(host.devices.GetCount(), 3);
    const auto notes = host.Notes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "wake"), notes.end());
}

// Window 2 shows channel 0 and window 3 channel 1, so a rename must reach both windows' copies of
// the name.
TEST(TreeCommandsTest, RenameEditAndChannelGrowth) {
    kvtest::TreeTestHost host;
    auto* dev = host.AddDevice(host.tree.root.get(), 2, 4, 7, "old");
    host.windowSlots.Assign(2, dev, 0);
    host.windowSlots.Assign(3, dev, 1);
    _stTreeNodeInfo* node = kv::FindDeviceNode(host, dev);
    // ApplyRename trims the text and returns the name it stored. On a device node it renames the
    // device and every window showing it; on a channel node it renames that channel and its
    // windows. Text that is only blanks gives "" and renames nothing.
    EXPECT_EQ(kv::ApplyRename(host, node, "  porch\t"), "porch");
    EXPECT_STREQ(dev->Stored().GetName(), "porch");
    EXPECT_STREQ(host.windowSlots.Get(2).deviceName.data(), "porch");
    EXPECT_STREQ(host.windowSlots.Get(3).deviceName.data(), "porch");
    EXPECT_EQ(kv::ApplyRename(host, node->firstChild.get(), "door"), "door");
    EXPECT_STREQ(dev->Stored().GetChannelName(0), "door");
    EXPECT_STREQ(host.windowSlots.Get(2).channelName.data(), "door");
    EXPECT_EQ(kv::ApplyRename(host, node, "   "), "");
    // Growth: 8 where there were 4 channel nodes gives CH05..CH08; fewer changes nothing.
    EXPECT_TRUE(kv::AddChannelItems(host, *dev, 8));
    EXPECT_EQ(node->ChildCount(), 8);
    EXPECT_STREQ(dev->Stored().GetChannelName(4), "CH05");
    EXPECT_STREQ(dev->Stored().GetChannelName(7), "CH08");
    EXPECT_EQ(dev->Stored().GetChannelCount(), 8);
    EXPECT_FALSE(kv::AddChannelItems(host, *dev, 6));
    // Edit: a new count makes the channels again as channel1..; the same count keeps the names.
    kv::ApplyDeviceEdit(host, node, 8);
    EXPECT_STREQ(dev->Stored().GetChannelName(4), "CH05");
    dev->Stored().SetChannelCount(2);
    kv::ApplyDeviceEdit(host, node, 8);
    EXPECT_EQ(node->ChildCount(), 2);
    EXPECT_STREQ(dev->Stored().GetChannelName(0), "channel1");
    EXPECT_STREQ(node->firstChild->nextSibling->Name().c_str(), "channel2");
}

// The device is at status 4 with channel 0 playing in window 5. DisconnectDevice moves it to
// status 5, stops the channel, empties the window and sends "link 7/0 0"; ConnectDevice then sets
// status 3 and saves once.
TEST(TreeCommandsTest, DisconnectAndConnect) {
    kvtest::TreeTestHost host;
    auto* dev = host.AddDevice(host.tree.root.get(), 2, 2, 7);
    dev->SetStatus(4);
    dev->Stored().SetChannelPlaying(0, 1);
    host.windowSlots.Assign(5, dev, 0);
    EXPECT_TRUE(kv::DisconnectDevice(host, *dev, 2));
    EXPECT_EQ(dev->GetStatus(), 5);
    EXPECT_EQ(dev->Stored().IsChannelPlaying(0), 0);
    EXPECT_EQ(host.windowSlots.Get(5).device, nullptr);
    const auto notes = host.Notes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "link 7/0 0"), notes.end());
    kv::ConnectDevice(host, *dev);
    EXPECT_EQ(dev->GetStatus(), 3);
    EXPECT_EQ(host.saves, 1);
    // Closing a channel no window shows does nothing.
    EXPECT_FALSE(kv::CloseChannel(host, *dev, 1));
}

// Builds a search record of the given vendor type, address, device id and MAC (default "00:11"),
// with control port 3000 and media port 80 in every record.
_stNetDeviceAddr Found(std::uint32_t type, const char* ip, const char* id, const char* mac = "00:11") {
    _stNetDeviceAddr r;
    r.vendorType = type;
    kv::PutField(r.ip, ip);
    kv::PutField(r.mac, mac);
    kv::SetRecordDeviceId(r, id);
    r.controlPort = 3000;
    r.mediaPort = 80;
    return r;
}

// A local-login list (1). Rows are keyed by device id, or by MAC when the id is empty, and a
// repeated key drops the record. A new key at an address already listed is kept but marked red.
// The lambda answers whether a record is already registered.
TEST(SearchListTest, DeduplicatesByDeviceIdAndMarksRepeatedAddresses) {
    kv::SearchList list(1);
    const auto added = [](const _stNetDeviceAddr& r) { return kv::RecordDeviceId(r) == "B"; };
    EXPECT_TRUE(list.Add(Found(3, "10.0.0.1", "A"), added));
    EXPECT_FALSE(list.Add(Found(3, "10.0.0.9", "A"), added));          // same ID: dropped
    EXPECT_TRUE(list.Add(Found(2, "10.0.0.1", "B"), added));           // same IP, other ID: red
    EXPECT_TRUE(list.Add(Found(10, "10.0.0.3", "", "aa:bb"), added));  // empty ID: the MAC
    EXPECT_FALSE(list.Add(Found(10, "10.0.0.4", "", "aa:bb"), added));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_FALSE(list.At(0).red);
    EXPECT_TRUE(list.At(1).red);
    // Row texts in order: row number, MAC, type name, registered ("Yes"/"No" from the predicate),
    // control port, address, then the id, which for an id-less record holds the MAC instead.
    EXPECT_EQ(list.At(1).texts,
              (std::vector<std::string>{"2", "00:11", "IPC", "Yes", "3000", "10.0.0.1", "B"}));
    EXPECT_EQ(list.At(2).texts[6], "aa:bb");
    EXPECT_EQ(list.At(2).texts[3], "No");
    // Platform login: no addresses, the server name, never red.
    kv::SearchList platform(0);
    platform.Add(Found(5, "10.0.0.1", "A"), {});
    platform.Add(Found(5, "10.0.0.1", "B"), {});
    EXPECT_EQ(platform.ColumnCount(), 8);
    EXPECT_EQ(platform.At(1).texts[5], "");
    EXPECT_FALSE(platform.At(1).red);
    EXPECT_EQ(kv::SearchList::TypeName(11, [](const char*) { return std::string("x"); }), "IPC");
}

// SortByColumn orders rows by the column's text, greatest first and byte by byte, while the row
// numbers in column 0 stay where they are and each check mark moves with its row. Worked order for
// ids B, C, A: C, B, A.
TEST(SearchListTest, SortGreatestFirstKeepingNumbersAndSelectAll) {
    kv::SearchList list(1);
    list.Add(Found(3, "10.0.0.2", "B"), {});
    list.Add(Found(3, "10.0.0.10", "C"), {});
    list.Add(Found(3, "10.0.0.3", "A"), {});
    list.At(2).checked = true;
    list.SortByColumn(6);
    EXPECT_EQ(list.At(0).texts[6], "C");
    EXPECT_EQ(list.At(2).texts[6], "A");
    EXPECT_EQ(list.At(0).texts[0], "1");  // numbers stay
    EXPECT_TRUE(list.At(2).checked);      // the check mark moves with its row
    list.SortByColumn(6);                 // the same click again changes nothing
    EXPECT_EQ(list.At(0).texts[6], "C");
    list.SortByColumn(5);  // byte-wise: "10.0.0.3" > "10.0.0.2" > "10.0.0.10"
    EXPECT_EQ(list.At(0).texts[5], "10.0.0.3");
    EXPECT_EQ(list.At(2).texts[5], "10.0.0.10");
    const std::string before = list.At(0).texts[6];
    list.SortByColumn(0);  // the numbers never move, so the rows exchange again
    EXPECT_NE(list.At(0).texts[6], before);
    // ToggleSelectAll checks or clears every row and returns the label the button shows next.
    EXPECT_STREQ(list.ToggleSelectAll(), "cancel select");
    for (const auto& r : list.Rows())
        EXPECT_TRUE(r.checked);
    EXPECT_STREQ(list.ToggleSelectAll(), "select all");
    for (const auto& r : list.Rows())
        EXPECT_FALSE(r.checked);
}

TEST(FoundDevicesTest, AddedByTheDeviceNumberOrByTheAddress) {
    kvtest::TreeTestHost host;
    host.AddDevice(host.tree.root.get(), 3, 1, 7, "numbered")->SetDevNumId("NVR-7");
    kvtest::ScriptedDevice* byAddress = host.AddDevice(host.tree.root.get(), 5, 1, 8, "by address");
    byAddress->Stored().SetAddress("10.0.0.8");
    byAddress->Stored().SetControlPort(34567);
    host.AddDevice(host.tree.root.get(), 4, 1, 9, "relayed")->Stored().SetAddress("10.0.0.4");
    const auto found = [](const char* ip, std::uint16_t port, const char* id, const char* mac) {
        _stNetDeviceAddr r = Found(5, ip, id, mac);
        r.controlPort = port;
        return r;
    };
    const struct {
        _stNetDeviceAddr record;
        bool added;
        const char* why;
    } cases[] = {
        {found("10.9.9.9", 1, "NVR-7", ""), true, "its device number"},
        {found("10.0.0.8", 34567, "", ""), true, "its address"},
        {found("10.0.0.8", 80, "other", "aa:bb"), true,
         "its address, whatever the ID and port (the bulk add skips it)"},
        {found("10.0.0.80", 34567, "", ""), false, "another address"},
        {found("10.0.0.4", 34567, "", ""), false, "a platform-relayed device's address is its server's"},
        {found("10.9.9.9", 1, "NVR-8", ""), false, "another number"},
        {found("", 0, "", ""), false, "no ID and no address: the devices without a number are not it"},
    };
    // IsListedDevice matches on the device number or on the address, and does not match a type 4
    // device's address; an empty record matches nothing, even the devices that have no number.
    for (const auto& c : cases)
        EXPECT_EQ(kv::IsListedDevice(host.devices, c.record), c.added) << c.why;
}

// Per vendor type, ApplyFoundRecord picks the form type and credentials: 1 and 2 give index 0, 3
// gives 1, 5 gives 4, 10 gives 2 and 11 gives 3. Types 1 and 3 keep the typed user ("keep") and
// set only the password. Every type takes the found address as address and name, and the reported
// channel count.
TEST(FoundDevicesTest, SelectionFillsTheFormByType) {
    const kv::DeviceDefaults d;
    struct Case {
        std::uint32_t type;
        int index;
        const char* user;
        const char* password;
    };
    const Case cases[] = {{1, 0, "keep", "qelvo"}, {2, 0, "413579", "413579"}, {3, 1, "keep", ""},
                          {5, 4, "admin", ""},     {10, 2, "admin", "qelvo"},  {11, 3, "admin", "qelvo"}};
    for (const Case& c : cases) {
        DeviceFormValues f = kv::InitialForm(1, "", d);
        f.user = "keep";
        _stNetDeviceAddr r = Found(c.type, "10.0.0.8", "X");
        r.channelCount = 4;
        kv::ApplyFoundRecord(f, r, "10.0.0.8", d);
        EXPECT_EQ(f.typeIndex, c.index) << c.type;
        EXPECT_EQ(f.user, c.user) << c.type;
        EXPECT_EQ(f.password, c.password) << c.type;
        EXPECT_EQ(f.address, "10.0.0.8");
        EXPECT_EQ(f.name, "10.0.0.8");
        EXPECT_EQ(f.channels, "4");
    }
}

// BuildFoundDevices makes one device per row. Type 1 takes the form's own user and password, while
// the other types get their type's default pair; every device uses LAN mode 0.
TEST(FoundDevicesTest, BulkAddMakesOneDevicePerCheckedRow) {
    auto factory = kvtest::ScriptedFactory();
    const kv::DeviceDefaults d;
    std::vector<_stNetDeviceAddr> records;
    for (std::uint32_t type : {1u, 2u, 3u, 5u, 10u, 11u})
        records.push_back(
            Found(type, ("10.0.0." + std::to_string(type)).c_str(), ("ID" + std::to_string(type)).c_str()));
    kv::PutField(records[0].makerText, "V1.2.060");
    records[1].channelCount = 4;
    std::vector<kv::FoundRow> rows;
    for (auto& r : records)
        rows.push_back({&r, kv::RecordIp(r)});
    DeviceFormValues form = kv::InitialForm(1, "", d);
    form.user = "form";
    form.password = "formpw";
    const auto devices = kv::BuildFoundDevices(rows, form, d, *factory);
    ASSERT_EQ(devices.size(), 6u);
    const std::pair<const char*, const char*> creds[] = {{"form", "formpw"}, {"413579", "413579"},
                                                         {"admin", ""},      {"admin", ""},
                                                         {"admin", "qelvo"}, {"admin", "qelvo"}};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_STREQ(devices[i]->Stored().GetUserName(), creds[i].first) << i;
        EXPECT_STREQ(devices[i]->Stored().GetPassword(), creds[i].second) << i;
        EXPECT_EQ(devices[i]->Stored().GetLoginNetMode(), 0);
    }
    // The version is the last three characters of the maker text ("V1.2.060" gives "060"), and
    // "048" when the record reports none. A reported channel count of 0 becomes one channel, named
    // CH01.
    EXPECT_STREQ(devices[0]->GetSoftVersion(), "060");  // the last three characters
    EXPECT_STREQ(devices[2]->GetSoftVersion(), "048");  // none reported
    EXPECT_EQ(devices[0]->Stored().GetChannelCount(), 1);  // 0 reported: one channel
    EXPECT_STREQ(devices[0]->Stored().GetChannelName(0), "CH01");
    EXPECT_EQ(devices[1]->Stored().GetChannelCount(), 4);
    EXPECT_STREQ(devices[1]->GetDevNumId(), "ID2");
    EXPECT_STREQ(devices[1]->Stored().GetName(), "10.0.0.2");
    EXPECT_STREQ(devices[1]->Stored().GetAddress2(), "10.0.0.2");
    // Nothing checked: nothing; many rows: all of them (no fixed array).
    EXPECT_TRUE(kv::BuildFoundDevices({}, form, d, *factory).empty());
    // Two hundred rows copied from one record still give two hundred devices.
    std::vector<kv::FoundRow> many(200, rows[2]);
    EXPECT_EQ(kv::BuildFoundDevices(many, form, d, *factory).size(), 200u);
}

// PreviewDeviceId starts at 8888 and steps past ids already registered, so a device at 8888 moves
// it to 8889. Type 2 previews with the factory user and one channel, and BuildPreviewDevice
// refuses types 10 and 11.
TEST(FoundDevicesTest, PreviewDeviceNeverTakesARegisteredId) {
    auto factory = kvtest::ScriptedFactory();
    kvtest::TreeTestHost host;
    EXPECT_EQ(kv::PreviewDeviceId(host.devices), 8888);
    host.AddDevice(host.tree.root.get(), 2, 1, 8888);
    EXPECT_EQ(kv::PreviewDeviceId(host.devices), 8889);
    auto d = kv::BuildPreviewDevice(Found(2, "10.0.0.4", "X"), 8889, {}, *factory);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetDeviceId(), 8889);
    EXPECT_STREQ(d->Stored().GetUserName(), "413579");
    EXPECT_EQ(d->Stored().GetChannelCount(), 1);
    EXPECT_FALSE(kv::BuildPreviewDevice(Found(10, "10.0.0.4", "X"), 8889, {}, *factory));
    EXPECT_FALSE(kv::BuildPreviewDevice(Found(11, "10.0.0.4", "X"), 8889, {}, *factory));
}

// BatchAddresses trims the first address and counts the last part up from it, one address per
// device. Worked: .252 with 3 gives .252 to .254, while .253 with 3 would reach .255 and is
// refused. A negative second argument, an address of three parts or an empty one is refused, and a
// count of 0 succeeds with no addresses.
TEST(NetworkChangeTest, BatchNumbering) {
    struct Case {
        const char* from;
        int to, count;
        std::vector<std::string> out;  // empty with ok false: refused
        bool ok;
    };
    const Case cases[] = {
        {"192.168.1.20", 88, 3, {"192.168.1.20", "192.168.1.21", "192.168.1.22"}, true},
        {" 192.168.1.20 ", 88, 1, {"192.168.1.20"}, true},
        {"192.168.1.252", 88, 3, {"192.168.1.252", "192.168.1.253", "192.168.1.254"}, true},
        {"192.168.1.253", 88, 3, {}, false},  // would reach .255
        {"192.168.1.20", -1, 1, {}, false},
        {"192.168.1", 88, 1, {}, false},
        {"", 88, 1, {}, false},
        {"192.168.1.20", 88, 0, {}, true},
    };
    for (const Case& c : cases) {
        const auto got = kv::BatchAddresses(c.from, c.to, c.count);
        EXPECT_EQ(got.has_value(), c.ok) << c.from;
        if (got) {
            EXPECT_EQ(*got, c.out) << c.from;
        }
    }
}

// ApplyBatchAddress sends a copy of the record with the new address through the callback, and
// writes that address into the listed record only when the callback returns true; both calls send
// 10.0.0.20.
TEST(NetworkChangeTest, ARecordTakesNewSettingsOnlyWhenTheDeviceDid) {
    _stNetDeviceAddr listed = Found(2, "10.0.0.5", "A");
    std::vector<std::string> sent;
    bool accept = false;
    const kv::NetworkChange send = [&](const _stNetDeviceAddr& r) {
        sent.push_back(kv::RecordIp(r));
        return accept;
    };
    EXPECT_FALSE(kv::ApplyBatchAddress(listed, "10.0.0.20", send));
    EXPECT_EQ(kv::RecordIp(listed), "10.0.0.5");  // a failed change keeps the listed address
    accept = true;
    EXPECT_TRUE(kv::ApplyBatchAddress(listed, "10.0.0.20", send));
    EXPECT_EQ(kv::RecordIp(listed), "10.0.0.20");
    EXPECT_EQ(sent, (std::vector<std::string>{"10.0.0.20", "10.0.0.20"}));
    // The modify dialog's fields: trimmed, cut to the field, not terminated when full.
    const auto changed =
        kv::WithNetworkFields(listed, {" 10.0.0.30 ", std::string(25, 'm'), "10.0.0.1 ", "mac", 81, 82});
    EXPECT_EQ(kv::RecordIp(changed), "10.0.0.30");
    EXPECT_EQ(std::string(changed.mask.data(), 20), std::string(20, 'm'));
    EXPECT_EQ(changed.controlPort, 81);
    EXPECT_EQ(changed.mediaPort, 82);
    // With an empty send function, ApplyNetworkChange returns false.
    EXPECT_FALSE(kv::ApplyNetworkChange(listed, changed, {}));
}

// What registration, search and opening ask of each family.
class TreeFamilyTest : public ::testing::TestWithParam<kvtest::FamilyAnswers> {
protected:
    // Every family is registered before each parameterized case runs, so the device types named by
    // the answers are known.
    TreeFamilyTest() { kv::RegisterAllFamilies(); }
};

// A family that numbers its own devices leaves the number empty; other families get the id as
// eight digits ("00000007").
TEST_P(TreeFamilyTest, RegistrationNumbersAndIdentifiesDevicesAsTheFamilyIsKnown) {
    const auto& f = GetParam();
    kvtest::TreeTestHost host;
    host.idCounter = 6;
    _stTreeNodeInfo* node =
        kv::AddOneDevice(host, std::make_unique<kvtest::ScriptedDevice>(f.type), host.tree.root.get());
    ASSERT_TRUE(node);
    EXPECT_STREQ(node->device->GetDevNumId(), f.ownDeviceNumber ? "" : "00000007");

    // A registered device at 10.0.0.1: a platform device is one by its number, others by address.
    node->device->Stored().SetAddress("10.0.0.1");
    // A platform-relayed family counts a same-family device at another address as already
    // registered, but not a LangChi device at the same address; other families do the reverse,
    // matching by address.
    kvtest::ScriptedDevice sameFamily(f.type), byAddress(DEVICE_TYPE_LANGCHI);
    sameFamily.Stored().SetAddress("10.0.0.2");
    byAddress.Stored().SetAddress("10.0.0.1");
    EXPECT_EQ(kv::AlreadyRegistered(host, sameFamily), f.platformRelayed);
    EXPECT_EQ(kv::AlreadyRegistered(host, byAddress), !f.platformRelayed);
}

TEST_P(TreeFamilyTest, SearchListsAndExtraMainStreamsFollowTheFamily) {
    const auto& f = GetParam();
    // The family's answers say whether its type appears in the search list and whether opening a
    // sub stream on the LAN under local login also starts a main stream.
    EXPECT_EQ(kv::ListedSearchType(static_cast<std::uint32_t>(f.type)), f.listedInSearch);
    // A sub stream opened on the LAN under local login.
    EXPECT_EQ(kv::StartsExtraMainStream(1, false, 0, 1, f.type), f.hiddenMainStream);
}

// Each instantiation is named after its family's name, so a failure names the family.
INSTANTIATE_TEST_SUITE_P(Families, TreeFamilyTest, ::testing::ValuesIn(kvtest::kFamilyAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
