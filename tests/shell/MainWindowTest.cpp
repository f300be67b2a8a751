// The main window offscreen: the hub view with its panels where the page layout puts them, the
// top tool bar's buttons and menus, the view commands with their rights, and the timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppPaths.h"
#include "platform/Ini.h"
#include "shell/COrvikApp.h"
#include "shell/DebugLog.h"
#include "shell/ShutdownWatchdog.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/stores/CUserList.h"
#include "shell/stores/PasswordHash.h"
#include "shell/view/COrvikView.h"
#include "shell/view/CTopToolDialog.h"
#include "shell/view/CWebctrl_xm.h"
#include "shell/view/ViewCommandIds.h"
#include "skinlib/PngButton.h"
#include "support/MainWindowKit.h"
#include "support/TestUtil.h"

using kv::PagePanel;
using kvtest::MainWindowKit;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowKit kit;
};

}  // namespace

TEST_F(MainWindowTest, PanelsStandWhereThePageLayoutPutsThem) {
    COrvikView& view = kit.Open(kit.Root());
    ASSERT_NE(view.TopToolBar(), nullptr);
    EXPECT_EQ(view.Panel(PagePanel::TopToolBar), view.TopToolBar());
    EXPECT_TRUE(view.TopToolBar()->isVisible());
    EXPECT_EQ(view.TopToolBar()->geometry(), QRect(0, 0, 62, 1080));
    EXPECT_EQ(view.Panel(PagePanel::LiveGrid)->geometry(), QRect(62, 0, 1648, 1016));
    EXPECT_EQ(view.Panel(PagePanel::DevicePanel)->geometry(), QRect(1710, 0, 210, 717));
    EXPECT_EQ(view.Panel(PagePanel::SidePanel)->geometry(), QRect(1710, 717, 210, 363));
    EXPECT_EQ(view.Panel(PagePanel::BottomToolBar)->geometry(), QRect(62, 1016, 1648, 64));
    EXPECT_FALSE(view.Panel(PagePanel::EventList)->isVisible());
    // The column is centred on the bar: the fifth button 70 pixels above the middle.
    EXPECT_EQ(view.TopToolBar()->Button(CTopToolDialog::IDC_FRONT)->pos(), QPoint(5, 540 - 70));
    for (int id : {1121, 1125, 1122, 1124, 1353, 1354, 1126, 1123, 1038, 463})
        EXPECT_TRUE(view.TopToolBar()->Button(id)->isVisible()) << id;

    // A later part's window takes a placeholder's place.
    auto* grid = new QWidget;
    view.SetPanel(PagePanel::LiveGrid, grid);
    EXPECT_EQ(grid->parentWidget(), &view);
    EXPECT_EQ(grid->geometry(), QRect(62, 0, 1648, 1016));
    EXPECT_TRUE(grid->isVisible());
    view.Switches().eventListShown = true;
    view.ArrangePage();
    EXPECT_EQ(grid->geometry(), QRect(62, 0, 1648, 916));
}
