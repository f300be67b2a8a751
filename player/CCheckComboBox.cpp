/*
 * Turns QComboBox's popup into a checklist. Check states live in the model's CheckStateRole, and
 * the delegate sets each row's height. Event filters on the list and its viewport turn clicks and
 * the space key into Toggle, instead of a selection that would close the popup. Toggle applies
 * item 0's "all" rule and emits selectionChanged, and paintEvent draws the closed box with
 * DisplayText in place of the current item's text.
 */
#include "player/CCheckComboBox.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {

// Draws an item as a check box and its text; every item has the combo's item height.
class CheckItemDelegate : public QStyledItemDelegate {
public:
    explicit CheckItemDelegate(CCheckComboBox* combo) : QStyledItemDelegate(combo), combo_(combo) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), combo_->ItemHeight()};
    }

private:
    CCheckComboBox* combo_;
};

}  // namespace

CCheckComboBox::CCheckComboBox(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new CheckItemDelegate(this));
    // Filters run newest first: these see the list's clicks before the combo's own, which would
    // close the list on a release.
    view()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
    // Each new row gets an explicit Unchecked state so that its check box is drawn from the start;
    // a row inserted with a state keeps it.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int i = first; i <= last; ++i)
                    if (!itemData(i, Qt::CheckStateRole).isValid())
                        setItemData(i, Qt::Unchecked, Qt::CheckStateRole);
            });
}

bool CCheckComboBox::GetCheck(int index) const {
    // An index out of range has no data, reads as 0, and so counts as unticked.
    return itemData(index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void CCheckComboBox::SetCheck(int index, bool checked) {
    if (index < 0 || index >= count()) return;
    setItemData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    update();
}

void CCheckComboBox::SetCheckAll(bool checked) {
    for (int i = 0; i < count(); ++i)
        SetCheck(i, checked);
}

QString CCheckComboBox::CheckedText() const {
    QStringList parts;
    for (int i = 0; i < count(); ++i)
        if (GetCheck(i)) parts << itemText(i);
    return parts.join(QStringLiteral("; "));
}

int CCheckComboBox::ItemHeight() const {
    const QFontMetrics metrics = view()->fontMetrics();
    // Example: a font 16 pixels high with a leading of 1 gives rows 19 pixels high.
    return metrics.height() + metrics.leading() + 2;
}

QString CCheckComboBox::DisplayText() const {
    const QString text = CheckedText();
    if (count() > 0) {
        const QString first = itemText(0);
        // Example: items "All", "Normal" and "Alarm" all ticked give "All; Normal; Alarm", which
        // is longer and contains "All", so "All" is shown; with only "Normal" ticked, "Normal" is
        // shown.
        if (first.size() < text.size() && text.contains(first)) return first;
    }
    return text;
}

void CCheckComboBox::Toggle(int row) {
    if (row < 0 || row >= count()) return;
    const bool checked = !GetCheck(row);
    SetCheck(row, checked);
    if (row == 0) {
        SetCheckAll(checked);
    } else if (!checked) {
        // Ticking every other item by hand leaves item 0 as it was.
        SetCheck(0, false);
    }
    emit selectionChanged();
}

bool CCheckComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view()->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            // The second click of a double click comes as a double-click event, not a press, so
            // each click toggles once.
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton) break;
                // A click below the last row gives row -1, which Toggle ignores, but the click is
                // still eaten.
                Toggle(view()->indexAt(mouse->position().toPoint()).row());
                return true;
            }
            case QEvent::MouseButtonRelease:
                return true;  // the list stays open while the operator ticks
            default:
                break;
        }
    } else if (watched == view() && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        Toggle(view()->currentIndex().row());
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void CCheckComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = DisplayText();
    // The icon is cleared because the shown text is not a single item's.
    option.currentIcon = {};
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
