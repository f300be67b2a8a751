// The PTZ, preset and serial keyboard pages with the mouse and keys (offscreen): every press
// paired with one stop, the speed read at each press, the lens rows' codes, the preset page's
// buttons and names, the keyboard page's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "FakeGrid.h"
#include "hub/stores/CUserData.h"
#include "liveview/ptz/CCruiseSetDlg.h"
#include "liveview/ptz/CPTZDialog.h"
#include "liveview/ptz/CPreSetDialog.h"
#include "liveview/ptz/CPresetSetDlg.h"
#include "liveview/ptz/CSerialCtrlDemoDlg.h"
#include "skinlib/CBitmapSlider.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/PngButton.h"
#include "support/TestUtil.h"

namespace {

// The pages load their pictures from the program folder: the build's.
const bool kHome = [] {
    // The 0 keeps a KELVANE_HOME already set in the environment, and nothing is set when
    // KV_BIN_DIR is absent; this runs during static initialization, before any test builds a page.
    if (const char* bin = std::getenv("KV_BIN_DIR")) ::setenv("KELVANE_HOME", bin, 0);
    // The value only exists to make the lambda run once at load time.
    return true;
}();

// Device A (id 1240) sits in window 0 on channel 2 and that window is selected, so every press
// should reach A's channel 2.
class PtzPage : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = &grid_.AddDevice("A", 1240, "00001240");
        grid_.Place(0, a_, 2);
        grid_.selected = 0;
        page_.resize(221, 261);
        // The page steers only the grid it is handed, so every PTZ line in the journal comes
        // through grid_.
        page_.SetView(&grid_);
        page_.show();
    }
    // A full press and release gives two journal lines: the button's command on press and a stop
    // on release.
    void Click(int id) {
        PngButton* b = page_.Button(id);
        QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
        QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
    }

    kvtest::Journal journal_;
    kvtest::FakeGrid grid_{journal_};
    kvtest::ScriptedDevice* a_ = nullptr;
    // Declared last, so it is built after grid_ and destroyed before it, while the pointer it got
    // from SetView is still valid.
    CPTZDialog page_;
};

TEST_F(PtzPage, EachButtonSendsItsCodeAtTheSliderSpeedAndItsReleaseAStop) {
    // The slider starts at 32, and that speed fills both parameters: "2:1,32,32,2" carries window
    // 0's channel 2 first and last, code 1 for up, and speed 32 twice.
    EXPECT_EQ(page_.Speed(), 32);
    Click(CPTZDialog::IDC_UP);
    // The stop is code 0 with the same speed and channel as the press.
    EXPECT_EQ(journal_.Take(), (std::vector<std::string>{"A.PTZ(2:1,32,32,2)", "A.PTZ(2:0,32,32,2)"}));
    const std::pair<int, int> codes[] = {
        {CPTZDialog::IDC_DOWN, 2},         {CPTZDialog::IDC_LEFT, 3},        {CPTZDialog::IDC_UP_LEFT, 4},
        {CPTZDialog::IDC_DOWN_LEFT, 5},    {CPTZDialog::IDC_RIGHT, 6},       {CPTZDialog::IDC_UP_RIGHT, 7},
        {CPTZDialog::IDC_DOWN_RIGHT, 8},   {CPTZDialog::IDC_IRIS_LEFT, 22},  {CPTZDialog::IDC_IRIS_RIGHT, 23},
        {CPTZDialog::IDC_ZOOM_LEFT, 24},   {CPTZDialog::IDC_ZOOM_RIGHT, 25}, {CPTZDialog::IDC_FOCUS_LEFT, 26},
        {CPTZDialog::IDC_FOCUS_RIGHT, 27},
    };
    // The speed is read at each press, so moving the slider before the loop is enough to give 0 in
    // both parameters.
    page_.SpeedSlider()->SetPos(0);  // the next presses carry speed 0
    // Take empties the journal, so each pass sees only its own press and stop.
    for (const auto& [id, code] : codes) {
        Click(id);
        EXPECT_EQ(journal_.Take(), (std::vector<std::string>{"A.PTZ(2:" + std::to_string(code) + ",0,0,2)",
                                                             "A.PTZ(2:0,0,0,2)"}))
            << id;
    }
    // The iris row's left button sends the opening code although it shows the closing picture.
    EXPECT_EQ(page_.CodeOf(page_.Button(CPTZDialog::IDC_IRIS_LEFT)), PTZ_IRIS_OPEN);
}

// The refusal is shown twice, once for the press and once for the release.
TEST_F(PtzPage, NoSelectionOrRightShowsTheRefusalOnPressAndRelease) {
    grid_.selected = -1;
    Click(CPTZDialog::IDC_LEFT);
    EXPECT_EQ(journal_.Take(),
              (std::vector<std::string>(2, std::string("tip tips: ") + kv::kSelectDeviceText)));
    grid_.selected = 0;
    // Every right except the PTZ bit stays set; "refused 3" names code 3, the left button's code.
    grid_.rights = ~(1u << RIGHT_PTZ);
    Click(CPTZDialog::IDC_LEFT);
    EXPECT_EQ(journal_.Take(), (std::vector<std::string>(2, "refused 3")));
    // A press that sent nothing leaves its button up.
    PngButton* b = page_.Button(CPTZDialog::IDC_RIGHT);
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    // Lets queued events settle before the button's down state is read.
    QApplication::processEvents();
    EXPECT_FALSE(b->isDown());
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
    // Without the view nothing is sent at all.
    CPTZDialog alone;
    alone.OnButtonDown(alone.Button(CPTZDialog::IDC_UP));
    alone.OnButtonUp(alone.Button(CPTZDialog::IDC_UP));
    // Starts the next check with an empty journal.
    journal_.Clear();
    grid_.rights = ~0u;
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    QApplication::processEvents();
    // With the right restored, the same press keeps the button down, which is the contrast with
    // the refused press above.
    EXPECT_TRUE(b->isDown());
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
}

// The mouse is never released: hiding the page alone produces the stop line for the held down
// button.
TEST_F(PtzPage, APressHeldWhileThePageIsHiddenGetsItsStop) {
    PngButton* b = page_.Button(CPTZDialog::IDC_DOWN);
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    page_.hide();
    EXPECT_EQ(journal_.Take(), (std::vector<std::string>{"A.PTZ(2:2,32,32,2)", "A.PTZ(2:0,32,32,2)"}));
    // The slider's release with no device selected shows the box (answered headless).
    grid_.selected = 5;
    // Window 5 holds no device, so the slider's release returns 0 and nothing reaches the journal.
    EXPECT_EQ(page_.OnSliderMoved(CPTZDialog::IDC_SPEED, 10), 0);
    EXPECT_TRUE(journal_.Lines().empty());
}

// With width 221 the centre x is (221 - 25) / 2 = 98, so up sits at (98, 30), right at (133, 57)
// and down-left at (86, 78); zoom right's (130, 226) does not move with the centre.
TEST_F(PtzPage, ThePadIsLaidOutFromTheClientWidth) {
    page_.Place(221);
    const int c = (221 - 25) / 2;
    EXPECT_EQ(page_.Button(CPTZDialog::IDC_UP)->pos(), QPoint(c, 30));
    EXPECT_EQ(page_.Button(CPTZDialog::IDC_RIGHT)->pos(), QPoint(c + 35, 57));
    EXPECT_EQ(page_.Button(CPTZDialog::IDC_DOWN_LEFT)->pos(), QPoint(c - 12, 78));
    EXPECT_EQ(page_.Button(CPTZDialog::IDC_ZOOM_RIGHT)->pos(), QPoint(130, 226));
    EXPECT_EQ(page_.SpeedSlider()->pos(), QPoint((221 - page_.SpeedSlider()->width()) / 2, 135));
}

// Device A sits in window 0 on channel 1, and the preset and cruise files live in a temporary
// folder.
class PresetPageWidget : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = &grid_.AddDevice("A", 1240, "00001240");
        grid_.Place(0, a_, 1);
        grid_.selected = 0;
        page_.resize(221, 261);
        page_.SetView(&grid_, &presets_, &cruises_);
        page_.show();
    }
    // Answers the next modal dialog of type D with `fill`, then accepts (or rejects) it.
    template <class D>
    void AnswerNext(std::function<void(D&)> fill, bool accept = true) {
        QTimer::singleShot(0, [fill, accept] {
            auto* dlg = qobject_cast<D*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            fill(*dlg);
            if (accept)
                dlg->accept();
            else
                dlg->reject();
        });
    }

    // Members are built in the order they are declared, so the folder exists before the stores
    // name files in it.
    kvtest::TempDir dir_;
    kvtest::Journal journal_;
    kvtest::FakeGrid grid_{journal_};
    kvtest::ScriptedDevice* a_ = nullptr;
    kv::PresetStore presets_{(dir_ / "preset.dat").string(), 1024};
    kv::CruiseStore cruises_{(dir_ / "cruise.dat").string(), 1024};
    CPreSetDialog page_;
};

TEST_F(PresetPageWidget, SetNamesAPresetAndTheListShowsIt) {
    // Row 6 is preset 7: the journal shows code 10 (set) with 7 in both parameters on channel 1,
    // and row 254 is labelled "255".
    page_.PresetList()->SelectRow(6);
    AnswerNext<CPresetSetDlg>([](CPresetSetDlg& d) { d.NameEdit()->setText("gate"); });
    QTest::mouseClick(page_.Button(CPreSetDialog::IDC_SET_PRESET), Qt::LeftButton);
    EXPECT_EQ(journal_.Take(), std::vector<std::string>{"A.PTZ(1:10,7,7,1)"});
    EXPECT_EQ(page_.PresetList()->GetItemText(6, 1), "gate");
    EXPECT_EQ(presets_.Get(1240)->Name(7), "gate");
    EXPECT_EQ(page_.PresetList()->GetItemText(254, 0), "255");
    // An empty window shows no names after the next paint.
    grid_.selected = 3;
    // The names are refreshed when the page paints, so the repaint is what shows window 3's empty
    // names.
    page_.repaint();
    EXPECT_EQ(page_.PresetList()->GetItemText(6, 1), "");
    // A cancelled name sends nothing.
    grid_.selected = 0;
    page_.PresetList()->SelectRow(2);
    // The dialog is rejected, so no name is stored and no set command goes out.
    AnswerNext<CPresetSetDlg>([](CPresetSetDlg&) {}, false);
    QTest::mouseClick(page_.Button(CPreSetDialog::IDC_SET_PRESET), Qt::LeftButton);
    EXPECT_TRUE(journal_.Lines().empty());
}

TEST_F(PresetPageWidget, TheRouteDialogKeepsItsNumbersAndRefusesAnEmptyField) {
    page_.RouteList()->SelectRow(0);
    // The lambda's own accept with an empty point is refused, and AnswerNext's accept after it
    // succeeds once every field is filled.
    AnswerNext<CCruiseSetDlg>([](CCruiseSetDlg& d) {
        // A new route: name empty, points 0, intervals 0 from the new record.
        EXPECT_EQ(d.Point(0)->text(), "0");
        d.NameEdit()->setText("gate round");
        d.Point(0)->setText("5");
        d.Point(1)->setText("");  // refused: the dialog stays open
        d.accept();
        EXPECT_TRUE(d.isVisible());
        d.Point(1)->setText("9");
        d.Interval(0)->setText("12");
    });
    QTest::mouseClick(page_.Button(CPreSetDialog::IDC_EDIT_ROUTE), Qt::LeftButton);
    // Row 0 is route 1: point field 1 becomes Preset(1, 2) = 9, interval field 0 becomes Dwell(1)
    // = 12, and the channel comes from window 0.
    const auto record = cruises_.Get(1240);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Name(1), "gate round");
    EXPECT_EQ(record->Preset(1, 2), 9u);
    EXPECT_EQ(record->Dwell(1), 12u);
    EXPECT_EQ(record->channel, 1u);
    EXPECT_EQ(page_.RouteList()->GetItemText(0, 1), "gate round");
    // Call and stop change only activeRoute, to 1 and then to 0.
    QTest::mouseClick(page_.Button(CPreSetDialog::IDC_CALL_ROUTE), Qt::LeftButton);
    EXPECT_EQ(cruises_.Get(1240)->activeRoute, 1u);
    QTest::mouseClick(page_.Button(CPreSetDialog::IDC_STOP_ROUTE), Qt::LeftButton);
    EXPECT_EQ(cruises_.Get(1240)->activeRoute, 0u);
    // Only digits go into the number fields.
    CCruiseSetDlg d;
    d.Point(3)->clear();
    QTest::keyClicks(d.Point(3), "4x-2");
    EXPECT_EQ(d.Point(3)->text(), "42");
}

// Calls are recorded in order. The settings save copies six fields but not openSerial, which only
// SetOpenSerial writes, and `opens` decides what OpenKeyboard returns.
class FakeKeyboardHost : public kv::ISerialKeyboardHost {
public:
    kv::SerialSettings LoadSerialSettings() override { return stored; }
    void SaveSerialSettings(const kv::SerialSettings& s) override {
        stored.portName = s.portName;
        stored.baudRate = s.baudRate;
        stored.dataBits = s.dataBits;
        stored.stopBit = s.stopBit;
        stored.parityBit = s.parityBit;
        stored.protoType = s.protoType;
        calls.push_back("save");
    }
    void SetOpenSerial(int on) override {
        stored.openSerial = on;
        calls.push_back("openSerial " + std::to_string(on));
    }
    bool KeyboardOpen() const override { return open; }
    bool OpenKeyboard(const std::string& port, const std::string& baud) override {
        calls.push_back("open " + port + " " + baud);
        open = opens;
        return opens;
    }
    void CloseKeyboard() override {
        calls.push_back("close");
        open = false;
    }
    kv::SerialSettings stored;
    std::vector<std::string> calls;
    bool open = false, opens = true;
};

TEST(SerialPage, ItShowsTheSettingsAndSavingChangesTheKeyboardAtOnce) {
    FakeKeyboardHost host;
    host.stored.portName = "COM3";
    host.stored.stopBit = "1";
    host.stored.protoType = "PELCO-P";
    CSerialCtrlDemoDlg page;
    page.SetView(&host);
    EXPECT_FALSE(page.EnableBox()->isChecked());
    // Index 2 is COM3 in the port list.
    EXPECT_EQ(page.Combo(CSerialCtrlDemoDlg::IDC_PORT)->currentIndex(), 2);
    EXPECT_EQ(page.Combo(CSerialCtrlDemoDlg::IDC_BAUD)->currentText(), "9600");
    EXPECT_EQ(page.Combo(CSerialCtrlDemoDlg::IDC_STOP_BIT)->currentText(), "1");
    EXPECT_EQ(page.Combo(CSerialCtrlDemoDlg::IDC_PARITY)->currentText(), QString::fromUtf8("无"));
    EXPECT_EQ(page.Combo(CSerialCtrlDemoDlg::IDC_PROTOCOL)->currentText(), "PELCO-P");
    // Saving unchanged stores the same texts ("1" stays "1").
    const kv::SerialSettings before = host.stored;
    QTest::mouseClick(page.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(host.stored, before);
    // The port is not open, so no close comes before the save.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"save", "openSerial 0"}));
    // Ticked with another port and speed: written, then opened.
    host.calls.clear();
    page.EnableBox()->setChecked(true);
    page.Combo(CSerialCtrlDemoDlg::IDC_PORT)->setCurrentIndex(0);
    page.Combo(CSerialCtrlDemoDlg::IDC_BAUD)->setCurrentIndex(3);
    page.Combo(CSerialCtrlDemoDlg::IDC_PROTOCOL)->setCurrentIndex(1);
    QTest::mouseClick(page.SaveButton(), Qt::LeftButton);
    // Baud index 3 is 115200, and protocol index 1 stores "PELCO-D"; the port opens after the save
    // and before openSerial 1.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"save", "open COM1 115200", "openSerial 1"}));
    EXPECT_EQ(host.stored.protoType, "PELCO-D");
    // Untick: the open port is closed first.
    host.calls.clear();
    page.EnableBox()->setChecked(false);
    QTest::mouseClick(page.SaveButton(), Qt::LeftButton);
    // The port is still open, so it is closed before the settings are saved.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"close", "save", "openSerial 0"}));
    // A device path typed as the port is kept and shown again.
    host.calls.clear();
    page.Combo(CSerialCtrlDemoDlg::IDC_PORT)->setEditText("/dev/ttyUSB0");
    QTest::mouseClick(page.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(host.stored.portName, "/dev/ttyUSB0");
    // Calling SetView again reloads the stored settings, which shows the typed path was kept.
    page.SetView(&host);
    EXPECT_EQ(page.Combo(CSerialCtrlDemoDlg::IDC_PORT)->currentText(), "/dev/ttyUSB0");
    // The list runs from COM1 to COM10: COM10 maps to 9, COM11 to -1, and a name that is not COM
    // to -1.
    EXPECT_EQ(kv::SerialPortIndex("COM11"), -1);
    EXPECT_EQ(kv::SerialPortIndex("COM10"), 9);
    EXPECT_EQ(kv::SerialPortIndex("/dev/ttyS0"), -1);
}

}  // namespace
