#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "device/CDeviceList.h"
#include "emap/CMapTreeDlg.h"
#include "emap/EmapFile.h"
#include "emap/EmapPages.h"
#include "skinlib/CACListWnd.h"
#include "skinlib/CEditWithButton.h"
#include "support/TestUtil.h"

namespace {

namespace fs = std::filesystem;

using kv::emap::EmapComponent;
using kv::emap::Spot;

// The map pages as the view makes them, over one program folder.
struct Pages {
    explicit Pages(const kvtest::TempDir& dir)
        : host(std::make_unique<CEditEmapDialog>((dir / "emapspot.xml").string())),
          tree(std::make_unique<CMapTreeDlg>((dir / "emap.xml").string(), host->Component())) {
        host->resize(640, 480);
        host->show();
        tree->resize(200, 400);
        tree->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        SettlePictures();
    }
    // Pictures are read off the GUI thread: the map's size is the picture's once it has come.
    void SettlePictures() { EXPECT_TRUE(QTest::qWaitFor([this] { return !Map().PictureLoading(); }, 20000)); }
    EmapComponent& Map() { return host->Component(); }
    // A screen point on the shown map, in view pixels from the view's corner.
    QPoint Screen(int x, int y) { return Map().viewport()->mapToGlobal(QPoint(x, y)); }
    int AddMap(int parent, const std::string& name, const std::string& path) {
        tree->Select(parent);
        tree->SetAsk([&](std::string& n, std::string& p) {
            n = name;
            p = path;
            return true;
        });
        const int before = static_cast<int>(tree->Maps().All().size());
        if (!tree->RunCommand(parent == 0 ? CMapTreeDlg::kAddMap : CMapTreeDlg::kAddChildMap)) return -1;
        EXPECT_EQ(static_cast<int>(tree->Maps().All().size()), before + 1);
        SettlePictures();
        return tree->SelectedMap();
    }

    std::unique_ptr<CEditEmapDialog> host;
    std::unique_ptr<CMapTreeDlg> tree;
};

std::string Picture(const kvtest::TempDir& dir, const char* name, QColor colour) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = (dir / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
}

// The map "Site" with its sub-map "Hall", each over a picture of its own; "Site" shown.
std::pair<int, int> AddSiteAndHall(Pages& p, const kvtest::TempDir& dir) {
    const int site = p.AddMap(0, "Site", Picture(dir, "site.png", Qt::white));
    const int hall = p.AddMap(site, "Hall", Picture(dir, "hall.png", Qt::gray));
    p.tree->Select(site);
    return {site, hall};
}

TEST(EmapPages, PlacedChannelsAndLinksComeBackAfterARestart) {
    kvtest::TempDir dir;
    const std::string site = Picture(dir, "site.png", QColor(200, 220, 200));
    const std::string hall = Picture(dir, "hall.jpg", QColor(220, 200, 200));
    std::vector<Spot> placed;
    {
        Pages p(dir);
        const int siteId = p.AddMap(0, "Site", site);
        const int hallId = p.AddMap(siteId, "Hall", hall);
        EXPECT_EQ(siteId, 1);
        EXPECT_EQ(hallId, 2);
        p.tree->Select(siteId);
        ASSERT_EQ(p.Map().ShownMap(), siteId);
        QSignalSpy changed(&p.Map(), &EmapComponent::spotsChanged);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_TRUE(p.host->SetDeviceInfo(p.Screen(40 + 60 * ch, 50), "Gate",
                                              "CH" + std::to_string(ch + 1), "D-100", 3, ch));
        EXPECT_EQ(changed.count(), 3);
        // Off the view, or on a page without a picture, nothing is placed.
        EXPECT_FALSE(p.host->SetDeviceInfo(p.Screen(-30, 50), "Gate", "CH4", "D-100", 3, 3));
        const int logic = p.tree->DropMap(hallId, p.Screen(300, 200));
        ASSERT_GT(logic, 0);
        EXPECT_EQ(p.tree->Maps().Find(hallId)->logicId, logic);
        EXPECT_EQ(p.tree->DropMap(siteId, p.Screen(300, 200)), -1);  // no link to the map itself
        EXPECT_EQ(p.tree->SearchTexts(), (QStringList{"Gate CH1", "Gate CH2", "Gate CH3", "Hall"}));
        placed = p.Map().Model().Spots();
    }
    Pages again(dir);
    EXPECT_EQ(again.tree->Maps().Find(2)->logicId, placed.back().spotId);
    ASSERT_EQ(again.Map().Model().Spots().size(), placed.size());
    EXPECT_EQ(kv::emap::SpotFileText(again.Map().Model().Spots()), kv::emap::SpotFileText(placed));
    EXPECT_EQ(again.tree->SearchTexts().size(), 4);
    ASSERT_TRUE(again.tree->SettleSaves());
    EXPECT_EQ(std::system(("xmllint --noout " + (dir / "emap.xml").string()).c_str()), 0);
}

TEST(EmapPages, DisplayClicksOpenVideoAndFollowLinksAlarmsMarkTheirSpots) {
    kvtest::TempDir dir;
    Pages p(dir);
    const auto [siteId, hallId] = AddSiteAndHall(p, dir);
    ASSERT_TRUE(p.host->SetDeviceInfo(p.Screen(60, 60), "Gate", "CH2", "D-100", 3, 1));
    ASSERT_GT(p.tree->DropMap(hallId, p.Screen(200, 150)), 0);
    const int cam = p.Map().Model().Spots().front().spotId;
    const int link = p.Map().Model().Spots().back().spotId;

    QSignalSpy open(&p.Map(), &EmapComponent::openVideo);
    // While editing, a click only takes the spot (to move it).
    p.Map().SetEMapType(EmapComponent::kEdit);
    QTest::mouseClick(p.Map().viewport(), Qt::LeftButton, {}, p.Map().SpotPoint(cam));
    EXPECT_EQ(open.count(), 0);
    p.Map().SetEMapType(EmapComponent::kDisplay);
    QTest::mouseClick(p.Map().viewport(), Qt::LeftButton, {}, p.Map().SpotPoint(cam));
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open[0][0].toString(), "D-100");
    EXPECT_EQ(open[0][1].toInt(), 3);
    EXPECT_EQ(open[0][2].toInt(), 1);
    EXPECT_EQ(open[0][3].toString(), "Gate CH2");

    p.Map().AddEvent("Gate", "D-100", 3, 1, 2);
    EXPECT_EQ(p.Map().Model().FindSpotById(cam)->alarmKind, 2);
    p.Map().AddEvent("Gate", "D-100", 3, 0, 2);  // another channel of the device
    EXPECT_EQ(p.Map().Model().FindSpotById(cam)->alarmKind, 2);
    const QImage before = p.Map().viewport()->grab().toImage();
    QTest::mouseClick(p.Map().viewport(), Qt::LeftButton, {}, p.Map().SpotPoint(link));
    EXPECT_EQ(p.Map().ShownMap(), hallId);
    EXPECT_NE(p.Map().viewport()->grab().toImage(), before);

    // The search finds a spot on another map and shows that map.
    EXPECT_TRUE(p.Map().FindSpot("gate ch2"));
    EXPECT_EQ(p.Map().ShownMap(), siteId);
    EXPECT_FALSE(p.Map().FindSpot("nothing"));
}

// Opens a spot's menu as a right click does and chooses the entry `text` (none: the menu is
// closed); the entries it offered.
QStringList ChooseFromSpotMenu(EmapComponent& map, int spotId, const QString& text) {
    QStringList offered;
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (++tries > 500) poll.stop();
            return;
        }
        poll.stop();
        QAction* wanted = nullptr;
        for (QAction* a : menu->actions()) {
            offered << a->text();
            if (a->text() == text) wanted = a;
        }
        if (!wanted) {
            menu->close();
            return;
        }
        menu->setActiveAction(wanted);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    poll.start(10);
    const QPoint at = map.SpotPoint(spotId);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, map.viewport()->mapToGlobal(at));
    QApplication::sendEvent(map.viewport(), &event);
    return offered;
}

TEST(EmapPages, AChannelSpotsMenuPlacesItsDeviceAndSensorWhichShowTheirAlarms) {
    using kv::emap::SpotKind;
    kvtest::TempDir dir;
    std::vector<Spot> placed;
    {
        Pages p(dir);
        const int site = p.AddMap(0, "Site", Picture(dir, "site.png", Qt::white));
        // The device list names the spots' device; the channel's name has a space of its own.
        p.Map().SetDeviceNames([](const std::string& number, int id) {
            return number == "D-100" && id == 3 ? std::string("North Gate") : std::string();
        });
        // Near the top edge: the device's spot goes below it, on the picture.
        ASSERT_TRUE(p.host->SetDeviceInfo(p.Screen(100, 20), "North Gate", "Front door", "D-100", 3, 1));
        const Spot cam = p.Map().Model().Spots().front();
        // Only while editing, and only a channel's spot offers them; while displaying its menu
        // opens its video in a window.
        EXPECT_EQ(ChooseFromSpotMenu(p.Map(), cam.spotId, ""), QStringList{"Open in a window"});
        p.Map().SetEMapType(EmapComponent::kEdit);
        EXPECT_EQ(ChooseFromSpotMenu(p.Map(), cam.spotId, "Place device"),
                  (QStringList{"Delete", "Place device", "Place sensor"}));
        EXPECT_EQ(ChooseFromSpotMenu(p.Map(), cam.spotId, "Place sensor").size(), 3);
        // Placed again, the device's spot moves rather than doubles.
        ChooseFromSpotMenu(p.Map(), cam.spotId, "Place device");
        const auto spots = p.Map().Model().SpotsOf(site);
        ASSERT_EQ(spots.size(), 3u);
        const Spot& device = *spots[1];
        const Spot& sensor = *spots[2];
        EXPECT_EQ(device.kind, SpotKind::Device);
        EXPECT_EQ(device.name, "North Gate");
        EXPECT_EQ(sensor.kind, SpotKind::Sensor);
        EXPECT_EQ(sensor.name, "North Gate #2");
        EXPECT_EQ(sensor.channel, 1);
        for (const Spot* s : {&device, &sensor}) {
            EXPECT_EQ(s->devNumId, "D-100");
            EXPECT_EQ(s->deviceId, 3);
            EXPECT_FALSE(p.Map().SpotPoint(s->spotId).isNull()) << s->name;
        }
        EXPECT_GT(device.y, cam.y + 40);
        EXPECT_GT(sensor.x, cam.x);
        EXPECT_EQ(ChooseFromSpotMenu(p.Map(), device.spotId, ""), QStringList{"Delete"});

        // An alarm of channel 0 shows on the device's spot alone; one of channel 1 on all three
        // (alarms stay until cleared).
        struct Case {
            int channel;
            std::vector<int> alarmed;
        };
        for (const Case& c :
             {Case{0, {device.spotId}}, Case{1, {cam.spotId, device.spotId, sensor.spotId}}}) {
            p.Map().AddEvent("North Gate", "D-100", 3, c.channel, 2);
            std::vector<int> shown;
            for (const Spot* s : p.Map().Model().SpotsOf(site))
                if (s->alarmKind >= 0) shown.push_back(s->spotId);
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(shown, c.alarmed) << "channel " << c.channel;
        }
        // A device that reports its alarm inputs offers one sensor spot each; the chosen one
        // takes its own number, not the channel's.
        p.Map().SetSensorCounts([](const std::string& number, int id) { return number == "D-100" && id == 3 ? 4 : 0; });
        EXPECT_EQ(p.Map().SensorsOffered(cam.spotId), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_TRUE(p.Map().SensorsOffered(device.spotId).empty());
        EXPECT_TRUE(ChooseFromSpotMenu(p.Map(), cam.spotId, "").contains("Place sensor"));
        const int fourth = p.Map().PlaceBeside(cam.spotId, SpotKind::Sensor, 3);
        const Spot* four = p.Map().Model().FindSpotById(fourth);
        ASSERT_TRUE(four);
        EXPECT_EQ(four->name, "North Gate #4");
        EXPECT_EQ(four->channel, 3);
        EXPECT_EQ(p.Map().Model().SpotsOf(site).size(), 4u);
        ChooseFromSpotMenu(p.Map(), fourth, "Delete");
        EXPECT_EQ(p.Map().Model().SpotsOf(site).size(), 3u);
        placed = p.Map().Model().Spots();
    }
    Pages again(dir);
    EXPECT_EQ(kv::emap::SpotFileText(again.Map().Model().Spots()), kv::emap::SpotFileText(placed));
}

TEST(EmapPages, TreeCommandsBelongToTheirItemsAndDeleteTakesSubMaps) {
    kvtest::TempDir dir;
    Pages p(dir);
    const std::string pic = Picture(dir, "m.png", Qt::white);
    const int a = p.AddMap(0, "A", pic);
    const int b = p.AddMap(a, "B", pic);
    p.AddMap(b, "C", pic);
    const int d = p.AddMap(0, "D", pic);
    EXPECT_EQ(d, 4);
    // "Add Map" only on the root, "AddChild Map" only on a map; "Del Map" never on the root.
    p.tree->Select(a);
    EXPECT_FALSE(p.tree->RunCommand(CMapTreeDlg::kAddMap));
    p.tree->Select(0);
    EXPECT_FALSE(p.tree->RunCommand(CMapTreeDlg::kAddChildMap));
    EXPECT_FALSE(p.tree->RunCommand(CMapTreeDlg::kDelMap));
    // A cancelled dialog adds nothing.
    p.tree->SetAsk([](std::string&, std::string&) { return false; });
    EXPECT_FALSE(p.tree->RunCommand(CMapTreeDlg::kAddMap));

    p.tree->Select(a);
    p.Map().ShowMap(b);
    ASSERT_TRUE(p.host->SetDeviceInfo(p.Screen(30, 30), "Gate", "CH1", "D-100", 3, 0));
    EXPECT_TRUE(p.tree->RunCommand(CMapTreeDlg::kDelMap));
    EXPECT_EQ(p.tree->Maps().All().size(), 1u);
    EXPECT_TRUE(p.Map().Model().Spots().empty());
    EXPECT_EQ(p.Map().Model().Maps().size(), 1u);
    EXPECT_EQ(p.AddMap(0, "E", pic), 1);  // the freed ids come back, smallest first
    ASSERT_TRUE(p.tree->SettleSaves());
    std::vector<kv::emap::MapNode> stored;
    kv::emap::LoadMapFile((dir / "emap.xml").string(), stored);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "D");
    EXPECT_EQ(stored[1].mapId, 1);

    // Rename through the tree's own editor: trimmed, saved.
    p.tree->Select(d);
    ASSERT_TRUE(p.tree->RunCommand(CMapTreeDlg::kRename));
    QTreeWidgetItem* item = p.tree->Tree()->currentItem();
    item->setText(0, "  North wing \t");
    EXPECT_EQ(p.tree->Maps().Find(d)->name, "North wing");
    EXPECT_EQ(item->text(0), "North wing");
    EXPECT_EQ(p.Map().Model().Map(d)->name, "North wing");
}

// "Map Arrangement" and the tree's menu as the panel gives them: texts, buttons, what is offered.
// The panel's top: a one-pixel line across it, then the search box drawn from its pictures
// with the text in (10, 8)-(160, 30) and the clear button in (170, 8)-(195, 30), which clears
// the box and answers only while the box holds text.
TEST(EmapPages, SearchBoxAndSeparatorKeepTheirPlaces) {
    kvtest::TempDir dir;
    Pages p(dir);
    p.tree->resize(244, 400);
    QApplication::processEvents();
    const auto* line = p.tree->findChild<QWidget*>("emapSeparator");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->geometry(), QRect(0, 0, 244, 1));
    auto* search = p.tree->findChild<CEditWithButton*>("emapSearch");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->EditArea(), QRect(10, 8, 150, 22));
    EXPECT_EQ(search->ButtonArea(), QRect(170, 8, 25, 22));
    EXPECT_EQ(search->ButtonClickedMessageId(), 4024u);
    EXPECT_GT(search->geometry().top(), line->geometry().bottom());
    QSignalSpy clicks(search, &CEditWithButton::buttonClicked);
    QTest::mouseClick(search, Qt::LeftButton, {}, QPoint(182, 19));
    EXPECT_EQ(clicks.count(), 0) << "an empty box has no button";
    search->setText("Gate");
    QTest::mouseClick(search, Qt::LeftButton, {}, QPoint(182, 19));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(search->text().isEmpty());
}

// Typed letters open the search box's own word list on the spots' names that hold them;
// taking a name shows its map with that spot selected.
TEST(EmapPages, TheSearchBoxOffersSpotNamesFromItsOwnListAndTakingOneSelectsTheSpot) {
    kvtest::TempDir dir;
    Pages p(dir);
    const auto [siteId, hallId] = AddSiteAndHall(p, dir);
    ASSERT_TRUE(p.host->SetDeviceInfo(p.Screen(60, 60), "Gate", "CH1", "D-100", 3, 0));
    ASSERT_TRUE(p.host->SetDeviceInfo(p.Screen(300, 220), "Gate", "CH2", "D-100", 3, 1));
    p.tree->Select(hallId);
    ASSERT_TRUE(p.host->SetDeviceInfo(p.Screen(200, 150), "Dock", "CH1", "D-200", 4, 0));
    const auto spotOf = [&](const std::string& name) {
        for (const Spot& s : p.Map().Model().Spots())
            if (s.name == name) return s.spotId;
        return -1;
    };

    auto* search = p.tree->SearchEdit();
    QAbstractItemView* offered = search->ListWnd()->popup();
    p.tree->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.tree.get()));
    const struct {
        const char* typed;
        QStringList names;  // as the list shows them
        const char* taken;
        int map;
    } cases[] = {
        {"ga", {"Gate CH1", "Gate CH2"}, "Gate CH2", siteId},
        {"ch1", {"Dock CH1", "Gate CH1"}, "Dock CH1", hallId},
        {"GATE CH1", {"Gate CH1"}, "Gate CH1", siteId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        p.tree->Select(c.map == siteId ? hallId : siteId);  // the name's map is not the one shown
        search->clear();
        search->setFocus();
        QTest::keyClicks(search, c.typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return offered->isVisible(); })) << "no word list";
        QStringList names;
        int row = -1;
        for (int i = 0; i < offered->model()->rowCount(); ++i) {
            names << offered->model()->index(i, 0).data().toString();
            if (names.back() == c.taken) row = i;
        }
        EXPECT_EQ(names, c.names);
        ASSERT_GE(row, 0);
        offered->setCurrentIndex(offered->model()->index(row, 0));
        QTest::keyClick(offered, Qt::Key_Return);
        EXPECT_EQ(search->text(), c.taken);
        EXPECT_EQ(p.Map().ShownMap(), c.map);
        const QList<QGraphicsItem*> selected = p.Map().scene()->selectedItems();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(p.Map().mapFromScene(selected.front()->pos()), p.Map().SpotPoint(spotOf(c.taken)));
    }
}

TEST(EmapPages, MapDialogAndTreeMenuKeepTheirWords) {
    CMapPathDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Map Arrangement");
    QStringList labels, buttons;
    for (const QLabel* l : dialog.findChildren<QLabel*>())
        labels << l->text();
    for (const QPushButton* b : dialog.findChildren<QPushButton*>())
        buttons << b->text();
    labels.sort();
    buttons.sort();
    EXPECT_EQ(labels, (QStringList{"Map Name", "Path"}));
    EXPECT_EQ(buttons, (QStringList{"Browse", "确定"}));
    EXPECT_EQ(CMapPathDlg::MapPictureFilter(), "BMP Files (*.bmp)");
    // "确定" waits for a name and a picture; blanks around the name are not a name.
    auto* ok = dialog.findChild<QPushButton*>("emapMapOk");
    ASSERT_TRUE(ok);
    const struct {
        const char* name;
        const char* path;
        bool enabled;
    } fills[] = {{"", "", false}, {"Hall", "", false}, {" \t", "/maps/hall.bmp", false}, {"Hall", "/maps/hall.bmp", true}};
    for (const auto& f : fills) {
        dialog.NameEdit()->setText(f.name);
        dialog.PathEdit()->setText(f.path);
        EXPECT_EQ(ok->isEnabled(), f.enabled) << f.name << "|" << f.path;
    }
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Name(), "Hall");

    using Entries = std::vector<std::tuple<std::string, int, bool>>;
    const auto entries = [](bool root) {
        Entries out;
        for (const CMapTreeDlg::MenuEntry& e : CMapTreeDlg::MenuFor(root))
            out.emplace_back(e.text, e.command, e.enabled);
        return out;
    };
    EXPECT_EQ(entries(true), (Entries{{"Rename", 9115, false}, {"Add Map", 9112, true}, {"Del Map", 9114, false}}));
    EXPECT_EQ(entries(false),
              (Entries{{"Rename", 9115, true}, {"AddChild Map", 9113, true}, {"Del Map", 9114, true}}));

    // A label is edited through "Rename" only: a double click leaves the map's name alone.
    kvtest::TempDir dir;
    Pages p(dir);
    const int a = p.AddMap(0, "A", Picture(dir, "a.png", Qt::white));
    p.tree->Select(a);
    QTreeWidget* tree = p.tree->Tree();
    const QRect at = tree->visualItemRect(tree->currentItem());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at.center());
    QTest::keyClick(tree, Qt::Key_F2);
    bool editing = false;
    for (const QLineEdit* e : tree->findChildren<QLineEdit*>())
        editing = editing || e->isVisible();
    EXPECT_FALSE(editing) << "the label's editor opened without \"Rename\"";
}

TEST(EmapPages, ADamagedMapFileIsKeptAsideReportedAndAFreshOneWritten) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "emap.xml", "<Group Name=\"Map list\"><Map Name=");
    kvtest::WriteFile(dir / "emapspot.xml", "not xml");
    // The operator hears of both once the event loop runs (the windows are up by then).
    CEditEmapDialog host((dir / "emapspot.xml").string());
    CMapTreeDlg tree((dir / "emap.xml").string(), host.Component());
    QSignalSpy treeProblem(&tree, &CMapTreeDlg::problem);
    QSignalSpy mapProblem(&host.Component(), &EmapComponent::problem);
    ASSERT_TRUE(treeProblem.wait(5000));
    if (mapProblem.isEmpty()) {
        ASSERT_TRUE(mapProblem.wait(5000));
    }
    EXPECT_TRUE(treeProblem[0][0].toString().contains("emap.xml.damaged"));
    EXPECT_TRUE(tree.Loaded().damaged);
    EXPECT_EQ(kvtest::ReadFile(dir / "emap.xml.damaged"), "<Group Name=\"Map list\"><Map Name=");
    EXPECT_EQ(kvtest::ReadFile(dir / "emapspot.xml.damaged"), "not xml");
    ASSERT_TRUE(tree.SettleSaves());
    EXPECT_EQ(kvtest::ReadFile(dir / "emap.xml"), kv::emap::MapFileText({}, "Map list"));
}

Spot SpotOn(int spotId, int mapId) {
    Spot s;
    s.spotId = spotId;
    s.mapId = mapId;
    s.name = "cam" + std::to_string(spotId);
    s.devNumId = "00000001";
    s.x = 10;
    s.y = 10;
    return s;
}

std::vector<int> SpotIdsOn(EmapComponent& map, int mapId) {
    std::vector<int> out;
    for (const Spot* s : map.Model().SpotsOf(mapId))
        out.push_back(s->spotId);
    return out;
}

// Ids past 999 stay with their maps and spots; a second holder of an id gets one no spot refers
// to; a file already as it would be written is left alone.
TEST(EmapPages, MapIdsStayWithTheirSpotsAndAnUnchangedFileIsNotWritten) {
    kvtest::TempDir dir;
    const std::string pic = Picture(dir, "m.png", Qt::white);
    kvtest::WriteFile(dir / "emap.xml", kv::emap::MapFileText({{1, -1, "A", pic, {}},
                                                              {1000, -1, "B", pic, {}},
                                                              {1000, -1, "C", pic, {}}},
                                                             "Map list"));
    // Map 2 is not in the list: its spot waits, and no map takes its id.
    kvtest::WriteFile(dir / "emapspot.xml", kv::emap::SpotFileText({SpotOn(1, 1000), SpotOn(2, 2), SpotOn(3, 1)}));
    {
        Pages p(dir);
        std::vector<int> ids;
        for (const kv::emap::MapNode* n : p.tree->Maps().All())
            ids.push_back(n->mapId);
        EXPECT_EQ(ids, (std::vector<int>{1, 1000, 3}));
        EXPECT_EQ(SpotIdsOn(p.Map(), 1000), std::vector<int>{1});
        EXPECT_EQ(SpotIdsOn(p.Map(), 3), std::vector<int>{});
        const int added = p.AddMap(0, "D", pic);
        EXPECT_EQ(added, 4);
        EXPECT_EQ(SpotIdsOn(p.Map(), added), std::vector<int>{});
        ASSERT_TRUE(p.tree->SettleSaves());
    }
    std::vector<kv::emap::MapNode> stored;
    ASSERT_FALSE(kv::emap::LoadMapFile((dir / "emap.xml").string(), stored).damaged);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[1].mapId, 1000);
    EXPECT_EQ(stored[2].mapId, 3);
    // Opened again, the file is as the list would write it: it is not written.
    const auto before = fs::last_write_time(dir / "emap.xml") - std::chrono::hours(1);
    fs::last_write_time(dir / "emap.xml", before);
    {
        Pages p(dir);
        ASSERT_TRUE(p.tree->SettleSaves());
    }
    EXPECT_EQ(fs::last_write_time(dir / "emap.xml"), before);
}

// The spots of a map list that was damaged and moved aside wait for their maps: a new map does
// not take an id they refer to, so it starts empty.
TEST(EmapPages, ADamagedListsSpotsNeverShowOnANewMap) {
    kvtest::TempDir dir;
    const std::string pic = Picture(dir, "m.png", Qt::white);
    kvtest::WriteFile(dir / "emap.xml", "<Group Name=\"Map list\"><Map Name=");
    kvtest::WriteFile(dir / "emapspot.xml", kv::emap::SpotFileText({SpotOn(1, 1), SpotOn(2, 1), SpotOn(3, 2)}));
    Pages p(dir);
    const int added = p.AddMap(0, "New", pic);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(SpotIdsOn(p.Map(), added), std::vector<int>{});
    EXPECT_TRUE(p.Map().Model().SpotsOf(1).empty());
}

// A picture that blocks its reader: a FIFO is refused without waiting, a reader that does not
// come back (a stalled mount) is told after the wait; the window keeps its event loop either
// way and takes the picture when it does come.
TEST(EmapPages, AMapPictureThatBlocksCostsAPlaceholderAndANoticeNeverTheWindow) {
    kvtest::TempDir dir;
    const std::string fifo = (dir / "plan.png").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Should the open ever block again, a writer ends it so the test fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool over = false;
    std::thread unblock([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return over; })) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    });
    kvtest::WriteFile(dir / "emap.xml", kv::emap::MapFileText({{1, -1, "Plan", fifo, {}}}, "Map list"));
    {
        Pages p(dir);
        EXPECT_TRUE(p.Map().Problem().contains("plan.png")) << p.Map().Problem().toStdString();
        EXPECT_TRUE(p.Map().Problem().contains("not a picture file")) << p.Map().Problem().toStdString();
        EXPECT_EQ(p.Map().ShownMap(), 1);

        // A reader that does not come back until the test lets it.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        p.Map().SetPictureReader([released](const std::string&) {
            released.wait();
            EmapComponent::PictureFile f;
            f.image = QImage(321, 123, QImage::Format_RGB32);
            f.image.fill(Qt::green);
            return f;
        });
        p.Map().SetPictureWait(50);
        QSignalSpy told(&p.Map(), &EmapComponent::problem);
        QSignalSpy shown(&p.Map(), &EmapComponent::pictureShown);
        p.tree->Select(0);
        p.tree->SetAsk([](std::string& n, std::string& path) {
            n = "Slow";
            path = "/stalled/mount/slow.png";
            return true;
        });
        ASSERT_TRUE(p.tree->RunCommand(CMapTreeDlg::kAddMap));
        EXPECT_TRUE(p.Map().PictureLoading());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 20000));
        EXPECT_TRUE(told.last()[0].toString().contains("does not answer")) << told.last()[0].toString().toStdString();
        EXPECT_TRUE(told.last()[0].toString().contains("slow.png"));
        release.set_value();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
        EXPECT_EQ(p.Map().scene()->sceneRect().size(), QSizeF(321, 123));
    }
    {
        std::lock_guard lock(m);
        over = true;
    }
    cv.notify_all();
    unblock.join();
}

TEST(EmapPages, ASaveThatFailsIsToldOnTheGuiThread) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "plain", "a file where a folder should be");
    CEditEmapDialog host((dir / "plain/emapspot.xml").string());
    CMapTreeDlg tree((dir / "plain/emap.xml").string(), host.Component());
    QSignalSpy told(&tree, &CMapTreeDlg::problem);
    // The opening's save runs on the writer's thread; its failure comes back as a message.
    ASSERT_TRUE(told.wait(5000));
    EXPECT_TRUE(told[0][0].toString().contains("plain/emap.xml"));
    EXPECT_FALSE(tree.SaveProblem().isEmpty());
}

TEST(EmapPages, MapsWrittenInAnotherLanguageAreAllBackAndRenamedForThisOne) {
    kvtest::TempDir dir;
    const std::string pic = Picture(dir, "m.png", Qt::white);
    const std::vector<kv::emap::MapNode> maps{{1, -1, "Site", pic, {{2, 5, "Hall", pic, {}}}},
                                              {3, -1, "Yard", pic, {}}};
    // Written while the interface spoke Chinese ("Map list" translated).
    kvtest::WriteFile(dir / "emap.xml",
                      kv::emap::MapFileText(maps, "\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x88\x97\xe8\xa1\xa8"));
    Pages p(dir);
    ASSERT_EQ(p.tree->Maps().All().size(), 3u);
    EXPECT_EQ(p.tree->Maps().Find(2)->logicId, 5);
    EXPECT_EQ(p.Map().Model().Maps().size(), 3u);
    EXPECT_EQ(p.tree->Tree()->topLevelItem(0)->childCount(), 2);
    // The opening writes the list back under this language's name, every map kept.
    ASSERT_TRUE(p.tree->SettleSaves());
    EXPECT_EQ(kvtest::ReadFile(dir / "emap.xml"), kv::emap::MapFileText(maps, "Map list"));
}

// The device icon menu while editing: a channel dragged from it lands where it is dropped on the
// picture and not off it, the menu's close box hides it, and display mode has none.
TEST(EmapPages, IconMenuChannelsAreDroppedOntoTheMap) {
    kvtest::TempDir dir;
    Pages p(dir);
    p.AddMap(0, "Site", Picture(dir, "site.png", Qt::white));
    CDeviceList devices;
    auto owned = std::make_unique<CDevice>();
    owned->SetDeviceId(7);
    owned->Stored().SetName("Yard");
    owned->SetDevNumId("Y-7");
    owned->Stored().SetChannelCount(2);
    devices.AddDevice(owned);
    p.Map().SetParam(&devices);
    p.Map().SetEMapType(EmapComponent::kEdit);
    ASSERT_TRUE(p.Map().IconMenuShown());
    QTreeWidget* icons = p.Map().IconMenuTree();
    ASSERT_EQ(icons->topLevelItemCount(), 1);
    // Never connected: listed as off line.
    EXPECT_EQ(icons->topLevelItem(0)->text(0).toStdString(), "Yard (offline)");
    ASSERT_EQ(icons->topLevelItem(0)->childCount(), 2);

    const auto drop = [&](QPoint at, int channel) {
        const std::unique_ptr<QMimeData> data(
            icons->model()->mimeData({icons->model()->index(channel, 0, icons->model()->index(0, 0))}));
        if (!data) return false;
        // As the drag arrives: entering the view makes it the drop's target.
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(p.Map().viewport(), &enter);
        QDropEvent e(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(p.Map().viewport(), &e);
        return enter.isAccepted();
    };
    ASSERT_TRUE(drop(QPoint(100, 80), 1));
    ASSERT_EQ(p.Map().Model().Spots().size(), 1u) << p.Map().LastNotice().toStdString();
    const Spot spot = p.Map().Model().Spots().front();
    EXPECT_EQ(spot.devNumId, "Y-7");
    EXPECT_EQ(spot.deviceId, 7);
    EXPECT_EQ(spot.channel, 1);
    EXPECT_EQ(p.Map().SpotPoint(spot.spotId), QPoint(100, 80));
    EXPECT_EQ(p.Map().StateOf(spot), kv::emap::SpotState::Offline);
    // Off the 400 x 300 picture nothing is placed, and the operator is told.
    ASSERT_TRUE(drop(QPoint(500, 400), 0));
    EXPECT_EQ(p.Map().Model().Spots().size(), 1u);
    EXPECT_FALSE(p.Map().LastNotice().isEmpty());

    p.Map().findChild<QToolButton*>("emapIconMenuClose")->click();
    EXPECT_FALSE(p.Map().IconMenuShown());
    p.Map().ShowMenuIconDlg(true);
    EXPECT_TRUE(p.Map().IconMenuShown());
    p.Map().SetEMapType(EmapComponent::kDisplay);
    EXPECT_FALSE(p.Map().IconMenuShown());
    // The device is gone from the list: its spot says so.
    devices.RemoveDeviceById(7);
    p.Map().DevicesChanged();
    EXPECT_EQ(p.Map().StateOf(spot), kv::emap::SpotState::Missing);
}

TEST(EmapToolBar, ButtonsCallTheComponentAndLayoutButtonsKeepToTheRightEnd) {
    kvtest::TempDir dir;
    CEditEmapDialog host((dir / "emapspot.xml").string());
    CEmapToolDialog bar(host, (dir / "res/").string());
    struct Click {
        int id;
        int mode;
        int panes;
    };
    const Click clicks[] = {{1343, 1, 1},  {1099, 1, 4},  {1038, 1, 6}, {1039, 1, 8},
                            {1042, 1, 16}, {1342, 0, 16}, {1098, 0, 1}};
    for (const Click& c : clicks) {
        bar.Button(c.id)->click();
        EXPECT_EQ(host.Component().Mode(), c.mode) << c.id;
        EXPECT_EQ(host.Component().PaneCount(), c.panes) << c.id;
        // The page makes as many video panes.
        EXPECT_EQ(host.PaneCount(), c.panes) << c.id;
        EXPECT_TRUE(host.Pane(c.panes - 1) && !host.Pane(c.panes)) << c.id;
    }
    bar.Button(1339)->click();
    EXPECT_DOUBLE_EQ(host.Component().Zoom(), 1.25);
    bar.Button(1346)->click();
    bar.Button(1346)->click();
    EXPECT_DOUBLE_EQ(host.Component().Zoom(), 0.8);
    bar.Button(1340)->click();
    EXPECT_DOUBLE_EQ(host.Component().Zoom(), 1.0);

    // On a 1920-pixel screen "sixteen screen" starts at 1540; the others follow the bar's end.
    bar.show();
    for (int screen : {1920, 1280, 2560}) {
        bar.resize(CEmapToolDialog::BarWidth(screen), 40);
        EXPECT_EQ(bar.Button(1042)->x(), screen - 320 - 60) << screen;
        EXPECT_EQ(bar.Button(1098)->x(), screen - 320 - 200) << screen;
    }

    // Each button's tip and place as the bar gives them (1920-pixel screen).
    bar.resize(CEmapToolDialog::BarWidth(1920), 40);
    const struct {
        int id;
        const char* tip;
        int left;
    } places[] = {{1342, "Display map", 60},     {1343, "Edit map", 98},        {1346, "Diminish", 136},
                  {1339, "Magnify", 174},        {1340, "Autical size", 212},   {1098, "single", 1400},
                  {1099, "four screen", 1435},   {1038, "six screen", 1470},    {1039, "eight screen", 1505},
                  {1042, "sixteen screen", 1540}};
    for (const auto& c : places) {
        EXPECT_EQ(bar.Button(c.id)->toolTip(), c.tip) << c.id;
        EXPECT_EQ(bar.Button(c.id)->y(), 2) << c.id;
        if (!bar.Button(c.id)->icon().isNull() || c.left > 1000) {
            EXPECT_EQ(bar.Button(c.id)->x(), c.left) << c.id;
        }
    }

    bool left = false;
    bar.SetLeaveFullScreen([&] { left = true; });
    QTest::keyClick(&bar, Qt::Key_Escape);
    EXPECT_TRUE(left);
}

// The skin's pictures (drawn at build time into the program folder): every button of the bar
// shows its picture, not a text, and changes its look while pressed.
TEST(EmapToolBar, ButtonsShowTheSkinsPictures) {
    kvtest::TempDir dir;
    CEditEmapDialog host((dir / "emapspot.xml").string());
    const std::string res = (kvtest::BinDir() / "res").string() + "/";
    CEmapToolDialog bar(host, res);
    for (const auto& spec : CEmapToolDialog::Buttons()) {
        QToolButton* b = bar.Button(spec.id);
        ASSERT_FALSE(b->icon().isNull()) << spec.image << " missing in " << res;
        EXPECT_TRUE(b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly) << spec.image;
        const QImage normal = b->icon().pixmap(QSize(34, 30)).toImage();
        QTest::mousePress(b, Qt::LeftButton);
        const QImage down = b->icon().pixmap(QSize(34, 30)).toImage();
        QTest::mouseRelease(b, Qt::LeftButton);
        EXPECT_NE(normal, down) << spec.image;
        EXPECT_EQ(b->icon().pixmap(QSize(34, 30)).toImage(), normal) << spec.image;
    }
    // The spot marks are there for the map to draw.
    for (const char* mark : {"spot_channel", "spot_device", "spot_sensor", "spot_link"})
        EXPECT_FALSE(QImage(QString::fromStdString(res + "emap/" + mark + ".png")).isNull()) << mark;
}

}  // namespace
