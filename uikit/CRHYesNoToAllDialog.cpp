/*
 * Builds and runs a modal message box from a shared table of six buttons. ShowMessage answers at
 * once when an earlier Cancel stuck, when no GUI thread is available or when the headless policy
 * supplies an answer. Otherwise Prepare rebuilds the controls through CreateFromTemplate and
 * OnInitDialog, LayoutForText sizes the box for the text, and exec runs it. Yes to All and No to
 * All set flags that last across calls: later boxes open in Stop mode and return the stored answer
 * unless Stop clears it. Cancel sets a flag that makes every later call return Cancel without
 * showing anything.
 */
#include "uikit/CRHYesNoToAllDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <cstring>

#include "platform/Log.h"
#include "platform/MessageBoxPolicy.h"
#include "skinlib/GdiText.h"
#include "skinlib/GuiSession.h"
#include "skinlib/SkinSupport.h"
#include "skinlib/WindowText.h"
#include "uikit/CRHProgressCtrl.h"
#include "uikit/ScreenFit.h"

namespace uikit {

namespace {

constexpr unsigned kGroup = 0x00020000;
constexpr unsigned kTabStop = 0x00010000;
constexpr int kButtonWidth = 56;
constexpr int kStopId = 1006;

// The buffer is zeroed first, so nothing of an older caption remains after a shorter copy.
void SetCaption(MsgBoxButton& b, const QString& text) {
    const QByteArray bytes = brisolt::CutUtf8(text, 15).toUtf8();
    std::memset(b.caption, 0, sizeof b.caption);
    std::memcpy(b.caption, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// A box without caption carries the application's name.
QString BoxTitle(const char* caption) {
    return caption ? QString::fromUtf8(caption) : QCoreApplication::applicationName();
}

// Converts a rect in dialog units to pixels, origin and size separately.
QRect DluRect(int x, int y, int cx, int cy) {
    return QRect(brisolt::DluToPoint(x, y), brisolt::DluToPixels(cx, cy));
}

}  // namespace

// Each entry holds an id, a caption, style bits, and x, y, width and height in dialog units. The
// table is shared by every dialog, and each constructor rewrites its first two captions in place.
std::array<MsgBoxButton, 6> g_MsgBoxButtons = {{
    {1001, "OK", kGroup | kTabStop, 7, 14, 26, 13},
    {1002, "cancel", kTabStop, 37, 14, 26, 13},
    {1003, "Y&es to All", kTabStop, 67, 14, 26, 13},
    {1004, "N&o to All", kTabStop, 97, 14, 26, 13},
    {1005, "Cancel", kTabStop, 127, 14, 26, 13},
    {1006, "&Stop", kGroup | kTabStop, 7, 33, 146, 13},
}};

unsigned SelectDefaultButton(unsigned type) {
    // Bits 0x700 of the type pick the default button: 0x100 gives 1002, up to 0x400, which gives
    // 1005, and anything else gives 1001. Example: type 0x124 gives 1002.
    switch (type & 0x700) {
        case 0x100:
            return 1002;
        case 0x200:
            return 1003;
        case 0x300:
            return 1004;
        case 0x400:
            return 1005;
        default:
            return 1001;
    }
}

int GetButtonCount(unsigned type) {
    // The low four bits decide: 1 and 4 give two buttons, 3 gives three, and everything else gives
    // one.
    switch (type & 0xF) {
        case 1:
            return 2;
        case 3:
            return 3;
        case 4:
            return 2;
        default:
            return 1;
    }
}

BoxIcon IconOfType(unsigned type) {
    switch (type & 0xF0) {
        case 0x10:
            return BoxIcon::Hand;
        case 0x20:
            return BoxIcon::Question;
        case 0x30:
            return BoxIcon::Exclamation;
        case 0x40:
            return BoxIcon::Asterisk;
        default:
            return BoxIcon::None;
    }
}

std::array<int, 2> ButtonLefts(int clientWidth, int count) {
    // One button is centred; two are centred as a pair with 10 pixels between them. For width 300,
    // one button sits at 122; two sit at 94 and 160.
    if (count == 1) return {(clientWidth - kButtonWidth) / 2, -1};
    const int left = (clientWidth - 2 * kButtonWidth) / 2;
    return {left, left + kButtonWidth + 10};
}

int WidenBy(int extent, int iconRight) {
    // The widening is the text extent past 50 pixels plus the icon's right edge: extent 230 with
    // icon right 40 widens the box by 220.
    return std::max(0, extent - 50) + iconRight;
}

}  // namespace uikit

using namespace uikit;

CRHYesNoToAllDialog::CRHYesNoToAllDialog(bool topMost, QWidget* parent, DialogLook look)
    : CDialog_Ex(parent, true, look), topMost_(topMost) {
    SetCaption(g_MsgBoxButtons[0], ConvertString(QStringLiteral("OK")));
    SetCaption(g_MsgBoxButtons[1], ConvertString(QStringLiteral("cancel")));
    setModal(true);
}

CRHYesNoToAllDialog::~CRHYesNoToAllDialog() = default;

QPushButton* CRHYesNoToAllDialog::Button(unsigned id) const {
    // Ids 1001..1006 map to table positions 0..5. Other ids give null, as every id does before the
    // box is built.
    if (id < 1001 || id > 1006) return nullptr;
    return buttons_[id - 1001];
}

int CRHYesNoToAllDialog::ShowMessage(const char* text, const char* caption, unsigned type) {
    type_ = type;
    defaultId_ = SelectDefaultButton(type);
    // The type and default id are stored even when a sticking Cancel returns at once.
    if (cancelled_) return kv::kIdCancel;
    const QString title = BoxTitle(caption);
    const QString message = QString::fromUtf8(text ? text : "");
    if (!brisolt::EnsureGuiThread("application message box")) return 0;
    // When the policy supplies an answer, the box is not shown; the message is logged and that
    // answer returned.
    if (const auto answer = kv::MessageBoxAutoAnswer(brisolt::HeadlessPlatform(), kv::kIdYes)) {
        kv::LogLine("MSGBOX\t%s\t%s", title.toUtf8().constData(), message.toUtf8().constData());
        return *answer;
    }
    Prepare(text, caption, type);
    int answer = 0;
    // After Yes to All or No to All the box still runs, in Stop mode. The answer comes from the
    // flags after it closes, so Stop, which clears them, gives 0.
    if (yesToAll_ || noToAll_) {
        sticky_ = true;
        exec();
        sticky_ = false;
        answer = yesToAll_ ? kv::kIdYes : (noToAll_ ? kv::kIdNo : 0);
    } else {
        answer = exec();
    }
    hide();
    return answer;
}

void CRHYesNoToAllDialog::Prepare(const char* text, const char* caption, unsigned type) {
    type_ = type;
    defaultId_ = SelectDefaultButton(type);
    CreateFromTemplate();
    const QString title = BoxTitle(caption);
    // The title is set only when it differs.
    if (windowTitle() != title) setWindowTitle(title);
    LayoutForText(QString::fromUtf8(text ? text : ""));
    // While a to-all answer holds, the Stop mode set by its button is kept.
    if (!yesToAll_ && !noToAll_) SetStopMode(false);
    update();
}

void CRHYesNoToAllDialog::CreateFromTemplate() {
    // Every call builds the box afresh.
    for (QWidget* child : Client()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    // The old widgets are gone, so the pointers and icon metrics are reset before OnInitDialog
    // fills them again. An iconRowHeight_ of 10 is the row height used when no icon is shown.
    buttons_ = {};
    icon_ = nullptr;
    text_ = nullptr;
    iconRowHeight_ = 10;
    iconRight_ = 0;
    setWindowFlag(Qt::WindowStaysOnTopHint, topMost_);
    const int count = GetButtonCount(type_);
    // The client width grows by 30 dialog units per button, so two buttons give 93 by 33.
    SetClientSize(brisolt::DluToPixels(count * 30 + 33, 33));
    OnInitDialog();
    // The box is centred over its owner's window when there is one.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->geometry().center() - rect().center());
    // The client gets taller by the icon row, since every control below the label was moved down
    // by that height.
    SetClientSize(QSize(Client()->width(), Client()->height() + iconRowHeight_));
}

bool CRHYesNoToAllDialog::OnInitDialog() {
    CDialog_Ex::OnInitDialog();
    QWidget* client = Client();
    const QFont font = brisolt::DialogFont();
    // SP_CustomBase marks that there is no icon.
    QStyle::StandardPixmap pixmap = QStyle::SP_CustomBase;
    switch (IconOfType(type_)) {
        case BoxIcon::Hand:
            pixmap = QStyle::SP_MessageBoxCritical;
            break;
        case BoxIcon::Question:
            pixmap = QStyle::SP_MessageBoxQuestion;
            break;
        case BoxIcon::Exclamation:
            pixmap = QStyle::SP_MessageBoxWarning;
            break;
        case BoxIcon::Asterisk:
            pixmap = QStyle::SP_MessageBoxInformation;
            break;
        case BoxIcon::None:
            break;
    }
    if (pixmap != QStyle::SP_CustomBase) {
        constexpr int kIcon = 32;
        iconRowHeight_ = kIcon;
        icon_ = new QLabel(client);
        icon_->setObjectName(QStringLiteral("icon"));
        icon_->setPixmap(style()->standardIcon(pixmap).pixmap(kIcon, kIcon));
        const QRect r(brisolt::DluToPoint(7, 7), QSize(kIcon, kIcon));
        icon_->setGeometry(r);
        icon_->show();
        // iconRight_ is the pixel just past the icon; the label and the later width calculations
        // shift right by it.
        iconRight_ = r.right() + 1;
    }
    // The label starts zero units tall; LayoutForText gives it its height.
    const QRect label = DluRect(7, 7, 146, 0).translated(iconRight_, 0);
    text_ = new QLabel(client);
    text_->setObjectName(QStringLiteral("text"));
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(font);
    text_->setGeometry(label);
    text_->show();
    labelTop_ = label.top();
    // These are reset so that LayoutForText sizes this fresh label from nothing.
    textWidth_ = textHeight_ = 0;
    for (std::size_t i = 0; i < g_MsgBoxButtons.size(); ++i) {
        const MsgBoxButton& entry = g_MsgBoxButtons[i];
        auto* b = new QPushButton(QString::fromUtf8(entry.caption), client);
        b->setObjectName(QString::number(entry.id));
        b->setFont(font);
        // Every button is moved down by the icon row height.
        b->setGeometry(DluRect(entry.x, entry.y, entry.cx, entry.cy).translated(0, iconRowHeight_));
        // autoDefault is off, so only the button SetStopMode picks is the default.
        b->setAutoDefault(false);
        buttons_[i] = b;
    }
    // OK answers Yes and cancel answers No; the other four buttons go to the to-all, Cancel and
    // Stop handlers.
    connect(buttons_[0], &QPushButton::clicked, this, &CRHYesNoToAllDialog::OnYes);
    connect(buttons_[1], &QPushButton::clicked, this, &CRHYesNoToAllDialog::OnNo);
    connect(buttons_[2], &QPushButton::clicked, this, &CRHYesNoToAllDialog::OnYesToAll);
    connect(buttons_[3], &QPushButton::clicked, this, &CRHYesNoToAllDialog::OnNoToAll);
    connect(buttons_[4], &QPushButton::clicked, this, &CRHYesNoToAllDialog::OnCancelButton);
    connect(buttons_[5], &QPushButton::clicked, this, &CRHYesNoToAllDialog::OnStop);
    // LayoutForText uses these as the text's left edge and as the top the text must stay clear of.
    firstButtonLeft_ = buttons_[0]->x();
    buttonTop_ = buttons_[0]->y();
    progress_ = new CRHProgressCtrl(client);
    progress_->setGeometry(DluRect(7, 52, 146, 13).translated(0, iconRowHeight_));
    progress_->show();
    return true;
}

void CRHYesNoToAllDialog::SetStopMode(bool stop) {
    // Stop mode enables only Stop; normal mode enables every button but Stop.
    for (int i = 0; i < 4; ++i)
        buttons_[i]->setEnabled(!stop);
    buttons_[5]->setEnabled(stop);
    const bool one = GetButtonCount(type_) == 1;
    buttons_[0]->show();
    buttons_[1]->setVisible(!one);
    // The to-all buttons and Cancel are never shown here.
    for (int i = 2; i < 5; ++i)
        buttons_[i]->hide();
    // The Stop row lies below the client area, as the template places it.
    buttons_[5]->setVisible(buttons_[5]->geometry().top() < Client()->height());
    // The default is Stop in Stop mode and otherwise the button the type selects; that button also
    // gets the focus.
    QPushButton* def = stop ? buttons_[5] : Button(defaultId_);
    for (QPushButton* b : buttons_)
        b->setDefault(b == def);
    if (def) def->setFocus();
}

QRect CRHYesNoToAllDialog::WorkArea() const {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // The owner's screen is used when there is an owner, else the dialog's own; with no screen the
    // result is an empty rect.
    const QScreen* screen = owner ? owner->screen() : this->screen();
    return screen ? screen->availableGeometry() : QRect();
}

void CRHYesNoToAllDialog::LayoutForText(const QString& text) {
    const QFont font = brisolt::DialogFont();
    // This is the unwrapped size with tabs expanded, the natural width that the wrap decisions
    // compare against.
    const QSize box = brisolt::GdiMeasureText(font, text, QRect(0, 0, 0, 0), brisolt::dt::kExpandTabs);
    const int extent = QFontMetrics(font).horizontalAdvance(text);
    // The box stays on its screen: a text too wide for it wraps (long words and paths too), one
    // too tall scrolls. Around the text the box keeps what the widening gives a one-line text.
    const QRect area = WorkArea();
    constexpr unsigned kWrap = brisolt::dt::kExpandTabs | brisolt::dt::kNoPrefix | brisolt::dt::kWordBreak |
                               brisolt::dt::kBreakLongWords;
    const auto shownAt = [&](int w) {
        // When the width is narrower than the natural one, the text is wrapped by the same rules
        // as the measure and its lines are joined with newlines, so the label shows exactly those
        // breaks.
        return w < box.width() ? brisolt::GdiTextLines(font, text, w, kWrap).join(QLatin1Char('\n')) : text;
    };
    // The label measures the rows it draws (a font's leading among them).
    const auto heightAt = [&](int w) {
        // Sets the label's text as a side effect; the final text is set again further down.
        text_->setText(shownAt(w));
        return text_->sizeHint().height();
    };
    // The room around the text: the window width less 50 plus the icon, and the window height from
    // the label's top down to the buttons plus a 4-pixel margin.
    const QSize chrome(width() - 50 + iconRight_, height() + labelTop_ + 4 - buttonTop_);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    uikit::TextFit fit{box.width(), 0, 0, false};
    // Without a screen there is nothing to fit into, so the text keeps its natural width.
    if (area.isEmpty())
        fit.height = fit.viewHeight = heightAt(box.width());
    else
        fit = uikit::FitText(box.width(), heightAt, chrome, area.size(), scrollBar);
    const bool wraps = fit.width < box.width();
    // An unwrapped text widens the window by WidenBy.
    int windowWidth = width() + WidenBy(extent, iconRight_);
    // A wrapped, scrolling or too-wide text instead gets the chrome plus its fitted width and any
    // bar. The result is at least the current width plus the icon and at most the area's width.
    if (wraps || fit.scrolls || (!area.isEmpty() && windowWidth > area.width()))
        windowWidth = std::min(
            area.width(),
            std::max(width() + iconRight_, chrome.width() + fit.width + (fit.scrolls ? scrollBar : 0)));
    SetWindowSize(QSize(windowWidth, height()));
    const int count = GetButtonCount(type_);
    const std::array<int, 2> lefts = ButtonLefts(Client()->width(), count);
    // The buttons are centred again in the new client width, 56 pixels wide each.
    buttons_[0]->setGeometry(lefts[0], buttons_[0]->y(), 56, buttons_[0]->height());
    if (count > 1) buttons_[1]->setGeometry(lefts[1], buttons_[0]->y(), 56, buttons_[0]->height());
    text_->setText(shownAt(fit.width));
    const QSize textSize = QSize(wraps ? fit.width : box.width(), fit.height).expandedTo(text_->sizeHint());
    // textWidth_ and textHeight_ only grow, so the label is placed again only when the text needs
    // more room than it has.
    if (textSize.width() > textWidth_ || textSize.height() > textHeight_) {
        textWidth_ = std::max(textWidth_, textSize.width());
        textHeight_ = std::max(textHeight_, textSize.height());
        const int view = fit.scrolls ? fit.viewHeight : textHeight_;
        // A text shorter than the icon row is centred vertically against the icon.
        const int top = view < iconRowHeight_ ? labelTop_ + (iconRowHeight_ - view) / 2 : labelTop_;
        const QRect place(firstButtonLeft_ + iconRight_, top, textWidth_, view);
        if (fit.scrolls) {
            auto* scroll = new QScrollArea(Client());
            scroll->setObjectName(QStringLiteral("textScroll"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // The scroll area is wider by the bar, so the text keeps its fitted width; the label
            // becomes its content at full height.
            scroll->setGeometry(place.adjusted(0, 0, scrollBar, 0));
            text_->resize(textWidth_, textHeight_);
            scroll->setWidget(text_);
            scroll->show();
        } else {
            text_->setGeometry(place);
        }
        // A text of several lines pushes the buttons down instead of running into them.
        const int extra = std::max(0, top + view + 4 - buttonTop_);
        // Example: a text bottom at 80 with buttonTop_ at 70 gives extra 14. Every button and the
        // progress bar then move down 14 and the window grows by 14.
        if (extra > 0) {
            for (QPushButton* b : buttons_)
                b->move(b->x(), b->y() + extra);
            progress_->move(progress_->x(), progress_->y() + extra);
            buttonTop_ += extra;
            SetWindowSize(QSize(width(), height() + extra));
        }
    }
    // A box placed over its owner and widened to the right is brought back onto the screen; one
    // without an owner is centred on the screen when shown.
    if (testAttribute(Qt::WA_Moved) && !area.isEmpty() && !area.contains(geometry()))
        move(uikit::FitToArea(geometry(), area).topLeft());
}

void CRHYesNoToAllDialog::OnYes() {
    done(kv::kIdYes);
}

void CRHYesNoToAllDialog::OnNo() {
    done(kv::kIdNo);
}

void CRHYesNoToAllDialog::OnYesToAll() {
    // The flag lasts beyond this box: later calls show Stop mode and return Yes.
    yesToAll_ = true;
    SetStopMode(true);
    done(kv::kIdYes);
}

void CRHYesNoToAllDialog::OnNoToAll() {
    noToAll_ = true;
    SetStopMode(true);
    done(kv::kIdNo);
}

void CRHYesNoToAllDialog::OnCancelButton() {
    // While a to-all answer holds, Cancel acts as Stop.
    if (yesToAll_ || noToAll_) {
        OnStop();
        return;
    }
    // The flag sticks, so every later ShowMessage returns Cancel at once.
    cancelled_ = true;
    done(kv::kIdCancel);
}

void CRHYesNoToAllDialog::OnStop() {
    // Clears both to-all answers, so the box ends with 0 and the next call asks again.
    yesToAll_ = noToAll_ = false;
    SetStopMode(false);
    done(0);
}

void CRHYesNoToAllDialog::reject() {
    // Escape and the close glyph.
    OnCancelButton();
}
