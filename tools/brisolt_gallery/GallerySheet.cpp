/*
 * Builds one fixed-size sheet that shows the skin library's controls in sample states side by
 * side. BuildSheet makes an unparented widget, gives it a dark palette and calls one function per
 * area; each function places controls at absolute positions under a heading. The controls read
 * their pictures from files under the module folder's res/gallery/ and from the res/bmp/ resource
 * numbers, the names DrawArt writes, so those files must exist first. ShowStates must run
 * afterwards on the same sheet. It finds controls by the object names given here and sets hover,
 * pressed, disabled and selection through sent events and the controls' own setters. Top-level
 * dialogs appear only as pixmaps grabbed into labels.
 */
#include "GallerySheet.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "GalleryArt.h"
#include "GalleryKit.h"
#include "skinlib/BrisoltResources.h"
#include "skinlib/CBaseTabCtrl.h"
#include "skinlib/CBitComboBox.h"
#include "skinlib/CBitmapSlider.h"
#include "skinlib/CCheckComboBoxCl.h"
#include "skinlib/CColorStatic.h"
#include "skinlib/CComboBoxCl.h"
#include "skinlib/CEditWithButton.h"
#include "skinlib/CImageEx.h"
#include "skinlib/CImageWnd.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/CMsgTipClDlg.h"
#include "skinlib/CSkinEdit.h"
#include "skinlib/CSkinMsgBoxCl.h"
#include "skinlib/CSkinMsgTipCl.h"
#include "skinlib/CXDataPack.h"
#include "skinlib/CXPButton.h"
#include "skinlib/ClrButton.h"
#include "skinlib/ClrTabSheetBar.h"
#include "skinlib/ClrToolBar.h"
#include "skinlib/ClrTreeCtrlEx.h"
#include "skinlib/CxSkinButton.h"
#include "skinlib/PngButton.h"

namespace gallery {

namespace {

// The sheet's background colour, applied through the Window palette role.
const QColor kSheet(72, 74, 80);

// Shows one nine-part picture at its own size and stretched two ways, beside a greyed copy of the
// snapshot. With 6-pixel margins the corners of nine.png stay 6 by 6 while the middle stretches;
// at 24 by 24, the size the picture is drawn at, nothing stretches.
class NinePartView : public QWidget {
public:
    explicit NinePartView(QWidget* parent) : QWidget(parent) {
        image_.LoadFromResource("gallery/nine.png");
        const QMargins margins(6, 6, 6, 6);
        image_.SetNinePart(&margins);
        grey_.LoadFromResource("gallery/snap.png");
        grey_.GrayScale();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        image_.Draw2(p, QRect(0, 0, 24, 24));
        image_.Draw2(p, QRect(30, 0, 90, 40));
        image_.Draw2(p, QRect(0, 46, 120, 24));
        grey_.Draw2(p, QRect(130, 0, 80, 60));
    }

private:
    CImageEx image_, grey_;
};

class Page : public QWidget {
public:
    // A plain page for the tab control, carrying only a label at 8,8.
    Page(QWidget* parent, const QString& text) : QWidget(parent) {
        auto* label = new QLabel(text, this);
        label->setStyleSheet("color: #dfe6ee;");
        label->move(8, 8);
    }
};

void Buttons(QWidget* sheet) {
    // All four PngButtons share the same four pictures and differ only in their object names.
    // ShowStates uses those names to set hover, pressed and disabled, leaving the first button
    // normal.
    Title(sheet, 20, 8, "PngButton: 4 states");
    const char* states[] = {"png_normal", "png_hover", "png_pressed", "png_disabled"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new PngButton(sheet);
        b->setObjectName(states[i]);
        b->setGeometry(20 + 70 * i, 32, 60, 28);
        b->SetButtonImage("res\\gallery\\ptz_n.png", "res\\gallery\\ptz_h.png", "res\\gallery\\ptz_d.png",
                          "res\\gallery\\ptz_x.png");
        b->SetButtonText("PTZ");
    }
    Title(sheet, 310, 8, "PngButtonEx");
    for (int i = 0; i < 4; ++i) {
        auto* b = new PngButtonEx(sheet);
        b->setObjectName(QString("ex_%1").arg(i));
        b->move(310 + 54 * i, 34);
        // PngButtonEx takes the single strip of four 48 by 24 frames instead of four files.
        b->SetButtonImage(PngButton::getModulePath().append("res/gallery/strip.png").toUtf8().constData());
        b->setText("Ex");
    }
    Title(sheet, 540, 8, "CXPButton");
    const char* xp[] = {"xp_normal", "xp_hover", "xp_pressed"};
    for (int i = 0; i < 3; ++i) {
        // The first button is the PNG variant, so both classes appear with the same three resource
        // pictures.
        auto* b = i == 0 ? new CXPPNGButton(sheet) : new CXPButton(sheet);
        b->setObjectName(xp[i]);
        b->setGeometry(540 + 56 * i, 34, 48, 24);
        b->SetOperationBitmap(kXpNormal, kXpHover, kXpPressed);
    }
    Title(sheet, 720, 8, "CxSkinButton: normal, hover, pressed, default");
    const char* skins[] = {"skin_normal", "skin_hover", "skin_pressed", "skin_default"};
    // The captions use & to mark the access key, and the fourth button is made the default.
    const char* captions[] = {"确定(&O)", "取消(&C)", "重试(&R)", "是(&Y)"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new CxSkinButton(sheet);
        b->setObjectName(skins[i]);
        b->setGeometry(720 + 78 * i, 34, 70, 23);
        b->setText(QString::fromUtf8(captions[i]));
        b->SetSkin(brisolt::kButtonNormalResource, brisolt::kButtonHotResource, brisolt::kButtonHotResource);
        if (i == 3) b->SetDefault(true);
    }
    Title(sheet, 1040, 8, "ClrButton");
    // ClrButton is built without a parent and gets its rectangle and parent from Create.
    auto* clr = new ClrButton;
    clr->Create(QRect(1040, 32, 130, 30), sheet, 11);
    clr->SetImage(PngButton::getModulePath().append("res/gallery/clr.png").toUtf8().constData());
    clr->SetCaption("Image button");
}

void Bars(QWidget* sheet) {
    Title(sheet, 20, 72, "ClrTabSheetBar: selected, hover");
    auto* bar = new ClrTabSheetBar;
    bar->setObjectName("tabbar");
    // Tab icons are read by full path from the module folder, tab0 to tab4 in order, numbered 100
    // to 104. Item 1 is selected here, and ShowStates later hovers item 3.
    bar->Create(56, 6, QRect(20, 64, 330, 88), sheet, 21);
    const char* names[] = {"Live", "Record", "Alarm", "Map", "Users"};
    const QString folder = PngButton::getModulePath() + "res/gallery/";
    for (int i = 0; i < 5; ++i)
        bar->InsertItem((folder + QString("tab%1.png").arg(i)).toUtf8().constData(), names[i], 100 + i);
    bar->SetCurSel(1);

    Title(sheet, 370, 72, "ClrToolBar: fixed first tab, selected, hover with close");
    auto* strip = new ClrToolBar;
    strip->setObjectName("toolbar");
    strip->Create(69, 4, QRect(370, 90, 520, 69), sheet, 22);
    const char* pages[] = {"Home", "Gate", "Yard", "Hall", "Lift", "Roof"};
    // There are six pages but five icons, so i % 5 gives the sixth page, Roof, the tab0 icon
    // again.
    for (int i = 0; i < 6; ++i)
        strip->InsertItem((folder + QString("tab%1.png").arg(i % 5)).toUtf8().constData(), pages[i], 200 + i);
    // Item 2, Yard, is selected here; ShowStates later moves the pointer over item 4, Lift.
    strip->SetCurSel(2);
}

void TreesAndLists(QWidget* sheet) {
    Title(sheet, 20, 172, "ClrTreeCtrlEx (library, settings)");
    const QString folder = PngButton::getModulePath() + "res/gallery/";
    const QByteArray a = (folder + "tree_a.png").toUtf8(), b = (folder + "tree_b.png").toUtf8();
    auto* tree = new ClrTreeCtrlEx;
    tree->setObjectName("tree");
    tree->Create(QRect(20, 192, 200, 300), sheet, 31);
    // ShowStates depends on this order. Live view is top[0], Record is top[1] and System is
    // top[2]. Users is System's first child, and Storage is the second child of Live view.
    auto* live = tree->InsertItem(nullptr, a, "Live view", ClrTreeCtrlEx::kNoCount, 1, 1);
    tree->InsertItem(live, a, "Cameras", 16, 0, 11);
    tree->InsertItem(live, b, "Storage", ClrTreeCtrlEx::kNoCount, 0, 12);
    tree->InsertItem(live, b, "Alarms", 3, 0, 13);
    auto* rec = tree->InsertItem(nullptr, a, "Record", ClrTreeCtrlEx::kNoCount, 1, 2);
    tree->InsertItem(rec, b, "Plans", ClrTreeCtrlEx::kNoCount, 0, 21);
    auto* sys = tree->InsertItem(nullptr, a, "System", ClrTreeCtrlEx::kNoCount, 1, 3);
    tree->InsertItem(sys, b, "Users", ClrTreeCtrlEx::kNoCount, 0, 31);
    tree->InsertItem(sys, b, "Logs", ClrTreeCtrlEx::kNoCount, 0, 32);
    // CalcItemRect runs once every item is in, before ShowStates reads the items' rowRect
    // positions.
    tree->CalcItemRect();

    // The second tree uses the application variant and is placed with setGeometry instead of
    // Create.
    auto* app = new ClrTreeCtrlEx(sheet, ClrTreeCtrlEx::Variant::kApplication);
    app->setObjectName("apptree");
    app->setGeometry(230, 192, 170, 300);
    auto* general = app->InsertItem(nullptr, a, "General", ClrTreeCtrlEx::kNoCount, 1, 1);
    app->InsertItem(general, b, "Language", ClrTreeCtrlEx::kNoCount, 0, 11);
    app->InsertItem(general, b, "Start-up", ClrTreeCtrlEx::kNoCount, 0, 12);
    auto* disks = app->InsertItem(nullptr, a, "Disks", ClrTreeCtrlEx::kNoCount, 1, 2);
    app->InsertItem(disks, b, "Recycling", ClrTreeCtrlEx::kNoCount, 0, 21);
    app->CalcItemRect();

    Title(sheet, 420, 172, "CListCtrlCl: colours, checks, selection; the program's variant");
    auto* list = new CListCtrlCl(sheet);
    list->setObjectName("list");
    list->setGeometry(420, 192, 470, 170);
    // The column widths, 170 + 110 + 166 = 446, fit within the 470-pixel list.
    list->SetExtendedStyle(CListCtrlCl::LVS_EX_CHECKBOXES);
    list->SetHeaderBKColor(171, 199, 235, 3);
    list->SetHeaderHeight(1.3f);
    list->InsertColumn(0, "Device", CListCtrlCl::LVCFMT_LEFT, 170);
    list->InsertColumn(1, "Channel", CListCtrlCl::LVCFMT_RIGHT, 110);
    list->InsertColumn(2, "State", CListCtrlCl::LVCFMT_CENTER, 166);
    const char* rows[][3] = {{"Gate DVR", "1", "recording"},
                             {"Yard camera", "2", "live"},
                             {"Hall NVR", "14", "offline"},
                             {"Lift camera", "3", "alarm"},
                             {"Roof camera", "1", "live"}};
    for (int r = 0; r < 5; ++r) {
        list->InsertItem(r, rows[r][0]);
        list->SetItemText(r, 1, rows[r][1]);
        list->SetItemText(r, 2, rows[r][2]);
    }
    // Column 2 gets a green tint, and the following calls give single cells their own background
    // and text colours.
    list->SetColColor(2, QColor(232, 240, 232));
    list->SetItemColor(2, 3, QColor(250, 200, 200));
    list->SetItemTextColor(2, 3, QColor(180, 0, 0));
    list->SetItemTextColor(2, 2, QColor(120, 120, 120));
    // Rows 0 and 3 are checked and row 1 is selected, so the three looks can be compared side by
    // side.
    list->SetCheck(0, true);
    list->SetCheck(3, true);
    list->SelectRow(1);

    auto* old = new CListCtrlCl(sheet, CListCtrlCl::Variant::kApplication);
    old->setObjectName("applist");
    old->setGeometry(420, 372, 470, 120);
    old->InsertColumn(0, "Time", CListCtrlCl::LVCFMT_LEFT, 140);
    old->InsertColumn(1, "Event", CListCtrlCl::LVCFMT_CENTER, 170);
    old->InsertColumn(2, "Device", CListCtrlCl::LVCFMT_RIGHT, 150);
    old->SetHeaderBKColor(90, 96, 110, 2);
    old->SetHeaderTextColor(Qt::white);
    // The application variant gets darker header colours, white header text and 22-pixel rows.
    old->SetRowHeigt(22);
    const char* events[][3] = {{"08:00:12", "video lost", "Gate DVR"}, {"08:03:40", "motion", "Yard camera"}};
    for (int r = 0; r < 2; ++r) {
        old->InsertItem(r, events[r][0]);
        old->SetItemText(r, 1, events[r][1]);
        old->SetItemText(r, 2, events[r][2]);
    }

    Title(sheet, 900, 172, "CXDataPack: March 2013, flagged days");
    auto* calendar = new CXDataPack;
    calendar->setObjectName("calendar");
    calendar->Create(sheet, QRect(900, 192, 280, 208), 3024);
    // Days 5, 6 and 20 of the shown month are flagged.
    calendar->SetData(2013, 3, 10);
    for (int day : {5, 6, 20})
        calendar->SetFlagDay(day);

    Title(sheet, 900, 408, "CBaseTabCtrl: flat tabs and a picture tab");
    auto* tabs = new CBaseTabCtrl(sheet);
    tabs->setObjectName("pagetabs");
    tabs->setGeometry(900, 428, 320, 64);
    tabs->AddPage("General", new Page(tabs, "page one"), 1);
    tabs->AddPage("Network", new Page(tabs, "page two"), 2);
    // The third page takes the kTabPage picture drawn by DrawArt.
    tabs->AddPage("Picture", new Page(tabs, "page three"), 3, -1, kTabPage);
    tabs->SetCurPage(1);
}

void Dialogs(QWidget* sheet) {
    Title(sheet, 20, 502, "CSkinMsgBoxCl, counting down");
    // The box lives on the stack and is never shown; only its grab survives in the label. It is
    // filled by PrepareBox and then given one event of its countdown timer before the grab.
    CSkinMsgBoxCl box;
    box.PrepareBox("Brisolt", "Stop recording on all channels?", 0x103, nullptr, nullptr, 5);
    box.OnTimer(CSkinMsgBoxCl::kCountdownTimer);
    Picture(sheet, &box, QPoint(20, 522));

    Title(sheet, 360, 502, "CSkinMsgTipCl: text; picture");
    CSkinMsgTipCl tip;
    // One tip carries only text and the other only a picture path, each with the unused slots of
    // SetContents left empty.
    tip.SetContents("warning", "Disk D: is full. Recording moved on to disk E: of the recorder.", "", "");
    Picture(sheet, &tip, QPoint(360, 522));
    CSkinMsgTipCl picture;
    picture.SetContents("alarm", "", "",
                        (PngButton::getModulePath() + "res/gallery/snap.png").toUtf8().constData());
    Picture(sheet, &picture, QPoint(546, 522));

    Title(sheet, 736, 502, "CMsgTipClDlg");
    CMsgTipClDlg grid;
    // The first row is a heading without a value, marked kMsgTipHeading. The other rows are name
    // and value pairs marked 0.
    grid.ShowMsgTip({{"Gate DVR", {}, kMsgTipHeading},
                     {"Address", "192.168.1.64", 0},
                     {"Channels", "16", 0},
                     {"State", "online", 0}});
    Picture(sheet, &grid, QPoint(736, 522));
}

void Inputs(QWidget* sheet) {
    Title(sheet, 900, 502, "Combo boxes: history, check, flat (hover)");
    // The history combo shows its second entry, and the check combo has item 2 checked and
    // current. The flat combo is named so that ShowStates can give it hover.
    auto* history = new CBitComboBox(false, sheet);
    history->setGeometry(900, 522, 200, 24);
    for (const char* t : {"192.168.1.80", "192.168.1.64", "10.0.0.5"})
        history->AddString(t);
    history->setCurrentIndex(1);
    auto* check = new CCheckComboBoxCl;
    check->Create(QRect(900, 552, 200, 24), sheet, 41);
    for (const char* t : {"all", "video lost", "motion", "alarm in"})
        check->addItem(t);
    check->SetCheck(2, true);
    check->setCurrentIndex(2);
    auto* flat = new CComboBoxCl(sheet);
    flat->setObjectName("flat");
    flat->setGeometry(900, 582, 200, 24);
    flat->AddString("Main stream");
    flat->AddString("Sub stream");

    Title(sheet, 900, 614, "CSkinEdit: plain, hover; CEditWithButton");
    auto* plain = new CSkinEdit(sheet);
    plain->setGeometry(900, 634, 150, 24);
    plain->setText("admin");
    auto* hover = new CSkinEdit(sheet);
    hover->setObjectName("edit_hover");
    hover->setGeometry(1060, 634, 150, 24);
    hover->setText("hovered");
    // Both edits share the two pictures and the same areas. The text area is 130 by 16 at 4,4. The
    // button area starts at x = 150, where EditBack puts its disc on the 170-pixel filled picture
    // (170 - 20 = 150).
    auto* empty = new CEditWithButton(sheet);
    empty->move(900, 664);
    empty->SetBitmaps(kEditEmpty, kEditFilled);
    empty->SetEditArea(QRect(4, 4, 130, 16));
    empty->SetButtonArea(QRect(150, 4, 16, 16));
    empty->setPlaceholderText("search device");
    auto* filled = new CEditWithButton(sheet);
    filled->move(1060 - 10, 664);
    filled->SetBitmaps(kEditEmpty, kEditFilled);
    filled->SetEditArea(QRect(4, 4, 130, 16));
    filled->SetButtonArea(QRect(150, 4, 16, 16));
    filled->setText("Gate");

    Title(sheet, 900, 698, "CBitmapSlider: plain, pictures");
    auto* slider = new CBitmapSlider(sheet);
    slider->setGeometry(900, 720, 150, 20);
    slider->SetRange(0, 100);
    slider->SetPos(30);
    // The picture slider is given only a position, not a size, unlike the plain one above it.
    auto* skinned = new CBitmapSlider(sheet);
    skinned->move(1060, 722);
    skinned->SetBitmapChannel(kSliderChannel, kSliderActive);
    skinned->SetBitmapThumb(kSliderThumb, kSliderThumbHot);
    skinned->SetRange(0, 100);
    skinned->SetPos(70);
}

void Statics(QWidget* sheet) {
    Title(sheet, 20, 722,
          "CColorStatic: colours, centred, see-through; CImageWnd; CImageEx nine parts and grey");
    auto* colour = new CColorStatic(sheet);
    colour->setGeometry(20, 744, 200, 30);
    colour->SetBkColor(QColor(27, 26, 26));
    colour->SetTextColor(QColor(255, 200, 60));
    colour->SetText("Channel 01 - Gate");
    auto* centred = new CColorStatic(sheet);
    centred->setGeometry(20, 780, 200, 30);
    centred->SetBkColor(QColor(40, 70, 110));
    centred->SetTextColor(Qt::white);
    centred->SetText("2013-03-10");
    centred->HCenterText();
    centred->VCenterText();
    auto* clear = new CColorStatic(sheet);
    clear->setGeometry(20, 816, 200, 44);
    // The see-through static has no background colour, and the newline gives it two lines of text.
    clear->SetBkTransparent(true);
    clear->SetTextColor(QColor(180, 230, 180));
    clear->SetText("see-through\nsecond line");

    auto* image = new CImageWnd(sheet);
    image->setGeometry(240, 744, 120, 90);
    image->SetImagePath((PngButton::getModulePath() + "res/gallery/snap.png").toUtf8().constData());
    // The second image window gets no image path, only a background colour.
    auto* none = new CImageWnd(sheet);
    none->setGeometry(370, 744, 60, 45);
    none->SetBackgroundColor(QColor(200, 210, 220));

    auto* nine = new NinePartView(sheet);
    nine->setGeometry(450, 744, 220, 80);
}

}  // namespace

QWidget* BuildSheet() {
    // The sheet has no parent, so the caller owns it. autoFillBackground is needed for the
    // palette's Window colour to be painted.
    auto* sheet = new QWidget;
    sheet->setWindowTitle("Brisolt controls");
    sheet->setFixedSize(kSheetWidth, kSheetHeight);
    sheet->setAutoFillBackground(true);
    QPalette pal = sheet->palette();
    pal.setColor(QPalette::Window, kSheet);
    sheet->setPalette(pal);
    // Each area adds its children in turn, and the object names they set are what ShowStates looks
    // up.
    Buttons(sheet);
    Bars(sheet);
    TreesAndLists(sheet);
    Dialogs(sheet);
    Inputs(sheet);
    Statics(sheet);
    return sheet;
}

void ShowStates(QWidget* sheet) {
    // Controls are looked up by object name. The static_casts rely on each name belonging to the
    // class BuildSheet created under it.
    auto find = [sheet](const char* name) { return sheet->findChild<QWidget*>(name); };
    // Hover comes from a sent enter event, pressed from setDown or OnMyActive, and disabled from
    // SetDisabledFlag.
    EnterState(find("png_hover"));
    static_cast<PngButton*>(find("png_pressed"))->setDown(true);
    static_cast<PngButton*>(find("png_disabled"))->SetDisabledFlag(true);
    EnterState(find("ex_1"));
    static_cast<PngButtonEx*>(find("ex_2"))->setDown(true);
    static_cast<PngButtonEx*>(find("ex_3"))->SetDisabledFlag(true);
    EnterState(find("xp_hover"));
    static_cast<CXPButton*>(find("xp_pressed"))->OnMyActive(true);
    EnterState(find("skin_hover"));
    static_cast<CxSkinButton*>(find("skin_pressed"))->setDown(true);
    auto* bar = static_cast<ClrTabSheetBar*>(find("tabbar"));
    // The pointer is moved to the centre of item 3 of the tab bar and item 4 of the toolbar.
    MoveState(bar, bar->GetItem(3).itemRect.center());
    auto* strip = static_cast<ClrToolBar*>(find("toolbar"));
    MoveState(strip, strip->GetItem(4).itemRect.center());
    auto* tree = static_cast<ClrTreeCtrlEx*>(find("tree"));
    const auto& top = tree->TopLevel();
    // "Record" closed, "Users" selected, "Storage" under the pointer.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(top[1]->rowRect.center()),
                      QPointF(tree->mapToGlobal(top[1]->rowRect.center())), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(tree, &press);
    const QPoint users = top[2]->children[0]->rowRect.center();
    QMouseEvent pick(QEvent::MouseButtonPress, QPointF(users), QPointF(tree->mapToGlobal(users)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree, &pick);
    // The pointer ends on Storage, the second child of Live view, so that row shows its hover
    // look.
    MoveState(tree, top[0]->children[1]->rowRect.center());
    // The flat combo and the second skinned edit get their hover look last.
    EnterState(find("flat"));
    EnterState(find("edit_hover"));
}

}  // namespace gallery
