/*
 * Turns an autocomplete edit into a picture-backed control: the empty or filled picture, chosen by
 * whether there is text, sets both the drawing and the control's size. ResizeWindow keeps the size
 * and text margins matched to that picture and the edit area, and runs again on text, font and
 * size changes. Release events in the button area become buttonClicked with the owner's message
 * number, and a suggestion taken from CACEdit is passed on with the control's identifier.
 */
#include "skinlib/CEditWithButton.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "skinlib/BrisoltMessages.h"
#include "skinlib/SkinSupport.h"

CEditWithButton::CEditWithButton(QWidget* parent)
    : CACEdit(parent), messageId_(brisolt::WM_EDITBUTTON_CLICKED) {
    setFrame(false);
    setMouseTracking(true);
    // A transparent base brush keeps the base class from covering the picture drawn in paintEvent.
    QPalette pal = palette();
    pal.setBrush(QPalette::Base, Qt::transparent);
    setPalette(pal);
    // Typing can switch between the empty and filled pictures, so size and margins are recomputed
    // on every change.
    connect(this, &QLineEdit::textChanged, this, [this] { ResizeWindow(); });
    connect(this, &CACEdit::suggestionChosen, this,
            [this] { emit suggestionTaken(brisolt::kSuggestionTakenCode, id_); });
}

CEditWithButton::~CEditWithButton() = default;

bool CEditWithButton::SetBitmaps(unsigned emptyId, unsigned filledId) {
    SetBitmapImages(brisolt::LoadResourcePicture(emptyId), brisolt::LoadResourcePicture(filledId));
    return true;
}

void CEditWithButton::SetBitmapImages(const QImage& empty, const QImage& filled) {
    empty_ = empty;
    filled_ = filled;
    ResizeWindow();
    update();
}

bool CEditWithButton::SetEditArea(const QRect& area) {
    editArea_ = area;
    ResizeWindow();
    return true;
}

void CEditWithButton::SetButtonArea(const QRect& area) {
    buttonArea_ = area;
}
void CEditWithButton::SetButtonClickedMessageId(unsigned id) {
    messageId_ = id;
}
void CEditWithButton::SetButtonExistsAlways(bool always) {
    always_ = always;
}

void CEditWithButton::ResizeWindow() {
    // Nothing is resized until an edit area is set. The flag stops a nested call if resize() comes
    // back through resizeEvent.
    if (editArea_.isEmpty() || resizing_) return;
    resizing_ = true;
    const QImage& picture = text().isEmpty() ? empty_ : filled_;
    // Example: width 200 and an edit area whose right() is 149 give a right margin of 200 - 149 -
    // 1 = 50, because QRect::right() is the last pixel inside.
    if (!picture.isNull() && picture.size() != size()) resize(picture.size());
    // The text stays inside the edit area.
    setTextMargins(editArea_.left(), editArea_.top(), qMax(0, width() - editArea_.right() - 1),
                   qMax(0, height() - editArea_.bottom() - 1));
    resizing_ = false;
}

void CEditWithButton::paintEvent(QPaintEvent* e) {
    {
        // The painter is ended by the inner scope before the base class paints the text and cursor
        // over the picture, so the two never paint the widget at once.
        QPainter p(this);
        const QImage& picture = text().isEmpty() ? empty_ : filled_;
        if (!picture.isNull())
            p.drawImage(QPoint(0, 0), picture);
        else
            p.fillRect(rect(), Qt::white);
    }
    CACEdit::paintEvent(e);
}

void CEditWithButton::mouseReleaseEvent(QMouseEvent* e) {
    // Only a left release inside the button area counts, and only while there is text unless
    // SetButtonExistsAlways(true) was called; the base class still gets the event.
    if (e->button() == Qt::LeftButton && buttonArea_.contains(e->position().toPoint()) &&
        (!text().isEmpty() || always_))
        emit buttonClicked(messageId_);
    CACEdit::mouseReleaseEvent(e);
}

void CEditWithButton::mouseMoveEvent(QMouseEvent* e) {
    // The text cursor over the text, the arrow over the rest of the picture.
    const bool inText = editArea_.isEmpty() || editArea_.contains(e->position().toPoint());
    setCursor(inText ? Qt::IBeamCursor : Qt::ArrowCursor);
    CACEdit::mouseMoveEvent(e);
}

void CEditWithButton::changeEvent(QEvent* e) {
    CACEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange) ResizeWindow();
}

void CEditWithButton::resizeEvent(QResizeEvent* e) {
    CACEdit::resizeEvent(e);
    // If the control is resized away from the picture's size, ResizeWindow sets the picture's size
    // again.
    ResizeWindow();
}
