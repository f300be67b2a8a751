#include "devicetree/CManageDialog.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>

#include "devicetree/CDeviceDialog.h"
#include "devicetree/CGroupDialog.h"
#include "skinlib/CACListWnd.h"
#include "skinlib/CEditWithButton.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/PngButton.h"
#include "skinlib/WindowText.h"
#include "uikit/NameSearchBox.h"

namespace {

constexpr int kTabsTop = 80;
constexpr int kBottomMargin = 8;
// Above the tabs: "Find" on the first row, its right end under the right end of the box's white
// field; the box on the second, just above the tree it searches. The box's picture is as wide
// as the panel, and its word list drops down over everything under it.
constexpr int kSearchLeft = 3;
constexpr int kSearchTop = 40;
constexpr int kFindTop = 10;
constexpr int kFindHeight = 24;
constexpr int kFindMinWidth = 60;
constexpr int kFieldRight = kSearchLeft + 200;

// The hide button's one picture, for all four looks; the button has the pictures' size.
void ShowPicture(PngButton* button, const char* path) {
    button->SetButtonImage(path, path, path, path);
}

}  // namespace

CManageDialog::CManageDialog(CDeviceDialog* devicePage, CGroupDialog* groupPage, QWidget* parent)
    : QWidget(parent),
      device_(devicePage),
      group_(groupPage),
      tabs_(new QTabWidget(this)),
      search_(new CEditWithButton(this)),
      find_(new QPushButton(Tr("Find"), this)),
      hide_(new PngButton(this)) {
    setObjectName("CManageDialog");
    tabs_->addTab(device_, Tr("list"));
    tabs_->addTab(group_, Tr("group"));
    search_->setObjectName("DeviceNameSearch");
    uikit::SetUpNameSearchBox(*search_, [this] { OnFind(); });
    search_->move(kSearchLeft, kSearchTop);
    const int findWidth = std::max(kFindMinWidth, find_->sizeHint().width());
    find_->setGeometry(kFieldRight - findWidth, kFindTop, findWidth, kFindHeight);
    hide_->setObjectName("DevicePanelHide");
    hide_->resize(40, 10);
    hide_->setToolTip(Tr("Hide"));
    ShowPicture(hide_, "res\\Down_BTdown.png");
    connect(find_, &QPushButton::clicked, this, &CManageDialog::OnFind);
    // Enter in the box searches and moves the focus on; nothing closes on it.
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        OnFind();
        focusNextChild();
    });
    // An open word list swallows the press that closes it; a press on "Find" still searches.
    search_->ListWnd()->popup()->installEventFilter(this);
    connect(hide_, &QPushButton::clicked, this, &CManageDialog::OnHide);
    connect(device_, &CDeviceDialog::namesChanged, this, &CManageDialog::RefreshNameSearch);
}

void CManageDialog::resizeEvent(QResizeEvent*) {
    // The hide button sits whole in the margin under the tabs: over the tabs it covered the
    // tree's last visible row. The margin is the button's height when that is more than 8.
    const int margin = std::max(kBottomMargin, hide_->height());
    tabs_->setGeometry(0, kTabsTop, width(), std::max(0, height() - kTabsTop - margin));
    hide_->move(78, height() - margin);
}

void CManageDialog::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor(205, 205, 207));
}

void CManageDialog::RefreshDeviceTree() {
    device_->RebuildTree();
}

void CManageDialog::RefreshTreeIcons() {
    device_->RefreshIcons();
}

void CManageDialog::UpdateDeviceIcon(const CDevice* device) {
    device_->UpdateDeviceIcon(device);
}

void CManageDialog::SetChannelOpenMark(const CDevice* device, int channel, bool open) {
    device_->SetChannelOpenMark(device, channel, open);
}

bool CManageDialog::WaitTreeWorkers() {
    return device_->WaitWorkers();
}

void CManageDialog::RefreshNameSearch() {
    uikit::RefillNameSearch(*search_, names_ ? names_() : QStringList());
}

bool CManageDialog::eventFilter(QObject* watched, QEvent* e) {
    QAbstractItemView* list = search_->ListWnd()->popup();
    if (watched == list && e->type() == QEvent::MouseButtonPress) {
        const QPoint at = find_->mapFromGlobal(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        if (find_->isEnabled() && find_->rect().contains(at)) {
            list->hide();
            OnFind();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void CManageDialog::OnFind() {
    device_->FindDeviceByName(search_->text());
}

void CManageDialog::OnHide() {
    if (!toggleSide_) return;
    const bool hidden = toggleSide_();
    hide_->setToolTip(Tr(hidden ? "Show" : "Hide"));
    ShowPicture(hide_, hidden ? "res\\UP_BTdown.png" : "res\\Down_BTdown.png");
}
