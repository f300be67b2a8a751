/*
 * Edits the four privacy-mask areas of one channel over its live video. CMaskPage decodes the
 * block the base page read into edit_. It then points the CMaskWnd at edit_, together with the
 * chosen area and the video's size code, and on save encodes edit_ over the base page's bytes. The
 * window turns drags into mask-frame rectangles written straight into the chosen area and frames
 * every area when it paints. While shown, the page asks for the channel's video in the window, and
 * it hands the video back when hidden or when another channel is filled.
 */
#include "deviceconfig/MaskPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <span>

namespace kv::cfg {
namespace {

// The size code of a channel's first stream in its video block; CIF when it could not be read.
constexpr int kVideoSizeOffset = 72;
// Example: no video block, or one of 72 bytes or fewer, leaves the size code at 2.
constexpr int kUnreadSizeCode = 2;

}  // namespace

// --- CMaskWnd ---

CMaskWnd::CMaskWnd(QWidget* parent) : VideoDrawWindow(parent) {
    setObjectName(QStringLiteral("mask window"));
}

void CMaskWnd::SetMask(MaskParam* block, int area, int sizeCode) {
    block_ = block;
    area_ = area;
    sizeCode_ = sizeCode;
    // Recomputed here as well as on resize, because the size code may have changed with the fill.
    scales_ = ScalesFor(sizeCode_, width(), height(), scales_);
    RepaintDrawing();
}

void CMaskWnd::PaintDrawing(QPainter& p, const QSize&) {
    if (!block_) return;
    p.save();
    p.setPen(QPen(QColor(255, 0, 0), 1));
    p.setBrush(Qt::NoBrush);
    // Areas switched off are framed as well: the operator sees where each one lies.
    for (const MaskArea& a : block_->areas) {
        const auto r = MaskToWindow({a.x, a.y, a.width, a.height}, sizeCode_, scales_);
        // QRect's corner form includes its bottom-right point, so one is taken off each far edge.
        // An area MaskToWindow cannot place is skipped.
        if (r) p.drawRect(QRect(QPoint(r->left, r->top), QPoint(r->right - 1, r->bottom - 1)));
    }
    p.restore();
}

void CMaskWnd::resizeEvent(QResizeEvent* e) {
    VideoDrawWindow::resizeEvent(e);
    // The frames follow the window's size.
    scales_ = ScalesFor(sizeCode_, width(), height(), scales_);
}

void CMaskWnd::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !block_) return;
    // The press alone already writes the chosen area, from the press point to itself, and each
    // move then redraws it from the press point.
    start_ = current_ = e->position().toPoint();
    dragging_ = true;
    UpdateArea();
}

void CMaskWnd::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) {
        current_ = e->position().toPoint();
        UpdateArea();
    }
}

void CMaskWnd::mouseReleaseEvent(QMouseEvent* e) {
    // Release only ends the drag, because the last move already wrote the area.
    if (e->button() == Qt::LeftButton) dragging_ = false;
}

void CMaskWnd::UpdateArea() {
    // An area_ outside 0-3 would index past the four areas, so nothing is written.
    if (!block_ || area_ < 0 || area_ > 3) return;
    const MaskRect r = MaskFromDrag(start_.x(), start_.y(), current_.x(), current_.y(), width(), height(),
                                    sizeCode_, scales_);
    // Writes into the page's edit_ itself, so TakeBlock saves the drag without any further
    // copying.
    MaskArea& a = block_->areas[static_cast<std::size_t>(area_)];
    a.x = r.x;
    a.y = r.y;
    a.width = r.width;
    a.height = r.height;
    RepaintDrawing();
    emit edited();
}

// --- CMaskPage ---

CMaskPage::CMaskPage(const PageSpec& spec, QWidget* parent) : CParamPage(spec, parent) {
    auto* row = new QHBoxLayout;
    auto* group = new QButtonGroup(this);
    static constexpr const char* kAreas[] = {"area 1", "area 2", "area 3", "area 4"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(Tr(kAreas[i]), this);
        button->setObjectName(QString::fromUtf8(kAreas[i]));
        group->addButton(button, i);
        row->addWidget(button);
        areas_[static_cast<std::size_t>(i)] = button;
    }
    enable_ = new QCheckBox(Tr("Enable"), this);
    enable_->setObjectName(QStringLiteral("Enable"));
    row->addSpacing(16);
    row->addWidget(enable_);
    row->addStretch();
    Extra()->addLayout(row);
    window_ = new CMaskWnd(this);
    window_->setMinimumSize(352, 288);
    Extra()->addWidget(window_, 1);
    areas_[0]->setChecked(true);

    // Button ids 0-3 are the area indices ChooseArea expects.
    connect(group, &QButtonGroup::idClicked, this, &CMaskPage::ChooseArea);
    // The operator's click only: a fill shows the byte without changing it.
    connect(enable_, &QCheckBox::clicked, this,
            [this](bool on) { edit_.areas[static_cast<std::size_t>(area_)].enabled = on ? 1 : 0; });
}

void CMaskPage::FillBlocks(const QList<QByteArray>& blocks, int channel) {
    // The video block is used only when a second block follows it. A single block is taken as the
    // mask block, and the default size code applies.
    const QByteArray video = blocks.size() >= 2 ? blocks.front() : QByteArray();
    sizeCode_ = video.size() > kVideoSizeOffset ? static_cast<std::uint8_t>(video[kVideoSizeOffset])
                                                : kUnreadSizeCode;
    Fill(blocks.back(), channel);
}

void CMaskPage::Fill(const QByteArray& block, int channel) {
    CParamPage::Fill(block, channel);
    const QByteArray& b = Block();
    DecodeParam(
        std::span(reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())),
        edit_);
    // Every opening starts on area 1; the read-back after a save keeps the area chosen.
    const int area = videoChannel_ == channel && FillingAfterSave() ? area_ : 0;
    if (videoChannel_ != channel) {
        // Another channel of the same page: the one shown so far goes back to the grid first.
        if (videoChannel_ >= 0) emit channelWindowWanted(videoChannel_, 0);
        videoChannel_ = channel;
        emit channelWindowWanted(channel, window_->Surface());
    }
    // Binds the window to the freshly decoded edit_ before ChooseArea sets its area.
    window_->SetMask(&edit_, area, sizeCode_);
    ChooseArea(area);
}

void CMaskPage::ChooseArea(int area) {
    if (area < 0 || area > 3) return;
    area_ = area;
    areas_[static_cast<std::size_t>(area)]->setChecked(true);
    // setChecked does not emit clicked, so showing the byte leaves edit_ unchanged.
    enable_->setChecked(edit_.areas[static_cast<std::size_t>(area)].enabled == 1);
    window_->SetArea(area);
}

bool CMaskPage::TakeBlock(QByteArray& out) {
    if (!CParamPage::TakeBlock(out)) return false;
    // The base page's bytes come first, and edit_ is then encoded over them.
    EncodeParam(edit_,
                std::span(reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::size_t>(out.size())));
    return true;
}

void CMaskPage::hideEvent(QHideEvent* e) {
    // -1 makes the next Fill ask for the window again, even for the same channel.
    if (videoChannel_ >= 0) emit channelWindowWanted(videoChannel_, 0);
    videoChannel_ = -1;
    CParamPage::hideEvent(e);
}

}  // namespace kv::cfg
