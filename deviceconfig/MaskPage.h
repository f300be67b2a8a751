#pragma once
// The privacy mask page: four areas of the channel's picture, each switched on or off and
// dragged with the mouse in the mask window over the live video. Areas are stored in the mask
// frame of the channel's video size.
#include <QByteArray>
#include <QList>
#include <array>

#include "deviceconfig/CParamPage.h"
#include "deviceconfig/RegionGeometry.h"
#include "deviceconfig/VideoDrawWindow.h"
#include "wire/DeviceParams.h"

class QCheckBox;
class QRadioButton;

namespace kv::cfg {

// The mask window: every area framed in red over the picture; a drag sets the chosen area.
class CMaskWnd : public VideoDrawWindow {
    Q_OBJECT
public:
    explicit CMaskWnd(QWidget* parent = nullptr);

    // Binds the window to the page's block, the chosen area (0-3) and the video size code.
    void SetMask(MaskParam* block, int area, int sizeCode);
    void SetArea(int area) { area_ = area; }
    int SizeCode() const { return sizeCode_; }
    MaskScales Scales() const { return scales_; }

signals:
    // The operator dragged the chosen area.
    void edited();

protected:
    void PaintDrawing(QPainter& p, const QSize& size) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void UpdateArea();

    MaskParam* block_ = nullptr;
    int area_ = 0;
    int sizeCode_ = 2;
    MaskScales scales_;
    QPoint start_, current_;
    bool dragging_ = false;
};

class CMaskPage : public CParamPage {
    Q_OBJECT
public:
    explicit CMaskPage(const PageSpec& spec, QWidget* parent = nullptr);

    // blocks: the channel's video block (its size code picks the mask frame), then the mask block.
    void FillBlocks(const QList<QByteArray>& blocks, int channel) override;
    void Fill(const QByteArray& block, int channel) override;
    bool TakeBlock(QByteArray& out) override;
    void ChooseArea(int area);
    int ChosenArea() const { return area_; }
    CMaskWnd* MaskWindow() const { return window_; }
    QCheckBox* EnableBox() const { return enable_; }
    QRadioButton* AreaButton(int area) const { return areas_.at(static_cast<std::size_t>(area)); }
    const MaskParam& Edited() const { return edit_; }
    // Any thread: the mask window is repainted over the running video.
    void RedrawMaskWindow() { window_->RequestRepaint(); }

protected:
    void hideEvent(QHideEvent* e) override;

private:
    MaskParam edit_;
    int sizeCode_ = 2;
    int area_ = 0;
    CMaskWnd* window_ = nullptr;
    QCheckBox* enable_ = nullptr;
    std::array<QRadioButton*, 4> areas_{};
    int videoChannel_ = -1;
};

}  // namespace kv::cfg
