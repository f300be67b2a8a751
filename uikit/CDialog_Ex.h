#pragma once
// The skinned dialog base of the main program. A captioned dialog is a frameless window that
// paints its own dark caption band with the title and a close glyph (with a tooltip), a dark
// frame and a light-grey client area; the band drags the window. Content goes into Client(),
// whose children get the dialog's colours. A dialog without a caption (a page inside another
// window) has no decoration, and Enter and Escape pressed in it do nothing.
//
// Player builds the same base in two more looks: its dialogs (CDialogEx) and its main window,
// which is dark, carries a caption picture and a help glyph left of the close glyph.
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>

class QLabel;
class QMenu;

namespace uikit {

enum class DialogLook { Main, PlayerDialog, PlayerMain };

// Where the decoration lies in a window of w x h pixels (window coordinates).
struct CaptionGeometry {
    QRect band;                 // caption band, painted 0x323232; wider than the window, as drawn
    QRect text;                 // where the title is drawn
    QRect close;                // close glyph, 19 x 19
    QRect help;                 // help glyph (Player's main window only; empty otherwise)
    QRect left, right, bottom;  // frame strips
    QRect client;               // what is left for the content
};
CaptionGeometry DialogCaption(int w, int h, DialogLook look);

// Fixed window metrics the decoration is computed from (a themed system).
inline constexpr int kFrameX = 8;
inline constexpr int kFrameY = 8;
inline constexpr int kCaptionY = 23;
inline constexpr int kThemedInset = 12;

// The colours a child control gets from its dialog, by what the child is.
enum class ChildKind { TabSheet, Slider, Edit, Static, Other };
enum class ChildBrush { Dialog, Default, Hollow };
struct ChildColours {
    ChildBrush brush = ChildBrush::Default;
    unsigned background = 0xFFFFFFFFu;  // COLORREF, or 0xFFFFFFFF: left alone
    unsigned text = 0xFFFFFFFFu;
};
ChildColours ChildColoursFor(ChildKind kind, bool enabled, DialogLook look);

// The dialog's background (COLORREF) in a look.
unsigned DialogBackground(DialogLook look);

// Hit-test codes of the window frame (the caption band drags; no system button exists).
enum HitCode : int { kHtClient = 1, kHtCaption = 2, kHtBorder = 18 };

}  // namespace uikit

class CDialog_Ex : public QDialog {
    Q_OBJECT
public:
    explicit CDialog_Ex(QWidget* parent = nullptr, bool captioned = true,
                        uikit::DialogLook look = uikit::DialogLook::Main);
    ~CDialog_Ex() override;

    // Derived dialogs call it first from their own set-up; it takes the language's texts for the
    // tooltips and applies the colours to what Client() holds.
    virtual bool OnInitDialog();

    bool HasCaption() const { return captioned_; }
    uikit::DialogLook Look() const { return look_; }
    // The client area: content goes here (client coordinates start at its top-left corner).
    QWidget* Client() const { return client_; }
    // Sizes the window so that its client area has this size.
    void SetClientSize(QSize size);
    // Sizes the window; the client area follows at once, also while the window is hidden.
    void SetWindowSize(QSize size);
    // The glyphs as last painted, in window coordinates.
    QRect CloseRect() const { return rcClose_; }
    QRect HelpRect() const { return rcHelp_; }
    bool CloseHot() const { return closeHot_; }
    bool HelpHot() const { return helpHot_; }
    int NcHitTest(QPoint windowPoint) const;
    // The control id Player's help notice carries.
    void SetDlgCtrlID(int id) { ctrlId_ = id; }
    // The window's own menu, made on first use: a right click on the caption band or Alt+Space
    // opens it (empty menus stay shut). Dialogs append their items to it.
    QMenu* SystemMenu();
    // Opens the window's menu at a point of the window (what the caption's right click does).
    void ShowSystemMenu(QPoint windowPoint);

signals:
    // Player's main window: the help glyph was clicked (message 0x8B8, wParam 256).
    void helpRequested(int wParam, int ctrlId);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void DrawCaption(QPainter& p);
    void PlaceClient();
    void ApplyColours(QWidget* child);
    void Hover(QPoint windowPoint, QPoint globalPoint);

    bool captioned_;
    uikit::DialogLook look_;
    QWidget* client_;
    QRect rcClose_, rcHelp_;
    bool closeHot_ = false;
    bool helpHot_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
    int ctrlId_ = 0;
    QMenu* systemMenu_ = nullptr;
};
