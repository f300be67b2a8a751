#include "media/widgets/VideoSurfaceWidget.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <vector>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "media/FrameScaler.h"
#include "media/SurfaceRegistry.h"
#include "media/VideoSurface.h"
#include "media/widgets/XcbShmView.h"
#include "platform/GuiDispatcher.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace kv {

namespace {

// One timer on the GUI thread repaints every video widget whose picture changed since its last
// paint, so that the pictures of a whole grid reach the screen in one pass per tick instead of
// one queued call per picture. It runs only while pictures arrive: the first change after a
// quiet spell wakes it with one queued call, and it stops after a tick with nothing to do.
class RepaintTicker : public QObject {
public:
    static constexpr int kPeriodMs = 10;

    // Made on the GUI thread by the first video widget.
    static RepaintTicker& Instance() {
        static RepaintTicker* ticker = new RepaintTicker;
        return *ticker;
    }

    // Any thread; the widget must stay alive until Forget (its owner guarantees it).
    void MarkDirty(QWidget* w) {
        std::lock_guard<std::mutex> l(m_);
        dirty_.push_back(w);
        if (awake_) return;
        awake_ = true;
        kv::PostToGui(this, [this] { Tick(); });
    }
    // GUI thread, when the widget goes.
    void Forget(QWidget* w) {
        std::lock_guard<std::mutex> l(m_);
        dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), w), dirty_.end());
    }

private:
    RepaintTicker() {
        moveToThread(QCoreApplication::instance()->thread());
        timer_.moveToThread(QCoreApplication::instance()->thread());
        timer_.setInterval(kPeriodMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    }

    void Tick() {
        std::vector<QWidget*> due;
        {
            std::lock_guard<std::mutex> l(m_);
            due.swap(dirty_);
            if (due.empty()) {
                awake_ = false;
                timer_.stop();
                return;
            }
        }
        if (!timer_.isActive()) timer_.start();
        for (QWidget* w : due)
            if (auto* own = dynamic_cast<XcbShmView*>(w); own && own->onFrame)
                own->onFrame();  // the own window puts the picture itself
            else
                w->update();
    }

    std::mutex m_;
    std::vector<QWidget*> dirty_;
    bool awake_ = false;
    QTimer timer_;
};

}  // namespace

// The part of the widget that decoding threads see. It outlives the widget when a stream
// still holds it; after the widget is gone, frames land here and are dropped with it.
class VideoSurfaceWidget::Surface final : public VideoSurface {
public:
    // `repaint` is the widget that paints the pictures (the GPU view, or the widget itself).
    Surface(QWidget* repaint, bool gpu) : widget_(repaint), gpu_(gpu) {}

    struct Shown {
        PicturePtr picture;   // GPU path: the decoded picture
        VideoFramePtr frame;  // CPU path (or a picture the shader does not take)
    };

    void Present(VideoFramePtr frame) override {
        std::lock_guard<std::mutex> l(m_);
        shown_ = {nullptr, std::move(frame)};
        RequestUpdateLocked();
    }
    bool PresentPicture(const PicturePtr& picture) override {
        // The shader takes 8-bit 4:2:0, what cameras send; anything else is converted.
        if (!gpu_ || !picture ||
            (picture->format != AV_PIX_FMT_YUV420P && picture->format != AV_PIX_FMT_YUVJ420P))
            return false;
        std::lock_guard<std::mutex> l(m_);
        shown_ = {picture, nullptr};
        RequestUpdateLocked();
        return true;
    }
    bool WantsFrame() const override {
        std::lock_guard<std::mutex> l(m_);
        if (!updatePending_) return true;
        askAgain_ = true;
        return false;
    }
    void Clear() override {
        {
            std::lock_guard<std::mutex> l(m_);
            shown_ = {};
            RequestUpdateLocked();
        }
        SetSourceRect({});
    }
    Shown TakeForPaint() {
        bool ask;
        Shown s;
        {
            std::lock_guard<std::mutex> l(m_);
            updatePending_ = false;
            ask = std::exchange(askAgain_, false);
            s = shown_;
        }
        // A frame was held back while this one waited: let the stream send the newest.
        if (ask) NotifyChanged();
        return s;
    }
    Shown Peek() const {
        std::lock_guard<std::mutex> l(m_);
        return shown_;
    }
    bool HasFrame() const {
        std::lock_guard<std::mutex> l(m_);
        return shown_.picture || shown_.frame;
    }
    void WidgetGone() {
        QWidget* gone;
        {
            std::lock_guard<std::mutex> l(m_);
            gone = std::exchange(widget_, nullptr);
            shown_ = {};
        }
        if (gone) RepaintTicker::Instance().Forget(gone);
    }
    // Another widget repaints the pictures from now on.
    void Repaint(QWidget* widget) {
        QWidget* before;
        {
            std::lock_guard<std::mutex> l(m_);
            before = std::exchange(widget_, widget);
            updatePending_ = false;
        }
        RepaintTicker::Instance().Forget(before);
    }
    void Geometry(FrameSize size, bool visible) {
        SetSize(size);
        SetVisible(visible);
    }

private:
    void RequestUpdateLocked() {
        // One repaint at a time: frames that arrive before it runs just replace the slot's
        // content. The widget pointer is only used while WidgetGone() cannot run.
        if (!widget_ || updatePending_) return;
        updatePending_ = true;
        RepaintTicker::Instance().MarkDirty(widget_);
    }

    mutable std::mutex m_;
    QWidget* widget_;
    const bool gpu_;
    Shown shown_;
    bool updatePending_ = false;
    mutable bool askAgain_ = false;
};

namespace {

const char* const kVertexShader = R"(
attribute vec2 position;
attribute vec2 texCoord;
varying vec2 at;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    at = texCoord;
}
)";

// BT.601, the matrix the CPU converters use, in limited or full range.
const char* const kFragmentShader = R"(
uniform sampler2D planeY;
uniform sampler2D planeU;
uniform sampler2D planeV;
uniform float fullRange;
varying vec2 at;
void main() {
    float y = texture2D(planeY, at).r;
    float u = texture2D(planeU, at).r - 0.5;
    float v = texture2D(planeV, at).r - 0.5;
    vec3 rgb;
    if (fullRange > 0.5) {
        rgb = vec3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u);
    } else {
        y = 1.164383 * (y - 0.0627451);
        rgb = vec3(y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u);
    }
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
)";

bool SoftwareRenderer(const QString& renderer) {
    return renderer.contains("llvmpipe", Qt::CaseInsensitive) ||
           renderer.contains("softpipe", Qt::CaseInsensitive) ||
           renderer.contains("swrast", Qt::CaseInsensitive) ||
           renderer.contains("software", Qt::CaseInsensitive);
}

// Enlarges `frame` straight into the image the painter paints on (a window's backing store, a
// grab's pixmap), within the part of `to` (widget pixels) the paint may touch: one bilinear
// pass and no copy of a large frame. False where the painter does not paint on such an image
// (OpenGL, a printer, a rotated painter, a target partly outside the image).
bool ScaleOntoPaintedImage(QPainter& p, const VideoFrame& frame, const QRect& to, QSize device) {
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || p.hasClipping()) return false;
    QPaintDevice* target = engine->paintDevice();
    if (!target || target->devType() != QInternal::Image) return false;
    auto& image = *static_cast<QImage*>(target);
    // The painter writes into the image's own pixels; a shared one would be copied by bits().
    if (!image.isDetached()) return false;
    const QImage::Format format = image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;  // the frame's pixels are opaque 0xFFRRGGBB: the same bytes in all three
    const QTransform& t = p.deviceTransform();
    if (t.type() > QTransform::TxScale) return false;
    const QPointF origin = t.map(QPointF(to.topLeft()));
    const QRect placed(qRound(origin.x()), qRound(origin.y()), device.width(), device.height());
    if (!image.rect().contains(placed)) return false;
    // The system clip is what this paint may change (empty: all of the image), in image pixels.
    QRegion region = engine->systemClip();
    region = region.isEmpty() ? QRegion(placed) : region.intersected(placed);
    uchar* bits = image.bits() + static_cast<std::ptrdiff_t>(placed.y()) * image.bytesPerLine() + placed.x() * 4;
    for (const QRect& r : region)
        if (!ScaleRgb32(frame, bits, static_cast<int>(image.bytesPerLine()), {placed.width(), placed.height()},
                        {r.x() - placed.x(), r.y() - placed.y(), r.width(), r.height()}))
            return false;
    return true;
}

// `ratio`: device pixels per widget pixel. A frame at the widget's size in device pixels (a
// shrunk picture) is copied as it is; a smaller one (the stream never enlarges) is scaled up to
// it, and so is one converted before the last resize until the next picture or redraw comes.
void DrawFrame(QPainter& p, const VideoFrame& frame, const QRect& to, qreal ratio) {
    if (frame.width <= 0 || frame.height <= 0) return;
    const QSize device(static_cast<int>(to.width() * ratio), static_cast<int>(to.height() * ratio));
    QImage image(frame.pixels.data(), frame.width, frame.height, frame.stride, QImage::Format_RGB32);
    if (QSize(frame.width, frame.height) == device) {
        image.setDevicePixelRatio(ratio);
        p.drawImage(to.topLeft(), image);
        return;
    }
    if (ScaleOntoPaintedImage(p, frame, to, device)) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(to, image);
}

// The frame at `device` size in `image` (of that size): copied when it has that size, else
// scaled; black without a frame.
void FrameIntoImage(const VideoFrame* frame, QImage& image) {
    if (!frame || frame->width <= 0 || frame->height <= 0) {
        image.fill(Qt::black);
        return;
    }
    const int rowBytes = image.width() * 4;
    if (frame->width == image.width() && frame->height == image.height()) {
        for (int y = 0; y < frame->height; ++y)
            std::memcpy(image.scanLine(y), frame->pixels.data() + static_cast<std::ptrdiff_t>(y) * frame->stride,
                        static_cast<std::size_t>(rowBytes));
        return;
    }
    if (!ScaleRgb32(*frame, image.bits(), static_cast<int>(image.bytesPerLine()), {image.width(), image.height()},
                    {0, 0, image.width(), image.height()}))
        image.fill(Qt::black);
}

// Whether a widget other than `own` lies over `w` or a widget that holds it cuts it off: a
// child of `w`, or a later (higher) sibling of `w` or of a widget holding it, within the window.
// The own X window would hide such a widget, or show video outside the holder.
bool CoveredOrCut(const QWidget* w, const QWidget* own) {
    QRect r = w->rect();
    for (const QObject* o : w->children()) {
        const auto* child = qobject_cast<const QWidget*>(o);
        if (child && child != own && !child->isWindow() && !child->isHidden() && child->geometry().intersects(r))
            return true;
    }
    for (const QWidget* c = w; !c->isWindow(); c = c->parentWidget()) {
        const QWidget* parent = c->parentWidget();
        if (!parent) return false;
        r.translate(c->pos());
        if (!parent->rect().contains(r)) return true;
        bool above = false;
        for (const QObject* o : parent->children()) {
            if (o == c) {
                above = true;
                continue;
            }
            const auto* sibling = qobject_cast<const QWidget*>(o);
            if (above && sibling && !sibling->isWindow() && !sibling->isHidden() && sibling->geometry().intersects(r))
                return true;
        }
    }
    return false;
}

}  // namespace

// The GPU path: the planes of the newest picture become three textures, and one quad converts
// and scales them to the view.
class VideoSurfaceWidget::GpuView final : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    explicit GpuView(VideoSurfaceWidget* owner) : QOpenGLWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ~GpuView() override {
        if (!textures_[0]) return;
        makeCurrent();
        glDeleteTextures(3, textures_);
        doneCurrent();
    }

protected:
    void initializeGL() override {
        initializeOpenGLFunctions();
        program_.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
        program_.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
        program_.bindAttributeLocation("position", 0);
        program_.bindAttributeLocation("texCoord", 1);
        linked_ = program_.link();
        glGenTextures(3, textures_);
        for (GLuint t : textures_) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    void paintGL() override {
        const qreal ratio = devicePixelRatioF();
        glViewport(0, 0, static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const Surface::Shown shown = owner_->surface_->TakeForPaint();
        if (shown.picture && linked_) DrawPicture(shown.picture);
        QPainter p(this);
        if (shown.frame) DrawFrame(p, *shown.frame, rect(), devicePixelRatioF());
        if (shown.picture || shown.frame) {
            ++owner_->painted_;
            owner_->paintedPts_ = shown.picture ? PictureTime(*shown.picture) : shown.frame->pts;
        }
        owner_->PaintOver(p);
    }

private:
    void Upload(int plane, const AVFrame& pic, int w, int h) {
        glBindTexture(GL_TEXTURE_2D, textures_[plane]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, pic.linesize[plane]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     pic.data[plane]);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    void DrawPicture(const PicturePtr& picture) {
        const AVFrame& pic = *picture;
        if (pic.width <= 0 || pic.height <= 0 || pic.linesize[0] <= 0 || pic.linesize[1] <= 0 ||
            pic.linesize[2] <= 0)
            return;
        if (uploaded_ != picture) {
            Upload(0, pic, pic.width, pic.height);
            Upload(1, pic, (pic.width + 1) / 2, (pic.height + 1) / 2);
            Upload(2, pic, (pic.width + 1) / 2, (pic.height + 1) / 2);
            uploaded_ = picture;
        }
        // The zoom: the part of the picture to show, as texture coordinates.
        const PixelRect r = ClampToPicture(owner_->surface_->SourceRect(), {pic.width, pic.height});
        const GLfloat u0 = static_cast<GLfloat>(r.x) / pic.width;
        const GLfloat u1 = static_cast<GLfloat>(r.x + r.width) / pic.width;
        const GLfloat v0 = static_cast<GLfloat>(r.y) / pic.height;
        const GLfloat v1 = static_cast<GLfloat>(r.y + r.height) / pic.height;
        const GLfloat position[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        const GLfloat texCoord[] = {u0, v1, u1, v1, u0, v0, u1, v0};
        program_.bind();
        program_.setUniformValue("planeY", 0);
        program_.setUniformValue("planeU", 1);
        program_.setUniformValue("planeV", 2);
        program_.setUniformValue("fullRange", pic.format == AV_PIX_FMT_YUVJ420P ? 1.0f : 0.0f);
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
        }
        program_.enableAttributeArray(0);
        program_.enableAttributeArray(1);
        program_.setAttributeArray(0, GL_FLOAT, position, 2);
        program_.setAttributeArray(1, GL_FLOAT, texCoord, 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        program_.disableAttributeArray(0);
        program_.disableAttributeArray(1);
        program_.release();
        for (int i = 3; i-- > 0;) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }

    VideoSurfaceWidget* owner_;
    QOpenGLShaderProgram program_;
    bool linked_ = false;
    GLuint textures_[3] = {0, 0, 0};
    PicturePtr uploaded_;

};

VideoSurfaceWidget::Path VideoSurfaceWidget::AutoPath() {
    static const Path path = [] {
        const QByteArray forced = qgetenv("KV_VIDEO_PATH");
        if (forced == "gpu") return Path::Gpu;
        if (forced == "cpu") return Path::Cpu;
        const QString platform = QGuiApplication::platformName();
        if (platform == "offscreen" || platform == "minimal") return Path::Cpu;
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.create();
        if (!context.create() || !context.makeCurrent(&surface)) return Path::Cpu;
        const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
        const bool software = !renderer || SoftwareRenderer(QString::fromLatin1(renderer));
        context.doneCurrent();
        // Software GL converts on the CPU anyway, and slower than the CPU path.
        return software ? Path::Cpu : Path::Gpu;
    }();
    return path;
}

VideoSurfaceWidget::VideoSurfaceWidget(QWidget* parent)
    : VideoSurfaceWidget(SurfaceRegistry::Instance(), parent) {}

VideoSurfaceWidget::VideoSurfaceWidget(SurfaceRegistry& registry, QWidget* parent, Path path)
    : QWidget(parent), registry_(registry) {
    if (path == Path::Auto) path = AutoPath();
    RepaintTicker::Instance();  // made here, on the GUI thread
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    if (path == Path::Gpu) {
        gpuView_ = new GpuView(this);
        gpuView_->setGeometry(rect());
    }
    if (path == Path::Cpu && XcbShmView::Available()) {
        shmView_ = new XcbShmView(this);
        shmView_->setGeometry(rect());
        shmView_->onFrame = [this] { PutFrame(); };
        shmView_->onIdle = [this] { PutFrame(); };
        shmView_->onExpose = [this] { QueuePut(); };
        // A grab or a render into a pixmap: the picture shown, painted as without the own window.
        shmView_->onRender = [this](QPainter& p) {
            const Surface::Shown shown = surface_->Peek();
            if (shown.frame && shown.frame->width > 0 && shown.frame->height > 0)
                DrawFrame(p, *shown.frame, rect(), devicePixelRatioF());
            else
                p.fillRect(rect(), Qt::black);
            PaintOver(p);
        };
        // Widgets that come to lie over the video (or leave) without a paint of it are found by a
        // slow look; a paint of the widget, a picture or a resize looks at once.
        coverCheck_ = new QTimer(this);
        coverCheck_->setInterval(250);
        connect(coverCheck_, &QTimer::timeout, this, [this] {
            if (shmView_) UseOwnWindow();
        });
        // A move of a widget holding the video moves the own window at once.
        WatchAncestors();
    }
    QWidget* repaint = gpuView_ ? static_cast<QWidget*>(gpuView_) : shmView_ ? static_cast<QWidget*>(shmView_) : this;
    surface_ = std::make_shared<Surface>(repaint, path == Path::Gpu);
    id_ = registry_.Register(surface_);
    UpdateGeometry();
}

VideoSurfaceWidget::~VideoSurfaceWidget() {
    registry_.Unregister(id_);
    surface_->WidgetGone();
}

void VideoSurfaceWidget::SetSourceRect(PixelRect rect) {
    surface_->SetSourceRect(rect);
    if (gpuView_) gpuView_->update();  // the shader applies the zoom
}

PixelRect VideoSurfaceWidget::SourceRect() const {
    return surface_->SourceRect();
}

void VideoSurfaceWidget::SetOverlayRect(const QRect& rect, const QColor& color) {
    overlay_ = rect;
    overlayColor_ = color;
    RepaintOverlay();
}

void VideoSurfaceWidget::SetPaintHook(std::function<void(QPainter&, const QSize&)> hook) {
    paintHook_ = std::move(hook);
    RepaintOverlay();
}

void VideoSurfaceWidget::RepaintOverlay() {
    update();
    if (gpuView_) gpuView_->update();
    if (shmView_) QueuePut();  // the own window shows the overlays only with a put
}

bool VideoSurfaceWidget::HasFrame() const {
    return surface_->HasFrame();
}

bool VideoSurfaceWidget::OnOwnWindow() const {
    return shmView_ && !shmView_->isHidden();
}

void VideoSurfaceWidget::paintEvent(QPaintEvent*) {
    if (gpuView_) return;  // the view covers the widget
    QPainter p(this);
    const Surface::Shown shown = surface_->TakeForPaint();
    if (shown.frame && shown.frame->width > 0 && shown.frame->height > 0) {
        DrawFrame(p, *shown.frame, rect(), devicePixelRatioF());
        ++painted_;
        paintedPts_ = shown.frame->pts;
    } else {
        p.fillRect(rect(), Qt::black);
    }
    PaintOver(p);
}

void VideoSurfaceWidget::QueuePut() {
    if (std::exchange(putQueued_, true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            putQueued_ = false;
            PutFrame();
        },
        Qt::QueuedConnection);
}

bool VideoSurfaceWidget::UseOwnWindow() {
    if (!shmView_) return false;
    // When an alien widget holding a native one moves, Qt leaves the native window where it was
    // (it shifts the child's geometry the other way); given its geometry back, Qt places it anew.
    if (shmView_->geometry() != rect()) shmView_->setGeometry(rect());
    // Qt places a native window in an alien parent only when its own geometry changes: a move of
    // this widget is followed here (relative to the X window the own window lies in).
    if (QWindow* own = shmView_->windowHandle(); own && own->parent()) {
        const QWidget* native = parentWidget();
        while (native && native->windowHandle() != own->parent())
            native = native->parentWidget();
        if (native) {
            const QPoint at = mapTo(native, QPoint(0, 0));
            if (own->position() != at) own->setPosition(at);
        }
    }
    const bool covered = CoveredOrCut(this, shmView_);
    if (covered == shmView_->isHidden()) return !covered;
    if (covered) {
        shmView_->hide();
        update();  // painted as usual from now on
        return false;
    }
    shmView_->show();
    return true;
}

void VideoSurfaceWidget::PutFrame() {
    if (!UseOwnWindow()) {
        update();
        return;
    }
    if (!isVisible()) return;
    const qreal ratio = devicePixelRatioF();
    const QSize device(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    QImage* image = shmView_->Begin(device, ratio);
    if (!image) {
        if (shmView_->Failed()) {
            // This window's X server takes no images of ours: the usual way from now on.
            surface_->Repaint(this);
            shmView_->hide();
            std::exchange(shmView_, nullptr)->deleteLater();
            coverCheck_->stop();
            update();
        }
        return;  // both images still read by the X server: put again once they are (onIdle)
    }
    const Surface::Shown shown = surface_->TakeForPaint();
    FrameIntoImage(shown.frame.get(), *image);
    if (shown.frame && shown.frame->width > 0 && shown.frame->height > 0) {
        ++painted_;
        paintedPts_ = shown.frame->pts;
    }
    if (!overlay_.isEmpty() || paintHook_) {
        QPainter p(image);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        PaintOver(p);
    }
    shmView_->Put();
}

void VideoSurfaceWidget::PaintOver(QPainter& p) {
    if (!overlay_.isEmpty()) {
        p.setPen(QPen(overlayColor_, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(overlay_.adjusted(0, 0, -1, -1));
    }
    if (paintHook_) paintHook_(p, size());
}

void VideoSurfaceWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (gpuView_) gpuView_->setGeometry(rect());
    UpdateGeometry();
    if (shmView_) {
        shmView_->setGeometry(rect());
        PutFrame();
    }
}

bool VideoSurfaceWidget::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange && shmView_) {
        WatchAncestors();
        QueuePut();
    }
    return QWidget::event(event);
}

bool VideoSurfaceWidget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:  // a holder moved or cut the video
        UseOwnWindow();
        break;
    case QEvent::ParentChange:  // another chain of holders
        WatchAncestors();
        QueuePut();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void VideoSurfaceWidget::WatchAncestors() {
    for (const QPointer<QWidget>& w : watchedAncestors_)
        if (w) w->removeEventFilter(this);
    watchedAncestors_.clear();
    for (QWidget* a = parentWidget(); a; a = a->parentWidget()) {
        a->installEventFilter(this);
        watchedAncestors_.emplace_back(a);
        if (a->isWindow()) break;
    }
}

void VideoSurfaceWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (shmView_) UseOwnWindow();
}

void VideoSurfaceWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateGeometry();
    if (coverCheck_) coverCheck_->start();
}

void VideoSurfaceWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    UpdateGeometry();
    if (coverCheck_) coverCheck_->stop();
}

void VideoSurfaceWidget::UpdateGeometry() {
    const qreal ratio = devicePixelRatioF();
    const FrameSize size{static_cast<int>(width() * ratio), static_cast<int>(height() * ratio)};
    surface_->Geometry(size, isVisible());
}

}  // namespace kv
