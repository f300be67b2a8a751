#pragma once
// The library's modal message box: a dark title strip, a grey body with the message on one
// line, push buttons chosen by the message-box type, a default button, and an optional
// count-down on the default button that closes the box by itself. Its fixed captions are
// Chinese and are not translated. The box ends with the identifier of what ended it: the
// button pressed (IDOK ... IDNO), the default button for Enter, the last button for Escape, a
// close request or the end of the count-down, and IDC_BRISOLT_CLOSE for the close glyph.
//
// Under the message-box policy (KELVANE_MSGBOX, the offscreen platform) the box is not shown:
// it answers at once and the log gets "MSGBOX\t<title>\t<text>".
#include <QDialog>
#include <QString>
#include <QTimer>
#include <vector>

#include "skinlib/BrisoltExport.h"

class CxSkinButton;
class QPainter;

class BRISOLT_EXPORT CSkinMsgBoxCl : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCountdownTimer = 100;
    // The title of the three-argument form.
    static const char* const kDefaultTitle;

    explicit CSkinMsgBoxCl(QWidget* parent = nullptr);
    ~CSkinMsgBoxCl() override;

    // Title "系统提示" and no captions of the caller's.
    int ShowMsgBox(const char* text, unsigned type, unsigned seconds);
    // Type: bits 0-3 the buttons (0 OK, 1 OK/cancel, 2 abort/retry/ignore, 3 yes/no/cancel,
    // 4 yes/no with the caller's captions, 5 retry/cancel, others one button with the first
    // caption), bits 8-11 the default button's index. `seconds` > 0 counts down on the default
    // button. Returns the identifier that ended the box; 0 when it cannot be shown on this
    // thread.
    int ShowMsgBox(const char* title, const char* text, unsigned type, const char* firstCaption,
                   const char* secondCaption, unsigned seconds);
    // Lays the box out for these arguments (and starts a count-down) without showing it:
    // ShowMsgBox's first half, for pictures of the box and for tests.
    void PrepareBox(const char* title, const char* text, unsigned type, const char* firstCaption,
                    const char* secondCaption, unsigned seconds);

    // Fills `r` with a linear gradient from `second` at the top (left when horizontal) to `first`
    // at the bottom (right).
    static void GradientRect3(QPainter& p, const QRect& r, const QColor& first, const QColor& second,
                              bool horizontal);

    // The count-down step of timer kCountdownTimer (other timers are ignored).
    void OnTimer(int id);
    // Ends the box for a command identifier, as the box's own keys and buttons do.
    void OnCommand(int id);

    int ButtonCount() const { return static_cast<int>(buttons_.size()); }
    CxSkinButton* Button(int index) const;
    CxSkinButton* CloseButton() const { return close_; }
    int DefaultButtonIndex() const { return defaultIndex_; }
    QString DefaultCaption() const { return defaultCaption_; }
    unsigned SecondsLeft() const { return secondsLeft_; }
    const QTimer& CountdownTimer() const { return countdown_; }

    // The buttons of a type: identifiers and captions.
    struct ButtonSpec {
        int id;
        QString caption;
    };
    static std::vector<ButtonSpec> ButtonsOfType(unsigned type, const QString& firstCaption,
                                                 const QString& secondCaption);

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void reject() override;

private:
    void StoreArguments(const char* title, const char* text, unsigned type, const char* firstCaption,
                        const char* secondCaption, unsigned seconds);
    void InitDialog();
    void CreateBoxButton();

    unsigned type_ = 0;
    QString text_, title_, firstCaption_, secondCaption_;
    CxSkinButton* close_;
    unsigned secondsLeft_ = 0;
    QString defaultCaption_;
    int defaultIndex_ = 0;
    std::vector<CxSkinButton*> buttons_;
    std::vector<int> ids_;
    QTimer countdown_;
    QPoint dragOffset_;
    bool dragging_ = false;
};
