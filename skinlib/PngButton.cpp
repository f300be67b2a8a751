/*
 * Implements two PNG push buttons over a shared base that tracks hover through enter and leave
 * events, holds an owner-set disabled look, and resizes a button in place with PlaceAt. At paint
 * time each button picks its look from that state and draws the caption over it with GdiDrawText.
 * A look that is not loaded is drawn as a placeholder. PngButton also signals left presses and
 * releases before the base class handles them.
 */
#include "skinlib/PngButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/AppPaths.h"
#include "skinlib/BrisoltMessages.h"
#include "skinlib/GdiText.h"
#include "skinlib/SkinSupport.h"

namespace {

// A null path gives a null image, which the paint code draws as a missing picture.
QImage FromProgramFolder(const char* relative) {
    return relative ? brisolt::LoadPicture(brisolt::AssetPath(relative)) : QImage();
}

QImage FromPath(const char* path) {
    return path ? brisolt::LoadPicture(QString::fromUtf8(path)) : QImage();
}

// The caption's box: inside the picture with 2 pixels to spare, moved down by half the
// picture's height less 8 so that one line sits near the middle.
QRect CaptionRect(const QRect& item, int imageWidth, int imageHeight) {
    // QRect built from two points is inclusive, so the right and bottom edges sit 2 pixels inside
    // the picture. For an item at (0,0) and an 80x40 picture, the box runs from (2,2) to (77,37)
    // and then moves down by 40/2-8 = 12, to (2,14)-(77,49).
    QRect r(QPoint(item.left() + 2, item.top() + 2), QPoint(imageWidth - 2 - 1, imageHeight - 2 - 1));
    r.translate(0, (imageHeight - item.top()) / 2 - 8);
    return r;
}

void DrawCaption(QPainter& p, const QRect& item, QSize picture, const QString& text) {
    if (text.isEmpty()) return;
    p.setPen(Qt::black);
    brisolt::GdiDrawText(p, CaptionRect(item, picture.width(), picture.height()), text,
                         brisolt::dt::kCenter | brisolt::dt::kWordBreak);
}

}  // namespace

// --- PngButtonBase ---------------------------------------------------------------------------

PngButtonBase::PngButtonBase(QWidget* parent) : QAbstractButton(parent) {
    // Tool-bar and PTZ buttons leave the keyboard focus where it is (the live grid keeps it).
    setFocusPolicy(Qt::NoFocus);
}

PngButtonBase::~PngButtonBase() = default;

void PngButtonBase::SetDisabledFlag(bool disabled) {
    disabled_ = disabled;
    update();
}

void PngButtonBase::PlaceAt(const QSize& size) {
    // The top-left corner is kept, and the new rectangle is remembered for Placement().
    placement_ = QRect(geometry().topLeft(), size);
    setGeometry(placement_);
    update();
}

void PngButtonBase::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void PngButtonBase::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

// The qualified call bypasses the derived mousePressEvent overrides, so PngButton emits no
// pressNotify here; its release handler still runs and emits kPngButtonUp.
void PngButtonBase::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click is a plain press: the button goes down, but no
    // press notification is given.
    QAbstractButton::mousePressEvent(e);
}

// --- PngButton -------------------------------------------------------------------------------

PngButton::PngButton(QWidget* parent) : PngButtonBase(parent) {}

PngButton::~PngButton() = default;

void PngButton::SetButtonImage(const char* normal, const char* hover, const char* pressed,
                               const char* disabled) {
    normal_ = FromProgramFolder(normal);
    hover_ = FromProgramFolder(hover);
    pressed_ = FromProgramFolder(pressed);
    disabled_ = FromProgramFolder(disabled);
    update();
}

void PngButton::SetButtonImage(const char* path) {
    single_ = FromPath(path);
    PlaceAt(single_.size());
}

void PngButton::SetButtonText(const char* text) {
    setText(QString::fromUtf8(text));
    update();
}

QString PngButton::getModulePath() {
    return QString::fromStdString(GetAppDirectory());
}

QSize PngButton::sizeHint() const {
    return normal_.isNull() ? QSize(24, 24) : normal_.size();
}

void PngButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage* picture = &normal_;
    // The order sets the priority: the disabled look wins over pressed, and pressed wins over
    // hover.
    if (DisabledFlag())
        picture = &disabled_;
    else if (isDown())
        picture = &pressed_;
    else if (IsHover())
        picture = &hover_;
    QSize size = picture->size();
    // Without a picture, the caption is placed against the widget's own size instead of the
    // picture's.
    if (picture->isNull()) {
        brisolt::DrawMissingPicture(p, rect());
        size = this->size();
    } else {
        // Unscaled at the top left: a larger button shows nothing beyond the picture, a smaller
        // one cuts it off.
        p.drawImage(QPoint(0, 0), *picture);
    }
    DrawCaption(p, rect(), size, text());
}

void PngButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        update();
        // The signal goes out before the base class sets the down state or emits pressed, so the
        // owner sees the press first; other mouse buttons go straight to the base.
        emit pressNotify(brisolt::kPngButtonDown, this);
    }
    PngButtonBase::mousePressEvent(e);
}

void PngButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        update();
        emit pressNotify(brisolt::kPngButtonUp, this);
    }
    PngButtonBase::mouseReleaseEvent(e);
}

// --- PngButtonEx -----------------------------------------------------------------------------

PngButtonEx::PngButtonEx(QWidget* parent) : PngButtonBase(parent) {}

PngButtonEx::~PngButtonEx() = default;

void PngButtonEx::SetButtonImage(const char* path) {
    strip_ = FromPath(path);
    PlaceAt(QSize(FrameWidth(), strip_.height()));
}

void PngButtonEx::SetButtonText(const char*) {
    update();
}

QSize PngButtonEx::sizeHint() const {
    return strip_.isNull() ? QSize(24, 24) : QSize(FrameWidth(), strip_.height());
}

void PngButtonEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    int frame = 0;
    // Frames sit left to right in the strip: normal 0, hover 1, pressed 2, disabled 3.
    if (DisabledFlag())
        frame = 3;
    else if (isDown())
        frame = 2;
    else if (IsHover())
        frame = 1;
    const int w = FrameWidth();
    QSize size(w, strip_.height());
    // A strip narrower than four pixels gives a frame width of zero and is treated as missing.
    if (strip_.isNull() || w <= 0) {
        brisolt::DrawMissingPicture(p, rect());
        size = this->size();
    } else {
        // For a 160x40 strip each frame is 40 wide, so the pressed frame is copied from x = 80.
        p.drawImage(QPoint(0, 0), strip_, QRect(frame * w, 0, w, strip_.height()));
    }
    DrawCaption(p, rect(), size, text());
}

void PngButtonEx::mousePressEvent(QMouseEvent* e) {
    update();
    PngButtonBase::mousePressEvent(e);
}

void PngButtonEx::mouseReleaseEvent(QMouseEvent* e) {
    update();
    PngButtonBase::mouseReleaseEvent(e);
}
