/*
 * Runs a skinned modal message box built from a type word and up to two captions. ShowMsgBox
 * stores the arguments and lets the message-box policy answer without a window. Otherwise
 * InitDialog lays the box out and exec runs it; PrepareBox does only the storing and the layout.
 * InitDialog rebuilds the buttons from ButtonsOfType, keeping buttons_ and ids_ parallel, picks
 * the default index and starts the count-down, whose ticks OnTimer turns into caption updates and
 * finally a close. OnCommand, reject and the Enter key each stop the count-down before done()
 * hands exec its identifier.
 */
#include "skinlib/CSkinMsgBoxCl.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

#include "platform/Log.h"
#include "platform/MessageBoxPolicy.h"
#include "skinlib/BrisoltMessages.h"
#include "skinlib/BrisoltResources.h"
#include "skinlib/CxSkinButton.h"
#include "skinlib/GdiText.h"
#include "skinlib/GuiSession.h"
#include "skinlib/SkinSupport.h"

using brisolt::WinRect;

namespace {

constexpr unsigned kButtonMask = 0x0F;
constexpr int kButtonWidth = 70;
constexpr int kButtonHeight = 23;
constexpr int kButtonPitch = 90;
constexpr int kCloseSize = 19;
constexpr int kDragBand = 96;

// The count-down step: one second, shortened for tests and demonstrations by
// KELVANE_MSGBOX_TICK_MS.
int CountdownInterval() {
    // atoi yields 0 for text that is not a number, so such values, and any above 1000, keep the
    // one-second step. With 250, a five-second count-down closes after six ticks, about 1.5 s.
    if (const char* env = std::getenv("KELVANE_MSGBOX_TICK_MS")) {
        const int ms = std::atoi(env);
        if (ms > 0 && ms <= 1000) return ms;
    }
    return 1000;
}

}  // namespace

const char* const CSkinMsgBoxCl::kDefaultTitle = "系统提示";

CSkinMsgBoxCl::CSkinMsgBoxCl(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), close_(new CxSkinButton(this)) {
    setFont(brisolt::DialogFont());
    setModal(true);
    // The template's size until the box lays itself out.
    resize(brisolt::DluToPixels(202, 83));
    close_->resize(kCloseSize, kCloseSize);
    close_->setFocusPolicy(Qt::NoFocus);
    connect(close_, &QAbstractButton::clicked, this, [this] { OnCommand(brisolt::IDC_BRISOLT_CLOSE); });
    countdown_.setTimerType(Qt::CoarseTimer);
    connect(&countdown_, &QTimer::timeout, this, [this] { OnTimer(kCountdownTimer); });
}

CSkinMsgBoxCl::~CSkinMsgBoxCl() = default;

CxSkinButton* CSkinMsgBoxCl::Button(int index) const {
    return index >= 0 && index < ButtonCount() ? buttons_[static_cast<std::size_t>(index)] : nullptr;
}

// Only the low four bits count, so 0x104 gives yes/no with the caller's captions. Every case
// returns at least one button, so callers may take front(). Captions are used only in case 4 and
// in the default case (0 and 6 to 15), where an empty caption falls back to the box's own.
std::vector<CSkinMsgBoxCl::ButtonSpec> CSkinMsgBoxCl::ButtonsOfType(unsigned type,
                                                                    const QString& firstCaption,
                                                                    const QString& secondCaption) {
    const QString ok = QStringLiteral("确定(&O)"), cancel = QStringLiteral("取消(&C)");
    const QString retry = QStringLiteral("重试(&R)");
    // The caller's captions where the type takes them; without them the box still names its
    // buttons.
    switch (type & kButtonMask) {
        case 1:
            return {{brisolt::IDOK, ok}, {brisolt::IDCANCEL, cancel}};
        case 2:
            return {{brisolt::IDABORT, QStringLiteral("中止(&A)")},
                    {brisolt::IDRETRY, retry},
                    {brisolt::IDIGNORE, QStringLiteral("忽略(&I)")}};
        case 3:
            return {{brisolt::IDYES, QStringLiteral("是(&Y)")},
                    {brisolt::IDNO, QStringLiteral("否(&N)")},
                    {brisolt::IDCANCEL, cancel}};
        case 4:
            return {{brisolt::IDYES, firstCaption.isEmpty() ? QStringLiteral("是(&Y)") : firstCaption},
                    {brisolt::IDNO, secondCaption.isEmpty() ? QStringLiteral("否(&N)") : secondCaption}};
        case 5:
            return {{brisolt::IDRETRY, retry}, {brisolt::IDCANCEL, cancel}};
        default:
            return {{brisolt::IDOK, firstCaption.isEmpty() ? ok : firstCaption}};
    }
}

int CSkinMsgBoxCl::ShowMsgBox(const char* text, unsigned type, unsigned seconds) {
    // The captions are those stored by the previous call on this box; on a fresh box they are
    // empty, so the type's own captions apply. The UTF-8 temporaries live until this call returns,
    // long enough for StoreArguments to copy them.
    return ShowMsgBox(kDefaultTitle, text, type, firstCaption_.toUtf8().constData(),
                      secondCaption_.toUtf8().constData(), seconds);
}

int CSkinMsgBoxCl::ShowMsgBox(const char* title, const char* text, unsigned type, const char* firstCaption,
                              const char* secondCaption, unsigned seconds) {
    if (!brisolt::EnsureGuiThread("message box")) return 0;
    StoreArguments(title, text, type, firstCaption, secondCaption, seconds);
    // The policy's answer defaults to the first button of the set, not to the default index from
    // bits 8-11.
    const int first = ButtonsOfType(type_, firstCaption_, secondCaption_).front().id;
    // With an automatic answer the box is never laid out, so no buttons are created and no
    // count-down runs.
    if (const auto answer = kv::MessageBoxAutoAnswer(brisolt::HeadlessPlatform(), first)) {
        kv::LogLine("MSGBOX\t%s\t%s", title_.toUtf8().constData(), text_.toUtf8().constData());
        return *answer;
    }
    InitDialog();
    return exec();
}

void CSkinMsgBoxCl::StoreArguments(const char* title, const char* text, unsigned type,
                                   const char* firstCaption, const char* secondCaption, unsigned seconds) {
    type_ = type;
    title_ = QString::fromUtf8(title);
    text_ = QString::fromUtf8(text);
    firstCaption_ = QString::fromUtf8(firstCaption);
    secondCaption_ = QString::fromUtf8(secondCaption);
    secondsLeft_ = seconds;
}

void CSkinMsgBoxCl::PrepareBox(const char* title, const char* text, unsigned type, const char* firstCaption,
                               const char* secondCaption, unsigned seconds) {
    // Skips the thread check, the policy and exec, yet still starts a count-down for positive
    // seconds.
    StoreArguments(title, text, type, firstCaption, secondCaption, seconds);
    InitDialog();
}

void CSkinMsgBoxCl::CreateBoxButton() {
    // Deleting the previous buttons lets one box be prepared again for another type without piling
    // up buttons; ids_ is cleared with them so that ids_[i] always belongs to buttons_[i].
    for (CxSkinButton* b : buttons_)
        delete b;
    buttons_.clear();
    ids_.clear();
    for (const ButtonSpec& spec : ButtonsOfType(type_, firstCaption_, secondCaption_)) {
        auto* button = new CxSkinButton(this);
        button->resize(kButtonWidth, kButtonHeight);
        button->setText(spec.caption);
        button->hide();
        button->SetSkin(brisolt::kButtonNormalResource, brisolt::kButtonHotResource,
                        brisolt::kButtonHotResource);
        const int id = spec.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        buttons_.push_back(button);
        ids_.push_back(id);
    }
}

void CSkinMsgBoxCl::InitDialog() {
    close_->SetSkin(brisolt::kCloseResource, brisolt::kCloseResource, brisolt::kCloseResource);
    setWindowTitle(title_);
    setWindowIcon(QIcon(QPixmap::fromImage(brisolt::LoadResourcePicture(brisolt::kIconResource))));
    CreateBoxButton();

    // Line feeds start new lines; long lines are not wrapped.
    const QSize measured = brisolt::GdiMeasureText(font(), text_, QRect(0, 0, 600, 600),
                                                   brisolt::dt::kExpandTabs | brisolt::dt::kNoClip |
                                                       brisolt::dt::kWordEllipsis | brisolt::dt::kNoPrefix);
    const int n = ButtonCount();
    // Width is the largest of text plus 62, the button row plus 44, and 230. Text 300 wide with
    // three buttons gives max(362, 314, 230) = 362 and a box 368 wide; short text with one button
    // gives 230 and 236.
    const int w = qMax(qMax(measured.width() + 62, n * kButtonPitch + 44), 230);
    resize(w + 6, measured.height() + 120);

    const int top = height() - 30;
    // Centres the row, which spans n*90-20 pixels. For width 368 and three buttons,
    // (368-270-20)/2+20 = 59: buttons start at 59, 149 and 239, and the last ends 59 pixels from
    // the right edge.
    int left = (width() - n * kButtonPitch - 20) / 2 + 20;
    for (CxSkinButton* b : buttons_) {
        b->move(left, top);
        b->show();
        left += kButtonPitch;
    }

    // 0x203 makes the third button, cancel in yes/no/cancel, the default; 0x301 asks for index 3
    // of a two-button set and falls back to 0. As the set is never empty, buttons_[defaultIndex_]
    // exists.
    defaultIndex_ = static_cast<int>((type_ >> 8) & 0x0F);
    if (defaultIndex_ >= n) defaultIndex_ = 0;
    CxSkinButton* def = buttons_[static_cast<std::size_t>(defaultIndex_)];
    def->SetDefault(true);
    def->setFocus(Qt::OtherFocusReason);
    const QString caption = def->text();
    // The count-down keeps the text before the first parenthesis: "Go(&G)" gives "Go" and ticks
    // read "Go(5)". A caption without a parenthesis gives an empty prefix, and ticks read "(5)".
    const int paren = caption.indexOf(QLatin1Char('('));
    defaultCaption_ = paren < 0 ? QString() : caption.left(paren);

    // Centred over the owner's top-level window, else over the screen's work area, else over an
    // 800 by 600 area at the origin.
    QRect area = parentWidget() ? parentWidget()->window()->frameGeometry()
                                : (screen() ? screen()->availableGeometry() : QRect(0, 0, 800, 600));
    move(area.center() - QPoint(width() / 2, height() / 2));
    close_->move(width() - kCloseSize, 0);
    close_->raise();

    if (secondsLeft_ > 0) {
        countdown_.setInterval(CountdownInterval());
        countdown_.start();
    }
}

void CSkinMsgBoxCl::OnTimer(int id) {
    if (id != kCountdownTimer || buttons_.empty()) return;
    // With 5 seconds the ticks show 5, 4, 3, 2 and 1 on the default button, and the sixth tick
    // closes. Until the first tick the button shows its plain caption.
    if (secondsLeft_ == 0) {
        countdown_.stop();
        // Queued so the close happens after this slot returns; QDialog turns the close request
        // into reject(), which answers with the last button.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    buttons_[static_cast<std::size_t>(defaultIndex_)]->setText(
        QStringLiteral("%1(%2)").arg(defaultCaption_).arg(secondsLeft_));
    --secondsLeft_;
}

void CSkinMsgBoxCl::OnCommand(int id) {
    countdown_.stop();
    // IDOK maps to the default button and IDCANCEL to the last button when the set lacks them.
    // OnCommand(IDOK) on yes/no/cancel with default 0 gives IDYES; OnCommand(IDCANCEL) on yes/no
    // gives IDNO. Other identifiers pass unchanged.
    if (id == brisolt::IDOK && ids_.end() == std::find(ids_.begin(), ids_.end(), id) && !ids_.empty())
        id = ids_[static_cast<std::size_t>(defaultIndex_)];
    else if (id == brisolt::IDCANCEL && ids_.end() == std::find(ids_.begin(), ids_.end(), id) &&
             !ids_.empty())
        id = ids_.back();
    done(id);
}

void CSkinMsgBoxCl::reject() {
    // Escape, a close request and the end of the count-down answer with the last button.
    countdown_.stop();
    done(ids_.empty() ? brisolt::IDCANCEL : ids_.back());
}

void CSkinMsgBoxCl::keyPressEvent(QKeyEvent* e) {
    // Only an unmodified Return or Enter is taken here; other keys, Escape included, go to
    // QDialog.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        countdown_.stop();
        done(ids_.empty() ? brisolt::IDOK : ids_[static_cast<std::size_t>(defaultIndex_)]);
        return;
    }
    QDialog::keyPressEvent(e);
}

void CSkinMsgBoxCl::GradientRect3(QPainter& p, const QRect& r, const QColor& first, const QColor& second,
                                  bool horizontal) {
    if (r.isEmpty()) return;
    // The end point lies one pixel past the last column or row because QRect's right() and
    // bottom() are inclusive; stop 0 holds `second`, stop 1 holds `first`.
    QLinearGradient g(r.topLeft(),
                      horizontal ? QPointF(r.right() + 1, r.top()) : QPointF(r.left(), r.bottom() + 1));
    g.setColorAt(0, second);
    g.setColorAt(1, first);
    p.fillRect(r, g);
}

void CSkinMsgBoxCl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect c = rect();
    GradientRect3(p, c, QColor(20, 20, 20), QColor(50, 50, 50), false);
    const QImage icon = brisolt::LoadResourcePicture(brisolt::kIconResource);
    if (!icon.isNull()) p.drawImage(QRect(c.left() + 3, c.top(), 18, 18), icon);
    p.setFont(font());
    p.setPen(QColor(255, 251, 240));
    brisolt::GdiDrawText(p, WinRect(c.left() + 23, c.top(), c.right() + 1, 18), windowTitle(),
                         brisolt::dt::kEndEllipsis | brisolt::dt::kSingleLine | brisolt::dt::kVCenter |
                             brisolt::dt::kNoPrefix);
    p.fillRect(WinRect(4, c.top() + 23, c.right() + 1 - 4, c.bottom() + 1 - 4), QColor(117, 116, 116));
    brisolt::GdiDrawText(p, WinRect(19, 20, c.right() + 1 - 4, c.bottom() + 1 - 4), text_,
                         brisolt::dt::kWordEllipsis | brisolt::dt::kNoPrefix | brisolt::dt::kSingleLine |
                             brisolt::dt::kVCenter | brisolt::dt::kCenter);
}

void CSkinMsgBoxCl::mousePressEvent(QMouseEvent* e) {
    // The upper part of the box is its caption: it drags the box.
    if (e->button() == Qt::LeftButton && e->position().y() < kDragBand) {
        dragging_ = true;
        // Keeps the cursor's distance from the frame corner, so the box follows the cursor without
        // jumping.
        dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
        return;
    }
    QDialog::mousePressEvent(e);
}

void CSkinMsgBoxCl::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) {
        move(e->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QDialog::mouseMoveEvent(e);
}

void CSkinMsgBoxCl::mouseReleaseEvent(QMouseEvent* e) {
    dragging_ = false;
    QDialog::mouseReleaseEvent(e);
}
