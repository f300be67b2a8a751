// The preset page's buttons: presets named, stored and sent to the selected window's camera,
// and cruise routes called, stopped and edited for its device.
#include <gtest/gtest.h>

#include <filesystem>

#include "FakeGrid.h"
#include "liveview/ptz/PresetActions.h"
#include "support/TestUtil.h"

namespace {

class FakeDialogs : public kv::IPresetDialogs {
public:
    std::optional<std::string> AskPresetName() override {
        ++asked;
        return name;
    }
    std::optional<kv::RouteEdit> AskRoute(const kv::RouteEdit& current) override {
        shown = current;
        return route;
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }

    std::optional<std::string> name;
    std::optional<kv::RouteEdit> route;
    kv::RouteEdit shown;
    std::vector<std::string> messages;
    int asked = 0;
};

class PresetPage : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = &grid_.AddDevice("A", 1240, "00001240");
        grid_.Place(3, a_, 2);
        grid_.Place(4, a_, 0);
        grid_.selected = 3;
    }
    std::string PresetPath() const { return (dir_ / "preset.dat").string(); }

    kvtest::TempDir dir_;
    kvtest::Journal journal_;
    kvtest::FakeGrid grid_{journal_};
    kvtest::ScriptedDevice* a_ = nullptr;
    kv::PresetStore presets_{(dir_ / "preset.dat").string(), 1024};
    kv::CruiseStore cruises_{(dir_ / "cruise.dat").string(), 1024};
    FakeDialogs dialogs_;
    kv::PresetActions page_{grid_, presets_, cruises_, dialogs_};
};

TEST_F(PresetPage, SettingAPresetStoresItsNameAndSendsIt) {
    dialogs_.name = "gate";
    page_.SetPreset(6);
    EXPECT_EQ(journal_.Take(), std::vector<std::string>{"A.PTZ(2:10,7,7,2)"});
    const auto record = presets_.Get(1240);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Name(7), "gate");
    EXPECT_EQ(record->channel, 2u);
    EXPECT_EQ(std::filesystem::file_size(PresetPath()), 16328u);
    // Another channel of the same device shows the same names.
    grid_.selected = 4;
    EXPECT_EQ(page_.PresetNames()[6], "gate");
    // An empty window shows none.
    grid_.selected = 9;
    EXPECT_EQ(page_.PresetNames()[6], "");
    // A call sends the preset; a delete empties the name, saves and sends.
    grid_.selected = 4;
    page_.CallPreset(6);
    page_.DeletePreset(6);
    EXPECT_EQ(journal_.Take(), (std::vector<std::string>{"A.PTZ(0:12,7,7,0)", "A.PTZ(0:11,7,7,0)"}));
    EXPECT_EQ(page_.PresetNames()[6], "");
    presets_.Free();
    presets_.Load();
    EXPECT_EQ(presets_.Get(1240)->Name(7), "");
}

TEST_F(PresetPage, CancelledOrUnselectedPresetsBehaveAsTheButtonsSay) {
    // Cancelling the name dialog sends nothing and stores nothing.
    page_.SetPreset(0);
    EXPECT_EQ(dialogs_.asked, 1);
    EXPECT_TRUE(journal_.Lines().empty());
    EXPECT_FALSE(presets_.Get(1240));
    // Deleting a preset of a device that never had a name sends nothing.
    page_.DeletePreset(0);
    EXPECT_TRUE(journal_.Lines().empty());
    // Without a selected window the commands go out anyway: the path shows its warning.
    grid_.selected = -1;
    page_.DeletePreset(0);
    page_.SetPreset(0);
    EXPECT_EQ(dialogs_.asked, 1);  // no name is asked without a device
    EXPECT_EQ(journal_.Take(),
              (std::vector<std::string>(2, std::string("tip tips: ") + kv::kSelectDeviceText)));
    // No row selected.
    page_.CallPreset(-1);
    page_.SetPreset(255);
    EXPECT_EQ(dialogs_.messages, (std::vector<std::string>(2, "please select preset point")));
    EXPECT_TRUE(journal_.Lines().empty());
}

TEST_F(PresetPage, RoutesAreEditedCalledAndStoppedForTheSelectedDevice) {
    // Without a record a call does nothing, and a row must be selected.
    page_.CallRoute(1);
    EXPECT_FALSE(cruises_.Get(1240));
    page_.EditRoute(-1);
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{"please select path"});
    // Editing route 2 makes the record and saves the route with the window's channel.
    kv::RouteEdit edit;
    edit.name = "round";
    edit.points = {5, 0, 9};
    edit.dwell = {10, 3, 20, 4, 4, 4, 4, 4, 4, 4};
    dialogs_.route = edit;
    page_.EditRoute(1);
    EXPECT_EQ(dialogs_.shown, kv::RouteEdit{});  // a new record: everything empty
    auto record = cruises_.Get(1240);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Name(2), "round");
    EXPECT_EQ(record->Preset(2, 3), 9u);
    EXPECT_EQ(record->channel, 2u);
    EXPECT_EQ(page_.RouteNames()[1], "round");
    EXPECT_EQ(std::filesystem::file_size(dir_ / "cruise.dat"), 1100u);
    // Route 5 shows the dwell values saved from route 2; saving it changes them for all.
    edit.name = "five";
    edit.points = {1};
    edit.dwell = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    dialogs_.route = edit;
    page_.EditRoute(4);
    EXPECT_EQ(dialogs_.shown.dwell[0], 10u);
    EXPECT_EQ(dialogs_.shown.name, "");
    EXPECT_EQ(cruises_.Get(1240)->Dwell(3), 7u);
    EXPECT_EQ(cruises_.Get(1240)->Preset(2, 1), 5u);
    // Call and stop set the active route only.
    cruises_.Update(1240, false, [](_stCruiseInfo& r) {
        r.currentPoint = 3;
        r.secondsLeft = 6;
    });
    page_.CallRoute(1);
    EXPECT_EQ(cruises_.Get(1240)->activeRoute, 2u);
    page_.StopRoute(1);
    record = cruises_.Get(1240);
    EXPECT_EQ(record->activeRoute, 0u);
    EXPECT_EQ(record->currentPoint, 3u);
    EXPECT_EQ(record->secondsLeft, 6);
    // A cancelled edit of an existing route changes nothing.
    dialogs_.route.reset();
    page_.EditRoute(1);
    EXPECT_EQ(cruises_.Get(1240)->Name(2), "round");
    EXPECT_TRUE(journal_.Lines().empty());  // routes send nothing themselves
}

}  // namespace
