/*
 * An editable combo box whose row 0 always holds what the user typed, with a read-only mode that
 * locks the edit unless row 0 is chosen. Typing goes through OnEditUpdate, which replaces row 0.
 * Choosing a row goes through OnSelChange. Pointer moves and presses over the control or its edit
 * call LockEdit. FlatItemDelegate paints the rows, and paintEvent adds a two-pixel frame that
 * turns blue while the pointer is over the control.
 */
#include "skinlib/CComboBoxCl.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>

#include "skinlib/SkinSupport.h"

namespace {

// Base colour of the edit and the list while read-only mode is on.
const QColor kReadOnlyGrey(229, 229, 229);

// The selected item on the highlight, the typed item on the window colour, the others on grey.
class FlatItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Row 0, the typed text, is painted on the window colour; other unselected rows use the
        // scroll bar colour.
        uint32_t back = brisolt::syscolor::kScrollBar;
        if (option.state & QStyle::State_Selected)
            back = brisolt::syscolor::kHighlight;
        else if (index.row() == 0)
            back = brisolt::syscolor::kWindow;
        p->save();
        p->fillRect(option.rect, brisolt::FromColorRef(back));
        p->setFont(option.font);
        p->setPen(option.palette.color(QPalette::Text));
        p->drawText(option.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data().toString());
        p->restore();
    }
};

}  // namespace

CComboBoxCl::CComboBoxCl(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // NoInsert stops Enter from adding the typed text as a new item; row 0 holds it instead.
    setInsertPolicy(QComboBox::NoInsert);
    setItemDelegate(new FlatItemDelegate(this));
    // Every movement of the pointer over the control counts (read-only mode locks the edit).
    setMouseTracking(true);
    lineEdit()->setMouseTracking(true);
    // textEdited fires only for the user's own edits, so the setEditText call in OnEditUpdate does
    // not loop back.
    connect(lineEdit(), &QLineEdit::textEdited, this, &CComboBoxCl::OnEditUpdate);
    connect(this, qOverload<int>(&QComboBox::activated), this, &CComboBoxCl::OnSelChange);
    // The edit receives its own mouse events, so a filter is needed to see moves and presses over
    // it.
    lineEdit()->installEventFilter(this);
}

CComboBoxCl::~CComboBoxCl() = default;

int CComboBoxCl::AddString(const QString& text) {
    addItem(text);
    const int index = count() - 1;
    // The first item added also becomes the edit text and the current item.
    if (index == 0) {
        setEditText(text);
        setCurrentIndex(0);
    }
    return index;
}

void CComboBoxCl::SetReadOnly(bool readOnly) {
    // Sets only the flag; the edit is locked on the next pointer move or press.
    readOnly_ = readOnly;
}

void CComboBoxCl::SetNumbersOnly() {
    lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
}

bool CComboBoxCl::EditReadOnly() const {
    return lineEdit()->isReadOnly();
}

void CComboBoxCl::OnEditUpdate(const QString& typed) {
    const int cursor = lineEdit()->cursorPosition();
    // The combo's signals are blocked while row 0 is swapped, so the removal and insertion report
    // no change.
    const QSignalBlocker block(this);
    // With no items yet, the typed text is simply inserted.
    if (count() > 0) removeItem(0);
    insertItem(0, typed);
    // The edit keeps what was typed, with the caret where it was.
    setCurrentIndex(0);
    setEditText(typed);
    // Restoring the caret keeps it where the user was typing rather than where setEditText left
    // it.
    lineEdit()->setCursorPosition(cursor);
}

void CComboBoxCl::OnSelChange(int index) {
    if (!readOnly_) return;
    // Row 0 stays editable; any other row locks the edit.
    lineEdit()->setReadOnly(index != 0);
    ApplyColours();
}

void CComboBoxCl::LockEdit() {
    if (!readOnly_) return;
    lineEdit()->setReadOnly(true);
    ApplyColours();
}

void CComboBoxCl::ApplyColours() {
    for (QWidget* w : {static_cast<QWidget*>(lineEdit()), static_cast<QWidget*>(view())}) {
        QPalette pal = w->palette();
        // Outside read-only mode, both widgets take the combo's own base colour back.
        pal.setColor(QPalette::Base, readOnly_ ? kReadOnlyGrey : palette().color(QPalette::Base));
        w->setPalette(pal);
    }
}

bool CComboBoxCl::eventFilter(QObject* watched, QEvent* e) {
    if (watched == lineEdit() && (e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonPress))
        LockEdit();
    return QComboBox::eventFilter(watched, e);
}

void CComboBoxCl::mouseMoveEvent(QMouseEvent* e) {
    LockEdit();
    QComboBox::mouseMoveEvent(e);
}

void CComboBoxCl::mousePressEvent(QMouseEvent* e) {
    LockEdit();
    QComboBox::mousePressEvent(e);
}

void CComboBoxCl::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QComboBox::enterEvent(e);
}

void CComboBoxCl::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QComboBox::leaveEvent(e);
}

void CComboBoxCl::paintEvent(QPaintEvent* e) {
    QComboBox::paintEvent(e);
    QPainter p(this);
    p.setBrush(Qt::NoBrush);
    // Two nested one-pixel frames. They are blue while the pointer is over the control; otherwise
    // the outer line uses the button-face colour and the inner one the window-frame colour.
    p.setPen(hovered_ ? QColor(96, 200, 253) : brisolt::FromColorRef(brisolt::syscolor::kBtnFace));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(hovered_ ? QColor(73, 173, 231) : brisolt::FromColorRef(brisolt::syscolor::kWindowFrame));
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}
