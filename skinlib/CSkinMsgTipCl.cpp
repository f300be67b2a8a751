/*
 * Shows a tip that stays on top and takes no focus, in the bottom right corner of the work area.
 * ShowTipMessage stores the texts and the picture through SetContents, then ReShow places and
 * shows the window and starts the hide timer. The close glyph calls Hide, whose slide timer drives
 * OnTimer to move the window down a step at a time and then hide it. Double clicks on the picture
 * window, through its signal, and on the link line, through the event filter, both reveal the
 * stored path.
 */
#include "skinlib/CSkinMsgTipCl.h"

#include <QEvent>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include "skinlib/BrisoltMessages.h"
#include "skinlib/BrisoltResources.h"
#include "skinlib/CColorStatic.h"
#include "skinlib/CImageWnd.h"
#include "skinlib/CSkinMsgBoxCl.h"
#include "skinlib/CxSkinButton.h"
#include "skinlib/GdiText.h"
#include "skinlib/GuiSession.h"
#include "skinlib/ShellOpen.h"
#include "skinlib/SkinSupport.h"

using brisolt::WinRect;

namespace {

constexpr int kTipCloseSize = 19;
constexpr int kTitleHeight = 18;
constexpr int kBottomStrip = 28;
// A longer text is broken into words; a shorter one is one centred line.
constexpr int kOneLineBytes = 30;

}  // namespace

CSkinMsgTipCl::CSkinMsgTipCl(QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      close_(new CxSkinButton(this)),
      image_(new CImageWnd(this)),
      link_(new CColorStatic(this)) {
    // Together with WindowDoesNotAcceptFocus, this makes showing the tip leave the focus where it
    // was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(brisolt::DialogFont());
    resize(brisolt::DluToPixels(118, 105));
    image_->setGeometry(QRect(brisolt::DluToPoint(0, 10), brisolt::DluToPixels(118, 87)));
    link_->setGeometry(QRect(brisolt::DluToPoint(0, 96), brisolt::DluToPixels(116, 8)));
    link_->SetBkTransparent(true);
    image_->hide();
    link_->hide();
    close_->SetSkin(brisolt::kCloseResource, brisolt::kCloseResource, brisolt::kCloseResource);
    close_->setFocusPolicy(Qt::NoFocus);
    // Placed after the resize so that width() is the tip's final width.
    close_->setGeometry(width() - kTipCloseSize, 0, kTipCloseSize, kTipCloseSize);
    setWindowIcon(QIcon(QPixmap::fromImage(brisolt::LoadResourcePicture(brisolt::kIconResource))));
    connect(close_, &QAbstractButton::clicked, this, &CSkinMsgTipCl::Hide);
    connect(image_, &CImageWnd::doubleClicked, this, &CSkinMsgTipCl::RevealPicture);
    connect(&slideTimer_, &QTimer::timeout, this, [this] { OnTimer(kSlideOutTimer); });
    connect(&hideTimer_, &QTimer::timeout, this, [this] { OnTimer(kHideTimer); });
    // Lets eventFilter see double clicks on the link line.
    link_->installEventFilter(this);
}

CSkinMsgTipCl::~CSkinMsgTipCl() = default;

void CSkinMsgTipCl::ShowTipMessage(QWidget*, const char* title, const char* text, const char* third,
                                   const char* picture) {
    SetContents(title, text, third, picture);
    ReShow();
}

bool CSkinMsgTipCl::SetContents(const char* title, const char* text, const char*, const char* picture) {
    title_ = QString::fromUtf8(title);
    text_ = QString::fromUtf8(text);
    const QString path = QString::fromUtf8(picture);
    if (!path.isEmpty()) {
        pictureShown_ = true;
        image_->SetImagePath(picture);
        image_->show();
        link_->show();
        link_->SetText(path);
        picture_ = path;
        // All three colours are the same grey, so the link line looks the same under the pointer.
        link_->SetTipRows({_MSG_TIP{path, QString(), 1}});
        const QColor grey(59, 59, 59);
        link_->SetTextColor(grey);
        link_->SetLeaveColor(grey);
        link_->SetHoverColor(grey);
        link_->SetTextXPos(0);
    } else {
        pictureShown_ = false;
        image_->hide();
        link_->hide();
    }
    update();
    return true;
}

QPoint CSkinMsgTipCl::CornerPosition(const QRect& workArea, QSize size) {
    // Area (0, 0, 1920, 1040) and size 236 by 210 give (1684, 830).
    return QPoint(workArea.left() + workArea.width() - size.width(),
                  workArea.top() + workArea.height() - size.height());
}

void CSkinMsgTipCl::ReShow() {
    // Stopping the slide lets a new tip cancel a slide-out in progress. Resetting step_ makes a
    // later Hide start from its first step.
    slideTimer_.stop();
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 800, 600);
    move(CornerPosition(area, size()));
    show();
    brisolt::RaiseTopLevel(this);
    step_ = 0;
    hideTimer_.start(kHideInterval);
}

void CSkinMsgTipCl::HideEx() {
    hide();
}

void CSkinMsgTipCl::Hide() {
    slideTimer_.stop();
    step_ = 0;
    slideTimer_.start(kSlideOutInterval);
}

void CSkinMsgTipCl::Show() {
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 800, 600);
    // Only moves; the window's visibility does not change.
    move(CornerPosition(area, size()));
}

long CSkinMsgTipCl::ShowPic(const char* path, QWidget*) {
    QImageReader reader(QString::fromUtf8(path));
    const QImage picture = reader.read();
    // On failure the picture window keeps what it had. ShowPic sets neither the stored path nor
    // the link line, and does not show the picture window.
    if (picture.isNull()) return kFail;
    image_->SetImage(picture);
    return 0;
}

void CSkinMsgTipCl::OnTimer(int id) {
    if (id == kHideTimer) {
        // Keeps running until the next ReShow restarts it.
        HideEx();
    } else if (id == kSlideOutTimer) {
        // Each tick moves further: ticks 1 to 6 move 8, 16, 24, 32, 40 and 48 pixels, 168 in all.
        // The sixth hides the window, about 600 ms after Hide.
        --step_;
        move(pos() + QPoint(0, 8 * (step_ < 0 ? -step_ : step_)));
        if (step_ <= -kSlideSteps) {
            slideTimer_.stop();
            hide();
        }
    }
}

bool CSkinMsgTipCl::eventFilter(QObject* watched, QEvent* e) {
    if (watched == link_ && e->type() == QEvent::MouseButtonDblClick) RevealPicture();
    // Returns the base result, so the link line still receives the double click.
    return QDialog::eventFilter(watched, e);
}

void CSkinMsgTipCl::RevealPicture() {
    // Nothing happens without a picture path.
    if (!picture_.isEmpty()) brisolt::RevealFile(picture_);
}

void CSkinMsgTipCl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect c = rect();
    const int right = c.width(), bottom = c.height();
    const QRect title = WinRect(0, 0, right, kTitleHeight);
    CSkinMsgBoxCl::GradientRect3(p, title, QColor(20, 20, 20), QColor(50, 50, 50), false);
    const QImage icon = brisolt::LoadResourcePicture(brisolt::kIconResource);
    if (!icon.isNull()) p.drawImage(QRect(3, 0, 18, 18), icon);
    p.setFont(font());
    p.setPen(Qt::white);
    brisolt::GdiDrawText(p, WinRect(23, 0, right, kTitleHeight), title_,
                         brisolt::dt::kSingleLine | brisolt::dt::kVCenter | brisolt::dt::kEndEllipsis |
                             brisolt::dt::kNoPrefix);
    // The body runs from the blue at the title to the lighter colour at the strip, and the strip
    // is filled with that same blue.
    CSkinMsgBoxCl::GradientRect3(p, WinRect(0, kTitleHeight, right, bottom - kBottomStrip),
                                 QColor(237, 245, 254), QColor(184, 220, 252), false);
    p.fillRect(WinRect(0, bottom - kBottomStrip, right, bottom), QColor(184, 220, 252));
    // A one-pixel sunken frame.
    p.setPen(QColor(20, 20, 20));
    p.drawLine(0, 0, right - 1, 0);
    p.drawLine(0, 0, 0, bottom - 1);
    p.setPen(QColor(50, 50, 50));
    p.drawLine(right - 1, 0, right - 1, bottom - 1);
    p.drawLine(0, bottom - 1, right - 1, bottom - 1);
    p.setPen(QColor(59, 59, 59));
    // Longer texts wrap from 20 pixels down; shorter ones sit as one line centred over the whole
    // window height.
    if (brisolt::AnsiLength(text_) > kOneLineBytes)
        brisolt::GdiDrawText(p, WinRect(15, 20, right, bottom), text_,
                             brisolt::dt::kWordBreak | brisolt::dt::kNoPrefix | brisolt::dt::kWordEllipsis);
    else
        brisolt::GdiDrawText(p, WinRect(15, 0, right, bottom), text_,
                             brisolt::dt::kSingleLine | brisolt::dt::kCenter | brisolt::dt::kVCenter |
                                 brisolt::dt::kNoPrefix | brisolt::dt::kWordEllipsis);
}
