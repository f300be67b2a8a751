/*
 * Holds the rows as a tree of owned items under a hidden root. It lays out only the rows of open
 * branches, top to bottom, paints them, and tracks pointer and press states on them. Insertions
 * leave layout to the owner. A press changes selection and open state in LButtonDown, then
 * CalcItemRect recomputes every visible rectangle, and those rectangles serve all hit tests until
 * the next layout. The press notice is queued with the previous and pressed data words;
 * selectedData_ carries the previous one from press to press.
 */
#include "skinlib/ClrTreeCtrlEx.h"

#include <QMouseEvent>
#include <QPainter>

#include "skinlib/BrisoltMessages.h"
#include "skinlib/BrisoltResources.h"
#include "skinlib/CMemoryDC.h"
#include "skinlib/SkinSupport.h"

using brisolt::WinRect;

namespace {
constexpr int kIconLeft = 30;
}  // namespace

ClrTreeCtrlEx::ClrTreeCtrlEx(QWidget* parent, Variant variant)
    : QWidget(parent), variant_(variant), distance_(variant == Variant::kLibrary ? 2 : 5) {
    setMouseTracking(true);
}

ClrTreeCtrlEx::~ClrTreeCtrlEx() = default;

bool ClrTreeCtrlEx::Create(const QRect& rect, QWidget* parent, unsigned id) {
    setParent(parent);
    setGeometry(rect);
    id_ = id;
    show();
    return true;
}

unsigned ClrTreeCtrlEx::NotifyMessage() const {
    return variant_ == Variant::kLibrary ? brisolt::WM_CLRTREE_SELECT : brisolt::WM_CLRTREE_SELECT_APP;
}

ClrTreeCtrlEx::item* ClrTreeCtrlEx::InsertItem(item* parent, const char* iconPath, const char* caption,
                                               quint32 count, int group, quint32 data) {
    // A null parent means the top level. The returned pointer stays usable after later insertions,
    // because the vector moves only the unique_ptrs and never the items; Clear destroys the items.
    item* owner = parent ? parent : &root_;
    auto row = std::make_unique<item>();
    row->iconPath = QString::fromUtf8(iconPath);
    row->caption = QString::fromUtf8(caption);
    row->count = count;
    row->group = group;
    row->data = data;
    row->parent = owner;
    owner->children.push_back(std::move(row));
    return owner->children.back().get();
}

void ClrTreeCtrlEx::CalcItemRect() {
    // Starting at minus the distance puts the first row's top at 0, since each row adds the
    // distance above itself. With distance 2, the first group spans 0 to 36 and the next row
    // starts at 38.
    CalcItemRect(root_, -distance_, 0, width() - 1);
    update();
}

int ClrTreeCtrlEx::CalcItemRect(item& parent, int y, int level, int width) {
    for (auto& child : parent.children) {
        item& it = *child;
        const int top = y + distance_;
        const int height = it.group ? groupHeight_ : childHeight_;
        it.rowRect = WinRect(0, top, width, top + height);
        // Each level indents the icon by one icon width from x 30. A level-1 row with 16-pixel
        // icons has its icon at 46 and its text from 62.
        const int iconLeft = iconWidth_ * level + kIconLeft;
        // Centred by the icon's height (the icons are square by default).
        const int iconTop = top + (height - iconHeight_) / 2;
        it.iconRect = WinRect(iconLeft, iconTop, iconLeft + iconWidth_, iconTop + iconHeight_);
        it.textRect = WinRect(iconLeft + iconWidth_, top, width, top + height);
        y = top + height;
        // Children of a closed row are not laid out. They keep their old rectangles, but every
        // walk that hit-tests or paints skips them.
        if (!it.children.empty() && it.expanded) y = CalcItemRect(it, y, level + 1, width);
    }
    return y;
}

void ClrTreeCtrlEx::SetIconSize(unsigned width, unsigned height) {
    iconWidth_ = static_cast<int>(width);
    iconHeight_ = static_cast<int>(height);
    CalcItemRect();
}

void ClrTreeCtrlEx::SetVerDistance(unsigned distance) {
    distance_ = static_cast<int>(distance);
    CalcItemRect();
}

void ClrTreeCtrlEx::Clear() {
    // Only the rows are deleted; selectedData_ keeps its value.
    root_.children.clear();
}

void ClrTreeCtrlEx::SetSelectItem(quint32 data) {
    selectedData_ = data;
}

void ClrTreeCtrlEx::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    CMemoryDC memory(screen, rect());
    QPainter& p = memory.Painter();
    p.fillRect(rect(), variant_ == Variant::kLibrary ? QColor(51, 51, 53) : QColor(230, 237, 238, 254));
    p.setPen(QPen(QColor(150, 164, 167, 254), 2));
    p.drawLine(width(), 0, width(), height());
    DrawItem(p, root_);
}

void ClrTreeCtrlEx::DrawItem(QPainter& p, const item& parent) const {
    // The picture is loaded again on every call, including each recursion into an open branch.
    const QImage skin = brisolt::LoadPicture(brisolt::AssetPath(
        variant_ == Variant::kLibrary ? brisolt::kListBarImage : brisolt::kAppListBarImage));
    const QColor caption =
        variant_ == Variant::kLibrary ? QColor(251, 255, 255, 255) : QColor(27, 90, 140, 254);
    QFont groupFont = brisolt::PointFont(QStringLiteral("Arial"), groupFont_);
    QFont childFont = brisolt::PointFont(QStringLiteral("Arial"), childFont_);
    for (const auto& child : parent.children) {
        const item& it = *child;
        if (it.group) {
            if (!skin.isNull()) {
                const int w = skin.width();
                // The strip holds six cells: mouseState picks one of the first three, and an open
                // group moves three cells on. For a 600-pixel strip, an open group under the
                // pointer takes x 100 + 300 = 400, in a cell 100 wide.
                const int cell = it.mouseState * w / 6 + (it.expanded ? 1 : 0) * w / 2;
                p.drawImage(it.rowRect, skin, QRect(cell, 0, w / 6, skin.height()));
            }
        } else if (it.selected) {
            p.fillRect(it.rowRect, QColor(54, 171, 233, 254));
        } else if (it.mouseState == 1) {
            p.fillRect(it.rowRect, QColor(54, 171, 233, 120));
        }
        const QImage icon = brisolt::LoadPicture(it.iconPath);
        if (!icon.isNull()) p.drawImage(it.iconRect.topLeft(), icon);
        // The count is shown only when it is not kNoCount, and it is printed as a signed int.
        const QString text = it.count != kNoCount
                                 ? QStringLiteral("%1(%2)").arg(it.caption).arg(static_cast<int>(it.count))
                                 : it.caption;
        p.setFont(it.group ? groupFont : childFont);
        // Only selected child rows switch to white text; group rows always use the variant's
        // caption colour.
        p.setPen(!it.group && it.selected ? QColor(255, 255, 255, 254) : caption);
        p.drawText(it.textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        if (!it.children.empty() && it.expanded) DrawItem(p, it);
    }
}

bool ClrTreeCtrlEx::MouseMove(item& parent, const QPoint& point) {
    bool changed = false;
    for (auto& child : parent.children) {
        // A move replaces any state, including pressed state 2, with 1 or 0.
        const int state = child->rowRect.contains(point) ? 1 : 0;
        if (child->mouseState != state) {
            child->mouseState = state;
            changed = true;
        }
        // MouseMove is called before the || so that it always runs, and every open branch gets
        // updated.
        if (!child->children.empty() && child->expanded) changed = MouseMove(*child, point) || changed;
    }
    return changed;
}

bool ClrTreeCtrlEx::MouseLeave(item& parent) {
    bool changed = false;
    for (auto& child : parent.children) {
        if (child->mouseState != 0) {
            child->mouseState = 0;
            changed = true;
        }
        if (!child->children.empty() && child->expanded) changed = MouseLeave(*child) || changed;
    }
    return changed;
}

bool ClrTreeCtrlEx::PointInItemRect(const item& parent, const QPoint& point) const {
    for (const auto& child : parent.children) {
        if (child->rowRect.contains(point)) return true;
        if (!child->children.empty() && child->expanded && PointInItemRect(*child, point)) return true;
    }
    return false;
}

void ClrTreeCtrlEx::LButtonDown(item& parent, const QPoint& point) {
    for (auto& child : parent.children) {
        item& it = *child;
        // Children are visited when their row was open before this press.
        const bool wasExpanded = it.expanded;
        if (it.rowRect.contains(point)) {
            const quint32 previous = selectedData_, pressed = it.data;
            // The previous data word is captured before selectedData_ is overwritten.
            QMetaObject::invokeMethod(
                this, [this, previous, pressed] { emit clrTreeSelect(previous, pressed); },
                Qt::QueuedConnection);
            selectedData_ = it.data;
            it.selected = true;
            it.mouseState = 2;
            // Toggling happens after wasExpanded is saved. A row opened by this press therefore
            // leaves its children unvisited, while a row closed by it still has its children
            // cleared.
            if (!it.children.empty()) it.expanded = !it.expanded;
        } else {
            // Every visited row off the point loses its selection, groups included. Rows in closed
            // branches are not visited and keep their flags.
            it.selected = false;
            it.mouseState = 0;
        }
        if (!it.children.empty() && wasExpanded) LButtonDown(it, point);
    }
}

void ClrTreeCtrlEx::mouseMoveEvent(QMouseEvent* e) {
    MouseMove(root_, e->position().toPoint());
    // The widget is repainted on every move, whatever MouseMove reports.
    update();
    QWidget::mouseMoveEvent(e);
}

void ClrTreeCtrlEx::leaveEvent(QEvent* e) {
    MouseLeave(root_);
    update();
    QWidget::leaveEvent(e);
}

void ClrTreeCtrlEx::mousePressEvent(QMouseEvent* e) {
    const QPoint point = e->position().toPoint();
    // Only a left press on a visible row changes anything. The relayout follows because the press
    // may have opened or closed a row.
    if (e->button() == Qt::LeftButton && PointInItemRect(root_, point)) {
        LButtonDown(root_, point);
        CalcItemRect();
    }
    QWidget::mousePressEvent(e);
}

void ClrTreeCtrlEx::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint point = e->position().toPoint();
    bool changed = false;
    // Only top-level rows are reset here; a nested row keeps pressed state 2 until the pointer
    // moves.
    for (auto& child : root_.children) {
        const int state = child->rowRect.contains(point) ? 1 : 0;
        if (child->mouseState != state) {
            child->mouseState = state;
            changed = true;
        }
    }
    if (changed) update();
    QWidget::mouseReleaseEvent(e);
}
