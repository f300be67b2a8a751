/*
 * Lays out, paints and drives a skinned dialog. DialogCaption computes every decoration rectangle
 * from the window size and look. paintEvent, NcHitTest, PlaceClient and SetClientSize all work
 * from it. DrawCaption also stores the glyph rects that the mouse handlers then test. Child
 * controls of the client get their palette from ChildColoursFor: at OnInitDialog for what already
 * exists, and through the event filter for each child polished later.
 */
#include "uikit/CDialog_Ex.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolTip>

#include "skinlib/SkinSupport.h"
#include "skinlib/WindowText.h"

namespace uikit {

namespace {

constexpr unsigned kBand = 0x323232;
constexpr unsigned kNoColour = 0xFFFFFFFFu;
constexpr unsigned kCloseGlyph = 298;
constexpr unsigned kCloseGlyphHot = 299;
constexpr unsigned kCaptionPicture = 133;
constexpr unsigned kHelpGlyph = 134;
constexpr unsigned kHelpGlyphHot = 135;

// The class-name test comes first, so a tab sheet counts as one whatever Qt class it derives from.
ChildKind KindOf(const QWidget* w) {
    if (w->inherits("CTabSheet")) return ChildKind::TabSheet;
    if (qobject_cast<const QAbstractSlider*>(w)) return ChildKind::Slider;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w))
        return ChildKind::Edit;
    if (qobject_cast<const QLabel*>(w)) return ChildKind::Static;
    return ChildKind::Other;
}

}  // namespace

// Example, 320 x 240 in the Main look: the band is 340 x 27, the close glyph starts at x 295, and
// the client is 304 x 205 at (8, 27). In Player's main window the help glyph starts at x 273, left
// of the close glyph.
CaptionGeometry DialogCaption(int w, int h, DialogLook look) {
    CaptionGeometry g;
    const int r = w + 2 * kFrameX + 4;
    const int b = kCaptionY + kFrameX - 4;  // the horizontal frame metric serves the height too
    g.band = QRect(0, 0, r, b);
    g.text = QRect(5, 3, r - 5, b - 3);
    const int closeRight = r - 14 - kThemedInset;
    g.close = QRect(closeRight - 19, 2, 19, 19);
    if (look == DialogLook::PlayerMain) g.help = QRect(r - kThemedInset - 55, 2, 19, 19);
    g.left = QRect(0, b, kFrameX, h - b);
    g.right = QRect(w - kFrameX, b, kFrameX, h - b);
    g.bottom = QRect(0, h - kFrameY, w, kFrameY);
    g.client = QRect(kFrameX, b, w - 2 * kFrameX, h - b - kFrameY);
    return g;
}

unsigned DialogBackground(DialogLook look) {
    return look == DialogLook::PlayerMain ? 0x5F5F5F : 0xCDCDCD;
}

ChildColours ChildColoursFor(ChildKind kind, bool enabled, DialogLook look) {
    const unsigned back = DialogBackground(look);
    switch (kind) {
        case ChildKind::TabSheet:
            // In Player's looks the tab sheet paints no background, so the dialog shows through.
            return {look == DialogLook::Main ? ChildBrush::Dialog : ChildBrush::Hollow, kNoColour, kNoColour};
        case ChildKind::Slider:
            return {ChildBrush::Dialog, back, kNoColour};
        case ChildKind::Edit:
            // Only the main program's dialogs colour their edits.
            if (enabled && look == DialogLook::Main) return {ChildBrush::Dialog, back, kNoColour};
            return {};
        case ChildKind::Static:
            // An enabled static gets the dialog background, with white text in Player's dark main
            // window and black text elsewhere.
            if (!enabled) return {};
            return {ChildBrush::Dialog, back, look == DialogLook::PlayerMain ? 0xFFFFFFu : 0u};
        case ChildKind::Other:
            return {};
    }
    return {};
}

}  // namespace uikit

using namespace uikit;

CDialog_Ex::CDialog_Ex(QWidget* parent, bool captioned, DialogLook look)
    : QDialog(parent), captioned_(captioned), look_(look), client_(new QWidget(this)) {
    // Frameless, so the dialog draws its own caption. Tracking lets Hover see the cursor over the
    // glyphs without a button held.
    if (captioned_) {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        setMouseTracking(true);
    } else if (parent) {
        // A page inside another window.
        setWindowFlags(Qt::Widget);
    }
    client_->setObjectName(QStringLiteral("client"));
    client_->setAutoFillBackground(true);
    QPalette pal = client_->palette();
    const QColor back = brisolt::FromColorRef(DialogBackground(look_));
    pal.setColor(QPalette::Window, back);
    // Disabled controls keep the toolkit's greyed text, so a control that cannot be used looks so.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::WindowText, look_ == DialogLook::PlayerMain ? Qt::white : Qt::black);
    client_->setPalette(pal);
    // The filter sees each child polished inside the client, which is how children added after
    // OnInitDialog get their colours.
    client_->installEventFilter(this);
    resize(320, 240);
    // The client is placed at once, so it has its size before the window is first shown.
    PlaceClient();
}

CDialog_Ex::~CDialog_Ex() = default;

bool CDialog_Ex::OnInitDialog() {
    // findChildren searches all descendants, so nested controls are coloured too.
    const QList<QWidget*> children = client_->findChildren<QWidget*>();
    for (QWidget* child : children)
        ApplyColours(child);
    return true;
}

void CDialog_Ex::SetClientSize(QSize size) {
    if (!captioned_) {
        SetWindowSize(size);
        return;
    }
    // The decoration takes the same room at any size and in any look, so a 100 x 100 window
    // measures it. Its client is 84 x 65, meaning the decoration adds 16 to the width and 35 to
    // the height. Asking for 304 x 205 therefore gives 320 x 240.
    const CaptionGeometry g = DialogCaption(100, 100, look_);
    SetWindowSize(QSize(size.width() + 100 - g.client.width(), size.height() + 100 - g.client.height()));
}

void CDialog_Ex::SetWindowSize(QSize size) {
    resize(size);
    PlaceClient();
}

int CDialog_Ex::NcHitTest(QPoint p) const {
    if (!captioned_) return kHtClient;
    const CaptionGeometry g = DialogCaption(width(), height(), look_);
    // Points outside the window get 0, which is none of the three codes.
    if (!rect().contains(p)) return 0;
    // The glyphs lie where system caption buttons would be: those never act, the band drags.
    if (p.y() < g.band.bottom() + 1) return kHtCaption;
    if (g.client.contains(p)) return kHtClient;
    return kHtBorder;
}

void CDialog_Ex::PlaceClient() {
    // Without a caption the client fills the window.
    client_->setGeometry(captioned_ ? DialogCaption(width(), height(), look_).client : rect());
}

void CDialog_Ex::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    PlaceClient();
}

void CDialog_Ex::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole window gets the background first. The caption and frame are painted over it, and
    // the client widget fills its own area.
    p.fillRect(rect(), brisolt::FromColorRef(DialogBackground(look_)));
    if (captioned_) DrawCaption(p);
}

void CDialog_Ex::DrawCaption(QPainter& p) {
    const int w = width(), h = height();
    const CaptionGeometry g = DialogCaption(w, h, look_);
    const QColor band = brisolt::FromColorRef(kBand);
    p.fillRect(g.band, band);
    // Stored only while painting, so before the first paint both rects are empty and no glyph
    // reacts to the mouse.
    rcClose_ = g.close;
    rcHelp_ = g.help;
    auto glyph = [&](const QRect& r, unsigned id) {
        const QImage img = brisolt::LoadResourcePicture(id);
        // A picture that fails to load leaves a placeholder in its rectangle.
        if (img.isNull())
            brisolt::DrawMissingPicture(p, r);
        else
            p.drawImage(r.topLeft(), img);
    };
    if (look_ == DialogLook::PlayerMain) {
        const QImage picture = brisolt::LoadResourcePicture(kCaptionPicture);
        // Only the picture's top rows are drawn, one more than the band's height, at the picture's
        // own width.
        if (!picture.isNull())
            p.drawImage(QRect(0, 0, picture.width(), g.band.height() + 1), picture,
                        QRect(0, 0, picture.width(), g.band.height() + 1));
        glyph(rcHelp_, helpHot_ ? kHelpGlyphHot : kHelpGlyph);
        glyph(rcClose_, closeHot_ ? kCloseGlyphHot : kCloseGlyph);
    }
    // The title is drawn after Player's glyphs and before the frame strips.
    p.setFont(brisolt::PixelFont(QStringLiteral("宋体"), 12, QFont::Black));
    p.setPen(Qt::white);
    p.drawText(g.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, windowTitle());
    p.fillRect(g.left, band);
    p.fillRect(g.right, band);
    p.fillRect(g.bottom, band);
    // Outside Player's main window, the close glyph is drawn after the frame strips.
    if (look_ != DialogLook::PlayerMain) glyph(rcClose_, closeHot_ ? kCloseGlyphHot : kCloseGlyph);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // A 1-pixel black outline marks the window edge.
    p.drawRect(0, 0, w - 1, h - 1);
}

QMenu* CDialog_Ex::SystemMenu() {
    if (!systemMenu_) {
        systemMenu_ = new QMenu(this);
        systemMenu_->setObjectName(QStringLiteral("systemMenu"));
    }
    return systemMenu_;
}

void CDialog_Ex::ShowSystemMenu(QPoint windowPoint) {
    // Nothing opens before SystemMenu has been called, or while the menu has no items.
    if (!systemMenu_ || systemMenu_->isEmpty()) return;
    systemMenu_->popup(mapToGlobal(windowPoint));
}

void CDialog_Ex::mousePressEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    if (captioned_ && e->button() == Qt::RightButton && NcHitTest(pt) == kHtCaption) {
        ShowSystemMenu(pt);
        return;
    }
    // Glyphs are tested inside the band case, because NcHitTest reports the band for them. The
    // help rect is empty outside Player's main window, so there a left click only closes or drags.
    if (captioned_ && e->button() == Qt::LeftButton && NcHitTest(pt) == kHtCaption) {
        if (rcClose_.contains(pt)) {
            close();
            return;
        }
        if (rcHelp_.contains(pt)) {
            emit helpRequested(256, ctrlId_);
            return;
        }
        dragging_ = true;
        // The offset between the cursor and the window origin is kept so mouseMoveEvent can move
        // the window without a jump.
        dragOffset_ = e->globalPosition().toPoint() - pos();
        return;
    }
    QDialog::mousePressEvent(e);
}

void CDialog_Ex::mouseMoveEvent(QMouseEvent* e) {
    // While dragging, moves skip the hover handling.
    if (dragging_) {
        move(e->globalPosition().toPoint() - dragOffset_);
        return;
    }
    if (captioned_) Hover(e->position().toPoint(), e->globalPosition().toPoint());
    QDialog::mouseMoveEvent(e);
}

void CDialog_Ex::mouseReleaseEvent(QMouseEvent* e) {
    // The release of any button ends a drag.
    dragging_ = false;
    QDialog::mouseReleaseEvent(e);
}

void CDialog_Ex::leaveEvent(QEvent* e) {
    if (closeHot_ || helpHot_) {
        closeHot_ = helpHot_ = false;
        // Only the glyph area is repainted, and only when a glyph was lit.
        update(rcClose_.united(rcHelp_));
    }
    QDialog::leaveEvent(e);
}

void CDialog_Ex::Hover(QPoint pt, QPoint global) {
    const bool closeHot = rcClose_.contains(pt);
    const bool helpHot = rcHelp_.contains(pt);
    // Repaints only on a change, so moving within one glyph does not repaint on every move.
    if (closeHot != closeHot_ || helpHot != helpHot_) {
        closeHot_ = closeHot;
        helpHot_ = helpHot;
        update(rcClose_.united(rcHelp_));
    }
    if (closeHot || helpHot) {
        const char* key = helpHot ? "help" : (look_ == DialogLook::PlayerMain ? "Close Window" : "关闭");
        // Passing the glyph rect makes Qt hide the tooltip once the cursor leaves it.
        QToolTip::showText(global, ConvertString(QString::fromUtf8(key)), this, helpHot ? rcHelp_ : rcClose_);
    } else {
        QToolTip::hideText();
    }
}

void CDialog_Ex::keyPressEvent(QKeyEvent* e) {
    // Alt must be the only modifier. The menu opens just below the band's left end, at (0, 27).
    if (captioned_ && e->key() == Qt::Key_Space && e->modifiers() == Qt::AltModifier) {
        ShowSystemMenu(QPoint(0, DialogCaption(width(), height(), look_).band.bottom() + 1));
        e->accept();
        return;
    }
    if (!captioned_ &&
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)) {
        // Accepted and dropped, so QDialog's own handling, which rejects on Escape and presses the
        // default button on Enter, does not run for a page.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool CDialog_Ex::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::ChildPolished) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child())) {
            ApplyColours(child);
            // The filter goes on each child too, so that child's later children are coloured and
            // its key presses reach this filter.
            child->installEventFilter(this);
        }
    } else if (e->type() == QEvent::KeyPress && !captioned_) {
        // A page swallows Enter and Escape before any of its controls sees them.
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) return true;
    }
    return QDialog::eventFilter(watched, e);
}

void CDialog_Ex::ApplyColours(QWidget* child) {
    const ChildKind kind = KindOf(child);
    // The colours are looked up as for an enabled control in every case.
    const ChildColours c = ChildColoursFor(kind, true, look_);
    // The disabled look keeps the default colours: only the active and inactive groups change.
    QPalette pal = child->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        // kNoColour marks a colour the child keeps.
        if (c.background != 0xFFFFFFFFu) {
            const QColor back = brisolt::FromColorRef(c.background);
            pal.setColor(group, QPalette::Window, back);
            // Edits paint their text area with Base, so they get the background there as well as
            // in Window.
            if (kind == ChildKind::Edit) pal.setColor(group, QPalette::Base, back);
        }
        if (c.text != 0xFFFFFFFFu) pal.setColor(group, QPalette::WindowText, brisolt::FromColorRef(c.text));
    }
    // An uncoloured edit gets the application palette's Base and Text for its class, replacing
    // whatever it inherited from its parents.
    if (kind == ChildKind::Edit && c.background == 0xFFFFFFFFu) {
        const QPalette app = QApplication::palette(child);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(group, QPalette::Base, app.color(group, QPalette::Base));
            pal.setColor(group, QPalette::Text, app.color(group, QPalette::Text));
        }
    }
    child->setPalette(pal);
    // Hollow stops the child filling its background, so what lies under it shows. Dialog fills it
    // with the palette's Window colour, except for edits, which paint their own Base. Default
    // leaves auto-fill as it was.
    if (c.brush == ChildBrush::Hollow) child->setAutoFillBackground(false);
    if (c.brush == ChildBrush::Dialog && kind != ChildKind::Edit) child->setAutoFillBackground(true);
}
