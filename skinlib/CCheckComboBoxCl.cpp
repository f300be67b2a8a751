/*
 * Draws and drives a drop-down list whose rows each carry a check flag. The flags live in checks_,
 * a vector the constructor's connections keep one-to-one with the model's rows; GetCheck and
 * SetCheck read and write it, and every change clears the cached summary. DrawCheckItem paints one
 * row, both for the list's delegate and for the face of the closed control. Presses arrive two
 * ways: through eventFilter on the open list's viewport and view, and through the control's own
 * press and key handlers while the list is closed. Each toggle is reported through commandNotify.
 */
#include "skinlib/CCheckComboBoxCl.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "skinlib/BrisoltMessages.h"
#include "skinlib/GdiText.h"
#include "skinlib/SkinSupport.h"

using brisolt::WinRect;

namespace {

void DrawCheckItem(QPainter& p, const QRect& r, const QString& text, bool checked, bool selected,
                   bool enabled, bool focused, const QFont& font) {
    // The row splits into a check column of CheckColumnWidth pixels and the text to its right; a
    // font 16 pixels high with no leading gives a 22-pixel column.
    const int column = CCheckComboBoxCl::CheckColumnWidth(font);
    const QRect box = WinRect(r.left(), r.top() + 1, r.left() + column, r.top() + r.height() - 1);
    const QRect textRect = WinRect(r.left() + column, r.top(), r.left() + r.width(), r.top() + r.height());
    // The check box, with the window's colours.
    const int side = qMin(box.width(), box.height()) - 2;
    // The square is two pixels smaller than the shorter side of the box and centred in it. A box
    // too small to leave more than 2 pixels gets no square, only the text. Example: a 20-pixel row
    // gives a box 18 high and a square of 16.
    if (side > 2) {
        const QRect square(box.left() + (box.width() - side) / 2, box.top() + (box.height() - side) / 2, side,
                           side);
        p.fillRect(square, brisolt::FromColorRef(brisolt::syscolor::kWindow));
        p.setPen(enabled ? QColor(90, 90, 90) : QColor(160, 160, 160));
        p.setBrush(Qt::NoBrush);
        p.drawRect(square.adjusted(0, 0, -1, -1));
        if (checked) {
            p.setPen(QPen(
                enabled ? brisolt::FromColorRef(brisolt::syscolor::kWindowText) : QColor(160, 160, 160), 2));
            // The tick is inset 3 pixels. It runs from the middle of the left edge down to the
            // bottom at 40% of the width, then up to the top right corner.
            const QRectF in = QRectF(square).adjusted(3, 3, -3, -3);
            p.drawPolyline(QPolygonF{QPointF(in.left(), in.center().y()),
                                     QPointF(in.left() + in.width() * 0.4, in.bottom()),
                                     QPointF(in.right(), in.top())});
        }
    }
    // Selection takes precedence over the disabled colours, so a selected row of a disabled
    // control still shows the highlight.
    uint32_t back = brisolt::syscolor::kWindow, fore = brisolt::syscolor::kWindowText;
    if (selected) {
        back = brisolt::syscolor::kHighlight;
        fore = brisolt::syscolor::kHighlightText;
    } else if (!enabled) {
        back = brisolt::syscolor::kBtnFace;
        fore = brisolt::syscolor::kGrayText;
    }
    p.fillRect(textRect, brisolt::FromColorRef(back));
    p.setPen(brisolt::FromColorRef(fore));
    p.setFont(font);
    // The leading space keeps the text clear of the check column. The text stays on one line,
    // centred vertically, and is cut with an ellipsis when too long.
    brisolt::GdiDrawText(p, textRect, QLatin1Char(' ') + text,
                         brisolt::dt::kSingleLine | brisolt::dt::kVCenter | brisolt::dt::kEndEllipsis |
                             brisolt::dt::kNoPrefix);
    // The dotted frame goes only on a row that is both selected and focused, and covers the text
    // part only.
    if (selected && focused) {
        QPen pen(QColor(255, 255, 255));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(textRect.adjusted(0, 0, -1, -1));
    }
}

// Paints each list row through DrawCheckItem. The check flag comes from the combo by row number,
// and the enabled state and font come from the combo rather than from the style option.
class CheckItemDelegate : public QStyledItemDelegate {
public:
    explicit CheckItemDelegate(CCheckComboBoxCl* combo) : QStyledItemDelegate(combo), combo_(combo) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        DrawCheckItem(*p, option.rect, index.data().toString(), combo_->GetCheck(index.row()),
                      option.state & QStyle::State_Selected, combo_->isEnabled(),
                      option.state & QStyle::State_HasFocus, combo_->font());
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics fm(combo_->font());
        // Rows keep the base width but get a fixed height: the font's line spacing plus 2.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), fm.height() + fm.leading() + 2);
    }

private:
    CCheckComboBoxCl* combo_;
};

}  // namespace

CCheckComboBoxCl::CCheckComboBoxCl(QWidget* parent) : QComboBox(parent) {
    // The control is never editable; its face is painted by paintEvent.
    setEditable(false);
    setItemDelegate(new CheckItemDelegate(this));
    // The check flags follow the items.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                // New rows start unchecked. Inserting at `first` shifts later flags, so each flag
                // stays with its item. Example: rows 2..3 inserted into five rows put two zeros at
                // 2 and 3 and move the old flags 2..4 to 4..6.
                checks_.insert(checks_.begin() + first, static_cast<std::size_t>(last - first + 1), 0);
                summaryValid_ = false;
            });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        // Removal drops the flags of rows first..last inclusive, hence last + 1.
        checks_.erase(checks_.begin() + first, checks_.begin() + last + 1);
        summaryValid_ = false;
    });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] {
        // A reset clears every flag and resizes the vector to the new row count.
        checks_.assign(static_cast<std::size_t>(count()), 0);
        summaryValid_ = false;
    });
    // Both filters are needed: the viewport receives the mouse presses on rows, and the view
    // receives the key presses.
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
}

CCheckComboBoxCl::~CCheckComboBoxCl() = default;

// Reparents, places and shows the control, and records the identifier sent with every
// commandNotify. It always returns true.
bool CCheckComboBoxCl::Create(const QRect& rect, QWidget* parent, unsigned id) {
    setParent(parent);
    setGeometry(rect);
    id_ = id;
    show();
    return true;
}

int CCheckComboBoxCl::CheckColumnWidth(const QFont& font) {
    const QFontMetrics fm(font);
    // Line spacing plus 6 pixels, so the column grows with the font.
    return fm.height() + fm.leading() + 6;
}

bool CCheckComboBoxCl::GetCheck(int index) const {
    // Any index outside the flags, negative included, reads as unchecked.
    return index >= 0 && static_cast<std::size_t>(index) < checks_.size() &&
           checks_[static_cast<std::size_t>(index)] != 0;
}

bool CCheckComboBoxCl::SetCheck(int index, bool check) {
    if (index < 0 || static_cast<std::size_t>(index) >= checks_.size()) return false;
    uint8_t& flag = checks_[static_cast<std::size_t>(index)];
    const bool previous = flag != 0;
    // An unchanged flag does nothing. A change clears the summary cache and repaints both the
    // closed control and the open list.
    if (previous != check) {
        flag = check ? 1 : 0;
        summaryValid_ = false;
        update();
        view()->viewport()->update();
    }
    return previous;
}

void CCheckComboBoxCl::CheckAll(bool check) {
    // Goes through SetCheck, so each row that changes also invalidates the summary; item 0 is
    // included.
    for (int i = 0; i < count(); ++i)
        SetCheck(i, check);
}

void CCheckComboBoxCl::RecalcText() {
    // The summary is rebuilt only after a flag has changed. Each checked item adds its text in
    // single quotes plus a comma: items "a" and "c" give "'a','c',", and no checked item gives an
    // empty string.
    if (summaryValid_) return;
    summary_.clear();
    for (int i = 0; i < count(); ++i)
        if (GetCheck(i)) summary_ += QStringLiteral("'%1',").arg(itemText(i));
    summaryValid_ = true;
}

void CCheckComboBoxCl::Toggle(int index) {
    SetCheck(index, !GetCheck(index));
}

bool CCheckComboBoxCl::ListPress(const QPoint& point) {
    const QModelIndex index = view()->indexAt(point);
    // A press outside any row is ignored.
    if (!index.isValid()) return false;
    const int row = index.row();
    // Every press on a row, in either column, reports a selection change first.
    emit commandNotify(id_, brisolt::kCheckComboSelChange);
    if (point.x() >= CheckColumnWidth(font())) {
        // The release that follows selects the row and closes the list as usual.
        swallowRelease_ = false;
        return false;
    }
    // A press in the check column toggles the row and arms swallowRelease_, so eventFilter drops
    // the matching release. The press itself is never consumed; this method always returns false.
    swallowRelease_ = true;
    Toggle(row);
    emit commandNotify(id_, brisolt::kCheckComboToggled);
    // Changing any row but 0 unchecks item 0, and the window text becomes the summary. Item 0 is
    // cleared before RecalcText, so on this path the summary leaves it out.
    if (row != 0) {
        SetCheck(0, false);
        RecalcText();
        windowText_ = summary_;
    } else {
        // Item 0 has already been toggled, so CheckAll brings every row to its new state. The
        // window text becomes item 0's text, with a second selection-change code.
        CheckAll(GetCheck(0));
        emit commandNotify(id_, brisolt::kCheckComboSelChange);
        windowText_ = itemText(0);
    }
    view()->viewport()->update();
    return false;
}

bool CCheckComboBoxCl::eventFilter(QObject* watched, QEvent* e) {
    if (watched == view()->viewport()) {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                auto* me = static_cast<QMouseEvent*>(e);
                // Only the left button counts. A double click is treated as another press, so a
                // fast second click toggles again.
                if (me->button() == Qt::LeftButton) ListPress(me->position().toPoint());
                break;
            }
            case QEvent::MouseButtonRelease:
                // The list stays open after a click on a check box.
                if (swallowRelease_) {
                    // The flag is cleared on the first release, so only the release that matches a
                    // check-column press is dropped.
                    swallowRelease_ = false;
                    return true;
                }
                break;
            default:
                break;
        }
    } else if (watched == view() && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // In the open list the space bar toggles the current row only; unlike a click, it does not
        // apply the item-0 rule. The key is consumed even when no row is current, and auto-repeats
        // are ignored.
        if (ke->key() == Qt::Key_Space && !ke->isAutoRepeat()) {
            const int row = view()->currentIndex().row();
            if (row >= 0) {
                Toggle(row);
                emit commandNotify(id_, brisolt::kCheckComboToggled);
            }
            return true;
        }
    }
    return QComboBox::eventFilter(watched, e);
}

bool CCheckComboBoxCl::ClosedPress(QMouseEvent* e) {
    // A press on the closed control toggles the shown item only when all four hold: left button,
    // list closed, an item current, press inside the check column. Returning true keeps QComboBox
    // from opening the list.
    if (e->button() != Qt::LeftButton || view()->isVisible() || currentIndex() < 0) return false;
    if (e->position().x() >= CheckColumnWidth(font())) return false;
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    Toggle(currentIndex());
    emit commandNotify(id_, brisolt::kCheckComboToggled);
    return true;
}

void CCheckComboBoxCl::mousePressEvent(QMouseEvent* e) {
    // Presses that ClosedPress does not take open the list as usual; double clicks follow the same
    // rule.
    if (!ClosedPress(e)) QComboBox::mousePressEvent(e);
}

void CCheckComboBoxCl::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!ClosedPress(e)) QComboBox::mouseDoubleClickEvent(e);
}

void CCheckComboBoxCl::keyPressEvent(QKeyEvent* e) {
    // The space bar never reaches QComboBox, so it never opens the list. It toggles the current
    // item unless the key repeats or nothing is current.
    if (e->key() == Qt::Key_Space) {
        if (!e->isAutoRepeat() && currentIndex() >= 0) {
            Toggle(currentIndex());
            emit commandNotify(id_, brisolt::kCheckComboToggled);
        }
        return;
    }
    QComboBox::keyPressEvent(e);
}

void CCheckComboBoxCl::paintEvent(QPaintEvent*) {
    // A control with items and no selection shows (and selects) the first item.
    if (currentIndex() < 0 && count() > 0) {
        RecalcText();
        setCurrentIndex(0);
    }
    QPainter p(this);
    p.fillRect(rect(),
               brisolt::FromColorRef(isEnabled() ? brisolt::syscolor::kWindow : brisolt::syscolor::kBtnFace));
    // The drop button is as wide as the control is high, at most 18 pixels, and the face field
    // sits 2 pixels in from the other edges. Example: a 120×24 control gets an 18-pixel button and
    // a field reaching x = 100.
    const int button = qMin(height(), 18);
    const QRect field = WinRect(2, 2, width() - button - 2, height() - 2);
    // The face draws the current item as selected and focused whenever the control has focus, so
    // it shows the highlight and the dotted frame at those times.
    if (currentIndex() >= 0)
        DrawCheckItem(p, field, currentText(), GetCheck(currentIndex()), hasFocus(), isEnabled(), hasFocus(),
                      font());
    // The frame and the drop button.
    p.setPen(QColor(122, 122, 122));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect drop = WinRect(width() - button - 1, 1, width() - 1, height() - 1);
    p.fillRect(drop, brisolt::FromColorRef(brisolt::syscolor::kBtnFace));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    // A filled downward triangle 8 pixels wide and 4 high, centred in the drop button.
    const QPoint c = drop.center();
    p.drawPolygon(
        QPolygon{QPoint(c.x() - 4, c.y() - 2), QPoint(c.x() + 4, c.y() - 2), QPoint(c.x(), c.y() + 2)});
}
