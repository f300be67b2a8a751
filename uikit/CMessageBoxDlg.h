#pragma once
// The sliding notice: a small borderless window that rises from below the bottom-right corner
// of the work area in seven steps, stays about five seconds and sinks again in six, never
// taking the focus. A notice that comes while one is shown replaces its text and slides in
// again from below. The steps run on timers of the GUI thread; tests drive OnTimer directly.
// A text the template's size cannot hold makes the notice taller, then wider, within the work
// area; one that even the work area cannot hold scrolls.
#include <QDialog>
#include <QRect>
#include <QString>
#include <QTimer>

class CxSkinButton;
class QScrollBar;

namespace uikit {

// How far the notice of the template's size rises: seven steps of 6, 12, ... 42 pixels. A
// notice made taller for its text rises (and sinks) by its extra height more, in the same steps.
inline constexpr int kNoticeRise = 168;

// Top edge of the notice after `k` steps of the slide in (k = 1..7), starting at `bottom` (the
// work area's bottom edge), and after `k` steps of the slide out (k = 1..6) from `shownTop`.
int SlideInTop(int bottom, int k, int rise = kNoticeRise);
int SlideOutTop(int shownTop, int k, int rise = kNoticeRise);

}  // namespace uikit

class CMessageBoxDlg : public QDialog {
    Q_OBJECT
public:
    enum TimerId { kSlideIn = 1, kSlideOut = 2, kAutoHide = 3 };
    static constexpr int kStepMs = 100;
    static constexpr int kShowMs = 4800;

    explicit CMessageBoxDlg(QWidget* parent = nullptr);
    ~CMessageBoxDlg() override;

    // Stores the texts and sizes the notice for its text on the work area.
    bool SetMessage(const char* title, const char* text, unsigned ignored = 0);
    // Starts the slide in from below the work area.
    void ReShow();
    void StartHide();
    void OnTimer(int id);
    bool TimerActive(int id) const;
    // The work area the notice slides in (the screen's available area unless set, for tests).
    void SetWorkArea(const QRect& area) { workArea_ = area; }
    QString Title() const { return title_; }
    QString Text() const { return text_; }
    CxSkinButton* CloseButton() const { return close_; }
    // The scroll bar beside a text taller than the work area holds (hidden otherwise).
    QScrollBar* TextScrollBar() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QRect WorkArea() const;
    QTimer* Timer(int id) const;
    void Place(int top, bool show);
    void FitToText();

    CxSkinButton* close_;
    QString title_;
    QString text_;
    int step_ = 0;
    int top_ = 0;
    int slideFrom_ = 0;  // the top the running slide started at
    int rise_ = uikit::kNoticeRise;
    int textHeight_ = 0;  // of a text that wraps, laid out in the notice's width
    QRect workArea_;
    QTimer* slideIn_;
    QTimer* slideOut_;
    QTimer* autoHide_;
    QScrollBar* scroll_;
};
