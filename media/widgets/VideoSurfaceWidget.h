#pragma once
// The video window of the GUI: a widget that registers a surface on creation (its Id() is the
// window handle streams draw into) and unregisters when destroyed. Frames arrive from decoding
// threads into a latest-frame slot; the widget repaints on the GUI thread, scaling the frame
// to its rectangle. Black when no stream draws into it.
#include <QColor>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

#include "media/MediaTypes.h"

class QPainter;

namespace kv {

class SurfaceRegistry;

class VideoSurfaceWidget : public QWidget {
    Q_OBJECT
public:
    explicit VideoSurfaceWidget(QWidget* parent = nullptr);
    VideoSurfaceWidget(SurfaceRegistry& registry, QWidget* parent);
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

    // Number of frames painted so far (tests and statistics).
    quint64 PaintedFrames() const { return painted_; }
    bool HasFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Surface;
    void UpdateGeometry();

    SurfaceRegistry& registry_;
    std::shared_ptr<Surface> surface_;
    SurfaceId id_ = 0;
    QRect overlay_;
    QColor overlayColor_;
    std::function<void(QPainter&, const QSize&)> paintHook_;
    quint64 painted_ = 0;
};

}  // namespace kv
