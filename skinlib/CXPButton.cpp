/*
 * Draws a button from up to three pictures and tracks which one to show. The pictures come in
 * through either SetOperationBitmap, and both end in Loaded, which for the shaped variant masks
 * and resizes the widget. The mouse and focus handlers move look_ between normal, hover and
 * pressed and repaint. With no picture at all, painting falls back to the style's push button, and
 * only the notifying variant emits pressNotify.
 */
#include "skinlib/CXPButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTimer>

#include "skinlib/BrisoltMessages.h"
#include "skinlib/SkinSupport.h"

CXPButton::CXPButton(QWidget* parent) : CXPButton(Variant::kNotifying, parent) {}

CXPButton::CXPButton(Variant variant, QWidget* parent) : QAbstractButton(parent), variant_(variant) {
    setMouseTracking(true);
}

CXPButton::~CXPButton() = default;

void CXPButton::SetOperationBitmap(unsigned normal, unsigned hover, unsigned pressed) {
    fromFiles_ = false;
    normal_ = brisolt::LoadResourcePicture(normal);
    hover_ = brisolt::LoadResourcePicture(hover);
    pressed_ = brisolt::LoadResourcePicture(pressed);
    // The button is plain only when all three numbers are 0.
    plain_ = normal == 0 && hover == 0 && pressed == 0;
    Loaded();
}

void CXPButton::SetOperationBitmap(const char* normal, const char* hover, const char* pressed) {
    const char* names[3] = {normal, hover, pressed};
    for (int i = 0; i < 3; ++i)
        if (names[i]) files_[i] = names[i];
    fromFiles_ = true;
    plain_ = files_[0].empty() && files_[1].empty() && files_[2].empty();
    LoadBmp();
}

bool CXPButton::LoadBmp() {
    QImage* targets[3] = {&normal_, &hover_, &pressed_};
    for (int i = 0; i < 3; ++i)
        *targets[i] = files_[i].empty() ? QImage() : brisolt::LoadPicture(brisolt::AssetPath(files_[i]));
    Loaded();
    return true;
}

void CXPButton::Loaded() {
    if (!plain_ && variant_ == Variant::kShaped && !normal_.isNull()) {
        // Cut to the normal picture's rectangle and take its size at the present place.
        setMask(QRegion(0, 0, normal_.width(), normal_.height() + 1));
        setGeometry(QRect(geometry().topLeft(), normal_.size()));
    }
    updateGeometry();
    update();
}

bool CXPButton::OnMyActive(bool active) {
    SetLook(active ? kPressed : kNormal);
    return true;
}

void CXPButton::SetLook(Look look) {
    look_ = look;
    update();
}

QSize CXPButton::sizeHint() const {
    if (!plain_ && !normal_.isNull()) return normal_.size();
    return QSize(75, 23);
}

void CXPButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (plain_) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.text = text();
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButton, &option, &p, this);
        return;
    }
    // A look without a picture of its own shows the normal one.
    const QImage* picture = &normal_;
    if (look_ == kHover && !hover_.isNull()) picture = &hover_;
    if (look_ == kPressed && !pressed_.isNull()) picture = &pressed_;
    if (picture->isNull()) {
        brisolt::DrawMissingPicture(p, rect());
        return;
    }
    // The source rectangle is the normal picture's size, so a larger hover or pressed picture is
    // cropped to it.
    p.drawImage(QPoint(0, 0), *picture,
                QRect(QPoint(0, 0), normal_.isNull() ? picture->size() : normal_.size()));
}

void CXPButton::enterEvent(QEnterEvent* e) {
    SetLook(kHover);
    QAbstractButton::enterEvent(e);
}

void CXPButton::mouseMoveEvent(QMouseEvent* e) {
    // The pointer resting on the button shows the hover look, unless a press holds it down.
    if (!isDown() && rect().contains(e->position().toPoint()) && look_ != kHover) SetLook(kHover);
    QAbstractButton::mouseMoveEvent(e);
}

void CXPButton::leaveEvent(QEvent* e) {
    SetLook(kNormal);
    QAbstractButton::leaveEvent(e);
}

void CXPButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        SetLook(kPressed);
        // Emitted before the base class handles the press.
        if (variant_ == Variant::kNotifying) emit pressNotify(brisolt::kPngButtonDown, this);
    }
    QAbstractButton::mousePressEvent(e);
}

void CXPButton::mouseReleaseEvent(QMouseEvent* e) {
    const bool left = e->button() == Qt::LeftButton;
    if (left && variant_ == Variant::kNotifying) emit pressNotify(brisolt::kPngButtonUp, this);
    QAbstractButton::mouseReleaseEvent(e);
    // The pressed look stays until the pointer rests on the button again or leaves it.
    if (left && rect().contains(e->position().toPoint()))
        QTimer::singleShot(1, this, [this] {
            if (!isDown() && underMouse()) SetLook(kHover);
        });
}

void CXPButton::focusOutEvent(QFocusEvent* e) {
    // Losing focus during a press releases the button, so the pressed look does not stay.
    if (isDown()) {
        setDown(false);
        SetLook(kNormal);
    }
    QAbstractButton::focusOutEvent(e);
}

CXPPNGButton::CXPPNGButton(QWidget* parent) : CXPButton(Variant::kShaped, parent) {}

CXPPNGButton::~CXPPNGButton() = default;
