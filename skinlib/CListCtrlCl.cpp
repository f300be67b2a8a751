/*
 * Implements a report list on top of QTreeWidget: rows are top-level items, and all row painting
 * is done in drawRow. Column titles and alignment digits are mirrored into the CHeaderCtrlCl
 * header, which paints them. Cell colours live in four append-only record lists that are searched
 * at paint time. Check flags live in checks_, which InsertItem, DeleteItem and DeleteAllItems keep
 * index-aligned with the rows. LabelRect gives the geometry that painting and check-box hit
 * testing share, and the variant decides the font height and whether check boxes, tooltips, column
 * track limits and custom mouse handling are active.
 */
#include "skinlib/CListCtrlCl.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "skinlib/CHeaderCtrlCl.h"
#include "skinlib/GridLineDelegate.h"
#include "skinlib/SkinSupport.h"

using brisolt::WinRect;

namespace {

// Item data roles, all on column 0: the caller's integer, the check state GetCheck reads, and the
// QVariant of SetItemValue.
constexpr int kDataRole = Qt::UserRole;
constexpr int kCheckRole = Qt::UserRole + 1;
constexpr int kValueRole = Qt::UserRole + 2;
// Width of the check box column in front of the first column's text.
constexpr int kCheckColumn = 18;
// Left inset of column 0's text when no check box column is drawn.
constexpr int kLabelInset = 2;

// Gives every row the list's row height; without one, room for the rows' own font.
class RowHeightDelegate : public QStyledItemDelegate {
public:
    // The list is the delegate's QObject parent, so Qt deletes the delegate with the list; the
    // const_cast exists only for that parenting.
    explicit RowHeightDelegate(const CListCtrlCl* list)
        : QStyledItemDelegate(const_cast<CListCtrlCl*>(list)), list_(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // A positive RowHeight() wins even if it is smaller than the text. With RowHeight() 0 and
        // a font whose metrics report 17, every row is at least 21 high.
        s.setHeight(list_->RowHeight() > 0 ? list_->RowHeight()
                                           : qMax(s.height(), QFontMetrics(list_->RowFont()).height() + 4));
        return s;
    }

private:
    const CListCtrlCl* list_;
};

// Encodes a column format as the header's alignment digit: left gives '0', right gives '2', and
// centre or any other value gives '1'. drawRow decodes the same digits.
QChar AlignmentDigit(int format) {
    if (format == CListCtrlCl::LVCFMT_LEFT) return QLatin1Char('0');
    if (format == CListCtrlCl::LVCFMT_RIGHT) return QLatin1Char('2');
    return QLatin1Char('1');
}

}  // namespace

CListCtrlCl::CListCtrlCl(QWidget* parent, Variant variant)
    : QTreeWidget(parent),
      variant_(variant),
      header_(new CHeaderCtrlCl(this, variant == Variant::kLibrary ? CHeaderCtrlCl::Variant::kLibrary
                                                                   : CHeaderCtrlCl::Variant::kApplication)),
      fontHeight_(variant == Variant::kLibrary ? 15 : 14) {
    // The custom header replaces QTreeWidget's own before any column exists, so CHeaderCtrlCl
    // paints every section that InsertColumn adds.
    setHeader(header_);
    setColumnCount(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // RowHeightDelegate returns the same height for every row, which is what uniform row heights
    // require.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemDelegate(new RowHeightDelegate(this));
    // Tracking delivers mouseMoveEvent without a pressed button, which is what feeds
    // UpdateToolTips.
    setMouseTracking(true);
    // Puts the default background into the palette's Base role, so the viewport's empty area
    // matches the cell fills.
    SetBkColor(background_);
}

CListCtrlCl::~CListCtrlCl() = default;

// The bounds-checked lookup behind every row method; a negative or past-the-end row gives null,
// which the callers turn into false, empty or zero.
QTreeWidgetItem* CListCtrlCl::Row(int row) const {
    return row >= 0 && row < topLevelItemCount() ? topLevelItem(row) : nullptr;
}

// The column and subItem arguments are ignored: each column is appended and its index returned.
// Titles, alignment digits and tree columns grow together, so index n means the same column in all
// three. A negative width gives 100 pixels.
int CListCtrlCl::InsertColumn(int, const char* heading, int format, int width, int) {
    const QString title = QString::fromUtf8(heading);
    header_->titles << title;
    header_->alignment += AlignmentDigit(format);
    const int column = columnCount();
    setColumnCount(column + 1);
    headerItem()->setText(column, title);
    setColumnWidth(column, width >= 0 ? width : 100);
    // Re-applied so the new section becomes Fixed or Interactive according to the current track
    // limit.
    ApplyTrackLimit();
    return column;
}

bool CListCtrlCl::SetColumn(int column, const char* heading, int format) {
    // The bound is the header's title list, which InsertColumn keeps at the same length as the
    // column count.
    if (column < 0 || column >= header_->titles.size()) return false;
    const QString title = QString::fromUtf8(heading);
    header_->titles[column] = title;
    header_->alignment[column] = AlignmentDigit(format);
    if (column < columnCount()) headerItem()->setText(column, title);
    // Both viewports repaint, because the header draws the titles and drawRow reads the alignment
    // digits.
    header_->viewport()->update();
    viewport()->update();
    return true;
}

// The values are only stored; nothing here requests a repaint of the header.
void CListCtrlCl::SetHeaderBKColor(int red, int green, int blue, int step) {
    header_->red = red;
    header_->green = green;
    header_->blue = blue;
    header_->step = step;
}

void CListCtrlCl::SetHeaderHeight(float factor) {
    // A zero or negative factor falls back to 1. Geometry is recomputed on both header and tree so
    // the rows move with the header's new height.
    header_->heightFactor = factor > 0 ? factor : 1.0f;
    header_->updateGeometry();
    updateGeometries();
}

void CListCtrlCl::SetHeaderFontHW(int height, int width) {
    header_->fontHeight = height;
    header_->fontWidth = width;
    header_->updateGeometry();
    updateGeometries();
}

void CListCtrlCl::SetHeaderTextColor(const QColor& color) {
    header_->textColor = color;
}

void CListCtrlCl::SetColColor(int column, const QColor& color) {
    // Records are appended, never replaced. Column records carry row -1, which is what
    // FindColColor searches for.
    colColours_.push_back({-1, column, color});
}
void CListCtrlCl::SetItemColor(int column, int row, const QColor& color) {
    itemColours_.push_back({row, column, color});
}
void CListCtrlCl::SetColTextColor(int column, const QColor& color) {
    colTextColours_.push_back({-1, column, color});
}
void CListCtrlCl::SetItemTextColor(int column, int row, const QColor& color) {
    itemTextColours_.push_back({row, column, color});
}

// The search is linear and matches by row and column numbers, not by item.
std::optional<QColor> CListCtrlCl::Find(const std::vector<ColourRecord>& list, int column, int row) {
    // The first record for a column or cell wins; later ones are never found.
    for (const ColourRecord& r : list)
        if (r.column == column && r.row == row) return r.colour;
    return std::nullopt;
}

std::optional<QColor> CListCtrlCl::FindColColor(int column) const {
    return Find(colColours_, column, -1);
}
std::optional<QColor> CListCtrlCl::FindItemColor(int column, int row) const {
    return Find(itemColours_, column, row);
}
std::optional<QColor> CListCtrlCl::FindColTextColor(int column) const {
    return Find(colTextColours_, column, -1);
}
std::optional<QColor> CListCtrlCl::FindItemTextColor(int column, int row) const {
    return Find(itemTextColours_, column, row);
}

bool CListCtrlCl::SetTextColor(const QColor& color) {
    // Always succeeds. The colour applies on the next paint to every cell without a column or cell
    // text colour.
    text_ = color;
    return true;
}

// Only RowFont reads these; nothing here requests a relayout or repaint.
void CListCtrlCl::SetFontHW(int height, int width) {
    fontHeight_ = height;
    fontWidth_ = width;
}

void CListCtrlCl::SetBkColor(const QColor& color) {
    background_ = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    setPalette(pal);
    viewport()->update();
}

void CListCtrlCl::SetRowHeigt(int height) {
    // The main program's list only takes a height of at least 1; a negative height is no height.
    if (variant_ == Variant::kApplication && height < 1) return;
    // The library variant clamps negative heights to 0, which hands the row height back to the
    // font-based hint. The layout is scheduled and then forced, so size hints are queried again at
    // once.
    rowHeight_ = qMax(0, height);
    scheduleDelayedItemsLayout();
    doItemsLayout();
}

void CListCtrlCl::SetExtendedStyle(unsigned style) {
    exStyle_ = style;
    viewport()->update();
}

bool CListCtrlCl::HasCheckBoxes() const {
    // Check boxes exist only in the library variant, even when the application variant sets the
    // style bit.
    return variant_ == Variant::kLibrary && (exStyle_ & LVS_EX_CHECKBOXES) != 0;
}

int CListCtrlCl::InsertItem(int row, const char* text, int) {
    // With 3 rows, row -5 inserts at 0 and row 9 appends at 3; the returned index is where the row
    // actually went.
    const int at = row < 0 ? 0 : qMin(row, topLevelItemCount());
    auto* item = new QTreeWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setText(0, QString::fromUtf8(text));
    // The item's check role and the checks_ flag both start unchecked.
    item->setData(0, kCheckRole, false);
    insertTopLevelItem(at, item);
    // Inserted at the same index as the item, so checks_[i] stays the flag of row i.
    checks_.insert(checks_.begin() + at, 0);
    return at;
}

bool CListCtrlCl::DeleteItem(int row) {
    if (row < 0 || row >= topLevelItemCount()) return false;
    // The flag is erased at the row's index to keep checks_ aligned with the remaining rows.
    // takeTopLevelItem hands over the item, so it is deleted here.
    checks_.erase(checks_.begin() + row);
    delete takeTopLevelItem(row);
    return true;
}

bool CListCtrlCl::DeleteAllItems() {
    // Columns and colour records remain; only the rows and their flags go.
    checks_.clear();
    clear();
    return true;
}

bool CListCtrlCl::SetItemText(int row, int column, const char* text) {
    QTreeWidgetItem* item = Row(row);
    // Cells outside the existing rows or columns are rejected.
    if (!item || column < 0 || column >= columnCount()) return false;
    item->setText(column, QString::fromUtf8(text));
    return true;
}

QString CListCtrlCl::GetItemText(int row, int column) const {
    const QTreeWidgetItem* item = Row(row);
    // Both drawRow and the tooltip read cell text through here, passed through brisolt::CutUtf8
    // with kCellTextBytes.
    return item ? brisolt::CutUtf8(item->text(column), kCellTextBytes) : QString();
}

bool CListCtrlCl::SetItemData(int row, quintptr data) {
    QTreeWidgetItem* item = Row(row);
    if (!item) return false;
    item->setData(0, kDataRole, QVariant::fromValue<quintptr>(data));
    return true;
}

quintptr CListCtrlCl::GetItemData(int row) const {
    const QTreeWidgetItem* item = Row(row);
    // A missing row and a row without data both give 0.
    return item ? item->data(0, kDataRole).value<quintptr>() : 0;
}

bool CListCtrlCl::SetItemValue(int row, const QVariant& value) {
    QTreeWidgetItem* item = Row(row);
    if (!item) return false;
    item->setData(0, kValueRole, value);
    return true;
}

QVariant CListCtrlCl::GetItemValue(int row) const {
    const QTreeWidgetItem* item = Row(row);
    return item ? item->data(0, kValueRole) : QVariant();
}

int CListCtrlCl::GetSelectedRow() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // Takes the first selected item; the constructor's single-selection mode allows at most one.
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.front());
}

void CListCtrlCl::SelectRow(int row) {
    // An invalid row leaves the current item and the selection unchanged.
    if (QTreeWidgetItem* item = Row(row)) setCurrentItem(item);
}

void CListCtrlCl::SetItemChecked(unsigned row, uint8_t value) {
    // The parameter is unsigned, so a negative int from a caller arrives as a huge value and fails
    // this bound.
    if (row >= checks_.size()) return;
    checks_[row] = value;
    // The flag is stored either way; a repaint happens only when boxes are drawn.
    if (HasCheckBoxes()) viewport()->update();
}

bool CListCtrlCl::GetItemChecked(unsigned row) const {
    // Only the value 1 counts as checked; any other stored value reads as unchecked.
    return row < checks_.size() && checks_[row] == 1;
}

bool CListCtrlCl::SetCheck(int row, bool check) {
    QTreeWidgetItem* item = Row(row);
    if (!item) return false;
    // Keeps both stores in step: checks_ drives drawing and mouse toggling, and kCheckRole answers
    // GetCheck. SetItemChecked alone changes only checks_.
    SetItemChecked(static_cast<unsigned>(row), check ? 1 : 0);
    item->setData(0, kCheckRole, check);
    return true;
}

bool CListCtrlCl::GetCheck(int row) const {
    const QTreeWidgetItem* item = Row(row);
    return item && item->data(0, kCheckRole).toBool();
}

void CListCtrlCl::SetShowTip(bool show) {
    showTips_ = show;
}

void CListCtrlCl::UpdateToolTips(QPoint point) {
    const QModelIndex index = indexAt(point);
    // Only the column at index 1 updates the text. Elsewhere the previous text is kept, so the tip
    // goes on showing the last row reached through that column.
    if (!index.isValid() || index.column() != 1) return;
    // All texts of the row, one per line.
    QStringList texts;
    // Iterates the header's titles, one per inserted column.
    for (int c = 0; c < header_->titles.size(); ++c)
        texts << GetItemText(index.row(), c);
    tipText_ = texts.join(QLatin1Char('\n'));
}

void CListCtrlCl::SetHdnBegintrackParam(int limit) {
    // Values below -1 are ignored; -1 removes the limit.
    if (limit < -1) return;
    trackLimit_ = limit;
    ApplyTrackLimit();
}

void CListCtrlCl::ApplyTrackLimit() {
    // With limit 2 and 4 columns, sections 2 and 3 are Fixed and 0 and 1 are Interactive; limit 0
    // fixes all of them. The application variant leaves every section interactive.
    const bool limited = variant_ == Variant::kLibrary && trackLimit_ != -1;
    for (int i = 0; i < header_->count(); ++i)
        header_->setSectionResizeMode(
            i, limited && i >= trackLimit_ ? QHeaderView::Fixed : QHeaderView::Interactive);
}

QRect CListCtrlCl::LabelRect(int row, int column) const {
    const QTreeWidgetItem* item = Row(row);
    // Returns an empty rectangle for a missing row, an out-of-range column or a hidden section;
    // drawRow skips such cells.
    if (!item || column < 0 || column >= columnCount() || header_->isSectionHidden(column)) return {};
    // The height comes from the item's rectangle and the horizontal extent from the header
    // section, both in viewport coordinates, so horizontal scrolling shifts the result.
    const QRect line = visualItemRect(item);
    QRect r(header_->sectionViewportPosition(column), line.top(), header_->sectionSize(column),
            line.height());
    // Column 0 at x 0 with width 100 spans 18..100 with check boxes and 2..100 without.
    if (column == 0) r.setLeft(r.left() + (HasCheckBoxes() ? kCheckColumn : kLabelInset));
    return r;
}

QFont CListCtrlCl::RowFont() const {
    QFont f = brisolt::PixelFont(QStringLiteral("Arial"), fontHeight_);
    if (fontWidth_ > 0) {
        const int average = QFontMetrics(f).averageCharWidth();
        // The stretch is the percentage that brings the average character width to fontWidth_,
        // clamped to 50..200. An average of 8 with fontWidth_ 6 gives 75.
        if (average > 0) f.setStretch(qBound(50, fontWidth_ * 100 / average, 200));
    }
    return f;
}

void CListCtrlCl::DrawCheckBox(QPainter& p, const QRect& box, bool checked) const {
    // A box of 2 pixels or less in either direction is not drawn.
    if (box.width() <= 2 || box.height() <= 2) return;
    // Uses the largest square that fits, kept at the left and centred vertically: a 14x20 box
    // gives a 14x14 square 3 pixels down.
    const QRect square(box.left(), box.top() + (box.height() - qMin(box.width(), box.height())) / 2,
                       qMin(box.width(), box.height()), qMin(box.width(), box.height()));
    p.fillRect(square, Qt::white);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::NoBrush);
    p.drawRect(square.adjusted(0, 0, -1, -1));
    if (!checked) return;
    p.setPen(QPen(QColor(0, 0, 0), 2));
    // The tick runs inside a 3-pixel inset, from the middle of the left edge down to the bottom at
    // 40% of the width, then up to the top right.
    const QRectF in = QRectF(square).adjusted(3, 3, -3, -3);
    p.drawPolyline(QPolygonF{QPointF(in.left(), in.center().y()),
                             QPointF(in.left() + in.width() * 0.4, in.bottom()),
                             QPointF(in.right(), in.top())});
}

// Replaces the base row painting entirely: only the check box, the cell fills, the text and the
// optional grid lines are drawn.
void CListCtrlCl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    QPainter& p = *painter;
    const int row = index.row();
    const QRect line = option.rect;
    // Selection is taken from the selection model, not from the option's state.
    const bool selected = selectionModel() && selectionModel()->isRowSelected(row, index.parent());
    p.save();
    // The box shows the row's checks_ flag, not its kCheckRole state.
    if (HasCheckBoxes())
        DrawCheckBox(
            p, WinRect(line.left() + 1, line.top() + 2, line.left() + 15, line.top() + line.height() - 2),
            GetItemChecked(static_cast<unsigned>(row)));
    // The font and its metrics are built once per row rather than once per cell.
    const QFont font = RowFont();
    const QFontMetrics fm(font);
    for (int column = 0; column < columnCount(); ++column) {
        QRect label = LabelRect(row, column);
        if (label.isEmpty()) continue;
        QRect fill = label;
        // Column 0's fill starts 2 pixels left of its label: without boxes that is the section's
        // edge, and with boxes it starts at 16, leaving the check column unfilled.
        if (column == 0) fill.setLeft(fill.left() - 2);
        if (selected) {
            // A selected row uses the system highlight in place of all three fills below.
            p.fillRect(fill, brisolt::FromColorRef(brisolt::syscolor::kHighlight));
        } else {
            // Fills are layered: list background, then column colour, then cell colour, so a cell
            // colour covers a column colour.
            p.fillRect(fill, background_);
            if (auto c = FindColColor(column)) p.fillRect(fill, *c);
            if (auto c = FindItemColor(column, row)) p.fillRect(fill, *c);
        }
        // Centres one line of text vertically: a 24-pixel row with a 16-pixel metrics height moves
        // the text 4 pixels down.
        label.translate(0, (label.height() - fm.height()) / 2);
        const QChar digit =
            column < header_->alignment.size() ? header_->alignment[column] : QLatin1Char('1');
        int align = Qt::AlignHCenter;
        if (digit == QLatin1Char('0')) align = Qt::AlignLeft;
        if (digit == QLatin1Char('2')) align = Qt::AlignRight;
        // Selected rows keep the list's text colours.
        QColor colour = text_;
        if (auto c = FindColTextColor(column)) colour = *c;
        // A cell text colour beats a column text colour, which beats the list's colour.
        if (auto c = FindItemTextColor(column, row)) colour = *c;
        p.setPen(colour);
        p.setFont(font);
        p.drawText(label, align | Qt::AlignTop | Qt::TextSingleLine, GetItemText(row, column));
        if (exStyle_ & LVS_EX_GRIDLINES) {
            // Each cell's right and bottom edge, the lines the system's lists draw.
            const int left = header_->sectionViewportPosition(column);
            const QRect cell(left, line.top(), header_->sectionSize(column), line.height());
            p.setPen(GridLineDelegate::LineColour());
            p.drawLine(cell.topRight(), cell.bottomRight());
            p.drawLine(cell.bottomLeft(), cell.bottomRight());
        }
    }
    p.restore();
}

void CListCtrlCl::mousePressEvent(QMouseEvent* e) {
    // The application variant goes straight to QTreeWidget's handling, without check toggling.
    if (variant_ == Variant::kApplication) return QTreeWidget::mousePressEvent(e);
    const QPoint point = e->position().toPoint();
    const QModelIndex index = indexAt(point);
    // A press beside the rows changes nothing, the selection included.
    if (!index.isValid()) return;
    // A left press to the left of column 0's label, in the check column, flips the flag read from
    // checks_. The base handler below still selects the row.
    if (e->button() == Qt::LeftButton && HasCheckBoxes() && point.x() < LabelRect(index.row(), 0).left())
        SetCheck(index.row(), !GetItemChecked(static_cast<unsigned>(index.row())));
    QTreeWidget::mousePressEvent(e);
}

void CListCtrlCl::mouseMoveEvent(QMouseEvent* e) {
    // Only the tip text is recomputed here; the tip itself appears on the ToolTip event.
    if (variant_ == Variant::kLibrary && showTips_) UpdateToolTips(e->position().toPoint());
    QTreeWidget::mouseMoveEvent(e);
}

void CListCtrlCl::mouseReleaseEvent(QMouseEvent* e) {
    // Fires before the base handler on any left release in the viewport while a row is selected,
    // including releases outside a row.
    if (variant_ == Variant::kLibrary && e->button() == Qt::LeftButton && GetSelectedRow() >= 0)
        emit lButtonUpWithSelection();
    QTreeWidget::mouseReleaseEvent(e);
}

bool CListCtrlCl::viewportEvent(QEvent* e) {
    // While tips are enabled, every ToolTip event is consumed, so Qt's own item tooltips never
    // show; an empty text shows nothing.
    if (e->type() == QEvent::ToolTip && variant_ == Variant::kLibrary && showTips_) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (!tipText_.isEmpty()) {
            // The text is escaped first, so cell text is shown literally; then its line breaks
            // become <br>, and the whole tip is blue.
            const QString html =
                QStringLiteral("<span style=\"color:#0000ff\">%1</span>")
                    .arg(tipText_.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
            QToolTip::showText(help->globalPos(), html, viewport());
        }
        return true;
    }
    return QTreeWidget::viewportEvent(e);
}
