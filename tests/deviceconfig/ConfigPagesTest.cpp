#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "deviceconfig/CConfigPages.h"
#include "deviceconfig/CFrontSetDialog.h"
#include "deviceconfig/ParamBridge.h"
#include "deviceconfig/VideoPage.h"
#include "platform/Text.h"
#include "uikit/DayScheduleEditor.h"
#include "wire/DeviceParams.h"

namespace kv::cfg {
namespace {

// A device that keeps its blocks per (type, argument) and fails the types it is told to. A
// stalled one holds every call until it wakes (bounded). A write of a type it gives no answer
// to answers no and stalls the device, the write carried out or not.
class FakeDevice : public IParamDevice {
public:
    bool GetParam(int arg, int type, std::span<std::uint8_t> block) override {
        std::unique_lock l(m);
        woken.wait_for(l, std::chrono::seconds(10), [this] { return !stalled; });
        reads.push_back({type, arg});
        if (failing.count(type)) return false;
        auto it = blocks.find({type, arg});
        if (it == blocks.end()) return false;
        std::copy(it->second.begin(), it->second.end(), block.begin());
        return true;
    }
    bool SetParam(int arg, int type, std::span<const std::uint8_t> block) override {
        std::unique_lock l(m);
        woken.wait_for(l, std::chrono::seconds(10), [this] { return !stalled; });
        writes.push_back({type, arg});
        const bool unanswer = unanswered.count(type) != 0;
        stalled = unanswer;
        if (failing.count(type) || (unanswer && !carriesOut)) return false;
        blocks[{type, arg}] =
            QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
        return !unanswer;
    }
    void Stall(bool on) {
        {
            std::lock_guard l(m);
            stalled = on;
        }
        woken.notify_all();
    }
    void Unanswered(std::set<int> types, bool carriedOut) {
        std::lock_guard l(m);
        unanswered = std::move(types);
        carriesOut = carriedOut;
    }
    std::size_t Writes() {
        std::lock_guard l(m);
        return writes.size();
    }
    void SetSoftVersion(const std::string& text) override {
        std::lock_guard l(m);
        softVersion = text;
    }
    void Put(int type, int arg, QByteArray block) { blocks[{type, arg}] = std::move(block); }
    QByteArray Block(int type, int arg) {
        std::lock_guard l(m);
        return blocks[{type, arg}];
    }

    std::mutex m;
    std::condition_variable woken;
    bool stalled = false;
    std::set<int> unanswered;
    bool carriesOut = false;
    std::map<std::pair<int, int>, QByteArray> blocks;
    std::set<int> failing;
    std::vector<std::pair<int, int>> reads, writes;
    std::string softVersion;
};

QByteArray Zeros(int type) {
    return QByteArray(static_cast<qsizetype>(ParamBlockSize(type)), '\0');
}

QByteArray BaseBlock(const char* name, int video, int audio, int inputs, const char* version = "V1.2.045") {
    QByteArray b = Zeros(PARAM_BASE);
    CopyToField(b.data() + 24, 24, name);
    b[50] = static_cast<char>(video);
    b[51] = static_cast<char>(audio);
    b[52] = static_cast<char>(inputs);
    CopyToField(b.data() + 64, 24, version);
    return b;
}

// Every page through its widgets: fill from a random block, save untouched, same bytes back
// (the record page keeps byte 0 equal to byte 1).
TEST(ConfigPages, WidgetsGiveAnUntouchedBlockBack) {
    std::mt19937 rng(99);
    QWidget parent;
    for (const PageSpec& spec : AllPages()) {
        SCOPED_TRACE(spec.title);
        CParamPage* page = MakePage(spec, &parent);
        for (int round = 0; round < 20; ++round) {
            QByteArray block(static_cast<qsizetype>(spec.blockSize), '\0');
            for (auto& c : block)
                c = static_cast<char>(rng());
            // Every e-mail address is checked on a save, also one as read.
            if (spec.type == PARAM_MAIL)
                for (int at = 0; at <= 256; at += 64)
                    std::memcpy(block.data() + at, "a@b", 4);
            page->Fill(block, 0);
            QByteArray out;
            ASSERT_TRUE(page->TakeBlock(out)) << page->StatusText().toStdString();
            if (spec.mirrorByte0) block[0] = block[1];
            // A dial or hang-up command kept in the 3G block's mode byte is shown, and goes back,
            // as a dial mode.
            if (spec.type == PARAM_3G && (block[0] == 2 || block[0] == 3)) {
                EXPECT_TRUE(out[0] == 0 || out[0] == 1) << int(out[0]);
                block[0] = out[0];
            }
            ASSERT_EQ(out.toHex().toStdString(), block.toHex().toStdString());
        }
    }
}

TEST(ConfigPages, AWrongValueIsRefusedWithThePagesTextAndNothingIsSent) {
    CParamPage page(*PageForType(PARAM_NETWORK));
    page.Fill(Zeros(PARAM_NETWORK), -1);
    QSignalSpy sent(&page, &CParamPage::saveRequested);
    auto* ip = static_cast<QLineEdit*>(page.FieldWidget(page.FieldIndex("IP address")));
    ip->setText("192.168.1.300");
    page.SaveButton()->click();
    EXPECT_EQ(sent.count(), 0);
    EXPECT_TRUE(page.StatusText().contains("device IP")) << page.StatusText().toStdString();

    auto* port = static_cast<QLineEdit*>(page.FieldWidget(page.FieldIndex("control port")));
    ip->setText("192.168.1.30");
    port->setText("70000");
    page.SaveButton()->click();
    EXPECT_EQ(sent.count(), 0);
    EXPECT_TRUE(page.StatusText().contains("control port"));

    port->setText("5000");
    page.SaveButton()->click();
    ASSERT_EQ(sent.count(), 1);
    const QByteArray out = sent[0][0].toByteArray();
    EXPECT_EQ(out.mid(4, 4).toHex(), "1e01a8c0");
    EXPECT_EQ(out.mid(20, 2).toHex(), "8813");
}

// Picking a DDNS service puts its update server's host into "DDNS server" (a block read does
// not), and a save sends it; the Wi-Fi page shows the keys of the chosen security mode only.
TEST(ConfigPages, DdnsPickFillsItsServerAndWifiShowsTheKeysOfItsMode) {
    CParamPage net(*PageForType(PARAM_NETWORK));
    QByteArray block = Zeros(PARAM_NETWORK);
    block[1] = 3;  // the device already uses the public provider, with no server set
    net.Fill(block, 0);
    auto* server = static_cast<QLineEdit*>(net.FieldWidget(net.FieldIndex("DDNS server")));
    auto* ddns = static_cast<QComboBox*>(net.FieldWidget(net.FieldIndex("DDNS")));
    EXPECT_EQ(server->text(), "");
    const std::pair<int, const char*> picks[] = {
        {1, "members.3322.org"}, {0, "members.3322.org"}, {2, "members.dyndns.org"}};
    for (const auto& [entry, host] : picks) {
        ddns->setCurrentIndex(entry);
        emit ddns->activated(entry);
        EXPECT_EQ(server->text().toStdString(), host) << "entry " << entry;
    }
    QSignalSpy sent(&net, &CParamPage::saveRequested);
    net.SaveButton()->click();
    ASSERT_EQ(sent.count(), 1);
    const QByteArray out = sent[0][0].toByteArray();
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out.mid(240, 19), QByteArray("members.dyndns.org", 19));

    CParamPage wifi(*PageForType(PARAM_WIFI));
    QByteArray wep = Zeros(PARAM_WIFI);
    wep[2] = 1;
    wifi.Fill(wep, 0);
    auto* mode = static_cast<QComboBox*>(wifi.FieldWidget(wifi.FieldIndex("safe mode")));
    const auto hidden = [&](const char* label) {
        return wifi.FieldWidget(wifi.FieldIndex(label))->isHidden();
    };
    EXPECT_FALSE(hidden("key1"));
    EXPECT_TRUE(hidden("share key"));
    EXPECT_FALSE(hidden("ESSID"));
    mode->setCurrentIndex(2);
    EXPECT_TRUE(hidden("key1"));
    EXPECT_TRUE(hidden("key type"));
    EXPECT_FALSE(hidden("share key"));
    mode->setCurrentIndex(0);
    EXPECT_TRUE(hidden("key1"));
    EXPECT_TRUE(hidden("share key"));
}

// The Wi-Fi page by security mode: the rows shown, the shared key in the row "check mode" has
// in WEP mode (right under "safe mode"), and the controls of the chosen mode set from the
// page's copy of the block each time a mode is chosen.
TEST(ConfigPages, WifiPageLaysOutTheControlsOfTheChosenSecurityMode) {
    QByteArray block = Zeros(PARAM_WIFI);
    block[2] = 2;                                 // WPA Personal (TKIP)
    block[3] = 1, block[4] = 1, block[5] = 3;     // WEP: shared key, ASCII, key 4
    std::memcpy(block.data() + 9, "wepkey1", 7);  // key 1
    std::memcpy(block.data() + 152, "wpa-secret", 10);
    CParamPage wifi(*PageForType(PARAM_WIFI));
    wifi.resize(700, 900);
    wifi.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wifi));
    wifi.Fill(block, 0);
    const auto widget = [&](const char* label) { return wifi.FieldWidget(wifi.FieldIndex(label)); };
    const auto line = [&](const char* label) { return static_cast<QLineEdit*>(widget(label)); };
    auto* mode = static_cast<QComboBox*>(widget("safe mode"));
    // The visible fields' labels from top to bottom.
    const auto rows = [&] {
        QApplication::processEvents();
        std::vector<std::pair<int, std::string>> at;
        for (const Field& f : wifi.Spec().fields)
            if (QWidget* w = widget(f.label); w->isVisible() && !f.beside)
                at.push_back({w->mapTo(&wifi, QPoint(0, 0)).y(), f.label});
        std::sort(at.begin(), at.end());
        std::vector<std::string> labels;
        for (const auto& r : at)
            labels.push_back(r.second);
        return labels;
    };
    using Rows = std::vector<std::string>;
    const Rows wpa = {"start wifi network", "ESSID", "network type", "safe mode", "share key", "IP address"};
    const Rows wep = {"start wifi network", "ESSID", "network type", "safe mode", "check mode", "key type",
                      "select key", "key1", "key2", "key3", "key4", "IP address"};
    const Rows none = {"start wifi network", "ESSID", "network type", "safe mode", "IP address"};
    EXPECT_EQ(rows(), wpa);
    EXPECT_EQ(line("share key")->text(), "wpa-secret");
    // The share key takes check mode's row: same place, same label column.
    const int shareY = widget("share key")->mapTo(&wifi, QPoint(0, 0)).y();
    line("share key")->setText("typed");
    const struct {
        int entry;
        const Rows& shown;
    } picks[] = {{1, wep}, {4, wpa}, {3, wpa}, {0, none}, {5, wpa}, {1, wep}};
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.entry);
        mode->setCurrentIndex(pick.entry);
        EXPECT_EQ(rows(), pick.shown);
        if (&pick.shown == &wpa) {
            // Set from the copy, not what was typed before the choice.
            EXPECT_EQ(line("share key")->text(), "wpa-secret");
            EXPECT_EQ(widget("share key")->mapTo(&wifi, QPoint(0, 0)).y(), shareY);
            line("share key")->setText("typed");
        }
        if (&pick.shown == &wep) {
            EXPECT_EQ(widget("check mode")->mapTo(&wifi, QPoint(0, 0)).y(), shareY);
            EXPECT_EQ(line("key1")->text(), "wepkey1");
            EXPECT_EQ(static_cast<QComboBox*>(widget("select key"))->currentIndex(), 3);
            line("key1")->setText("typed1");
            static_cast<QComboBox*>(widget("select key"))->setCurrentIndex(0);
        }
    }
    // The edits hold at most the characters their fields take: keys 18, ESSID 63, shared key 31.
    EXPECT_EQ(line("key1")->maxLength(), 18);
    EXPECT_EQ(line("key4")->maxLength(), 18);
    EXPECT_EQ(line("ESSID")->maxLength(), 63);
    EXPECT_EQ(line("share key")->maxLength(), 31);
    // A WPA save writes the shared key typed at 152 and leaves the WEP bytes as read.
    mode->setCurrentIndex(4);
    line("share key")->setText(QString(40, QLatin1Char('k')));
    QSignalSpy sent(&wifi, &CParamPage::saveRequested);
    wifi.SaveButton()->click();
    ASSERT_EQ(sent.count(), 1);
    const QByteArray out = sent[0][0].toByteArray();
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(out.mid(152, 32), QByteArray(31, 'k') + QByteArray(1, '\0'));
    EXPECT_EQ(out.mid(3, 25).toHex(), block.mid(3, 25).toHex());
}

// Each page's texts as the operator reads them: labels, headings, hints, list entries, check box
// texts and buttons; the controls kept in the block but never shown stay hidden.
TEST(ConfigPages, PagesShowTheirOwnTextsAndKeepTheirHiddenControlsHidden) {
    struct Case {
        int type;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;  // field labels
    };
    const Case cases[] = {
        {PARAM_RECORD,
         {"enable", "utomatic coverage(when free space is not enought )", "sd card", "upload to ftp",
          "record pack time(second):", "recording and time settings", "other settings", "storage media", "save"},
         {}},
        {PARAM_CAPTURE,
         {"limit count", "time interval(s)", "(>2)", "sd card", "upload to ftp", "send email", "storage setting",
          "time setting", "channel select"},
         {}},
        {PARAM_SENSOR,
         {"alarm check", "sensor type", "open", "close", "linkage alarm output", "linkage record channel",
          "auto clear alarm time(m)", "email notice", "arm time", "1", "2", "3", "4"},
         {}},
        {PARAM_VLOSS,
         {"video loss check", "linkage relay output", "linkage record channel", "automatic remove alarm time",
          "minute", "email notice"},
         {}},
        {PARAM_RS_EX,
         {"PTZ protocol", "PELCO-P", "PELCO-D", "data bit", "stop bit", "check bit", "baud rate", "2400", "4800",
          "9600"},
         {}},
        {PARAM_RS, {"PTZ protocol", "data bit", "stop bit", "check bit", "baud rate"}, {}},
        {PARAM_AUDIO, {"encode type", "MP3", "AMR", "audio switch", "rate"}, {}},
        {PARAM_WIFI,
         {"start wifi network", "network type", "Infra", "Adhoc", "safe mode", "none", "WEP", "WPA Personal (TKIP)",
          "WPA Personal (AES)", "WPA2 Personal (AES)", "WPA2 Personal (TKIP)", "check mode", "open system",
          "share authorization key", "key type", "hex", "ASCII code", "select key", "key1", "key4", "64 bits",
          "128 bits", "ESSID", "share key", "IP address"},
         {}},
        {PARAM_3G,
         {"dial-up", "manual dialing", "power auto dial", "sim card status", "signal strength", "IP address",
          "connect type", "3G status", "dial"},
         {}},
        {PARAM_FTP, {"server", "port", "user name", "password", "Path", "test"}, {"FTP mode", "upload pictures",
                                                                                  "upload interval"}},
        {PARAM_MAIL,
         {"sender email", "reciver email1", "reciver email2", "reciver email3", "reciver email4",
          "smtp server address", "server port", "email password"},
         {"login name"}},
    };
    QWidget parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CParamPage* page = MakePage(*PageForType(c.type), &parent);
        page->Fill(Zeros(c.type), 0);
        QStringList texts;
        for (auto* w : page->findChildren<QLabel*>())
            texts << w->text();
        for (auto* w : page->findChildren<QAbstractButton*>())
            texts << w->text();
        for (auto* w : page->findChildren<QComboBox*>())
            for (int i = 0; i < w->count(); ++i)
                texts << w->itemText(i);
        for (const char* text : c.shown)
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        for (const char* label : c.hidden) {
            const int index = page->FieldIndex(label);
            ASSERT_GE(index, 0) << label;
            EXPECT_FALSE(page->FieldWidget(index)->isVisibleTo(page)) << label;
        }
    }
    // The audio page writes nothing: its save button is there, disabled.
    CParamPage* audio = MakePage(*PageForType(PARAM_AUDIO), &parent);
    audio->Fill(QByteArray::fromHex("02010800"), 0);
    EXPECT_TRUE(audio->SaveButton()->isVisibleTo(audio));
    EXPECT_FALSE(audio->SaveButton()->isEnabled());
    EXPECT_EQ(static_cast<QComboBox*>(audio->FieldWidget(audio->FieldIndex("encode type")))->currentText(), "AMR");
    EXPECT_EQ(static_cast<QLineEdit*>(audio->FieldWidget(audio->FieldIndex("rate")))->text(), "8000");
    // The 3G signal is a bar of 0 to 100.
    CParamPage* modem = MakePage(*PageForType(PARAM_3G), &parent);
    QByteArray g = Zeros(PARAM_3G);
    g[2] = 64;
    modem->Fill(g, 0);
    auto* bar = qobject_cast<QProgressBar*>(modem->FieldWidget(modem->FieldIndex("signal strength")));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 64);
    // Its states in read-only lines: each code's text, a code without one as its number, never
    // the text an earlier read left there.
    const auto shownText = [&](const char* label) {
        QWidget* w = modem->FieldWidget(modem->FieldIndex(label));
        EXPECT_FALSE(w->isEnabled()) << label;
        if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
        if (auto* box = qobject_cast<QComboBox*>(w)) return box->currentText();
        return QString();
    };
    const struct {
        std::array<int, 3> codes;  // bytes 1 (SIM operator), 23 (connection), 24 (service)
        std::array<const char*, 3> shown;
    } states[] = {
        {{0, 0, 0}, {"not support", "not connect", "card not find"}},
        {{1, 1, 11}, {"unicom", "connect", "Services are effective"}},
        {{3, 2, 5}, {"3", "2", "5"}},
        {{2, 0, 1}, {"telecom", "not connect", "Downtime"}},
        {{255, 7, 12}, {"255", "7", "12"}},
    };
    for (const auto& st : states) {
        SCOPED_TRACE(st.codes[2]);
        g[1] = static_cast<char>(st.codes[0]), g[23] = static_cast<char>(st.codes[1]);
        g[24] = static_cast<char>(st.codes[2]);
        modem->Fill(g, 0);
        EXPECT_EQ(shownText("sim card status").toStdString(), st.shown[0]);
        EXPECT_EQ(shownText("connect type").toStdString(), st.shown[1]);
        EXPECT_EQ(shownText("3G status").toStdString(), st.shown[2]);
    }

    // The clearing minutes of the video loss and motion pages: the arrows step by one within 0
    // to 1000, the up arrow increasing.
    const std::pair<int, const char*> spins[] = {{PARAM_VLOSS, "automatic remove alarm time"},
                                                 {PARAM_MOTION_EX, "auto remove time(1-1000m)"},
                                                 {PARAM_MOTION, "auto remove time(1-1000m)"}};
    for (const auto& [type, label] : spins) {
        SCOPED_TRACE(label);
        CParamPage* page = MakePage(*PageForType(type), &parent);
        page->Fill(Zeros(type), 0);
        auto* edit = static_cast<QLineEdit*>(page->FieldWidget(page->FieldIndex(label)));
        auto* up = page->findChild<QToolButton*>(QString::fromUtf8(label) + QStringLiteral(" up"));
        auto* down = page->findChild<QToolButton*>(QString::fromUtf8(label) + QStringLiteral(" down"));
        ASSERT_TRUE(up && down);
        const std::pair<const char*, std::pair<const char*, const char*>> steps[] = {
            {"999", {"1000", "998"}}, {"1000", {"1000", "999"}}, {"0", {"1", "0"}}, {"1440", {"1000", "1000"}}};
        for (const auto& [from, to] : steps) {
            edit->setText(from);
            up->click();
            EXPECT_EQ(edit->text(), to.first) << from;
            edit->setText(from);
            down->click();
            EXPECT_EQ(edit->text(), to.second) << from;
        }
    }
    // A number typed beyond the arrows' range goes out as typed.
    CParamPage* loss = MakePage(*PageForType(PARAM_VLOSS), &parent);
    loss->Fill(Zeros(PARAM_VLOSS), 0);
    auto* minutes = static_cast<QLineEdit*>(loss->FieldWidget(loss->FieldIndex("automatic remove alarm time")));
    minutes->setText("1440");
    QSignalSpy sent(loss, &CParamPage::saveRequested);
    loss->SaveButton()->click();
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent[0][0].toByteArray().mid(4, 2).toHex(), "a005");
}

// The pages' refusals and outcomes: a message box captioned "tips" with the page's text and
// icon; a refusal sends nothing.
TEST(ConfigPages, RefusalsAndOutcomesAreMessageBoxesWithTheirCaptionAndIcon) {
    QWidget parent;
    struct Case {
        const char* name;
        int type;
        QByteArray block;
        const char* field;  // typed into; nullptr: nothing typed
        const char* typed;
        const char* told;
        QMessageBox::Icon icon;
    };
    QByteArray mailStored = Zeros(PARAM_MAIL);
    std::memcpy(mailStored.data() + 192, "abc", 3);  // receiver 3 as the device holds it
    const Case cases[] = {
        {"interval below 3", PARAM_CAPTURE, Zeros(PARAM_CAPTURE), "time interval(s)", "2", "time interval error",
         QMessageBox::Critical},
        {"receiver without @", PARAM_MAIL, Zeros(PARAM_MAIL), "reciver email3", "abc", "email format error",
         QMessageBox::NoIcon},
        {"sender without @", PARAM_MAIL, Zeros(PARAM_MAIL), "sender email", "camera", "email format error",
         QMessageBox::NoIcon},
        {"a stored receiver without @", PARAM_MAIL, mailStored, "server port", "2525", "email format error",
         QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CParamPage* page = MakePage(*PageForType(c.type), &parent);
        page->Fill(c.block, 0);
        QSignalSpy sent(page, &CParamPage::saveRequested);
        static_cast<QLineEdit*>(page->FieldWidget(page->FieldIndex(c.field)))->setText(QString::fromUtf8(c.typed));
        page->SaveButton()->click();
        EXPECT_EQ(sent.count(), 0);
        ASSERT_NE(page->MessageBox(), nullptr);
        EXPECT_EQ(page->MessageBox()->windowTitle(), "tips");
        EXPECT_EQ(page->MessageBox()->text(), c.told);
        EXPECT_EQ(page->MessageBox()->icon(), c.icon);
        EXPECT_TRUE(page->MessageBox()->isVisible());
    }

    // The capture page: an interval below 3 from the device shows 3, typing 3 is taken; the
    // channel list holds the channel counted from 1.
    CParamPage* capture = MakePage(*PageForType(PARAM_CAPTURE), &parent);
    QByteArray cap = Zeros(PARAM_CAPTURE);
    cap[2] = 1;
    capture->Fill(cap, 2);
    auto* interval = static_cast<QLineEdit*>(capture->FieldWidget(capture->FieldIndex("time interval(s)")));
    EXPECT_EQ(interval->text(), "3");
    auto* channels = capture->findChild<QComboBox*>(QStringLiteral("channel select"));
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(channels->currentText(), "3");
    EXPECT_FALSE(channels->isEnabled());
    QSignalSpy sent(capture, &CParamPage::saveRequested);
    capture->SaveButton()->click();
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent[0][0].toByteArray()[2], 3);

    // Save outcomes, each page's text in a plain box captioned "tips".
    const std::pair<int, bool> outcomes[] = {{PARAM_RECORD, true}, {PARAM_CAPTURE, false}, {PARAM_SENSOR, true},
                                             {PARAM_VLOSS, true},  {PARAM_FTP, false},     {PARAM_MAIL, true},
                                             {PARAM_RS_EX, true},  {PARAM_WIFI, false},    {PARAM_3G, true}};
    for (const auto& [type, ok] : outcomes) {
        SCOPED_TRACE(type);
        CParamPage* page = MakePage(*PageForType(type), &parent);
        page->Fill(Zeros(type), 0);
        page->SaveEnded(ok);
        ASSERT_NE(page->MessageBox(), nullptr);
        EXPECT_EQ(page->MessageBox()->windowTitle(), "tips");
        EXPECT_EQ(page->MessageBox()->text(), ok ? "updated success" : "updated fialure");
        EXPECT_EQ(page->MessageBox()->icon(), QMessageBox::NoIcon);
    }

    // The serial page's "application": hidden by a fill, shown by a pick of a protocol or baud
    // entry (also one back to the value read), hidden again once the values were sent, whatever
    // the device answers.
    QByteArray rs = Zeros(PARAM_RS);
    rs[4] = static_cast<char>(0x80), rs[5] = 0x25;  // 9600
    const struct {
        const char* how;
        std::function<void(CParamPage&)> end;
    } applies[] = {
        {"taken", [](CParamPage& p) { p.SaveEnded(true); }},
        {"refused", [](CParamPage& p) { p.SaveEnded(false); }},
        {"refused, nothing read back", [](CParamPage& p) { p.SaveAnswered(WriteAnswer::Refused, {}); }},
        {"refused, the device's block read back",
         [&rs](CParamPage& p) { p.SaveAnswered(WriteAnswer::Refused, {rs}); }},
        {"no answer yet", [](CParamPage&) {}},
    };
    for (const auto& a : applies) {
        SCOPED_TRACE(a.how);
        CParamPage* serial = MakePage(*PageForType(PARAM_RS), &parent);
        serial->Fill(rs, 0);
        EXPECT_EQ(serial->SaveButton()->text(), "application");
        EXPECT_TRUE(serial->SaveButton()->isHidden());
        auto* baud = static_cast<QComboBox*>(serial->FieldWidget(serial->FieldIndex("baud rate")));
        baud->setCurrentIndex(0);
        EXPECT_FALSE(serial->SaveButton()->isHidden());
        baud->setCurrentIndex(2);  // back to 9600: still a pick
        EXPECT_FALSE(serial->SaveButton()->isHidden());
        baud->setCurrentIndex(0);
        QSignalSpy applied(serial, &CParamPage::saveRequested);
        serial->SaveButton()->click();
        ASSERT_EQ(applied.count(), 1);
        EXPECT_EQ(applied[0][0].toByteArray().mid(4, 4).toHex(), "60090000");  // 2400
        a.end(*serial);
        EXPECT_TRUE(serial->SaveButton()->isHidden());
        static_cast<QComboBox*>(serial->FieldWidget(serial->FieldIndex("PTZ protocol")))->setCurrentIndex(1);
        EXPECT_FALSE(serial->SaveButton()->isHidden()) << "another pick offers it again";
    }
}

// The text the form shows beside a field's control (its label, whose buddy is the control).
QString LabelOf(const QWidget* page, const QWidget* control) {
    // A form row's label names the control or the row's holder that carries it.
    for (const QLabel* label : page->findChildren<QLabel*>())
        if (label->buddy() && (label->buddy() == control || label->buddy() == control->parentWidget()))
            return label->text();
    return {};
}

// The basic and network pages field by field: the text beside each control, whether the
// operator can change it, and the entries of its list.
TEST(ConfigPages, BasicAndNetworkPagesShowTheirTextsListsAndWhatCanBeChanged) {
    const struct Case {
        int type;
        const char* field;
        const char* text;
        bool editable;
        QStringList entries;
    } cases[] = {
        {PARAM_BASE, "device ID", "device ID", false, {}},
        {PARAM_BASE, "device name", "device name", true, {}},
        {PARAM_BASE, "video standard", "standard", true, {"NTSC", "PAL"}},
        {PARAM_BASE, "video channels", "video channel the number", false, {}},
        {PARAM_BASE, "audio channels", "audio channel the number", false, {}},
        {PARAM_BASE, "alarm inputs", "alarm sensor the number", false, {}},
        {PARAM_BASE, "alarm outputs", "Alarm Outputs", false, {}},
        {PARAM_BASE, "software version", "software version", false, {}},
        {PARAM_NETWORK, "PPPoE", "Enable", true, {}},
        {PARAM_NETWORK, "PPPoE account", "account", true, {}},
        {PARAM_NETWORK, "PPPoE password", "password", true, {}},
        {PARAM_NETWORK, "DHCP", "Enable", true, {}},
        {PARAM_NETWORK, "DDNS", "DDNS select", true, {"disable", "KLY-DDNS", "dyndns"}},
        {PARAM_NETWORK, "DDNS account", "account", true, {}},
        {PARAM_NETWORK, "DDNS password", "password", true, {}},
        {PARAM_NETWORK, "DDNS host name", "  DDNS", true, {}},
        {PARAM_NETWORK, "DDNS server", "DDNS server", true, {}},
        {PARAM_NETWORK, "platform type", "platform type", true, {"no register", "KLY-VMSP"}},
        {PARAM_NETWORK, "IP address", "device IP", true, {}},
        {PARAM_NETWORK, "subnet mask", "subnet mask", true, {}},
        {PARAM_NETWORK, "gateway", "gateway", true, {}},
        {PARAM_NETWORK, "multicast address", "multicase address", true, {}},
        {PARAM_NETWORK, "control port", "control port", true, {}},
        {PARAM_NETWORK, "data port", "data port", true, {}},
        {PARAM_NETWORK, "multicast port", "multicase port", true, {}},
        {PARAM_NETWORK, "web port", "web port", true, {}},
        {PARAM_NETWORK, "MAC address", "MAC address", false, {}},
        {PARAM_NETWORK, "register server", "server IP", true, {}},
        {PARAM_NETWORK, "server port", "server port", true, {}},
        {PARAM_NETWORK, "device ID", "device ID", true, {}},
        {PARAM_NETWORK, "DNS server", "DNS", true, {}},
    };
    QWidget parent;
    std::map<int, CParamPage*> pages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        CParamPage*& page = pages[c.type];
        if (!page) page = MakePage(*PageForType(c.type), &parent);
        const int index = page->FieldIndex(c.field);
        ASSERT_GE(index, 0);
        QWidget* control = page->FieldWidget(index);
        EXPECT_EQ(LabelOf(page, control).toStdString(), c.text);
        EXPECT_EQ(control->isEnabled(), c.editable);
        QStringList entries;
        if (auto* box = qobject_cast<QComboBox*>(control))
            for (int i = 0; i < box->count(); ++i)
                entries << box->itemText(i);
        EXPECT_EQ(entries.join('|').toStdString(), c.entries.join('|').toStdString());
    }
    // The network page's two groups have their headings; the hidden 3G flag and server address
    // control have no row.
    QStringList texts;
    for (const QLabel* label : pages[PARAM_NETWORK]->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("PPPOE parameters"));
    EXPECT_TRUE(texts.contains("DHCP"));
    EXPECT_EQ(pages[PARAM_NETWORK]->Spec().fields.size(), 23u);

    auto* base = static_cast<CBasePage*>(pages[PARAM_BASE]);
    EXPECT_EQ(base->BrowseButton()->text(), "select file...");
    EXPECT_EQ(base->UpgradeButton()->text(), "upgrade");
    EXPECT_TRUE(base->FileEdit()->isReadOnly());
    EXPECT_EQ(UpgradeFileFilter(), "upgrade file (*.bin);;upgrade file (*.ie);;All Files (*.*)");
}

// The network page writes the platform type, server port and platform device ID it shows; the
// MAC address is shown in lower-case pairs and goes back as read.
TEST(ConfigPages, NetworkPageWritesThePlatformFieldsAndKeepsTheMac) {
    CParamPage net(*PageForType(PARAM_NETWORK));
    QByteArray block = Zeros(PARAM_NETWORK);
    const char mac[] = {'\x00', '\x1a', '\x2b', '\x3c', '\x4d', '\x5e'};
    block.replace(28, 6, QByteArray(mac, 6));
    block[35] = 1;     // the 3G flag, never shown
    block[36] = 0x44;  // the platform server's address, never shown
    block[3] = 1;
    net.Fill(block, -1);
    auto line = [&](const char* field) {
        return static_cast<QLineEdit*>(net.FieldWidget(net.FieldIndex(field)));
    };
    EXPECT_EQ(line("MAC address")->text(), "00-1a-2b-3c-4d-5e");
    EXPECT_EQ(static_cast<QComboBox*>(net.FieldWidget(net.FieldIndex("platform type")))->currentText(),
              "KLY-VMSP");
    static_cast<QComboBox*>(net.FieldWidget(net.FieldIndex("platform type")))->setCurrentIndex(0);
    line("server port")->setText("7000");
    line("device ID")->setText("cam-7");
    line("register server")->setText("vms.example");
    QSignalSpy sent(&net, &CParamPage::saveRequested);
    net.SaveButton()->click();
    ASSERT_EQ(sent.count(), 1) << net.StatusText().toStdString();
    const QByteArray out = sent[0][0].toByteArray();
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out.mid(40, 2).toHex(), "581b");
    EXPECT_EQ(out.mid(48, 6), QByteArray("cam-7", 6));
    EXPECT_EQ(out.mid(272, 12), QByteArray("vms.example", 12));
    EXPECT_EQ(out.mid(28, 8), block.mid(28, 8)) << "MAC, byte 34 and the 3G flag as read";
    EXPECT_EQ(out[36], 0x44);
    // A platform server address of 24 characters does not fit its field and is refused.
    line("register server")->setText(QString(24, QLatin1Char('s')));
    net.SaveButton()->click();
    EXPECT_EQ(sent.count(), 1);
    EXPECT_TRUE(net.StatusText().contains("server IP")) << net.StatusText().toStdString();
}

// What each page's save and upgrade tells in its message box: text, caption and icon.
TEST(ConfigPages, SavesAndTheUpgradeTellTheirOutcomeInAMessageBox) {
    const struct Case {
        const char* what;
        std::function<void(CBasePage&)> act;
        const char* text;
        const char* caption;
        QMessageBox::Icon icon;
    } cases[] = {
        {"save", [](CBasePage& p) { p.SaveEnded(true); }, "updated success", "tips", QMessageBox::NoIcon},
        {"failed save", [](CBasePage& p) { p.SaveEnded(false); }, "updated fialure", "tips",
         QMessageBox::NoIcon},
        {"upgrade without a file", [](CBasePage& p) { p.UpgradeButton()->click(); },
         "please select upgrade file", "tips", QMessageBox::Warning},
        {"failed upgrade", [](CBasePage& p) { p.UpgradeEnded(false, "update fail"); }, "update fail", "error",
         QMessageBox::Critical},
        {"upgrade done", [](CBasePage& p) { p.UpgradeEnded(true, "updated success"); }, "updated success",
         "tips", QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBasePage page;
        page.Fill(BaseBlock("dvr", 4, 1, 1), -1);
        c.act(page);
        QMessageBox* box = page.MessageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->text(), c.text);
        EXPECT_EQ(box->windowTitle(), c.caption);
        EXPECT_EQ(box->icon(), c.icon);
    }
}

// The schedule rows land on their day segments: every day after Saturday, Sunday first.
TEST(ConfigPages, ScheduleRowsGoToTheirDaySegments) {
    struct Case {
        int type;
        int weekOffset;
    };
    for (const Case c : {Case{PARAM_RECORD, 4}, Case{PARAM_CAPTURE, 20}, Case{PARAM_SENSOR, 8}}) {
        SCOPED_TRACE(c.type);
        CParamPage page(*PageForType(c.type));
        QByteArray block = Zeros(c.type);
        block[c.weekOffset + 56 + 7] = 0x42;  // the every-day segment's last byte is the device's
        if (c.type == PARAM_CAPTURE) block[2] = 5;  // an interval the page shows as read
        page.Fill(block, 0);
        ASSERT_NE(page.Schedule(), nullptr);
        page.Schedule()->DayCheck(2)->setChecked(true);  // Monday
        page.Schedule()->StartEdit(2)->setTime(QTime(8, 0, 0));
        page.Schedule()->EndEdit(2)->setTime(QTime(18, 30, 0));
        page.Schedule()->DayCheck(0)->setChecked(true);  // every day
        QByteArray out;
        ASSERT_TRUE(page.TakeBlock(out));
        EXPECT_EQ(out.mid(c.weekOffset + 8, 7).toHex(), QByteArray("01080000121e00"));
        EXPECT_EQ(out[c.weekOffset + 56], 1);
        EXPECT_EQ(out[c.weekOffset + 56 + 7], 0x42);
        QByteArray rest = out;
        rest.replace(c.weekOffset + 8, 7, QByteArray(7, '\0'));
        rest[c.weekOffset + 56] = 0;
        if (c.type == PARAM_RECORD) {
            EXPECT_EQ(out[0], out[1]);
        }
        EXPECT_EQ(rest, block);
    }
}

TEST(ConfigPages, UpgradeAndFtpTestHandTheirWorkToTheirSignalsOrSaySoInThePage) {
    CBasePage base;
    base.Fill(BaseBlock("dvr", 4, 1, 1), -1);
    QTemporaryFile image;
    ASSERT_TRUE(image.open());
    image.write("firmware");
    image.flush();

    base.UpgradeButton()->click();
    EXPECT_TRUE(base.UpgradeButton()->isEnabled());
    EXPECT_EQ(base.StatusText(), "please select upgrade file");

    // Nobody joined: the button says so instead of doing nothing.
    base.FileEdit()->setText(image.fileName());
    base.UpgradeButton()->click();
    EXPECT_TRUE(base.StatusText().contains("not available")) << base.StatusText().toStdString();

    QSignalSpy upgrade(&base, &CBasePage::UpgradeRequested);
    base.UpgradeButton()->click();
    ASSERT_EQ(upgrade.count(), 1);
    EXPECT_EQ(upgrade[0][0].toString(), image.fileName());
    EXPECT_FALSE(base.UpgradeButton()->isEnabled());
    base.SetUpgradeProgress(3, 10);
    EXPECT_EQ(base.Progress()->value(), 3);
    base.UpgradeEnded(false, QStringLiteral("chunk 2 refused"));
    EXPECT_TRUE(base.UpgradeButton()->isEnabled());
    EXPECT_EQ(base.StatusText(), "chunk 2 refused");
    EXPECT_EQ(base.Progress()->value(), 0) << "the bar of a failed upload still shows part of it done";

    CFtpPage ftp;
    QByteArray block = Zeros(PARAM_FTP);
    CopyToField(block.data(), 64, "127.0.0.1");
    block[64] = 21;
    CopyToField(block.data() + 68, 32, "cam");
    CopyToField(block.data() + 100, 32, "secret");
    ftp.Fill(block, -1);
    ftp.TestButton()->click();
    EXPECT_TRUE(ftp.StatusText().contains("not available"));
    QSignalSpy test(&ftp, &CFtpPage::FtpTestRequested);
    ftp.TestButton()->click();
    ASSERT_EQ(test.count(), 1);
    EXPECT_EQ(test[0][0].toString(), "127.0.0.1");
    EXPECT_EQ(test[0][1].toInt(), 21);
    EXPECT_EQ(test[0][2].toString(), "cam");
    EXPECT_EQ(test[0][3].toString(), "secret");
    EXPECT_FALSE(ftp.TestButton()->isEnabled());
    ftp.FtpTestEnded(true, QStringLiteral("login ok"));
    EXPECT_TRUE(ftp.TestButton()->isEnabled());
}

struct ShowCase {
    ShowOp op;
    std::set<int> failing;
    bool opens;
    std::vector<std::pair<int, int>> reads;  // type, argument
};

TEST(ParamBridge, ShowReadsPerOperation) {
    const ShowCase cases[] = {
        {ShowOp::Base, {}, true, {{PARAM_BASE, 0}}},
        {ShowOp::Video, {}, true, {{PARAM_VIDEO, 2}, {PARAM_BASE, 2}}},
        {ShowOp::Video, {PARAM_BASE}, false, {{PARAM_VIDEO, 2}, {PARAM_BASE, 2}}},
        {ShowOp::Video, {PARAM_VIDEO}, false, {{PARAM_VIDEO, 2}}},
        {ShowOp::Pan, {PARAM_PAN}, true, {{PARAM_PAN, 2}, {PARAM_RS, 1}}},
        {ShowOp::Pan, {PARAM_RS}, false, {{PARAM_PAN, 2}, {PARAM_RS, 1}}},
        {ShowOp::PanEx, {}, true, {{PARAM_RS_EX, 1}}},
        {ShowOp::Capture, {}, true, {{PARAM_BASE, 0}, {PARAM_CAPTURE, 2}}},
        {ShowOp::Sensor, {PARAM_SENSOR}, false, {{PARAM_SENSOR, 2}}},
        {ShowOp::Ftp, {}, true, {{PARAM_FTP, 2}}},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        FakeDevice d;
        for (int type : {PARAM_BASE, PARAM_VIDEO, PARAM_PAN, PARAM_CAPTURE, PARAM_SENSOR, PARAM_FTP})
            for (int arg : {0, 2})
                d.Put(type, arg, type == PARAM_BASE ? BaseBlock("d", 4, 0, 0) : Zeros(type));
        d.Put(PARAM_RS, 1, Zeros(PARAM_RS));
        d.Put(PARAM_RS_EX, 1, Zeros(PARAM_RS_EX));
        d.failing = c.failing;
        const ShowResult r = RunShow(d, c.op, /*configChannel*/ -1, /*channel*/ 2, /*port*/ 1);
        EXPECT_EQ(r.opened, c.opens);
        EXPECT_EQ(d.reads, c.reads);
        EXPECT_EQ(r.failText.empty(), c.opens);
    }
}

TEST(ParamBridge, CaptureVersionTestRefusesOldDevicesAndStoresTheVersion) {
    for (const auto& [version, opens] : {std::pair{"V1.0.040", false}, std::pair{"V1.0.041", true}}) {
        FakeDevice d;
        d.Put(PARAM_BASE, 0, BaseBlock("d", 1, 0, 0, version));
        d.Put(PARAM_CAPTURE, 0, Zeros(PARAM_CAPTURE));
        const ShowResult r = RunShow(d, ShowOp::Capture, 0, 0, 0);
        EXPECT_EQ(r.opened, opens) << version;
        EXPECT_EQ(d.softVersion, std::string(version).substr(5));
        if (!opens) {
            EXPECT_EQ(r.failText, "Version is too low,Please go to IE settings");
        }
    }
}

bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

// The window against a device on the bridge's worker: the tree from the basic block, a page
// read and saved, a failed read told in the window with the page kept.
TEST(FrontSetDialog, OpensEditsSavesAndTellsAFailedRead) {
    auto device = std::make_shared<FakeDevice>();
    device->Put(PARAM_BASE, 0, BaseBlock("front door", 2, 1, 1));
    QByteArray sensor = Zeros(PARAM_SENSOR);
    sensor[1] = 1;
    sensor[40] = 0x77;  // a schedule byte the page does not show
    device->Put(PARAM_SENSOR, 0, sensor);
    CFrontSetDialog dialog;
    int shownPage = -1;
    QObject::connect(&dialog, &CFrontSetDialog::pageShown, [&](int id) { shownPage = id; });
    dialog.Open(device, 0, 1);
    ASSERT_TRUE(WaitFor([&] { return shownPage == 4; }));
    EXPECT_EQ(dialog.Tree()->topLevelItem(0)->text(0), "front door");
    EXPECT_EQ(dialog.CurrentPage(), dialog.Page(ShowOp::Base));

    QTreeWidgetItem* item = dialog.FindItem("sensor1");
    ASSERT_NE(item, nullptr);
    dialog.ChooseItem(item);
    ASSERT_TRUE(WaitFor([&] { return shownPage == 13; }));
    CParamPage* page = dialog.CurrentPage();
    auto* enable = static_cast<QCheckBox*>(page->FieldWidget(page->FieldIndex("alarm check")));
    enable->setChecked(true);
    page->SaveButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !page->StatusText().isEmpty(); }));
    EXPECT_EQ(page->StatusText(), "updated success");
    const QByteArray stored = device->Block(PARAM_SENSOR, 0);
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(stored[1], 1);
    EXPECT_EQ(static_cast<unsigned char>(stored[40]), 0x77);

    device->failing = {PARAM_SENSOR};
    page->SaveButton()->click();  // nothing changed since the save: the same bytes again
    ASSERT_TRUE(WaitFor([&] { return page->StatusText() == "updated fialure"; }));

    // A page this window does not have: said so, no read, the page stays.
    QTreeWidgetItem* missing = nullptr;
    for (QTreeWidgetItemIterator it(dialog.Tree()); *it && !missing; ++it) {
        const auto op = static_cast<ShowOp>((*it)->data(0, Qt::UserRole).toInt());
        if (op != ShowOp::None && !dialog.Page(op)) missing = *it;
    }
    if (missing) {
        const std::size_t reads = device->reads.size();
        dialog.ChooseItem(missing);
        EXPECT_EQ(dialog.StatusText(), "this page is not available");
        EXPECT_EQ(dialog.CurrentPage(), page);
        EXPECT_EQ(device->reads.size(), reads);
    }

    dialog.ChooseItem(dialog.FindItem("network parameters"));  // the device has no such block
    ASSERT_TRUE(WaitFor([&] { return !dialog.StatusText().isEmpty() && !dialog.Bridge().Busy(); }));
    EXPECT_EQ(dialog.StatusText(), "read parameters failed");
    EXPECT_EQ(dialog.CurrentPage(), page);
}

// A device whose version ends below 041 gets a box captioned "tips" in place of the capture page.
TEST(FrontSetDialog, AnOldDeviceIsToldInABoxThatTheCapturePageNeedsItsWebPage) {
    auto device = std::make_shared<FakeDevice>();
    device->Put(PARAM_BASE, 0, BaseBlock("old dvr", 1, 0, 0, "V1.2.040"));
    device->Put(PARAM_CAPTURE, 0, Zeros(PARAM_CAPTURE));
    CFrontSetDialog dialog;
    int shownPage = -1;
    QObject::connect(&dialog, &CFrontSetDialog::pageShown, [&](int id) { shownPage = id; });
    dialog.show();
    dialog.Open(device, 0, 1);
    ASSERT_TRUE(WaitFor([&] { return shownPage == 4; }));
    dialog.ChooseItem(dialog.FindItem("capture parameters"));
    ASSERT_TRUE(WaitFor([&] { return dialog.Notice() != nullptr; }));
    EXPECT_TRUE(dialog.Notice()->isVisible());
    EXPECT_EQ(dialog.Notice()->text(), "Version is too low,Please go to IE settings");
    EXPECT_EQ(dialog.Notice()->windowTitle(), "tips");
    EXPECT_EQ(dialog.Notice()->icon(), QMessageBox::Warning);
    EXPECT_EQ(dialog.CurrentPage(), dialog.Page(ShowOp::Base));
    EXPECT_EQ(device->softVersion, "040");
    // The box goes with the window: it does not stay over what shows once the window is closed.
    dialog.close();
    EXPECT_FALSE(dialog.Notice()->isVisible());
}

// A 3G modem: a dial (byte 0 = 2) or a hang-up (3) leaves the connection byte the test chose.
class FakeModem : public FakeDevice {
public:
    bool SetParam(int arg, int type, std::span<const std::uint8_t> block) override {
        if (!FakeDevice::SetParam(arg, type, block)) return false;
        std::lock_guard l(m);
        if (type == PARAM_3G && (block[0] == 2 || block[0] == 3)) {
            commands.push_back(block[0]);
            QByteArray& b = blocks[{type, arg}];
            b[0] = 0;
            b[23] = block[0] == 2 ? afterDial : afterHangUp;
        }
        return true;
    }
    std::vector<int> commands;
    char afterDial = 1, afterHangUp = 0;
};

// The 3G page's button sends the command, reads the block once the modem had its time and tells
// the outcome; the button then offers what the connection allows.
// The window shown on the modem's 3G page (in service, the mode byte as given), its animation
// stepping every millisecond.
C3GPage* OpenThreeGPage(CFrontSetDialog& dialog, int& shownPage, const std::shared_ptr<FakeDevice>& modem,
                        char mode) {
    modem->Put(PARAM_BASE, 0, BaseBlock("mobile", 1, 0, 0));
    QByteArray block = Zeros(PARAM_3G);
    block[0] = mode;
    block[24] = 11;  // in service
    modem->Put(PARAM_3G, 0, block);
    QObject::connect(&dialog, &CFrontSetDialog::pageShown, [&shownPage](int id) { shownPage = id; });
    dialog.Open(modem, 0, 1);
    if (!WaitFor([&] { return shownPage == 4; })) return nullptr;
    dialog.show();
    dialog.ChooseItem(dialog.FindItem("3G"));
    if (!WaitFor([&] { return shownPage == 18; })) return nullptr;
    auto* page = qobject_cast<C3GPage*>(dialog.CurrentPage());
    if (page) page->SetTick(std::chrono::milliseconds(1));
    return page;
}

TEST(FrontSetDialog, ThreeGDialsAndHangsUpAndTellsTheOutcome) {
    auto modem = std::make_shared<FakeModem>();
    CFrontSetDialog dialog;
    int shownPage = -1;
    C3GPage* page = OpenThreeGPage(dialog, shownPage, modem, 0);
    ASSERT_NE(page, nullptr);
    QPushButton* button = page->DialButton();

    struct Step {
        char afterDial, afterHangUp;
        bool failWrite;
        int command;  // 0: none reaches the modem
        const char* told;
        const char* button;
    };
    const Step steps[] = {
        {0, 0, false, 2, "Dial-up failure", "dial"},  // in service but not connected
        {1, 0, true, 0, "Dial-up failure", "dial"},   // the write fails
        {1, 0, false, 2, "Dial-up success", "disconnect"},
        {1, 1, false, 3, "disconnect error", "disconnect"},  // still connected
        {1, 0, false, 3, "disconnect success", "dial"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.told);
        modem->afterDial = step.afterDial;
        modem->afterHangUp = step.afterHangUp;
        modem->failing = step.failWrite ? std::set<int>{PARAM_3G} : std::set<int>{};
        const std::size_t commands = modem->commands.size();
        ASSERT_TRUE(button->isEnabled());
        button->click();
        ASSERT_TRUE(WaitFor([&] { return !page->StatusText().isEmpty() && button->isEnabled(); }));
        EXPECT_EQ(page->StatusText(), step.told);
        EXPECT_EQ(button->text(), step.button);
        if (step.command) {
            ASSERT_EQ(modem->commands.size(), commands + 1);
            EXPECT_EQ(modem->commands.back(), step.command);
        } else {
            EXPECT_EQ(modem->commands.size(), commands);
        }
    }

    // Leaving the page while the modem works ends the wait: no outcome is told.
    page->SetTick(std::chrono::seconds(30));
    modem->failing.clear();
    const std::size_t sent = modem->commands.size();
    button->click();
    ASSERT_TRUE(WaitFor([&] { return modem->commands.size() == sent + 1 && !dialog.Bridge().Busy(); }));
    EXPECT_FALSE(button->isEnabled());
    dialog.ChooseItem(dialog.FindItem("basic parameters"));
    ASSERT_TRUE(WaitFor([&] { return shownPage == 4; }));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), "dial");
}

// A modem whose block keeps the last command where the dial mode lies, as a device that
// stores the written block whole does; the connection stays down (the dial fails).
TEST(FrontSetDialog, ThreeGDialFailureKeepsTheDialModeAndSavesWhatIsShown) {
    auto modem = std::make_shared<FakeDevice>();
    CFrontSetDialog dialog;
    int shownPage = -1;
    C3GPage* page = OpenThreeGPage(dialog, shownPage, modem, 1);  // dial at power-on
    ASSERT_NE(page, nullptr);
    auto* mode = qobject_cast<QComboBox*>(page->FieldWidget(page->FieldIndex("dial-up")));
    auto* service = qobject_cast<QLineEdit*>(page->FieldWidget(page->FieldIndex("3G status")));
    ASSERT_TRUE(mode && service);
    EXPECT_EQ(mode->currentText(), "power auto dial");
    EXPECT_EQ(service->text(), "Services are effective");

    page->DialButton()->click();
    ASSERT_TRUE(WaitFor(
        [&] { return page->StatusText() == "Dial-up failure" && page->DialButton()->isEnabled(); }));
    ASSERT_EQ(modem->Block(PARAM_3G, 0)[0], 2) << "the dial command reached the modem";
    EXPECT_EQ(mode->currentText(), "power auto dial");

    page->SaveButton()->click();
    ASSERT_TRUE(WaitFor([&] { return page->StatusText() == "updated success"; }))
        << page->StatusText().toStdString();
    EXPECT_EQ(modem->Block(PARAM_3G, 0)[0], 1) << "the save wrote the shown mode, not the command again";
}

// What the device reports of itself decides what the window offers: alarm outputs beyond its
// count are greyed with the reason and go back as read, the channel's PTZ item says it is the
// device's one serial port, and the plain motion form says why no areas can be drawn.
TEST(FrontSetDialog, WhatTheDeviceCannotFillIsGreyedOrLabelledWithTheReason) {
    auto device = std::make_shared<FakeDevice>();
    QByteArray base = BaseBlock("front door", 2, 0, 1);
    base[53] = 1;  // one alarm output
    device->Put(PARAM_BASE, 0, base);
    QByteArray sensor = Zeros(PARAM_SENSOR);
    sensor[2] = 0x02;  // output 2 set, as some other client left it
    device->Put(PARAM_SENSOR, 0, sensor);
    device->Put(PARAM_RS, 0, Zeros(PARAM_RS));
    device->Put(PARAM_PAN, 1, Zeros(PARAM_PAN));
    device->Put(PARAM_MOTION, 0, Zeros(PARAM_MOTION));
    CFrontSetDialog dialog;
    int shownPage = -1;
    QObject::connect(&dialog, &CFrontSetDialog::pageShown, [&](int id) { shownPage = id; });
    dialog.Open(device, 0, 1);
    ASSERT_TRUE(WaitFor([&] { return shownPage == 4; }));

    dialog.ChooseItem(dialog.FindItem("sensor1"));
    ASSERT_TRUE(WaitFor([&] { return shownPage == 13; }));
    CParamPage* page = dialog.CurrentPage();
    QWidget* first = page->FieldWidget(page->FieldIndex("linkage alarm output"));
    QWidget* second = page->FieldWidget(page->FieldIndex("alarm output 2"));
    EXPECT_TRUE(first->isEnabled());
    EXPECT_FALSE(second->isEnabled());
    EXPECT_EQ(second->toolTip(), "the device has no such alarm output");
    EXPECT_EQ(qobject_cast<QCheckBox*>(second)->text(), "2 (the device has no such alarm output)");
    EXPECT_EQ(qobject_cast<QCheckBox*>(first)->text(), "1");
    static_cast<QCheckBox*>(page->FieldWidget(page->FieldIndex("alarm check")))->setChecked(true);
    page->SaveButton()->click();
    ASSERT_TRUE(WaitFor([&] { return page->StatusText() == "updated success"; }));
    EXPECT_EQ(device->Block(PARAM_SENSOR, 0)[2], 0x02) << "the greyed output went back as read";

    const auto note = [&] {
        auto* label = dialog.CurrentPage()->findChild<QLabel*>(QStringLiteral("note"));
        return label && label->isVisibleTo(dialog.CurrentPage()) ? label->text() : QString();
    };
    dialog.ChooseItem(dialog.FindItem("PTZ parameters", 1));
    ASSERT_TRUE(WaitFor([&] { return shownPage == 11; }));
    EXPECT_TRUE(note().contains("the device's serial port, shared by every channel")) << note().toStdString();
    shownPage = -1;
    dialog.ChooseItem(dialog.FindItem("serial port"));
    ASSERT_TRUE(WaitFor([&] { return shownPage == 15; }));
    EXPECT_EQ(note(), "");

    dialog.ChooseItem(dialog.FindItem("motion detection parameters"));
    ASSERT_TRUE(WaitFor([&] { return shownPage == 7; }));
    auto* why = dialog.CurrentPage()->findChild<QLabel*>(QStringLiteral("no areas"));
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->isVisibleTo(dialog.CurrentPage()));

    // Login type 0: the PTZ item opens the extended serial block, the device's one port as well.
    device->Put(PARAM_RS_EX, 0, Zeros(PARAM_RS_EX));
    CFrontSetDialog extended;
    int extendedPage = -1;
    QObject::connect(&extended, &CFrontSetDialog::pageShown, [&](int id) { extendedPage = id; });
    extended.Open(device, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return extendedPage == 4; }));
    extended.ChooseItem(extended.FindItem("PTZ parameters", 1));
    ASSERT_TRUE(WaitFor([&] { return extendedPage == 11; }));
    auto* label = extended.CurrentPage()->findChild<QLabel*>(QStringLiteral("note"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains("the device's serial port, shared by every channel"));
}

// Typed values not yet saved are not dropped silently: choosing another page or closing the
// window asks, keeping them leaves the page and its values on screen, dropping goes on.
TEST(FrontSetDialog, UnsavedEditsAreAskedForBeforeTheyAreDropped) {
    auto device = std::make_shared<FakeDevice>();
    device->Put(PARAM_BASE, 0, BaseBlock("front door", 1, 0, 1));
    device->Put(PARAM_SENSOR, 0, Zeros(PARAM_SENSOR));
    device->Put(PARAM_NETWORK, 0, Zeros(PARAM_NETWORK));
    CFrontSetDialog dialog;
    int shownPage = -1;
    QObject::connect(&dialog, &CFrontSetDialog::pageShown, [&](int id) { shownPage = id; });
    QSignalSpy closed(&dialog, &CFrontSetDialog::closed);
    dialog.Open(device, 0, 1);
    ASSERT_TRUE(WaitFor([&] { return shownPage == 4; }));
    dialog.show();
    const auto question = [&] { return dialog.findChild<QMessageBox*>(QStringLiteral("unsaved changes")); };
    const auto answer = [&](const char* button) {
        QMessageBox* box = question();
        ASSERT_NE(box, nullptr);
        auto* b = box->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr);
        b->click();
        ASSERT_TRUE(WaitFor([&] { return !question(); }));  // answered and gone
    };

    // Untouched, or changed and changed back: no question.
    QTreeWidgetItem* sensorItem = dialog.FindItem("sensor1");
    dialog.ChooseItem(sensorItem);
    ASSERT_TRUE(WaitFor([&] { return shownPage == 13; }));
    CParamPage* sensor = dialog.CurrentPage();
    auto* enable = static_cast<QCheckBox*>(sensor->FieldWidget(sensor->FieldIndex("alarm check")));
    enable->setChecked(true);
    enable->setChecked(false);
    dialog.ChooseItem(dialog.FindItem("basic parameters"));
    ASSERT_TRUE(WaitFor([&] { return shownPage == 4; }));
    EXPECT_EQ(question(), nullptr);

    dialog.ChooseItem(sensorItem);
    ASSERT_TRUE(WaitFor([&] { return shownPage == 13; }));
    enable->setChecked(true);
    const std::size_t reads = device->reads.size();
    dialog.ChooseItem(dialog.FindItem("basic parameters"));
    ASSERT_NE(question(), nullptr) << "the page changed without asking";
    EXPECT_TRUE(question()->isVisible());
    answer("keep");
    EXPECT_EQ(dialog.CurrentPage(), sensor);
    EXPECT_TRUE(enable->isChecked());
    EXPECT_EQ(dialog.Tree()->currentItem(), sensorItem);
    EXPECT_EQ(device->reads.size(), reads) << "nothing read while the operator decides";

    dialog.ChooseItem(dialog.FindItem("basic parameters"));
    answer("drop");
    ASSERT_TRUE(WaitFor([&] { return shownPage == 4; }));

    // Closing the window with a typed port.
    dialog.ChooseItem(dialog.FindItem("network parameters"));
    ASSERT_TRUE(WaitFor([&] { return shownPage == 5; }));
    CParamPage* network = dialog.CurrentPage();
    static_cast<QLineEdit*>(network->FieldWidget(network->FieldIndex("web port")))->setText("8080");
    dialog.close();
    answer("keep");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(closed.count(), 0);
    dialog.close();
    answer("drop");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(closed.count(), 1);
}

// A video block the video page takes as it stands: 25 fps CIF at 1024 kbps, a QCIF second
// stream.
QByteArray TwoStreamVideo() {
    QByteArray b = Zeros(PARAM_VIDEO);
    b[0] = 10, b[1] = 20, b[2] = 30, b[3] = 40;
    CopyToField(b.data() + 8, 48, "gate");
    b[68] = 25, b[69] = 1, b[70] = 6, b[71] = 0x5A, b[72] = 2;
    b[76] = 50, b[78] = 0x00, b[79] = 0x04;
    b[80] = 12, b[81] = 0, b[82] = 9, b[84] = 3;
    b[88] = 30, b[90] = 0x00, b[91] = 0x01;
    return b;
}

// The window shown with a device that has a basic, network, sensor and video block, on the
// basic page; `shown` follows the pages shown.
std::shared_ptr<FakeDevice> ShowOnBasicPage(CFrontSetDialog& dialog, int& shown,
                                            const char* name = "front door") {
    auto device = std::make_shared<FakeDevice>();
    device->Put(PARAM_BASE, 0, BaseBlock(name, 1, 0, 1));
    device->Put(PARAM_NETWORK, 0, Zeros(PARAM_NETWORK));
    device->Put(PARAM_SENSOR, 0, Zeros(PARAM_SENSOR));
    device->Put(PARAM_VIDEO, 0, TwoStreamVideo());
    QObject::connect(&dialog, &CFrontSetDialog::pageShown, [&shown](int id) { shown = id; });
    dialog.show();
    dialog.Open(device, 0, 1, QString::fromUtf8(name));
    if (!WaitFor([&] { return shown == 4; })) return nullptr;
    return device;
}

QLineEdit* LineOf(CParamPage& page, const char* label) {
    return qobject_cast<QLineEdit*>(page.FieldWidget(page.FieldIndex(label)));
}

// A write the device gives no answer to: the page says so at once and keeps the values sent;
// once the device answers, the page shows what it holds and tells, in the same box, whether the
// write was carried out. Pages of a text, a number, a check box, and of two blocks (video).
TEST(FrontSetDialog, AWriteWithoutAnAnswerIsToldSoAndThePageShowsWhatTheDeviceHoldsOnceItAnswers) {
    const auto line = [](const char* label) {
        return [label](CParamPage& p) -> QWidget* { return LineOf(p, label); };
    };
    const struct {
        const char* item;
        int pageId;
        int type;
        std::function<QWidget*(CParamPage&)> control;  // the one edited
        QString typed;                                 // empty: a check box, clicked
    } pages[] = {
        {"basic parameters", 4, PARAM_BASE, line("device name"), "hall"},
        {"network parameters", 5, PARAM_NETWORK, line("web port"), "8080"},
        {"sensor1",
         13,
         PARAM_SENSOR,
         [](CParamPage& p) { return p.FieldWidget(p.FieldIndex("alarm check")); },
         {}},
        {"video parameters", 6, PARAM_VIDEO,
         [](CParamPage& p) -> QWidget* { return qobject_cast<CVideoParamDialog*>(&p)->BitRate(); }, "512"},
    };
    // What the control shows.
    const auto shows = [](QWidget* w) {
        if (auto* check = qobject_cast<QCheckBox*>(w)) return QString::number(check->isChecked());
        return qobject_cast<QLineEdit*>(w)->text();
    };
    for (const auto& c : pages) {
        for (const bool carriedOut : {true, false}) {
            SCOPED_TRACE(std::string(c.item) + (carriedOut ? ", carried out" : ", not carried out"));
            CFrontSetDialog dialog;
            int shown = -1;
            const std::shared_ptr<FakeDevice> device = ShowOnBasicPage(dialog, shown);
            ASSERT_NE(device, nullptr);
            // Every no of this device is its answer's wait ending.
            dialog.Bridge().SetAnswerWaits(std::chrono::milliseconds(0), kLateAnswerWait);
            shown = -1;
            dialog.ChooseItem(dialog.FindItem(QString::fromUtf8(c.item)));
            ASSERT_TRUE(WaitFor([&] { return shown == c.pageId && !dialog.Bridge().Busy(); }));
            CParamPage* page = dialog.CurrentPage();
            const QByteArray before = page->Block();
            QWidget* control = c.control(*page);
            const QString read = shows(control);
            if (c.typed.isEmpty())
                static_cast<QCheckBox*>(control)->click();
            else
                qobject_cast<QLineEdit*>(control)->setText(c.typed);
            const QString sent = shows(control);
            ASSERT_NE(sent, read);
            device->Unanswered({c.type}, carriedOut);
            page->SaveButton()->click();
            ASSERT_TRUE(WaitFor([&] { return !page->StatusText().isEmpty(); }));
            EXPECT_EQ(page->StatusText(), "the device did not answer in time");
            ASSERT_NE(page->MessageBox(), nullptr);
            EXPECT_TRUE(page->MessageBox()->isVisible());
            EXPECT_EQ(page->MessageBox()->text(), page->StatusText());
            EXPECT_EQ(shows(control), sent) << "the values sent stay on screen";
            EXPECT_EQ(page->Block(), before);

            device->Stall(false);  // the device answers again
            const QString told =
                carriedOut ? "the device answered late and holds the values shown" : "updated fialure";
            ASSERT_TRUE(WaitFor([&] { return page->StatusText() == told; }))
                << page->StatusText().toStdString();
            EXPECT_EQ(page->MessageBox()->text(), told);
            EXPECT_TRUE(page->MessageBox()->isVisible());
            EXPECT_EQ(page->Block().toHex().toStdString(), device->Block(c.type, 0).toHex().toStdString());
            EXPECT_EQ(page->Block() != before, carriedOut);
            EXPECT_EQ(shows(control), carriedOut ? sent : read) << "the page shows what the device holds";
        }
    }
}

// A save starts with nothing of the one before it: its text and box go at once, and the
// earlier save's late answer, which the device gives while the new one waits, is not told.
TEST(FrontSetDialog, ANewSaveStartsWithoutTheEarlierSavesTextOrLateAnswer) {
    CFrontSetDialog dialog;
    int shown = -1;
    const std::shared_ptr<FakeDevice> device = ShowOnBasicPage(dialog, shown);
    ASSERT_NE(device, nullptr);
    dialog.Bridge().SetAnswerWaits(std::chrono::milliseconds(0), kLateAnswerWait);
    CParamPage* page = dialog.CurrentPage();
    LineOf(*page, "device name")->setText("first");
    device->Unanswered({PARAM_BASE}, true);
    page->SaveButton()->click();
    ASSERT_TRUE(WaitFor([&] { return page->StatusText() == "the device did not answer in time"; }));
    QMessageBox* box = page->MessageBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    // The texts the box comes up with from now on.
    QStringList boxTexts;
    struct ShowWatch : QObject {
        QStringList* texts;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show) texts->push_back(static_cast<QMessageBox*>(o)->text());
            return false;
        }
    } watch;
    watch.texts = &boxTexts;
    box->installEventFilter(&watch);

    device->Unanswered({}, false);
    LineOf(*page, "device name")->setText("second");
    page->SaveButton()->click();
    EXPECT_TRUE(page->StatusText().isEmpty());
    EXPECT_FALSE(box->isVisible());
    device->Stall(false);  // the first save's read, then the second save, get their answers
    ASSERT_TRUE(WaitFor([&] { return page->StatusText() == "updated success" && !dialog.Bridge().Busy(); }))
        << page->StatusText().toStdString();
    EXPECT_EQ(boxTexts, QStringList{"updated success"});
    EXPECT_EQ(LineOf(*page, "device name")->text(), "second");
    box->removeEventFilter(&watch);
}

// A save still waiting for the device when the window closes, or when it shows another
// device's pages, is told as a line for the event list: no box comes up over what is on screen
// then, and the other device's pages keep what they show. A box up when the window closes goes
// with it.
TEST(FrontSetDialog, ASaveThatEndsAfterThePagesWereLeftIsToldAsideWithoutABox) {
    {
        CFrontSetDialog dialog;
        int shown = -1;
        ASSERT_NE(ShowOnBasicPage(dialog, shown), nullptr);
        CParamPage* page = dialog.CurrentPage();
        page->SaveButton()->click();
        ASSERT_TRUE(WaitFor([&] { return page->MessageBox() && page->MessageBox()->isVisible(); }));
        dialog.close();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(page->MessageBox()->isVisible());
    }

    enum class End { Taken, Refused, NoAnswer, CarriedOutLate };
    const std::string where = "front door-basic parameters: ";
    const struct {
        const char* how;
        End end;
        bool otherDevice;  // the pages show another device when the answer comes; else closed
        std::vector<std::string> lines;
    } cases[] = {
        {"closed, taken", End::Taken, false, {where + "updated success"}},
        {"closed, refused", End::Refused, false, {where + "updated fialure"}},
        {"closed, no answer, carried out later",
         End::CarriedOutLate,
         false,
         {where + "the device did not answer in time",
          where + "the device answered late and holds the values shown"}},
        {"another device, taken", End::Taken, true, {where + "updated success"}},
        {"another device, no answer", End::NoAnswer, true, {where + "the device did not answer in time"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        CFrontSetDialog dialog;
        int shown = -1;
        const std::shared_ptr<FakeDevice> device = ShowOnBasicPage(dialog, shown);
        ASSERT_NE(device, nullptr);
        // A no is the device's own however long the pages take to leave, or every no is the
        // answer's wait ending.
        const bool noAnswer = c.end == End::NoAnswer || c.end == End::CarriedOutLate;
        dialog.Bridge().SetAnswerWaits(noAnswer ? std::chrono::hours(0) : std::chrono::hours(1),
                                       kLateAnswerWait);
        std::vector<std::string> lines;
        CParamPage* page = dialog.CurrentPage();
        bool keptTheSentName = false;  // the page took the values sent as its block
        QObject::connect(&dialog, &CFrontSetDialog::toldAside, [&](const QString& line) {
            lines.push_back(line.toStdString());
            keptTheSentName = page->Block().contains("hall");
        });
        LineOf(*page, "device name")->setText("hall");
        device->Stall(true);
        if (c.end == End::Refused) device->failing = {PARAM_BASE};
        if (noAnswer) device->Unanswered({PARAM_BASE}, c.end == End::CarriedOutLate);
        page->SaveButton()->click();

        std::shared_ptr<FakeDevice> other;
        if (c.otherDevice) {
            other = std::make_shared<FakeDevice>();
            other->Put(PARAM_BASE, 0, BaseBlock("back door", 1, 0, 1));
            shown = -1;
            dialog.Open(other, 0, 1, "back door");
        } else {
            dialog.close();  // the name typed is not saved yet: the window asks
            auto* drop = dialog.Question() ? dialog.Question()->findChild<QPushButton*>("drop") : nullptr;
            ASSERT_NE(drop, nullptr);
            drop->click();
            ASSERT_FALSE(dialog.isVisible());
        }
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            device->Stall(false);
            ASSERT_TRUE(WaitFor([&] { return lines.size() > i; }));
        }
        if (c.otherDevice) {
            ASSERT_TRUE(WaitFor([&] { return shown == 4; }));
            EXPECT_EQ(dialog.Tree()->topLevelItem(0)->text(0), "back door");
            EXPECT_FALSE(keptTheSentName) << "the other device's page took the first device's values";
            EXPECT_EQ(LineOf(*page, "device name")->text(), "back door") << "the other device's page kept";
        } else {
            EXPECT_EQ(page->StatusText().toStdString(), c.lines.back().substr(where.size()));
        }
        ASSERT_TRUE(WaitFor([&] { return !dialog.Bridge().Busy(); }));
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(!page->MessageBox() || !page->MessageBox()->isVisible()) << "a box came up";
    }
}

}  // namespace
}  // namespace kv::cfg
