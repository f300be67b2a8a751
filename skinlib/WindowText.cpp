/*
 * Runs the language table over a window. ReadText decides which text counts for each widget kind,
 * TranslateOne looks up its translation, and WriteText stores the result through the matching
 * setter. ReadText and WriteText test the kinds in the same order (window, button, label, group
 * box, then the text property), so a text is written back to the field it was read from. Operator
 * inputs and picture labels read as nothing, so they never reach WriteText.
 */
#include "skinlib/WindowText.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QMovie>
#include <QPicture>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <optional>

namespace {

// ReadText stops at these widgets before the generic text-property lookup, so their content is
// never treated as a caption.
bool IsOperatorInput(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w);
}

// A label showing a picture has no visible text; writing one would replace the picture.
bool IsPictureLabel(const QLabel* label) {
    return !label->pixmap().isNull() || label->movie() != nullptr || !label->picture().isNull();
}

// The property that holds a control's caption, for controls outside the known families (our own
// skinned controls declare a "text" property).
std::optional<QMetaProperty> TextProperty(const QWidget* w) {
    const QMetaObject* meta = w->metaObject();
    // Only a writable QString property qualifies. A read-only or differently typed "text" gives
    // nothing, so WriteText never tries a write that cannot take.
    int index = meta->indexOfProperty("text");
    if (index < 0) return std::nullopt;
    QMetaProperty prop = meta->property(index);
    if (!prop.isWritable() || prop.metaType().id() != QMetaType::QString) return std::nullopt;
    return prop;
}

// The window text of w in the sense of the language table, or nothing when w has none.
std::optional<QString> ReadText(const QWidget* w) {
    // The window test comes first: a top-level widget of any kind reports its title, never its
    // button or label text.
    if (w->isWindow()) return w->windowTitle();
    if (IsOperatorInput(w)) return std::nullopt;
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (IsPictureLabel(label)) return std::nullopt;
        return label->text();
    }
    if (auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
    if (auto prop = TextProperty(w)) return prop->read(w).toString();
    return std::nullopt;
}

void WriteText(QWidget* w, const QString& text) {
    if (w->isWindow()) {
        w->setWindowTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(text);
    } else if (auto prop = TextProperty(w)) {
        prop->write(w, text);
    }
}

void TranslateOne(QWidget* w, const QString& current) {
    QString translated = ConvertString(current);
    // Writing only on a change spares the setters, with their signals and repaints, for texts the
    // table leaves as they are.
    if (translated != current) WriteText(w, translated);
}

}  // namespace

QString ConvertString(const QString& text) {
    // toStdString and fromStdString both use UTF-8, so the text passes through the std::string
    // overload unchanged in encoding.
    return QString::fromStdString(ConvertString(text.toStdString()));
}

void SetWndStaticText(QWidget* window) {
    if (!window) return;
    if (std::optional<QString> own = ReadText(window); own && !own->isEmpty()) TranslateOne(window, *own);
    // children() lists direct children only, so widgets nested in child containers stay
    // untranslated.
    for (QObject* child : window->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Non-widget children and child windows are skipped; a dialog translates itself when its
        // own call runs.
        if (!w || w->isWindow()) continue;
        if (std::optional<QString> text = ReadText(w)) TranslateOne(w, *text);
    }
}
