/*
 * Shared tab-row behaviour: InsertItem places each new tab by its position through CalcItemRect,
 * SetCurSel marks one tab selected, TrackHover and leaveEvent keep every tab's hover state, and
 * TabAt and DrawTab serve the click and paint handlers of the derived bars. Tab rectangles are
 * computed once, at insertion, from the widget's height at that moment.
 */
#include "skinlib/ClrBarBase.h"

#include <QPainter>

#include "skinlib/BrisoltResources.h"
#include "skinlib/SkinSupport.h"

using brisolt::WinRect;

namespace {
// Height of the caption strip at the bottom of each tab, and the picture's gap below the tab's top
// edge.
constexpr int kCaptionBand = 20;
constexpr int kPictureTop = 4;
}  // namespace

ClrBarBase::ClrBarBase(int cellWidth, int centring, unsigned itemHeight, QWidget* parent)
    : QWidget(parent), itemHeight_(itemHeight), cell_(cellWidth), centring_(centring) {
    setMouseTracking(true);
}

ClrBarBase::~ClrBarBase() = default;

ClrBarBase::item ClrBarBase::GetItem(int index) const {
    return index >= 0 && index < GetItemCount() ? items_[index] : item{};
}

bool ClrBarBase::Create(unsigned itemHeight, unsigned itemGap, const QRect& rect, QWidget* parent,
                        unsigned id) {
    itemHeight_ = itemHeight;
    gap_ = itemGap;
    id_ = id;
    setParent(parent);
    setGeometry(rect);
    show();
    return true;
}

void ClrBarBase::CalcItemRect(item& it, unsigned index) const {
    // Tabs sit side by side from x = 0, one cell plus one gap apart: with a 60-pixel cell and a
    // 4-pixel gap, tab 2 starts at 128.
    const int left = (static_cast<int>(gap_) + cell_) * static_cast<int>(index);
    // Every tab is placed by centring_, not by its own height, so all tabs share the same top.
    const int top = (height() - centring_) / 2;
    const int bottom = top + static_cast<int>(itemHeight_);
    it.itemRect = WinRect(left, top, left + cell_, bottom);
    it.captionRect = WinRect(left, bottom - kCaptionBand, left + cell_, bottom);
}

void ClrBarBase::InsertItem(const char* imagePath, const char* caption, quint32 data) {
    item it;
    it.imagePath = QString::fromUtf8(imagePath);
    it.caption = QString::fromUtf8(caption);
    it.data = data;
    CalcItemRect(it, static_cast<unsigned>(items_.size()));
    items_.append(it);
    update();
}

void ClrBarBase::SetCurSel(unsigned index) {
    if (index >= static_cast<unsigned>(items_.size())) return;
    for (int i = 0; i < items_.size(); ++i)
        items_[i].selected = static_cast<unsigned>(i) == index ? 1 : 0;
    update();
}

void ClrBarBase::SetTextColor(const QColor& color) {
    text_ = color;
    update();
}

void ClrBarBase::PostSelect(quint32 wParam, quint32 lParam) {
    QMetaObject::invokeMethod(
        this, [this, wParam, lParam] { emit clrBarSelect(wParam, lParam); }, Qt::QueuedConnection);
}

int ClrBarBase::TabAt(const QPoint& p) const {
    for (int i = 0; i < GetItemCount(); ++i)
        if (items_[i].closeState == 0 && items_[i].itemRect.contains(p)) return i;
    return -1;
}

bool ClrBarBase::TrackHover(const QPoint& p) {
    bool changed = false;
    for (item& it : items_) {
        // 0 marks the tab under the pointer, and -1 marks the rest.
        const int state = it.itemRect.contains(p) ? 0 : -1;
        if (it.hoverState != state) {
            it.hoverState = state;
            changed = true;
        }
    }
    return changed;
}

void ClrBarBase::leaveEvent(QEvent* e) {
    bool changed = false;
    for (item& it : items_) {
        if (it.hoverState != -1) {
            it.hoverState = -1;
            changed = true;
        }
    }
    // Repaints only when some tab was still marked as hovered.
    if (changed) update();
    QWidget::leaveEvent(e);
}

void ClrBarBase::DrawTab(QPainter& p, const item& it, bool hoverFrame) const {
    const QRect& r = it.itemRect;
    const QImage picture = brisolt::LoadPicture(it.imagePath);
    if (!picture.isNull())
        p.drawImage(QPoint(r.left() + (cell_ - picture.width()) / 2, r.top() + kPictureTop), picture);
    p.setFont(brisolt::PointFont(QStringLiteral("Arial"), 9));
    QColor text = text_;
    text.setAlpha(254);
    p.setPen(text);
    p.drawText(it.captionRect, Qt::AlignCenter, it.caption);
    if (!it.selected && !hoverFrame) return;
    const QImage frame = brisolt::LoadPicture(brisolt::AssetPath(brisolt::kFrameImage));
    if (frame.isNull()) return;
    // Left half: hover frame; right half: selection frame.
    const int half = frame.width() / 2;
    // The chosen half is stretched over the whole tab cell; selection wins over hover.
    p.drawImage(r, frame, QRect(it.selected ? half : 0, 0, half, frame.height()));
}
