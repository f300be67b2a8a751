#include "uikit/CMessageBoxDlg.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include "skinlib/CxSkinButton.h"
#include "skinlib/GdiText.h"
#include "skinlib/SkinSupport.h"

namespace uikit {

int SlideInTop(int bottom, int k) {
    int top = bottom;
    for (int i = 1; i <= k; ++i)
        top -= 6 * i;
    return top;
}

int SlideOutTop(int shownTop, int k) {
    int top = shownTop;
    for (int i = 1; i <= k; ++i)
        top += 8 * i;
    return top;
}

}  // namespace uikit

namespace {
constexpr unsigned kCloseGlyph = 298;
constexpr unsigned kProgramIcon = 128;
constexpr int kBandHeight = 18;
constexpr int kBottomStrip = 28;
}  // namespace

CMessageBoxDlg::CMessageBoxDlg(QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      close_(new CxSkinButton(this)),
      title_(QStringLiteral("warning")),
      slideIn_(new QTimer(this)),
      slideOut_(new QTimer(this)),
      autoHide_(new QTimer(this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(brisolt::DluToPixels(119, 95));
    close_->setFocusPolicy(Qt::NoFocus);
    close_->SetSkin(kCloseGlyph, kCloseGlyph, kCloseGlyph);
    // The button takes its glyph's size, so the glyph sits whole in the corner.
    close_->resize(19, 19);
    close_->move(width() - 19, 0);
    connect(close_, &QAbstractButton::clicked, this, &CMessageBoxDlg::StartHide);
    slideIn_->setInterval(kStepMs);
    slideOut_->setInterval(kStepMs);
    autoHide_->setInterval(kShowMs);
    autoHide_->setSingleShot(false);
    connect(slideIn_, &QTimer::timeout, this, [this] { OnTimer(kSlideIn); });
    connect(slideOut_, &QTimer::timeout, this, [this] { OnTimer(kSlideOut); });
    connect(autoHide_, &QTimer::timeout, this, [this] { OnTimer(kAutoHide); });
}

CMessageBoxDlg::~CMessageBoxDlg() = default;

bool CMessageBoxDlg::SetMessage(const char* title, const char* text, unsigned) {
    title_ = QString::fromUtf8(title ? title : "");
    text_ = QString::fromUtf8(text ? text : "");
    update();
    return true;
}

QRect CMessageBoxDlg::WorkArea() const {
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
    return t && t->isActive();
}

void CMessageBoxDlg::Place(int top, bool show) {
    const QRect work = WorkArea();
    top_ = top;
    move(work.x() + work.width() - width(), top);
    if (show && !isVisible()) this->show();
    if (!show) hide();
}

void CMessageBoxDlg::ReShow() {
    slideIn_->stop();
    slideOut_->stop();
    const QRect work = WorkArea();
    Place(work.y() + work.height(), true);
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
    slideOut_->start();
}

void CMessageBoxDlg::OnTimer(int id) {
    switch (id) {
        case kSlideIn: {
            const int k = ++step_;
            Place(top_ - 6 * k, true);
            if (k > 6) slideIn_->stop();
            break;
        }
        case kSlideOut: {
            const int k = -(--step_);
            Place(top_ + 8 * k, true);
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
    QRect textRect = r.adjusted(15, 0, 0, 0);
    if (text_.size() < 31) {
        brisolt::GdiDrawText(p, textRect, text_,
                             brisolt::dt::kSingleLine | brisolt::dt::kVCenter | brisolt::dt::kCenter |
                                 brisolt::dt::kNoPrefix | brisolt::dt::kWordEllipsis);
    } else {
        textRect.setTop(20);
        brisolt::GdiDrawText(p, textRect, text_,
                             brisolt::dt::kWordBreak | brisolt::dt::kNoPrefix | brisolt::dt::kWordEllipsis);
    }
}
