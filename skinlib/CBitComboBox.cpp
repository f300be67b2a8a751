/*
 * Keeps a combo box's texts as a most-recently-used list stored in an INI profile. LoadHistory
 * records the section and key prefix and reads the entries prefix0, prefix1, ... until one is
 * empty. AddString and StoreValue then put a text at the top, remove its older copy and cut the
 * list to the maximum, and SaveHistory writes the list back and deletes leftover entries. Without
 * a section and prefix, AddString only appends, in case-insensitive order when sorting is allowed.
 * One profile path is shared by all instances, and each read or write opens the INI file anew.
 */
#include "skinlib/CBitComboBox.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyledItemDelegate>

#include "platform/AppPaths.h"
#include "platform/Ini.h"
#include "skinlib/SkinSupport.h"

using brisolt::WinRect;

namespace {

// Upper bound on the entry numbers scanned when stale entries are removed from the profile.
constexpr int kMaxEntries = 1000;
// The height of a menu bar, which sizes the drop button.
constexpr int kMenuBarHeight = 19;

// One path for all instances; empty means the default file next to the program.
QString gProfilePath;

// Builds a CIni for each entry access, so a changed profile path applies from the next call.
CIni Profile() {
    return CIni(CBitComboBox::ProfilePath().toStdString());
}

// A missing key reads as empty, which the loading and deleting loops take as the end of the list.
QString ReadEntry(const QString& section, const QString& key) {
    return QString::fromStdString(Profile().GetString(section.toStdString(), key.toStdString(), ""));
}

void WriteEntry(const QString& section, const QString& key, const QString& value) {
    Profile().WriteString(section.toStdString(), key.toStdString(), value.toStdString());
}

void DeleteEntry(const QString& section, const QString& key) {
    Profile().DeleteKey(section.toStdString(), key.toStdString());
}

// Removes only space characters at both ends; tabs and other white space stay, unlike with
// QString::trimmed. "  ab " gives "ab".
QString TrimSpaces(const QString& text) {
    int begin = 0, end = static_cast<int>(text.size());
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// List items: the one under the selection on an amber band in green, the others in green on
// the list's own background.
class HistoryItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints only a band and the text: the selected row gets the amber fill, a disabled item gets
    // grey text, and the text is inset 2 pixels.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        if (option.state & QStyle::State_Selected) p->fillRect(option.rect, QColor(255, 200, 0));
        const bool enabled = option.state & QStyle::State_Enabled;
        p->setPen(enabled ? QColor(0, 255, 100) : QColor(128, 128, 128));
        p->setFont(option.font);
        p->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }
};

}  // namespace

// Editable so the operator can type a new text; NoInsert keeps Enter from adding it, so texts
// enter the list only through this class's methods.
CBitComboBox::CBitComboBox(bool allowSort, QWidget* parent) : QComboBox(parent), allowSort_(allowSort) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setItemDelegate(new HistoryItemDelegate(this));
}

CBitComboBox::~CBitComboBox() = default;

void CBitComboBox::SetProfilePath(const QString& path) {
    gProfilePath = path;
}

QString CBitComboBox::ProfilePath() {
    // The default is the program folder, then the executable's name, then ".ini".
    if (!gProfilePath.isEmpty()) return gProfilePath;
    return QString::fromStdString(GetAppDirectory() + kv::ExecutableName() + ".ini");
}

QStringList CBitComboBox::Items() const {
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    return items;
}

QString CBitComboBox::EntryName(int index) const {
    // Entry 3 with the prefix "Recent" is the key "Recent3".
    return prefix_ + QString::number(index);
}

// The explicit key comes first, then the prefix itself (no numbered entry equals it), then "Last".
QString CBitComboBox::CurrentKeyName() const {
    if (!currentKey_.isEmpty()) return currentKey_;
    if (!prefix_.isEmpty()) return prefix_;
    return QStringLiteral("Last");
}

// A sorted insert goes after every item that compares equal or lower ignoring case: "b" into a, B,
// c lands at index 2, after "B". Returns the new item's index.
int CBitComboBox::Append(const QString& text) {
    if (!allowSort_) {
        addItem(text);
        return count() - 1;
    }
    int at = 0;
    while (at < count() && itemText(at).compare(text, Qt::CaseInsensitive) <= 0)
        ++at;
    insertItem(at, text);
    return at;
}

// Drops items from index maximum_ on until only maximum_ remain; a negative maximum leaves the
// list alone, and 0 empties it.
void CBitComboBox::CutToMaximum() {
    while (count() > maximum_ && maximum_ >= 0)
        removeItem(maximum_);
}

int CBitComboBox::AddString(const char* text) {
    const QString value = QString::fromUtf8(text);
    // Without a history set up, the text goes in untrimmed through Append and its index is
    // returned.
    if (section_.isEmpty() || prefix_.isEmpty()) return Append(value);
    const QString trimmed = TrimSpaces(value);
    // With "abc" and "Def" listed, adding " def " gives def, abc, Def; the match at index 2 then
    // goes, leaving def, abc. The result is always index 0.
    insertItem(0, trimmed);
    // The older copy, whatever its case, goes.
    for (int i = 1; i < count(); ++i) {
        if (itemText(i).compare(trimmed, Qt::CaseInsensitive) == 0) {
            removeItem(i);
            break;
        }
    }
    CutToMaximum();
    setCurrentIndex(0);
    return 0;
}

QString CBitComboBox::LoadHistory(const char* section, const char* keyPrefix, bool saveCurrent,
                                  const char* currentKey) {
    // A null or empty section, or a null prefix, leaves the box unconfigured, and SaveHistory then
    // does nothing.
    if (!section || !*section || !keyPrefix) return {};
    section_ = QString::fromUtf8(section);
    prefix_ = QString::fromUtf8(keyPrefix);
    // A null currentKey gives an empty key, so CurrentKeyName falls back to the prefix.
    currentKey_ = QString::fromUtf8(currentKey);
    saveCurrent_ = saveCurrent;
    QString last;
    // Reads entries 0, 1, ... until one is empty or maximum_ have been read (with 10, at most
    // entries 0 to 9), passing each through Append in stored order.
    for (int i = 0;; ++i) {
        last = ReadEntry(section_, EntryName(i));
        if (!last.isEmpty()) Append(last);
        if (last.isEmpty() || i + 1 >= maximum_) break;
    }
    // Without a current key, the value returned is the last entry read, which is empty when the
    // list ended on a missing entry.
    if (!saveCurrent_) return last;
    const QString current = ReadEntry(section_, CurrentKeyName());
    if (!current.isEmpty()) {
        // MatchFixedString compares the whole text ignoring case; a text no longer in the list is
        // still put back into the edit.
        const int match = findText(current, Qt::MatchFixedString);
        if (match >= 0)
            setCurrentIndex(match);
        else if (isEditable())
            setEditText(current);
    }
    return current;
}

QString CBitComboBox::LoadHistory(const QStringList* recentFiles, bool selectMostRecent) {
    if (!recentFiles) return {};
    for (const QString& name : *recentFiles)
        Append(name);
    if (selectMostRecent && count() > 0) setCurrentIndex(0);
    return currentText();
}

void CBitComboBox::SaveHistory(bool addCurrent) {
    if (section_.isEmpty()) return;
    if (addCurrent) {
        // The current text joins at the top before writing, so the saved order starts with it.
        const QString text = currentText().trimmed();
        if (!text.isEmpty()) AddString(text.toUtf8().constData());
    }
    // At most maximum_ + 1 entries are written, numbered from 0 in list order.
    const int n = qMin(count(), maximum_ + 1);
    for (int i = 0; i < n; ++i)
        WriteEntry(section_, EntryName(i), itemText(i));
    // Entries of a longer earlier history go.
    for (int i = n; i < kMaxEntries; ++i) {
        // Stops at the first missing entry: with 8 stored before and 5 now, entries 5, 6 and 7 go
        // and the scan ends at 8.
        if (ReadEntry(section_, EntryName(i)).isEmpty()) break;
        DeleteEntry(section_, EntryName(i));
    }
    if (saveCurrent_) WriteEntry(section_, CurrentKeyName(), currentText());
}

void CBitComboBox::ClearHistory(bool deleteEntries) {
    // The items go even when no history is set up or the profile is to be kept.
    clear();
    if (section_.isEmpty() || !deleteEntries) return;
    for (int i = 0; i < kMaxEntries; ++i) {
        if (ReadEntry(section_, EntryName(i)).isEmpty()) break;
        DeleteEntry(section_, EntryName(i));
    }
    // The current-text entry goes too, so the next LoadHistory puts nothing back into the edit.
    DeleteEntry(section_, CurrentKeyName());
}

void CBitComboBox::SetMaxHistoryItems(int maximum) {
    // A smaller maximum removes the oldest items at once; the profile changes only at the next
    // SaveHistory.
    maximum_ = maximum;
    CutToMaximum();
}

void CBitComboBox::StoreValue(bool ignoreIfEmpty) {
    const QString text = currentText();
    if (text.isEmpty() && ignoreIfEmpty) return;
    // Goes through AddString, so with a history set up the text is trimmed and moved to the top.
    AddString(text.toUtf8().constData());
}

void CBitComboBox::SetReadOnly(bool readOnly) {
    if (QLineEdit* edit = lineEdit()) edit->setReadOnly(readOnly);
}

// A strip as tall as the client and kMenuBarHeight wide at its right edge, shrunk by 1 pixel on
// each side.
QRect CBitComboBox::DropButtonRect(const QRect& client) {
    const int right = client.left() + client.width();
    return WinRect(right - (kMenuBarHeight & 0xFF), client.top(), right, client.top() + client.height())
        .adjusted(1, 1, -1, -1);
}

// Draws an outer frame in the button-face colour, an inner blue frame, and the drop button with a
// yellow triangle. While pressed, the button shifts one pixel down and right and the arrow shrinks
// with its tip at the bottom, which gives a pushed look.
void CBitComboBox::DrawFrame(QPainter& p) const {
    const QRect client = rect();
    p.setBrush(Qt::NoBrush);
    p.setPen(brisolt::FromColorRef(brisolt::syscolor::kBtnFace));
    p.drawRect(client.adjusted(0, 0, -1, -1));
    p.setPen(QColor(50, 150, 255));
    p.drawRect(client.adjusted(1, 1, -2, -2));
    QRect button = DropButtonRect(client);
    if (pressed_) button.translate(1, 1);
    p.setPen(QColor(125, 125, 255));
    p.setBrush(QColor(213, 236, 234));
    p.drawRect(button.adjusted(0, 0, -1, -1));
    const QRect arrow = pressed_ ? button.adjusted(6, 6, -6, -6) : button.adjusted(5, 5, -5, -5);
    const int l = arrow.left(), r = arrow.left() + arrow.width(), t = arrow.top();
    const int b = arrow.top() + arrow.height();
    p.setBrush(QColor(255, 246, 134));
    p.drawPolygon(QPolygon{QPoint(l, t), QPoint(r, t), QPoint((l + r) / 2, pressed_ ? b : b - 2)});
}

void CBitComboBox::paintEvent(QPaintEvent* e) {
    // Base paint first, so this class's frame and drop button land over the style's.
    QComboBox::paintEvent(e);
    QPainter p(this);
    DrawFrame(p);
}

void CBitComboBox::mousePressEvent(QMouseEvent* e) {
    // Any left press on the control, not only on the button, sets the pushed look; update
    // schedules the repaint.
    if (e->button() == Qt::LeftButton) pressed_ = true;
    update();
    QComboBox::mousePressEvent(e);
}

void CBitComboBox::mouseReleaseEvent(QMouseEvent* e) {
    // Only a left release clears the pushed look.
    if (e->button() == Qt::LeftButton) pressed_ = false;
    update();
    QComboBox::mouseReleaseEvent(e);
}
