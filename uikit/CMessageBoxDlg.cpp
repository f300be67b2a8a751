/*
 * Runs a sliding notice driven by three timers that all report to OnTimer. ReShow places the
 * notice at the work area's bottom edge and starts the slide in and the auto-hide timer; the slide
 * in raises it by rise_ over seven steps. The auto-hide timer or the close button calls StartHide,
 * which sinks the notice from its current top over six steps and hides it. SetMessage sizes the
 * window for the text through FitToText, which also sets up the scroll bar that paintEvent reads
 * to offset and clip a long text. Place keeps the window flush with the work area's right edge and
 * records the top that StartHide slides from.
 */
#include "uikit/CMessageBoxDlg.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>

#include "skinlib/CxSkinButton.h"
#include "skinlib/GdiText.h"
#include "skinlib/SkinSupport.h"
#include "uikit/ScreenFit.h"

namespace uikit {

// Step i moves by i parts of the rise: 1 + 2 + ... + 7 = 28 parts in, 1 + ... + 6 = 21 out.
int SlideInTop(int bottom, int k, int rise) {
    // The product is divided as an integer. With rise 168, k = 1 gives 6 pixels and k = 7 gives
    // 168 * 56 / 56 = 168, so the notice ends exactly rise above bottom.
    return bottom - rise * k * (k + 1) / 56;
}

int SlideOutTop(int shownTop, int k, int rise) {
    // With rise 168, k = 1 moves 8 pixels down and k = 6 moves 168 * 42 / 42 = 168, back to where
    // the slide in began.
    return shownTop + rise * k * (k + 1) / 42;
}

}  // namespace uikit

namespace {
constexpr unsigned kCloseGlyph = 298;
constexpr unsigned kProgramIcon = 128;
constexpr int kBandHeight = 18;
constexpr int kBottomStrip = 28;
constexpr QSize kTemplateSize = brisolt::DluToPixels(119, 95);
// Texts shorter than this sit on one centred line; longer ones wrap from kTextTop, kTextLeft.
constexpr int kOneLineLength = 31;
constexpr int kTextLeft = 15;
constexpr int kTextTop = 20;
// Below the last line of a notice made taller for its text, so that it clears the frame.
constexpr int kTextBottom = 4;
// Measuring and drawing use the same flags, so the measured height matches the drawn text.
constexpr unsigned kWrapFlags = brisolt::dt::kWordBreak | brisolt::dt::kNoPrefix |
                                brisolt::dt::kWordEllipsis | brisolt::dt::kBreakLongWords;
}  // namespace

CMessageBoxDlg::CMessageBoxDlg(QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      close_(new CxSkinButton(this)),
      title_(QStringLiteral("warning")),
      slideIn_(new QTimer(this)),
      slideOut_(new QTimer(this)),
      autoHide_(new QTimer(this)),
      scroll_(new QScrollBar(Qt::Vertical, this)) {
    // Together with the window flags, showing the notice never activates it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(kTemplateSize);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->SetSkin(kCloseGlyph, kCloseGlyph, kCloseGlyph);
    // The button takes its glyph's size, so the glyph sits whole in the corner.
    close_->resize(19, 19);
    close_->move(width() - 19, 0);
    connect(close_, &QAbstractButton::clicked, this, &CMessageBoxDlg::StartHide);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->hide();
    // paintEvent draws the text at the bar's value, so any change of value repaints.
    connect(scroll_, &QScrollBar::valueChanged, this, [this] { update(); });
    slideIn_->setInterval(kStepMs);
    slideOut_->setInterval(kStepMs);
    autoHide_->setInterval(kShowMs);
    // The auto-hide timer repeats, but StartHide stops it on its first timeout.
    autoHide_->setSingleShot(false);
    connect(slideIn_, &QTimer::timeout, this, [this] { OnTimer(kSlideIn); });
    connect(slideOut_, &QTimer::timeout, this, [this] { OnTimer(kSlideOut); });
    connect(autoHide_, &QTimer::timeout, this, [this] { OnTimer(kAutoHide); });
}

CMessageBoxDlg::~CMessageBoxDlg() = default;

// Null strings become empty ones. The third argument is unused and the result is always true.
bool CMessageBoxDlg::SetMessage(const char* title, const char* text, unsigned) {
    title_ = QString::fromUtf8(title ? title : "");
    text_ = QString::fromUtf8(text ? text : "");
    FitToText();
    update();
    return true;
}

void CMessageBoxDlg::FitToText() {
    // A notice h tall shows its top at bottom - (kNoticeRise + h - template height). Keeping that
    // top inside the work area bounds h by the work height - (kNoticeRise - template height).
    const QRect work = WorkArea();
    // The notice's top stays in the work area when it has risen.
    const QSize area(work.width(), work.height() - (uikit::kNoticeRise - kTemplateSize.height()));
    const QFont font = brisolt::DialogFont();
    QSize size = kTemplateSize;
    textHeight_ = 0;
    bool scrolls = false;
    int view = 0;
    if (text_.size() < kOneLineLength) {
        // One centred line: a line longer than the template's room widens the notice.
        const int line = QFontMetrics(font).horizontalAdvance(text_);
        size.setWidth(std::max(size.width(), std::min(kTextLeft + line, area.width())));
    } else {
        const auto heightAt = [&](int w) {
            return brisolt::GdiMeasureText(font, text_, QRect(0, 0, w, 0), kWrapFlags).height();
        };
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
        // FitText gets the template's text width as a start, the wrapped-height measure, the
        // margins around the text, the usable area and the bar width. Its width, height, view
        // height and scroll flag are used below.
        const uikit::TextFit fit = uikit::FitText(kTemplateSize.width() - kTextLeft, heightAt,
                                                  QSize(kTextLeft, kTextTop + kTextBottom), area, bar);
        textHeight_ = fit.height;
        scrolls = fit.scrolls;
        view = fit.viewHeight;
        // The size only grows from the template size, and a scrolling text adds the bar's width.
        size = size.expandedTo(
            QSize(kTextLeft + fit.width + (scrolls ? bar : 0), kTextTop + view + kTextBottom));
        // The bar lies one pixel inside the right and bottom frame lines and runs from the text's
        // top down.
        scroll_->setGeometry(size.width() - 1 - bar, kTextTop, bar, size.height() - kTextTop - 1);
    }
    // A new message always starts scrolled to the top. Without scrolling the range is empty and
    // the bar is hidden.
    scroll_->setRange(0, scrolls ? textHeight_ - view : 0);
    scroll_->setPageStep(std::max(1, view));
    scroll_->setSingleStep(QFontMetrics(font).height());
    scroll_->setValue(0);
    scroll_->setVisible(scrolls);
    resize(size);
    // The close button follows the new right edge.
    close_->move(width() - 19, 0);
}

void CMessageBoxDlg::wheelEvent(QWheelEvent* e) {
    // The notice never has focus, so wheel events over any part of it are handed to the scroll bar
    // to scroll the text.
    if (scroll_->isVisible())
        QCoreApplication::sendEvent(scroll_, e);
    else
        QDialog::wheelEvent(e);
}

QRect CMessageBoxDlg::WorkArea() const {
    // A rect set by SetWorkArea wins; otherwise the dialog's screen is used, then the primary
    // screen, then a fixed 800x600.
    if (workArea_.isValid()) return workArea_;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

QTimer* CMessageBoxDlg::Timer(int id) const {
    switch (id) {
        case kSlideIn:
            return slideIn_;
        case kSlideOut:
            return slideOut_;
        case kAutoHide:
            return autoHide_;
        default:
            return nullptr;
    }
}

bool CMessageBoxDlg::TimerActive(int id) const {
    const QTimer* t = Timer(id);
    // Unknown ids have no timer and count as inactive.
    return t && t->isActive();
}

void CMessageBoxDlg::Place(int top, bool show) {
    const QRect work = WorkArea();
    top_ = top;
    // The right edge stays flush with the work area's right edge at every step.
    move(work.x() + work.width() - width(), top);
    // show() is called only while the notice is hidden, so the steps after the first only move the
    // window.
    if (show && !isVisible()) this->show();
    if (!show) hide();
}

void CMessageBoxDlg::ReShow() {
    slideIn_->stop();
    slideOut_->stop();
    const QRect work = WorkArea();
    // A notice taller than the template's rises by its extra height more.
    rise_ = uikit::kNoticeRise + std::max(0, height() - kTemplateSize.height());
    // The slide starts with the top at the work area's bottom edge. rise_, set just above, also
    // holds for the slide out that follows.
    slideFrom_ = work.y() + work.height();
    Place(slideFrom_, true);
    raise();
    step_ = 0;
    slideIn_->start();
    autoHide_->start();  // restarts a running one
}

void CMessageBoxDlg::StartHide() {
    slideIn_->stop();
    slideOut_->stop();
    autoHide_->stop();
    step_ = 0;
    // The slide out starts from wherever the last Place left the notice, even in the middle of a
    // slide in.
    slideFrom_ = top_;
    slideOut_->start();
}

void CMessageBoxDlg::OnTimer(int id) {
    switch (id) {
        case kSlideIn: {
            // step_ runs 1..7, and the seventh step stops the timer with the notice rise_ above
            // its start.
            const int k = ++step_;
            Place(uikit::SlideInTop(slideFrom_, k, rise_), true);
            if (k > 6) slideIn_->stop();
            break;
        }
        case kSlideOut: {
            // step_ counts down -1..-6 and k is its negation, 1..6. After the sixth step the timer
            // stops and the notice is hidden where it stopped.
            const int k = -(--step_);
            Place(uikit::SlideOutTop(slideFrom_, k, rise_), true);
            if (step_ <= -6) {
                slideOut_->stop();
                Place(top_, false);
            }
            break;
        }
        case kAutoHide:
            StartHide();
            break;
        default:
            break;
    }
}

void CMessageBoxDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    // The title band is 18 pixels tall, with a gradient, the program icon at x 3 and the title
    // from x 21, cut with an ellipsis.
    QLinearGradient band(0, r.top(), 0, r.top() + kBandHeight);
    band.setColorAt(0, brisolt::FromColorRef(0x323232));
    band.setColorAt(1, brisolt::FromColorRef(0x141414));
    p.fillRect(QRect(r.left(), r.top(), r.width(), kBandHeight), band);
    const QImage icon = brisolt::LoadResourcePicture(kProgramIcon);
    if (!icon.isNull()) p.drawImage(QRect(r.left() + 3, r.top(), 18, 18), icon);
    p.setFont(brisolt::DialogFont());
    p.setPen(Qt::white);
    brisolt::GdiDrawText(p, QRect(r.left() + 21, r.top(), r.width() - 21, kBandHeight), title_,
                         brisolt::dt::kEndEllipsis | brisolt::dt::kSingleLine | brisolt::dt::kVCenter);
    // The body between the band and the bottom strip gets a vertical gradient; the strip below it
    // is one solid colour.
    const QRect body(r.left(), r.top() + kBandHeight, r.width(), r.height() - kBandHeight - kBottomStrip);
    QLinearGradient g(0, body.top(), 0, body.bottom() + 1);
    g.setColorAt(0, brisolt::FromColorRef(0xFCDEB8));
    g.setColorAt(1, brisolt::FromColorRef(0xFEF6ED));
    p.fillRect(body, g);
    p.fillRect(QRect(r.left(), r.bottom() + 1 - kBottomStrip, r.width(), kBottomStrip),
               brisolt::FromColorRef(0xFCDEB8));
    // Sunken 3D frame.
    p.setPen(brisolt::FromColorRef(0x141414));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(brisolt::FromColorRef(0x323232));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(Qt::black);
    QRect textRect = r.adjusted(kTextLeft, 0, 0, 0);
    // This is the same length test as in FitToText, so a short text stays centred on one line over
    // the whole height.
    if (text_.size() < kOneLineLength) {
        brisolt::GdiDrawText(p, textRect, text_,
                             brisolt::dt::kSingleLine | brisolt::dt::kVCenter | brisolt::dt::kCenter |
                                 brisolt::dt::kNoPrefix | brisolt::dt::kWordEllipsis);
    } else {
        textRect.setTop(kTextTop);
        if (scroll_->isVisible()) {
            // The text moves under the rows it is seen in, beside its scroll bar.
            textRect.setRight(scroll_->x() - 1);
            textRect.setBottom(textRect.bottom() - kTextBottom);
            p.setClipRect(textRect);
            // The rect gets the text's full height and starts above kTextTop by the scroll value;
            // the clip shows only the visible part.
            textRect = QRect(textRect.left(), kTextTop - scroll_->value(), textRect.width(), textHeight_);
        }
        brisolt::GdiDrawText(p, textRect, text_, kWrapFlags);
    }
}
