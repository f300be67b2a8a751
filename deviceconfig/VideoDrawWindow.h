#pragma once
// A window that shows a channel's live picture and draws over it: the picture comes from the
// stream the view moves into the window's surface, the drawing is painted with each picture on
// the GUI thread (so it follows the frame rate), and the mouse reaches the window whichever way
// the picture is painted.
#include <QWidget>
#include <atomic>
#include <cstdint>

#include "media/MediaTypes.h"

class QPainter;
class QTimer;

namespace kv {
class VideoSurfaceWidget;
}

namespace kv::cfg {

class VideoDrawWindow : public QWidget {
    Q_OBJECT
public:
    explicit VideoDrawWindow(QWidget* parent = nullptr);

    // The window handle the channel's stream draws into.
    kv::SurfaceId Surface() const;
    kv::VideoSurfaceWidget* Video() const { return video_; }
    // Paints the drawing again over the picture shown.
    void RepaintDrawing();
    // Asks for a repaint of the drawing from any thread (per stream packet): while pictures
    // arrive they carry the drawing and nothing more is painted; otherwise at most one repaint
    // per frame period follows.
    void RequestRepaint();
    // Times the drawing was painted (statistics and tests).
    std::uint64_t DrawingPaints() const { return drawingPaints_; }

protected:
    // Draws over the picture; `size` is the window's.
    virtual void PaintDrawing(QPainter& p, const QSize& size) = 0;

private:
    void RepaintTick();

    kv::VideoSurfaceWidget* video_ = nullptr;
    QTimer* repaintTimer_ = nullptr;
    std::atomic<bool> repaintAsked_{false};
    std::uint64_t paintedAtTick_ = 0;
    std::uint64_t drawingPaints_ = 0;
};

}  // namespace kv::cfg
