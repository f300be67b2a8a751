/*
 * Builds the toolkit page: a 4 x 4 grid where each cell pairs a title strip with a video cell, and
 * beside and below it the other toolkit controls at fixed coordinates. When the clip loads, each
 * cell gets its own VideoStream, and one 40 ms timer feeds every stream one unit of the shared
 * clip per tick. The dialogs are locals that only live through the constructor; Picture puts them
 * on the page at a given point. Impl keeps the clip, the streams, the per-cell feed positions and
 * the few controls that ShowStates needs after the page is on screen. The destructor stops the
 * feed and drops the streams before the child widgets are destroyed.
 */
#include "ToolkitPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <array>
#include <vector>

#include "GalleryKit.h"
#include "hub/CDeviceTree.h"
#include "media/VideoStream.h"
#include "sdk/sim/AnnexBClip.h"
#include "uikit/CBitSlider.h"
#include "uikit/CBitmapTab.h"
#include "uikit/CButtonST.h"
#include "uikit/CCPURateControlCtrl.h"
#include "uikit/CColorStatic.h"
#include "uikit/CDialog_Ex.h"
#include "uikit/CKLYProgressCtrl.h"
#include "uikit/CListCtrlEx.h"
#include "uikit/CMessageBoxDlg.h"
#include "uikit/CMySliderControl.h"
#include "uikit/CMyTreeCtrl.h"
#include "uikit/CRHYesNoToAllDialog.h"
#include "uikit/CStaticEx.h"
#include "uikit/CTabSheet.h"
#include "uikit/CTipStatic.h"
#include "uikit/CTreeCtrlEx.h"
#include "uikit/CVEdit.h"
#include "uikit/CVideoStatic.h"
#include "uikit/CXTreeCtrl.h"

namespace gallery {

namespace {

// Set as the Window palette colour with autofill, so the whole page behind the controls is this
// grey.
const QColor kPageSheet(72, 74, 80);

// Each nonzero mark field switches on one dot: alarm through SetAlarmRecordMark, scheduled through
// SetRecordMark(1, …), manual through SetRecordMark(0, …).
struct CellTitle {
    const char* title;
    int alarm, scheduled, manual;
};
// Long titles show the part after the colon; the dots show every recording kind.
const CellTitle kTitles[16] = {
    {"Gate DVR:CH01", 0, 0, 0},
    {"Gate DVR:CH02", 0, 1, 0},
    {"Gate DVR:CH03", 0, 0, 1},
    {"Gate DVR:CH04", 1, 0, 0},
    {"Warehouse north entrance recorder:CH05", 0, 1, 1},
    {"Lobby cam:CH01", 1, 1, 1},
    {"Parking NVR:CH07", 0, 0, 0},
    {"Parking NVR:CH08", 0, 1, 0},
    {"Dock 1:CH01", 0, 0, 0},
    {"Dock 2:CH01", 1, 0, 1},
    {"Office IPC:CH01", 0, 0, 0},
    {"Server room:CH01", 0, 1, 0},
    {"Yard PTZ:CH01", 0, 0, 1},
    {"Roof east:CH01", 0, 0, 0},
    {"Roof west:CH01", 1, 0, 0},
    {"Main hall camera with a long name:CH16", 0, 0, 0},
};

}  // namespace

// cells is filled in grid order. streams only gets entries when the clip loaded, so streams[i] is
// the stream of cells[i] by push order. next[i] is the clip unit stream i is fed next. pts is one
// counter shared by all streams.
struct ToolkitPage::Impl {
    std::shared_ptr<const kv::sim::AnnexBClip> clip;
    std::array<CVideoStatic*, 16> cells{};
    std::vector<std::unique_ptr<kv::VideoStream>> streams;
    std::array<std::size_t, 16> next{};
    std::int64_t pts = 0;
    QTimer feeder;
    CButtonST* hotButton = nullptr;
    CBitmapTab* tabs = nullptr;
    CTreeCtrlEx* keptTree = nullptr;
    QWidget* focusSink = nullptr;
    // The device tree's model and the panel's item records.
    CDeviceTree model;
    // Each node pointer sits in its own heap slot, so the address stored in _stTreeItemData::cell
    // stays valid when this vector grows. data keeps each item record alive for as long as the
    // page exists.
    std::vector<std::unique_ptr<_stTreeNodeInfo*>> nodeCells;
    std::vector<std::unique_ptr<_stTreeItemData>> data;
};

ToolkitPage::ToolkitPage(const QString& clipPath) : impl_(std::make_unique<Impl>()) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPageSheet);
    setPalette(pal);
    // The page size comes from the header constants, which the grid rectangles and the tests'
    // pixel positions also use.
    setFixedSize(kPageWidth, kPageHeight);
    setWindowTitle(QStringLiteral("Kelvane toolkit"));

    // The live grid: cells draw what the streams present from the decoding threads.
    Title(this, kGridX, 8, QStringLiteral("CVideoStatic + CTipStatic: 4 x 4 live cells"));
    // Load fills this on failure; the code treats a null clip as failure and shows the text in the
    // "clip missing" label.
    std::string error;
    impl_->clip = kv::sim::AnnexBClip::Load(clipPath.toStdString(), kv::sim::Codec::None, &error);
    for (int i = 0; i < 16; ++i) {
        // For example, i = 6 gives row 1, column 2: the title strip is at x 10 + 2*178 = 366, y 30
        // + 150 = 180, and the video starts 16 px lower at y 196.
        const int row = i / 4, column = i % 4;
        auto* strip = new CTipStatic(this);
        strip->setGeometry(TitleRect(row, column));
        strip->SetTitle(kTitles[i].title);
        strip->SetAlarmRecordMark(kTitles[i].alarm);
        strip->SetRecordMark(1, kTitles[i].scheduled);
        strip->SetRecordMark(0, kTitles[i].manual);
        auto* cell = new CVideoStatic(this);
        cell->setGeometry(VideoRect(row, column));
        impl_->cells[i] = cell;
        // Without a clip the cells are still placed, but no stream is created for them.
        if (!impl_->clip) continue;
        // The start index computed next is Count*i/16 passed to NextKey; with 400 units, cell 5
        // starts searching from unit 125.
        impl_->streams.push_back(std::make_unique<kv::VideoStream>(cell->Id()));
        // Cells start at different key frames so that they do not all show the same picture.
        impl_->next[i] = impl_->clip->NextKey((impl_->clip->Count() * static_cast<std::size_t>(i)) / 16);
    }
    if (impl_->clip) {
        // Every tick feeds each stream the unit at its own position, with that unit's key flag and
        // the same pts for all. Taking the next position modulo Count makes each cell go back to
        // unit 0 after the last one, so the clip loops.
        QObject::connect(&impl_->feeder, &QTimer::timeout, this, [this] {
            const auto& clip = *impl_->clip;
            for (std::size_t i = 0; i < impl_->streams.size(); ++i) {
                const std::size_t unit = impl_->next[i];
                impl_->streams[i]->Feed(clip.Bytes(unit), clip.At(unit).key, impl_->pts);
                impl_->next[i] = (unit + 1) % clip.Count();
            }
            ++impl_->pts;
        });
        // 40 ms per tick is 25 units a second for each cell.
        impl_->feeder.start(40);
    } else {
        auto* missing = new QLabel(QStringLiteral("clip missing: ") + QString::fromStdString(error), this);
        missing->setStyleSheet("color: #ff8080;");
        // Placed just below the fourth grid row: y = 30 + 4*150 + 4 = 634.
        missing->move(kGridX, kGridY + 4 * kPitchY + 4);
    }

    // Dialogs: the base with children, the message box and the sliding notice.
    const int right = 740;
    Title(this, right, 8, QStringLiteral("CDialog_Ex"));
    // A local object, so its children and OnInitDialog must all be done before Picture is called;
    // it is gone when the constructor returns.
    CDialog_Ex dialog;
    dialog.setWindowTitle(QStringLiteral("Device settings"));
    dialog.SetClientSize(QSize(280, 120));
    auto* name = new QLabel(QStringLiteral("Name"), dialog.Client());
    name->move(10, 12);
    auto* edit = new QLineEdit(QStringLiteral("Gate DVR"), dialog.Client());
    edit->setGeometry(70, 8, 190, 24);
    auto* slider = new QSlider(Qt::Horizontal, dialog.Client());
    slider->setGeometry(10, 44, 250, 24);
    slider->setValue(60);
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog.Client());
    ok->setGeometry(190, 84, 70, 26);
    // Called after the children are added and before Picture, so the picture shows the initialised
    // dialog.
    dialog.OnInitDialog();
    Picture(this, &dialog, QPoint(right, 30));

    Title(this, 1050, 8, QStringLiteral("CDialog_Ex (Player)"));
    CDialog_Ex player(nullptr, true, uikit::DialogLook::PlayerMain);
    player.setWindowTitle(QStringLiteral("Player"));
    player.SetClientSize(QSize(160, 120));
    auto* time = new QLabel(QStringLiteral("00:12:31"), player.Client());
    time->move(10, 10);
    player.OnInitDialog();
    Picture(this, &player, QPoint(1050, 30));

    Title(this, right, 198, QStringLiteral("CRHYesNoToAllDialog (type 52)"));
    CRHYesNoToAllDialog box;
    box.Prepare("Delete the selected device?", "tips", 52);
    Picture(this, &box, QPoint(right, 220));

    Title(this, 1050, 198, QStringLiteral("CMessageBoxDlg"));
    CMessageBoxDlg notice;
    notice.SetMessage("tips", "Configuration exported");
    Picture(this, &notice, QPoint(1050, 220));

    // Gauges, busy and progress bars, sliders.
    Title(this, right, 380, QStringLiteral("Gauges 15 / 55 / 85"));
    // Three gauges, 40 px wide and spaced 48 px apart, starting at the column x of 740.
    const short rates[] = {15, 55, 85};
    for (int i = 0; i < 3; ++i) {
        auto* gauge = new CCPURateControlCtrl(this);
        gauge->setGeometry(right + 48 * i, 400, 40, 52);
        gauge->SetRate(rates[i]);
    }
    Title(this, 900, 380, QStringLiteral("CKLYProgressCtrl: busy, 55%"));
    // Only the second bar is switched to kProgress; the first keeps the mode it is constructed
    // with, which the title shows as busy.
    auto* busy = new CKLYProgressCtrl(10, 3, this);
    busy->setGeometry(900, 404, 211, 12);
    auto* progress = new CKLYProgressCtrl(10, 55, this);
    progress->setGeometry(900, 428, 211, 12);
    progress->SetMode(CKLYProgressCtrl::kProgress);

    Title(this, right, 462, QStringLiteral("CBitSlider / CMySliderControl"));
    auto* bitSlider = new CBitSlider(this);
    bitSlider->SetChannelBitmaps(8434, 8433);
    bitSlider->SetThumbBitmaps(8435, 6, 16);
    bitSlider->SetThumbOffset(1);
    bitSlider->move(right, 484);
    bitSlider->setValue(40);
    auto* seeThrough = new CMySliderControl(this);
    seeThrough->setGeometry(1060, 478, 160, 30);
    seeThrough->setValue(70);

    Title(this, right, 514, QStringLiteral("CBitmapTab (hover on 2)"));
    impl_->tabs = new CBitmapTab(this);
    impl_->tabs->SetBitmapIds(450, 9);
    impl_->tabs->SetTabSize(70, 35);
    // The pairs passed are (0, 2), (3, 5) and (6, 8), giving three 70 px tabs in a 280 px wide
    // control.
    for (int i = 0; i < 3; ++i)
        impl_->tabs->AddTab(3 * i, 3 * i + 2);
    impl_->tabs->setGeometry(right, 536, 280, 35);

    // Lists and trees.
    Title(this, right, 580, QStringLiteral("CTabSheet"));
    auto* sheet = new CTabSheet(this);
    for (const char* page : {"Channel", "Network"}) {
        auto* w = new QWidget;
        auto* l = new QLabel(QStringLiteral("%1 page").arg(page), w);
        l->move(10, 10);
        sheet->AddPage(page, w);
    }
    // Both pages are added before Show is called.
    sheet->Show();
    sheet->setGeometry(right, 600, 230, 110);
    Title(this, 990, 580, QStringLiteral("CListCtrlEx"));
    auto* list = new CListCtrlEx(this);
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Event")});
    const char* events[][2] = {
        {"08:12", "login"}, {"08:13", "video lost"}, {"08:20", "alarm"}, {"08:31", "logout"}};
    for (auto& e : events)
        list->addTopLevelItem(new QTreeWidgetItem({e[0], e[1]}));
    list->setGeometry(990, 600, 240, 110);
    list->SetItemColor(1, 0x80C0FF);
    list->SetItemColor(2, 0x8080FF);

    Title(this, right, 718, QStringLiteral("CMyTreeCtrl"));
    auto* coloured = new CMyTreeCtrl(this);
    auto* area = new QTreeWidgetItem({QStringLiteral("Monitor area")});
    coloured->addTopLevelItem(area);
    for (const char* d : {"Gate DVR", "Lobby cam", "Yard PTZ"})
        area->addChild(new QTreeWidgetItem({d}));
    area->setExpanded(true);
    // child(1) is "Lobby cam", the only device shown blue and bold.
    coloured->SetItemColor(area->child(1), 0x0000FF);
    coloured->SetItemBold(area->child(1), true);
    coloured->setGeometry(right, 738, 230, 100);
    Title(this, 990, 718, QStringLiteral("CTreeCtrlEx (unfocused)"));
    impl_->keptTree = new CTreeCtrlEx(this);
    auto* users = new QTreeWidgetItem({QStringLiteral("Operators")});
    impl_->keptTree->addTopLevelItem(users);
    users->addChild(new QTreeWidgetItem({QStringLiteral("admin")}));
    users->addChild(new QTreeWidgetItem({QStringLiteral("night shift")}));
    users->setExpanded(true);
    // "night shift" stays selected. ShowStates moves the focus away from this tree, so the page
    // shows its unfocused selection.
    impl_->keptTree->setCurrentItem(users->child(1));
    impl_->keptTree->setGeometry(990, 738, 240, 100);

    // Statics, edit and buttons below the grid.
    const int y = kGridY + 4 * kPitchY + 20;
    // With the grid constants, y is 30 + 600 + 20 = 650, so this title sits at 632, under the last
    // grid row.
    Title(this, kGridX, y - 18, QStringLiteral("CStaticEx / uikit::CColorStatic / CVEdit / CButtonST"));
    auto* stat = new CStaticEx(this);
    stat->setGeometry(kGridX, y, 260, 50);
    stat->mainText = QStringLiteral("监控中心");
    stat->rightText = QStringLiteral("v1");
    stat->rightMargin = 8;
    stat->transparent = false;
    stat->backColor = 0x503020;
    stat->frame3d = true;
    auto* colour = new uikit::CColorStatic(this);
    colour->setGeometry(280, y + 10, 200, 30);
    colour->SetColors(QColor(230, 230, 230), Qt::yellow);
    colour->font = QFont(QStringLiteral("DejaVu Sans"), 11);
    colour->SetText(QStringLiteral("Operator: admin"));
    auto* vedit = new CVEdit(this);
    vedit->setGeometry(kGridX, y + 64, 200, 30);
    vedit->setText(QStringLiteral("centred text"));
    // NoFocus keeps the edit from taking the keyboard focus on the page.
    vedit->setFocusPolicy(Qt::NoFocus);
    auto* flat = new CButtonST(QStringLiteral("Open page"), this);
    flat->setGeometry(230, y + 64, 110, 30);
    impl_->hotButton = new CButtonST(QStringLiteral("Hover"), this);
    impl_->hotButton->setGeometry(350, y + 64, 110, 30);

    Title(this, 480, y - 18, QStringLiteral("CXTreeCtrl"));
    auto* devices = new CXTreeCtrl(this);
    devices->setGeometry(480, y, 240, 220);
    // The control gets the address of the model inside Impl; the model's root is created right
    // after, and the model lives as long as the page.
    devices->SetDeviceTree(&impl_->model);
    impl_->model.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "Monitor area");
    // Creates one tree item for a node together with its two records, attaches it under parent or
    // at the top level when parent is null, and returns it so that children can be added under it.
    const auto item = [this, devices](QTreeWidgetItem* parent, _stTreeNodeInfo* node) {
        impl_->nodeCells.push_back(std::make_unique<_stTreeNodeInfo*>(node));
        impl_->data.push_back(std::make_unique<_stTreeItemData>());
        impl_->data.back()->kind = node->type;
        impl_->data.back()->cell = impl_->nodeCells.back().get();
        auto* it = new QTreeWidgetItem({QString::fromStdString(node->Name())});
        CXTreeCtrl::SetItemData(it, impl_->data.back().get());
        if (parent)
            parent->addChild(it);
        else
            devices->addTopLevelItem(it);
        return it;
    };
    // The tree built here is root, two areas, one DVR per area and two channels per DVR: 1 + 2 + 2
    // + 4 = 9 items, so nine entries in nodeCells and in data.
    _stTreeNodeInfo* top = impl_->model.root.get();
    QTreeWidgetItem* topItem = item(nullptr, top);
    for (const char* areaName : {"North gate", "Warehouse"}) {
        _stTreeNodeInfo* area = top->AppendChild(std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, areaName));
        QTreeWidgetItem* areaItem = item(topItem, area);
        _stTreeNodeInfo* dvr = area->AppendChild(
            std::make_unique<_stTreeNodeInfo>(TREE_NODE_DEVICE, std::string(areaName) + " DVR"));
        QTreeWidgetItem* dvrItem = item(areaItem, dvr);
        for (const char* channel : {"CH01", "CH02"})
            item(dvrItem, dvr->AppendChild(std::make_unique<_stTreeNodeInfo>(TREE_NODE_CHANNEL, channel)));
    }
    devices->expandAll();

    // A 1 x 1 widget in the top-left corner with StrongFocus, so that setFocus in ShowStates can
    // take the focus from the trees.
    impl_->focusSink = new QWidget(this);
    impl_->focusSink->setFocusPolicy(Qt::StrongFocus);
    impl_->focusSink->setGeometry(0, 0, 1, 1);
}

// The timer is stopped first so that no tick uses the streams while they are cleared. The streams
// are cleared here because impl_ itself is only destroyed after this body, and the child widgets
// are deleted after that by the QWidget destructor.
ToolkitPage::~ToolkitPage() {
    impl_->feeder.stop();
    impl_->streams.clear();  // before the cells go: no stream draws into a window that is gone
}

// False as soon as any slot is empty or a cell has painted no frame yet.
bool ToolkitPage::AllCellsPlaying() const {
    for (const CVideoStatic* cell : impl_->cells)
        if (!cell || cell->PaintedFrames() == 0) return false;
    return true;
}

void ToolkitPage::ShowStates() {
    EnterState(impl_->hotButton);
    // x 105 falls in the second 70 px tab (70 to 140), the "hover on 2" of its title.
    MoveState(impl_->tabs, QPoint(105, 10));
    // The tree keeps its selection visible while another control has the focus.
    impl_->focusSink->setFocus();
}

}  // namespace gallery
