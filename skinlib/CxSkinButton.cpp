/*
 * Draws a button from up to six pictures held by value, choosing one per paint by state priority,
 * and cuts the widget's shape from an optional mask. SetSkin loads pictures by resource number and
 * hands them to SetSkinImages, which stores everything, marks the button skinned and reapplies the
 * mask. The mask is cut again on every resize. Painting lays down the picture, the frames, the
 * caption and the focus rectangle, in that order.
 */
#include "skinlib/CxSkinButton.h"

#include <QBitmap>
#include <QPainter>

#include "skinlib/GdiText.h"
#include "skinlib/SkinSupport.h"

CxSkinButton::CxSkinButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(brisolt::DialogFont());
    setFocusPolicy(Qt::StrongFocus);
}

CxSkinButton::~CxSkinButton() = default;

void CxSkinButton::SetSkin(unsigned normal, unsigned down, unsigned over, unsigned disabled, unsigned focus,
                           unsigned mask, short drawMode, short border, short margin) {
    using brisolt::LoadResourcePicture;
    SetSkinImages(LoadResourcePicture(normal), LoadResourcePicture(down), LoadResourcePicture(over),
                  LoadResourcePicture(disabled), LoadResourcePicture(focus), LoadResourcePicture(mask),
                  drawMode, border, margin);
}

void CxSkinButton::SetSkinImages(const QImage& normal, const QImage& down, const QImage& over,
                                 const QImage& disabled, const QImage& focus, const QImage& mask,
                                 short drawMode, short border, short margin) {
    normal_ = normal;
    down_ = down;
    over_ = over;
    disabled_ = disabled;
    focus_ = focus;
    mask_ = mask;
    drawMode_ = drawMode;
    border_ = border;
    margin_ = margin;
    // skinned_ stays true from here on. A null picture then draws the missing-picture look instead
    // of the plain one.
    skinned_ = true;
    ApplyMask();
    updateGeometry();
    update();
}

void CxSkinButton::SetTextColor(const QColor& color) {
    text_ = color;
    update();
}

void CxSkinButton::SetDefault(bool isDefault) {
    default_ = isDefault;
    update();
}

QSize CxSkinButton::sizeHint() const {
    // The hint is the normal picture's own size, or 70 by 23 when there is none.
    if (!normal_.isNull()) return normal_.size();
    return QSize(70, 23);
}

const QImage& CxSkinButton::CurrentImage() const {
    // The priority is disabled, then pressed, then hover, then focus, each only when its picture
    // exists. A pressed, hovered button without a down picture shows the hover picture.
    if (!isEnabled() && !disabled_.isNull()) return disabled_;
    if (isDown() && !down_.isNull()) return down_;
    if (hover_ && !over_.isNull()) return over_;
    if (hasFocus() && !focus_.isNull()) return focus_;
    return normal_;
}

void CxSkinButton::ApplyMask() {
    if (mask_.isNull()) {
        clearMask();
        return;
    }
    // Black pixels of the mask lie outside the button.
    QImage scaled = drawMode_ == kStretch ? mask_.scaled(size()) : mask_;
    QBitmap shape = QBitmap::fromImage(scaled.createMaskFromColor(qRgb(0, 0, 0), Qt::MaskOutColor));
    setMask(shape);
}

void CxSkinButton::resizeEvent(QResizeEvent* e) {
    QAbstractButton::resizeEvent(e);
    if (!mask_.isNull()) ApplyMask();
}

void CxSkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const QImage& image = CurrentImage();
    if (!skinned_) {
        // Without a skin the button keeps a plain look of its own.
        p.fillRect(r, brisolt::FromColorRef(brisolt::syscolor::kBtnFace));
        // The plain frame is darker while the button is pressed: grey 80 instead of 140.
        p.setPen(QColor(isDown() ? 80 : 140, isDown() ? 80 : 140, isDown() ? 80 : 140));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    } else if (image.isNull()) {
        brisolt::DrawMissingPicture(p, r);
    } else if (drawMode_ == kNatural) {
        p.drawImage(QPoint(0, 0), image);
    } else if (drawMode_ == kTile) {
        p.drawTiledPixmap(r, QPixmap::fromImage(image));
    } else {
        p.drawImage(r, image);
    }
    if (border_) {
        p.setPen(QColor(64, 64, 64));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    // The default button gets two dark one-pixel frames, and it never shows the dotted focus
    // rectangle.
    if (default_) {
        p.setPen(QColor(32, 32, 32));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.drawRect(r.adjusted(1, 1, -2, -2));
    }
    if (!text().isEmpty()) {
        p.setFont(font());
        // A disabled button draws its caption in grey 128 whatever its text colour.
        p.setPen(isEnabled() ? text_ : QColor(128, 128, 128));
        // margin_ insets the caption on all four sides, and a press shifts it one pixel down and
        // right.
        QRect textRect = r.adjusted(margin_, margin_, -margin_, -margin_);
        if (isDown()) textRect.translate(1, 1);
        brisolt::GdiDrawText(p, textRect, text(),
                             brisolt::dt::kCenter | brisolt::dt::kVCenter | brisolt::dt::kSingleLine);
    }
    if (hasFocus() && !default_) {
        QPen pen(QColor(40, 40, 40));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The focus rectangle sits 3 pixels inside the edges, clear of the frames drawn above.
        p.drawRect(r.adjusted(3, 3, -4, -4));
    }
}

void CxSkinButton::enterEvent(QEnterEvent* e) {
    // hover_ only chooses the hover picture in CurrentImage, so a button without one looks the
    // same.
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CxSkinButton::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}
