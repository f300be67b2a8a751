/*
 * Keeps up to 16 pages in fixed arrays beside a QTabBar whose painting is handed back to the
 * control, so DrawTab draws the tabs rather than the style. AddPage fills the next slot and a tab,
 * reusing a tab that DeleteAllLabels left behind. The bar's currentChanged drives ShowSelected,
 * which shows only the selected tab's page, and SetCurPage also runs the pages' UpdateData
 * exchange. LayoutBar and PageRect place the bar and the pages from the style bits, and
 * resizeEvent repeats both. Pages are held through QPointer, so a page the caller deletes reads as
 * null and is passed over.
 */
#include "skinlib/CBaseTabCtrl.h"

#include <QPainter>
#include <QResizeEvent>

#include "skinlib/SkinSupport.h"

using brisolt::WinRect;

namespace {

// The tab row: its painting belongs to the control.
class TabRow : public QTabBar {
public:
    // setDrawBase(false) drops the base line the style draws under the tabs, so the tabs' look
    // comes only from PaintTabs.
    TabRow(CBaseTabCtrl* owner) : QTabBar(owner), owner_(owner) { setDrawBase(false); }

protected:
    // Replaces QTabBar's painting entirely: the bar still handles clicks, sizes and tab
    // rectangles, but none of the style's tab drawing appears.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        owner_->PaintTabs(p);
    }

private:
    CBaseTabCtrl* owner_;
};

// indexOfMethod needs the normalized signature, so only a page whose meta-object has UpdateData
// taking exactly one bool qualifies.
bool HasUpdateData(const QWidget* page) {
    return page && page->metaObject()->indexOfMethod("UpdateData(bool)") >= 0;
}

// A page without UpdateData counts as success, so it never makes the control's UpdateData fail.
// DirectConnection calls the method at once, and its bool comes back through Q_RETURN_ARG.
bool PageUpdateData(QWidget* page, bool save) {
    if (!HasUpdateData(page)) return true;
    bool ok = true;
    QMetaObject::invokeMethod(page, "UpdateData", Qt::DirectConnection, Q_RETURN_ARG(bool, ok),
                              Q_ARG(bool, save));
    return ok;
}

}  // namespace

CBaseTabCtrl::CBaseTabCtrl(QWidget* parent, unsigned style)
    : QWidget(parent),
      style_(style),
      bar_(new TabRow(this)),
      font_(brisolt::PixelFont(QStringLiteral("Arial"), 15)) {
    // The shape is set before the first LayoutBar because the size hint that the layout uses
    // depends on whether the tabs run across or down.
    if (style_ & TCS_VERTICAL)
        bar_->setShape((style_ & TCS_RIGHT) ? QTabBar::RoundedEast : QTabBar::RoundedWest);
    else
        bar_->setShape((style_ & TCS_BOTTOM) ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
    bar_->setFont(font_);
    bar_->setExpanding(false);
    // Both clicks on the tab row and setCurrentIndex in SetCurPage arrive here.
    connect(bar_, &QTabBar::currentChanged, this, [this] { ShowSelected(); });
    LayoutBar();
}

CBaseTabCtrl::~CBaseTabCtrl() {
    // Detaches the pages so that deleting the control, which deletes its children, leaves the
    // caller's pages alive.
    DeleteAllLabels();
}

// The bar sits 2 pixels in from the edges at its own size hint. It runs down the left side, or
// against the right edge with TCS_RIGHT, when vertical, and along the bottom or the top otherwise.
void CBaseTabCtrl::LayoutBar() {
    const QSize hint = bar_->sizeHint();
    if (style_ & TCS_VERTICAL)
        bar_->setGeometry((style_ & TCS_RIGHT) ? width() - hint.width() - 2 : 2, 2, hint.width(),
                          hint.height());
    else if (style_ & TCS_BOTTOM)
        bar_->setGeometry(2, height() - hint.height() - 2, hint.width(), hint.height());
    else
        bar_->setGeometry(2, 2, hint.width(), hint.height());
}

void CBaseTabCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayoutBar();
    // A page whose parent is no longer this control has been taken elsewhere and keeps its own
    // geometry.
    for (int i = 0; i < pageCount_; ++i)
        if (pages_[i] && pages_[i]->parentWidget() == this) pages_[i]->setGeometry(PageRect());
}

int CBaseTabCtrl::AddPage(const char* title, QWidget* page, unsigned templateId, int image,
                          unsigned bitmapId) {
    // Slots fill in order, so the page count is also the next free index.
    const int n = pageCount_;
    if (n >= kMaxPages) return 0;
    const QString text = QString::fromUtf8(title).left(kTitleChars);
    // After DeleteAllLabels the tabs remain, so a slot that still has a tab only gets new text
    // instead of a second tab.
    if (n < bar_->count())
        bar_->setTabText(n, text);
    else
        bar_->addTab(text);
    // The icon index rides on the tab as its data. DrawTab reads it back, and the default -1 draws
    // no icon.
    bar_->setTabData(n, image);
    templates_[n] = templateId;
    bitmaps_[n] = bitmapId;
    pages_[n] = page;
    if (page) {
        page->setParent(this);
        page->hide();
    }
    // SetRect shows the new page in the page area, then ShowSelected hides it again unless its tab
    // is selected, so this order leaves only the selected page visible.
    pageCount_ = n + 1;
    LayoutBar();
    SetRect(n);
    ShowSelected();
    return 1;
}

// current_ goes back to 0, but the tab bar keeps its tabs and its selection.
void CBaseTabCtrl::DeleteAllLabels() {
    for (int i = 0; i < pageCount_; ++i) {
        if (!pages_[i]) continue;
        pages_[i]->hide();
        pages_[i]->setParent(nullptr);
        pages_[i] = nullptr;
    }
    pageCount_ = 0;
    current_ = 0;
}

QWidget* CBaseTabCtrl::GetPage(int index) const {
    return index >= 0 && index < pageCount_ ? pages_[index] : nullptr;
}

unsigned CBaseTabCtrl::BitmapOf(int index) const {
    return index >= 0 && index < pageCount_ ? bitmaps_[index] : 0;
}

// The old page saves with UpdateData(true) before the switch, and the new page loads with
// UpdateData(false) before it is shown. setCurrentIndex also runs ShowSelected when the index
// changes.
int CBaseTabCtrl::SetCurPage(int index) {
    if (index < 0 || index >= pageCount_) return 0;
    if (QWidget* old = GetPage(current_)) {
        old->hide();
        PageUpdateData(old, true);
    }
    current_ = index;
    bar_->setCurrentIndex(index);
    if (QWidget* page = GetPage(index)) {
        PageUpdateData(page, false);
        page->show();
    }
    return 1;
}

bool CBaseTabCtrl::UpdateData(bool save) {
    bool ok = true;
    // PageUpdateData comes first in the expression, so every page is called even after one has
    // failed; ok stays false from the first failure on.
    for (int i = 0; i < pageCount_; ++i)
        ok = PageUpdateData(pages_[i], save) && ok;
    return ok;
}

// Worked from the first tab's rectangle in control coordinates. Example with tabs on top: tab 0 at
// (2,2), 80x24, gives rl 2 and rb 26, so in a 400x300 control the page area is x 2, y 27, 396 wide
// and 271 high. With no tabs the rectangle shrinks to a point at the bar's position.
QRect CBaseTabCtrl::PageRect() const {
    const QRect r =
        bar_->count() > 0 ? bar_->tabRect(0).translated(bar_->pos()) : QRect(bar_->pos(), QSize(0, 0));
    const int rl = r.left(), rt = r.top(), rr = r.left() + r.width(), rb = r.top() + r.height();
    const int cr = width(), cb = height();
    if (style_ & TCS_VERTICAL) {
        if (style_ & TCS_RIGHT) return QRect(0, 0, 0, 0);
        return QRect(rr, rt + 1, cr - rl, cb - rt - 1);
    }
    // Bottom tabs: the area starts near the top and its height is the control's less one tab
    // height and 5 pixels; 24-pixel tabs in a 300-pixel control give 271.
    if (style_ & TCS_BOTTOM) return QRect(rl, 1, cr - rl - 2, cb - (rb - rt) - 5);
    return QRect(rl, rb + 1, cr - rl - 2, cb - rb - 3);
}

void CBaseTabCtrl::SetRect(int index) {
    QWidget* page = GetPage(index);
    if (!page) return;
    page->setGeometry(PageRect());
    page->raise();
    page->show();
}

void CBaseTabCtrl::ShowSelected() {
    const int selected = bar_->currentIndex();
    for (int i = 0; i < pageCount_; ++i) {
        if (!pages_[i]) continue;
        pages_[i]->setVisible(i == selected);
    }
    bar_->update();
}

// A null list clears the icons. The list is copied, so the caller's list may go.
int CBaseTabCtrl::SetImageList(const QList<QPixmap>* icons) {
    icons_ = icons ? *icons : QList<QPixmap>();
    bar_->update();
    return 1;
}

int CBaseTabCtrl::SetImageList(int cx, int cy, unsigned firstId, unsigned lastId) {
    // builtIcons_ is set before any loading, so every later call gets kErrorAlreadyExists.
    if (builtIcons_) {
        lastError_ = kErrorAlreadyExists;
        return 0;
    }
    builtIcons_ = true;
    QList<QPixmap> icons;
    // The id >= firstId test ends the loop if ++id wraps past the largest unsigned value, as it
    // does when lastId is that maximum. A firstId above lastId loads nothing and installs an empty
    // list.
    for (unsigned id = firstId; id <= lastId && id >= firstId; ++id) {
        const QImage icon = brisolt::LoadResourcePicture(id);
        // One missing picture empties the current icons, and the pictures already loaded are
        // dropped.
        if (icon.isNull()) {
            icons_.clear();
            return 0;
        }
        // Scaled to exactly cx by cy, ignoring the picture's proportions.
        icons << QPixmap::fromImage(icon.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return SetImageList(&icons);
}

void CBaseTabCtrl::DrawTab(QPainter& p, int index, bool buttons) {
    const bool selected = index == bar_->currentIndex();
    QRect tab = bar_->tabRect(index);
    // The selected tab grows 2 pixels up and 2 down so it stands out from the row; in button style
    // every tab keeps the same size.
    if (!buttons && selected) tab.adjust(0, -2, 0, 2);
    // r and b are one past the last column and row (left plus width); the frame lines below are
    // drawn against these edges.
    const int l = tab.left(), t = tab.top(), r = tab.left() + tab.width(), b = tab.top() + tab.height();
    p.save();
    const unsigned bitmap = BitmapOf(index);
    const QImage picture = bitmap ? brisolt::LoadResourcePicture(bitmap) : QImage();
    auto line = [&p](int x1, int y1, int x2, int y2) { p.drawLine(x1, y1, x2, y2); };
    // A tab picture replaces the whole fill and frame; the caption and icon are still drawn over
    // it.
    if (!picture.isNull()) {
        p.drawImage(tab, picture);
    } else if (buttons) {
        p.fillRect(WinRect(l + 1, t + 2, r - 2, b), selected ? currentColour_ : tabColour_);
        p.setPen(selected ? QColor(51, 51, 53) : frameColour_);
        line(l, t, l, b - 1);
        line(l, t, r - 2, t);
        line(r - 2, t + 1, r - 2, b - 2);
        line(l + 1, b - 1, r - 2, b - 1);
        if (selected) {
            line(l + 1, t + 1, l + 1, b - 2);
            line(l + 1, t + 1, r - 2, t + 1);
        }
    } else {
        // Tab style: top and left edges in the frame colour (white when selected) with a cut
        // corner pixel, two darker lines on the right for depth, and a white bottom line only on
        // unselected tabs, so the selected tab opens into the page.
        p.fillRect(WinRect(l + 1, t + 2, r - 2, b), selected ? currentColour_ : tabColour_);
        p.setPen(selected ? QColor(255, 255, 255) : frameColour_);
        p.drawPoint(l + 1, t + 1);
        line(l, t + 2, l, b - 1);
        line(l + 2, t, r - 3, t);
        p.setPen(QColor(64, 64, 64));
        p.drawPoint(r - 2, t + 1);
        line(r - 1, t + 2, r - 1, b - 1);
        p.setPen(QColor(128, 128, 128));
        line(r - 2, t + 2, r - 2, b - 1);
        if (!selected) {
            p.setPen(QColor(255, 255, 255));
            line(l, b, r - 1, b);
        }
    }
    // The caption area starts textX_ and textY_ pixels inside the tab.
    QRect caption = WinRect(l + textX_, t + textY_, r, b);
    const int image = bar_->tabData(index).toInt();
    // An index outside the icon list, including the default -1, draws no icon.
    if (image >= 0 && image < icons_.size()) {
        const QPixmap& icon = icons_[image];
        // The icon sits one space width into the caption, and the text is centred in the space
        // left to its right.
        const int space = QFontMetrics(font_).horizontalAdvance(QLatin1Char(' '));
        p.drawPixmap(caption.left() + space, caption.top(), icon);
        caption.setLeft(caption.left() + space + icon.width());
    }
    p.setFont(font_);
    p.setPen(buttons && selected ? QColor(174, 112, 0) : textColour_);
    p.drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, bar_->tabText(index));
    p.restore();
}

// Drawn last to first, so where tabs overlap (as the enlarged selected tab can), an earlier tab's
// drawing lands over a later one's.
void CBaseTabCtrl::PaintTabs(QPainter& p) {
    const bool buttons = (style_ & TCS_BUTTONS) != 0;
    for (int i = bar_->count() - 1; i >= 0; --i)
        DrawTab(p, i, buttons);
}
