/*
 * Paints tab pictures side by side in w_-wide slots and tracks the selected and hovered tab from
 * the mouse. Paint picks each tab's picture through ImageOf.
 */
#include "uikit/CBitmapTab.h"

#include <QMouseEvent>
#include <QPainter>

#include "skinlib/SkinSupport.h"

CBitmapTab::CBitmapTab(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

void CBitmapTab::SetBitmap(const QList<QImage>& images) {
    images_ = images;
    // Marked as set even for an empty list, in which case paint copies only the transparent
    // buffer.
    hasImages_ = true;
    update();
}

void CBitmapTab::SetBitmapIds(unsigned firstId, int count) {
    QList<QImage> images;
    for (int i = 0; i < count; ++i)
        images.push_back(brisolt::LoadResourcePicture(firstId + static_cast<unsigned>(i)));
    SetBitmap(images);
}

// Does not repaint by itself.
void CBitmapTab::SetTabSize(int width, int height) {
    w_ = width;
    h_ = height;
}

bool CBitmapTab::AddTab(int firstImage, int lastImage) {
    tabs_.push_back({firstImage, lastImage});
    update();
    return true;
}

int CBitmapTab::ImageOf(int tab, int selected, int hover) {
    // Selected wins over hover. For tab 1, selected gives picture 3, hover gives 4, and otherwise
    // 5.
    if (tab == selected) return 3 * tab;
    if (tab == hover) return 3 * tab + 1;
    return 3 * tab + 2;
}

void CBitmapTab::paintEvent(QPaintEvent*) {
    if (!hasImages_ || w_ <= 0 || h_ <= 0) return;
    // Composed off screen and copied at once. Beyond the last tab the parent shows through.
    QImage buffer(4 * w_, h_, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    {
        QPainter p(&buffer);
        for (int i = 0; i < tabs_.size(); ++i) {
            const int image = ImageOf(i, selected_, hover_);
            // A missing or null picture leaves its slot transparent.
            if (image < images_.size() && !images_[image].isNull())
                p.drawImage(TabRect(i).topLeft(), images_[image]);
        }
    }
    QPainter(this).drawImage(0, 0, buffer);
}

void CBitmapTab::mousePressEvent(QMouseEvent* e) {
    for (int i = 0; i < tabs_.size(); ++i) {
        // Slots do not overlap, so at most one tab matches. Pressing the already selected tab
        // changes nothing.
        if (TabRect(i).contains(e->position().toPoint()) && i != selected_) {
            selected_ = i;
            update();
            // The index is captured by value. The queued call is dropped if the tab strip is
            // destroyed before it runs.
            QMetaObject::invokeMethod(
                this, [this, i] { emit tabChanged(i, id_); }, Qt::QueuedConnection);
        }
    }
    QWidget::mousePressEvent(e);
}

void CBitmapTab::mouseMoveEvent(QMouseEvent* e) {
    int hit = -1;
    // hover_ stays -1 outside every tab, and a repaint happens only when it changes.
    for (int i = 0; i < tabs_.size() && hit < 0; ++i)
        if (TabRect(i).contains(e->position().toPoint())) hit = i;
    if (hit != hover_) {
        hover_ = hit;
        update();
    }
    QWidget::mouseMoveEvent(e);
}

void CBitmapTab::leaveEvent(QEvent* e) {
    hover_ = -1;
    update();
    QWidget::leaveEvent(e);
}
