#pragma once
// The video window of the GUI: a widget that registers a surface on creation (its Id() is the
// window handle streams draw into) and unregisters when destroyed. Pictures arrive from
// decoding threads into a latest-picture slot; the widget repaints on the GUI thread. Black
// when no stream draws into it.
//
// Two ways to show them, the same picture either way:
//  - GPU: the decoded YUV planes are uploaded as textures and converted and scaled in a shader
//    (a child OpenGL view; the window composes its views in one GL context, and the views share
//    their resources). Nothing is converted on the CPU.
//  - CPU: the stream converts (shrinking to the widget's size in the same pass), only when the
//    last frame has been painted; the widget copies a frame of its size and enlarges a smaller
//    one straight into the window's backing store as it paints. On X11 with MIT-SHM the
//    pictures go to a native window of the widget's own instead (XcbShmView), drawn with what
//    lies over the video into shared-memory images and put without Qt's painting; while
//    another widget lies over the video the widget paints as above.
// Path::Auto takes the GPU where OpenGL runs on real graphics hardware, the CPU path otherwise
// (software GL, the offscreen platform); KV_VIDEO_PATH=gpu or cpu overrides it.
#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/MediaTypes.h"

class QPainter;

namespace kv {

class SurfaceRegistry;

class VideoSurfaceWidget : public QWidget {
    Q_OBJECT
public:
    enum class Path { Auto, Cpu, Gpu };

    explicit VideoSurfaceWidget(QWidget* parent = nullptr);
    VideoSurfaceWidget(SurfaceRegistry& registry, QWidget* parent, Path path = Path::Auto);
    ~VideoSurfaceWidget() override;

    SurfaceId Id() const { return id_; }

    // Digital zoom in picture pixels (empty = whole picture); the drawing stream applies it.
    void SetSourceRect(PixelRect rect);
    PixelRect SourceRect() const;

    // A rectangle outline drawn over the video in widget coordinates (the zoom band);
    // an empty rectangle removes it.
    void SetOverlayRect(const QRect& rect, const QColor& color = Qt::green);
    // Called at the end of each paint with the painter and the widget size (an OSD).
    void SetPaintHook(std::function<void(QPainter&, const QSize&)> hook);
    // What the paint hook draws changed: paints again with the picture shown (on either path).
    // Call this, not update(): the GPU view and the own X window are not painted by update().
    void RepaintOverlay();

    // Number of frames painted so far (tests and statistics).
    quint64 PaintedFrames() const { return painted_; }
    // The time stamp fed with the picture painted last (statistics: packet-to-paint latency).
    std::int64_t PaintedPts() const { return paintedPts_; }
    bool HasFrame() const;
    // Whether this widget draws on the GPU (Path::Gpu, or Auto on hardware OpenGL).
    bool OnGpu() const { return gpuView_ != nullptr; }
    // Whether the pictures go to the widget's own X window now (CPU path on X11 with MIT-SHM,
    // nothing lying over the video).
    bool OnOwnWindow() const;
    // What Path::Auto takes on this machine (checked once).
    static Path AutoPath();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Surface;
    class GpuView;
    void UpdateGeometry();
    // The own window's way: the newest picture with the overlays drawn into a shared-memory
    // image and put; paints the widget as usual while the own window cannot show it.
    void PutFrame();
    void QueuePut();
    bool UseOwnWindow();
    // The own window follows the widgets holding this one: their moves, resizes and new parents.
    void WatchAncestors();
    // Draws what lies over the video (zoom band, paint hook).
    void PaintOver(QPainter& p);

    SurfaceRegistry& registry_;
    std::shared_ptr<Surface> surface_;
    GpuView* gpuView_ = nullptr;
    class XcbShmView* shmView_ = nullptr;
    class QTimer* coverCheck_ = nullptr;
    std::vector<QPointer<QWidget>> watchedAncestors_;
    bool putQueued_ = false;
    SurfaceId id_ = 0;
    QRect overlay_;
    QColor overlayColor_;
    std::function<void(QPainter&, const QSize&)> paintHook_;
    quint64 painted_ = 0;
    std::int64_t paintedPts_ = 0;
};

}  // namespace kv
