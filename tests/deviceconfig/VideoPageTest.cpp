// The video parameter page and the image colour panel through their widgets: the limits of a
// high-definition device, the save's checks and messages, the stream records, the colour
// writes coalesced while a slider moves, the default colours, the preview hand-over; the
// colour panel's ranges, coalesced writes and its "restore default" rules.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <deque>
#include <string_view>

#include "deviceconfig/ColourPanel.h"
#include "deviceconfig/VideoPage.h"
#include "media/widgets/VideoSurfaceWidget.h"
#include "platform/Text.h"
#include "skinlib/CBitmapSlider.h"
#include "skinlib/PngButton.h"
#include "wire/DeviceParams.h"
#include "wire/DeviceTypes.h"

namespace kv::cfg {
namespace {

QByteArray Base(const char* version) {
    QByteArray b(88, '\0');
    CopyToField(b.data() + 64, 24, version);
    return b;
}

// Colours 10, 20, 30, 40; name "gate"; first stream 25 fps CIF 1024 kbps; second QCIF.
QByteArray Video(int firstSize = 2) {
    QByteArray b(92, '\0');
    b[0] = 10, b[1] = 20, b[2] = 30, b[3] = 40;
    b[4] = 0x0B;  // name, time and a bit the page does not show
    CopyToField(b.data() + 8, 48, "gate");
    b[68] = 25, b[69] = 1, b[70] = 6, b[71] = 0x5A, b[72] = static_cast<char>(firstSize);
    b[76] = 50, b[78] = 0x00, b[79] = 0x04;  // I 50, 1024 kbps
    b[80] = 12, b[81] = 0, b[82] = 9, b[84] = 3;
    b[88] = 30, b[90] = 0x00, b[91] = 0x01;  // I 30, 256 kbps
    return b;
}

struct Page {
    CVideoParamDialog page;
    QSignalSpy saves{&page, &CParamPage::saveRequested};
    QSignalSpy colourWrites{&page, &CVideoParamDialog::colourWriteRequested};
    Page(const char* version = "V2.045", int firstSize = 2) {
        page.SetColourWritePace(std::chrono::milliseconds(0));
        page.FillBlocks({Video(firstSize), Base(version)}, 1);
    }
    QByteArray Saved() {
        page.SaveButton()->click();
        return saves.isEmpty() ? QByteArray() : saves.takeLast()[0].toByteArray();
    }
};

TEST(VideoPage, HighDefinitionSetsTheLimitsAndListsOfEachFill) {
    Page p("HD-V1.0");
    EXPECT_TRUE(p.page.HighDefinition());
    EXPECT_EQ(p.page.FrameRateRange()->text(), "(1-30)");
    EXPECT_EQ(p.page.VideoSize()->count(), 4);
    EXPECT_EQ(p.page.EncodeType()->currentText(), "H264");
    p.page.FrameRate()->setText("30");
    EXPECT_FALSE(p.Saved().isEmpty()) << p.page.StatusText().toStdString();

    // The next device is not high-definition: 25 at most, no 720P; its 720P stream shows no size.
    p.page.FillBlocks({Video(4), Base("V2.045")}, 1);
    EXPECT_EQ(p.page.FrameRateRange()->text(), "(1-25)");
    EXPECT_EQ(p.page.VideoSize()->count(), 3);
    EXPECT_EQ(p.page.VideoSize()->currentIndex(), -1);
    EXPECT_EQ(p.page.BitRateRange()->text(), "(32-4000kbps)");
    p.page.FrameRate()->setText("30");
    EXPECT_TRUE(p.Saved().isEmpty());
    EXPECT_EQ(p.page.StatusText(), "parameter error");
    p.page.FrameRate()->setText("25");
    const QByteArray out = p.Saved();
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out[72], 4) << "a size the list cannot show goes back as read";
    p.page.SaveEnded(true);
    EXPECT_EQ(p.page.StatusText(), "save success");
}

// A number edit that holds no whole number stops the save before any range is checked, with
// "Please enter an integer." (exclamation); then the first value out of its range is refused
// with "parameter error" (no icon). Either way the edit is focused with its text selected.
TEST(VideoPage, TheSaveRefusesTheFirstWrongValueAndFocusesIt) {
    constexpr const char* kRange = "parameter error";
    constexpr const char* kInteger = "Please enter an integer.";
    const auto osd = [](CVideoParamDialog& v, const char* label) {
        return static_cast<QLineEdit*>(v.FieldWidget(v.FieldIndex(label)));
    };
    const struct Case {
        const char* what;
        std::function<void(CVideoParamDialog&)> type;
        std::function<QLineEdit*(CVideoParamDialog&)> focus;  // null: accepted
        const char* told;
    } cases[] = {
        {"hue before brightness",
         [](CVideoParamDialog& v) {
             v.ColourEdit(kHue)->setText("300"), v.ColourEdit(kBrightness)->setText("300");
         },
         [](CVideoParamDialog& v) { return v.ColourEdit(kHue); }, kRange},
        {"frame rate 0", [](CVideoParamDialog& v) { v.FrameRate()->setText("0"); },
         [](CVideoParamDialog& v) { return v.FrameRate(); }, kRange},
        {"frame rate not a number", [](CVideoParamDialog& v) { v.FrameRate()->setText("x"); },
         [](CVideoParamDialog& v) { return v.FrameRate(); }, kInteger},
        {"a contrast emptied", [](CVideoParamDialog& v) { v.ColourEdit(kContrast)->setText(""); },
         [](CVideoParamDialog& v) { return v.ColourEdit(kContrast); }, kInteger},
        {"a position not a number", [&](CVideoParamDialog& v) { osd(v, "time Y")->setText("1e3"); },
         [&](CVideoParamDialog& v) { return osd(v, "time Y"); }, kInteger},
        {"a non-number before a value out of range",
         [](CVideoParamDialog& v) { v.ColourEdit(kHue)->setText("300"), v.BitRate()->setText("fast"); },
         [](CVideoParamDialog& v) { return v.BitRate(); }, kInteger},
        {"a negative number is a number out of range",
         [](CVideoParamDialog& v) { v.IFrameInterval()->setText("-5"); },
         [](CVideoParamDialog& v) { return v.IFrameInterval(); }, kRange},
        {"I-frame interval 117", [](CVideoParamDialog& v) { v.IFrameInterval()->setText("117"); },
         [](CVideoParamDialog& v) { return v.IFrameInterval(); }, kRange},
        {"bit rate 4001 on CIF", [](CVideoParamDialog& v) { v.BitRate()->setText("4001"); },
         [](CVideoParamDialog& v) { return v.BitRate(); }, kRange},
        {"bit rate 8000 on 720P",
         [](CVideoParamDialog& v) { v.VideoSize()->setCurrentIndex(3), v.BitRate()->setText("8000"); },
         nullptr, nullptr},
        {"bit rate 8001 on 720P",
         [](CVideoParamDialog& v) { v.VideoSize()->setCurrentIndex(3), v.BitRate()->setText("8001"); },
         [](CVideoParamDialog& v) { return v.BitRate(); }, kRange},
        {"quantization 256", [](CVideoParamDialog& v) { v.Quantization()->setText("256"); },
         [](CVideoParamDialog& v) { return v.Quantization(); }, kRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page p("HD-V1.0");
        p.page.show();
        c.type(p.page);
        const QByteArray out = p.Saved();
        if (!c.focus) {
            EXPECT_FALSE(out.isEmpty()) << p.page.StatusText().toStdString();
            continue;
        }
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(p.page.StatusText().toStdString(), c.told);
        ASSERT_NE(p.page.MessageBox(), nullptr);
        EXPECT_EQ(p.page.MessageBox()->text().toStdString(), c.told);
        EXPECT_EQ(p.page.MessageBox()->windowTitle(), "tips");
        EXPECT_EQ(p.page.MessageBox()->icon(),
                  std::string_view(c.told) == kInteger ? QMessageBox::Warning : QMessageBox::NoIcon);
        QLineEdit* edit = c.focus(p.page);
        EXPECT_EQ(p.page.focusWidget(), edit);
        EXPECT_EQ(edit->selectedText(), edit->text());
    }

    // Switching the stream takes the values in too: a non-number keeps the stream on screen.
    Page p;
    p.page.FrameRate()->setText("x");
    p.page.StreamType()->setCurrentIndex(1);
    EXPECT_EQ(p.page.StreamType()->currentIndex(), 0);
    EXPECT_EQ(p.page.StatusText().toStdString(), kInteger);
    // A colour edit emptied while typing: told, no colour written, the cursor left in the edit.
    Page typing;
    typing.page.ColourEdit(kSaturation)->setText("");
    emit typing.page.ColourEdit(kSaturation)->textEdited(QString());
    EXPECT_EQ(typing.page.StatusText().toStdString(), kInteger);
    EXPECT_EQ(typing.colourWrites.count(), 0);
}

TEST(VideoPage, SaveWritesTheEditsIntoTheirRecordsAndToldWhenARebootIsNeeded) {
    Page p;
    // Untouched: the same bytes, "save success".
    EXPECT_EQ(p.Saved().toHex(), Video().toHex());
    p.page.SaveEnded(true);
    EXPECT_EQ(p.page.StatusText(), "save success");

    // CIF -> D1 on the first stream, a frame rate on the second, a name of 60 characters.
    p.page.VideoSize()->setCurrentIndex(0);
    p.page.BitRate()->setText("2048");
    p.page.StreamType()->setCurrentIndex(1);
    EXPECT_EQ(p.page.FrameRate()->text(), "12");
    EXPECT_EQ(p.page.VideoSize()->currentIndex(), 2);
    p.page.FrameRate()->setText("15");
    auto* name = static_cast<QLineEdit*>(p.page.FieldWidget(p.page.FieldIndex("channel name")));
    name->setText(QString(60, QLatin1Char('n')));
    const QByteArray out = p.Saved();
    ASSERT_FALSE(out.isEmpty()) << p.page.StatusText().toStdString();
    EXPECT_EQ(out[72], 1);
    EXPECT_EQ(out.mid(78, 2).toHex(), "0008");
    EXPECT_EQ(out[80], 15);
    EXPECT_EQ(out[84], 3);
    EXPECT_EQ(out[71], 0x5A) << "a byte the page does not show";
    EXPECT_EQ(out.mid(8, 48), QByteArray(47, 'n') + QByteArray(1, '\0'));
    p.page.SaveEnded(true);
    EXPECT_EQ(p.page.StatusText(), "have an effect after reboot");
    EXPECT_EQ(p.page.StreamType()->currentIndex(), 0) << "the first stream shows again";
    p.page.SaveEnded(false);
    EXPECT_EQ(p.page.StatusText(), "updated fialure");
}

// The window's way: the device's answer, then the blocks it holds since. The outcome is told in
// a box captioned "tips", also when the page has shown the device's blocks meanwhile.
TEST(VideoPage, TheSaveOutcomeIsToldInABoxAfterTheDevicesBlocksAreShown) {
    const struct {
        const char* what;
        int size;  // video size entry chosen before the save
        bool ok;
        const char* text;
    } cases[] = {
        {"size unchanged", 1, true, "save success"},
        {"CIF to D1", 0, true, "have an effect after reboot"},
        {"refused", 0, false, "updated fialure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Page p;
        p.page.VideoSize()->setCurrentIndex(c.size);
        const QByteArray out = p.Saved();
        ASSERT_FALSE(out.isEmpty()) << p.page.StatusText().toStdString();
        p.page.SaveAnswered(c.ok ? WriteAnswer::Taken : WriteAnswer::Refused,
                            {c.ok ? out : Video(), Base("V2.045")});
        EXPECT_EQ(p.page.StatusText().toStdString(), c.text);
        ASSERT_NE(p.page.MessageBox(), nullptr);
        EXPECT_EQ(p.page.MessageBox()->text().toStdString(), c.text);
        EXPECT_EQ(p.page.MessageBox()->windowTitle(), "tips");
        EXPECT_EQ(p.page.MessageBox()->icon(), QMessageBox::NoIcon);
    }
    // A refused value: "parameter error" in the same box, the edit focused.
    Page p;
    p.page.show();
    p.page.IFrameInterval()->setText("117");
    EXPECT_TRUE(p.Saved().isEmpty());
    ASSERT_NE(p.page.MessageBox(), nullptr);
    EXPECT_EQ(p.page.MessageBox()->text(), "parameter error");
    EXPECT_EQ(p.page.MessageBox()->windowTitle(), "tips");
    EXPECT_EQ(p.page.focusWidget(), p.page.IFrameInterval());
}

// While a write is in flight the slider's values wait; only the latest goes next.
TEST(VideoPage, ColourSliderWritesAreCoalesced) {
    Page p;
    for (int v = 11; v <= 60; ++v)
        p.page.ColourSlider(kBrightness)->setValue(v);
    ASSERT_EQ(p.colourWrites.count(), 1);
    EXPECT_EQ(static_cast<std::uint8_t>(p.colourWrites[0][0].toByteArray()[0]), 11);
    EXPECT_EQ(p.colourWrites[0][1].toInt(), 1);
    EXPECT_EQ(p.page.ColourEdit(kBrightness)->text(), "60");
    p.page.ColourWriteEnded(true);
    ASSERT_EQ(p.colourWrites.count(), 2);
    const QByteArray latest = p.colourWrites[1][0].toByteArray();
    EXPECT_EQ(static_cast<std::uint8_t>(latest[0]), 60);
    EXPECT_EQ(latest.mid(1), Video().mid(1)) << "only the colour changes";
    p.page.ColourWriteEnded(true);
    EXPECT_EQ(p.colourWrites.count(), 2);
    EXPECT_EQ(p.page.KeptColours(), (Colours{60, 20, 30, 40}));

    // A refused write leaves the kept colour and tells the operator; the slider stays.
    p.page.ColourEdit(kHue)->setText("99");
    emit p.page.ColourEdit(kHue)->textEdited("99");
    ASSERT_EQ(p.colourWrites.count(), 3);
    EXPECT_EQ(p.page.ColourSlider(kHue)->value(), 99);
    p.page.ColourWriteEnded(false);
    EXPECT_EQ(p.page.KeptColours(), (Colours{60, 20, 30, 40}));
    EXPECT_EQ(p.page.StatusText(), "updated fialure");

    // A colour typed out of range writes nothing.
    p.page.ColourEdit(kContrast)->setText("256");
    emit p.page.ColourEdit(kContrast)->textEdited("256");
    EXPECT_EQ(p.colourWrites.count(), 3);
    EXPECT_EQ(p.page.StatusText(), "parameter error");
}

// A device that answers at once still gets no more than one write per pace.
TEST(VideoPage, ColourWritesKeepTheirPace) {
    Page p;
    p.page.SetColourWritePace(std::chrono::milliseconds(40));
    p.page.ColourSlider(kHue)->setValue(1);
    p.page.ColourWriteEnded(true);
    p.page.ColourSlider(kHue)->setValue(2);
    p.page.ColourSlider(kHue)->setValue(3);
    EXPECT_EQ(p.colourWrites.count(), 1) << "the first write's pace has not passed";
    EXPECT_TRUE(p.page.ColourWriteBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.colourWrites.count() == 2; }, 5000));
    EXPECT_EQ(static_cast<std::uint8_t>(p.colourWrites[1][0].toByteArray()[1]), 3);
    EXPECT_EQ(p.page.KeptColours()[kHue], 1);
}

TEST(VideoPage, DefaultColoursByDeviceAreShownKeptAndWritten) {
    const struct {
        const char* version;
        int firstSize;
        Colours colours;
    } cases[] = {{"HD-1", 2, {76, 127, 255, 15}}, {"V2", 4, {60, 127, 255, 2}}, {"V2", 1, {128, 127, 136, 141}}};
    for (const auto& c : cases) {
        Page p(c.version, c.firstSize);
        p.page.DefaultButton()->click();
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(p.page.ColourSlider(k)->value(), c.colours[static_cast<std::size_t>(k)]);
        EXPECT_EQ(p.page.KeptColours(), c.colours) << "kept even before the device answers";
        ASSERT_EQ(p.colourWrites.count(), 1);
        p.page.ColourWriteEnded(true);
        EXPECT_EQ(p.page.StatusText(), "restore success");
    }
}

TEST(VideoPage, ThePreviewTakesTheChannelWhileShownAndGivesItBack) {
    CVideoParamDialog page;
    QSignalSpy preview(&page, &CParamPage::channelWindowWanted);
    page.show();
    page.FillBlocks({Video(), Base("V2")}, 2);
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview[0][0].toInt(), 2);
    EXPECT_EQ(preview[0][1].value<kv::SurfaceId>(), page.Preview()->Id());
    EXPECT_NE(page.Preview()->Id(), 0u);
    page.FillBlocks({Video(), Base("V2")}, 3);  // another channel's page
    ASSERT_EQ(preview.count(), 3);
    EXPECT_EQ(preview[1][0].toInt(), 2);
    EXPECT_EQ(preview[1][1].value<kv::SurfaceId>(), 0u);
    EXPECT_EQ(preview[2][0].toInt(), 3);
    page.hide();
    ASSERT_EQ(preview.count(), 4);
    EXPECT_EQ(preview[3][1].value<kv::SurfaceId>(), 0u);
}

// A host whose device calls wait until the test answers them.
class HeldHost : public IColourPanelHost {
public:
    std::optional<Window> SelectedWindow() const override { return window; }
    void Post(int deviceId, std::function<bool(CDevice&)>, std::function<void(bool)> done) override {
        posts.push_back({deviceId, std::move(done)});
    }
    void Warn(const char* key) override { warnings.push_back(key); }
    void Answer(bool ok) {
        auto done = std::move(posts.front().second);
        posts.pop_front();
        if (done) done(ok);
    }
    std::optional<Window> window;
    std::deque<std::pair<int, std::function<void(bool)>>> posts;
    std::vector<std::string> warnings;
};

TEST(ColourPanel, RangesFollowTheDeviceAndOtherFamiliesSendNothing) {
    HeldHost host;
    CVParamDialog panel;
    panel.SetView(&host);
    const struct {
        int type;
        int max;
        bool reads;
    } cases[] = {{DEVICE_TYPE_LANGCHI, 255, true}, {DEVICE_TYPE_I8, 128, true},  {DEVICE_TYPE_XIONGMAI, 128, true},
                 {DEVICE_TYPE_QV, 100, true},      {DEVICE_TYPE_HIK, 100, false}, {DEVICE_TYPE_KLY, 100, false}};
    for (const auto& c : cases) {
        host.window = IColourPanelHost::Window{7, c.type, 1};
        host.posts.clear();
        panel.LoadColorValues();
        EXPECT_EQ(panel.Slider(0)->maximum(), c.max) << c.type;
        EXPECT_EQ(host.posts.size(), c.reads ? 1u : 0u) << c.type;
        // A device without the calls gets controls that cannot be moved.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(panel.Slider(k)->isEnabled(), c.reads) << c.type << " slider " << k;
        EXPECT_EQ(panel.RestoreButton()->isEnabled(), c.reads) << c.type;
        EXPECT_EQ(panel.RestoreButton()->isVisibleTo(&panel), c.reads) << c.type;
        EXPECT_EQ(panel.Note()->isVisibleTo(&panel), !c.reads) << c.type;
        host.posts.clear();
        panel.Slider(1)->SetPos(3);
        panel.WriteColorValues();
        EXPECT_EQ(host.posts.size(), c.reads ? 1u : 0u) << c.type;
    }
    // With no window selected the ranges stay; a release sends nothing and, as restore, warns.
    host.window.reset();
    host.posts.clear();
    panel.LoadColorValues();
    EXPECT_EQ(panel.Slider(0)->maximum(), 100);
    EXPECT_TRUE(host.warnings.empty());
    panel.WriteColorValues();
    EXPECT_TRUE(host.posts.empty());
    panel.RestoreDefault();
    EXPECT_EQ(host.warnings, (std::vector<std::string>{"please select device you want to control, warning",
                                                       "please select device you want to control, warning"}));
}

// A read, a write or a restore that the device refuses (or that finds it gone) is told; the
// write waiting meanwhile still goes.
TEST(ColourPanel, FailedReadsWritesAndRestoresAreTold) {
    HeldHost host;
    host.window = IColourPanelHost::Window{7, DEVICE_TYPE_LANGCHI, 0};
    CVParamDialog panel;
    panel.SetView(&host);
    panel.LoadColorValues();
    host.Answer(false);
    EXPECT_EQ(host.warnings, (std::vector<std::string>{"read parameters failed"}));
    host.warnings.clear();
    panel.Slider(kHue)->SetPos(40);
    panel.WriteColorValues();
    panel.Slider(kHue)->SetPos(41);
    panel.WriteColorValues();
    ASSERT_EQ(host.posts.size(), 1u);
    host.Answer(false);
    EXPECT_EQ(host.warnings, (std::vector<std::string>{"updated fialure"}));
    ASSERT_EQ(host.posts.size(), 1u) << "the waiting value goes";
    host.Answer(true);
    EXPECT_EQ(host.warnings.size(), 1u);
    panel.RestoreDefault();
    ASSERT_EQ(host.posts.size(), 1u);
    host.Answer(false);
    EXPECT_EQ(host.warnings, (std::vector<std::string>{"updated fialure", "updated fialure"}));
}

TEST(ColourPanel, ReleasesWhileAWriteRunsCollapseIntoTheLatest) {
    HeldHost host;
    host.window = IColourPanelHost::Window{7, DEVICE_TYPE_XIONGMAI, 0};
    CVParamDialog panel;
    panel.SetView(&host);
    panel.LoadColorValues();
    host.Answer(false);  // the read fails: positions stay
    for (int v = 1; v <= 20; ++v) {
        panel.Slider(kSaturation)->SetPos(v);
        panel.WriteColorValues();
    }
    EXPECT_EQ(host.posts.size(), 1u);
    host.Answer(true);
    EXPECT_EQ(host.posts.size(), 1u) << "the latest value goes next";
    host.Answer(true);
    EXPECT_TRUE(host.posts.empty());
    EXPECT_EQ(panel.Writes(), 2);
}

// I8 and QV restore only after the panel has read a device of their family once.
TEST(ColourPanel, RestoreDefaultNeedsAReadOfTheFamilyFirst) {
    HeldHost host;
    CVParamDialog panel;
    panel.SetView(&host);
    for (int type : {DEVICE_TYPE_I8, DEVICE_TYPE_QV}) {
        host.window = IColourPanelHost::Window{7, type, 0};
        host.posts.clear();
        panel.RestoreDefault();
        EXPECT_TRUE(host.posts.empty()) << type;
        panel.LoadColorValues();
        host.Answer(true);
        panel.RestoreDefault();
        EXPECT_EQ(host.posts.size(), 1u) << type;
        const int value = type == DEVICE_TYPE_I8 ? 5 : 50;
        EXPECT_EQ(panel.Positions(), (Colours{value, value, value, value})) << type;
    }
    host.window = IColourPanelHost::Window{7, DEVICE_TYPE_LANGCHI, 0};
    host.posts.clear();
    panel.LoadColorValues();
    host.posts.clear();
    panel.RestoreDefault();
    EXPECT_EQ(host.posts.size(), 1u);
    EXPECT_EQ(panel.Positions(), (Colours{110, 8, 128, 140}));
}

}  // namespace
}  // namespace kv::cfg
