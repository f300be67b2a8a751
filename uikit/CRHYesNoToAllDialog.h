#pragma once
// The program's own message box: skinned caption, translated button texts, sized to its text,
// answering with the system's result codes (6 for the first button, 7 for the second, 2 for
// Escape or the close glyph, 0 for Stop). Construct on the stack, call ShowMessage once.
// A cancel, and the to-all answers, stay in force for later calls on the same object.
//
// Headless runs never block on it: the message-box policy (KELVANE_MSGBOX, and the offscreen
// platform) answers at once and logs "MSGBOX\t<caption>\t<text>".
#include <QString>
#include <array>

#include "uikit/CDialog_Ex.h"

class QLabel;
class QPushButton;
class CRHProgressCtrl;

namespace uikit {

struct MsgBoxButton {
    unsigned id;
    char caption[16];  // at most 15 bytes, cut on a character boundary
    unsigned style;
    int x, y, cx, cy;  // dialog units
};
// The table all boxes share; the first two captions follow the language at each construction.
extern std::array<MsgBoxButton, 6> g_MsgBoxButtons;

// The rules of the box by its type flags.
unsigned SelectDefaultButton(unsigned type);  // 1001..1005
int GetButtonCount(unsigned type);            // 1 or 2 visible; 3 is counted but shows two
enum class BoxIcon { None, Hand, Question, Exclamation, Asterisk };
BoxIcon IconOfType(unsigned type);
// Left edges of the visible buttons (56 pixels wide) in a client area of width `clientWidth`.
std::array<int, 2> ButtonLefts(int clientWidth, int count);
// Pixels the window widens for a text whose one-line extent is `extent`.
int WidenBy(int extent, int iconRight);

}  // namespace uikit

class CRHYesNoToAllDialog : public CDialog_Ex {
    Q_OBJECT
public:
    explicit CRHYesNoToAllDialog(bool topMost = false, QWidget* parent = nullptr,
                                 uikit::DialogLook look = uikit::DialogLook::Main);
    ~CRHYesNoToAllDialog() override;

    // `text` and `caption` are already translated; a null caption shows the application's name.
    int ShowMessage(const char* text, const char* caption, unsigned type);

    // Builds and lays out the box for a message without showing it (what ShowMessage shows).
    void Prepare(const char* text, const char* caption, unsigned type);

    bool YesToAll() const { return yesToAll_; }
    bool NoToAll() const { return noToAll_; }
    bool Cancelled() const { return cancelled_; }
    // While the box is shown (tests): its buttons by id (1001..1006) and its text label.
    QPushButton* Button(unsigned id) const;
    QLabel* TextLabel() const { return text_; }
    QLabel* IconLabel() const { return icon_; }

    bool OnInitDialog() override;

protected:
    void reject() override;

private:
    void CreateFromTemplate();
    // The work area of the owner's screen (of the box's own without an owner).
    QRect WorkArea() const;
    // Sizes the box for `text` and gives the label the text as it is shown.
    void LayoutForText(const QString& text);
    void SetStopMode(bool stop);
    void OnYes();
    void OnNo();
    void OnYesToAll();
    void OnNoToAll();
    void OnCancelButton();
    void OnStop();

    bool topMost_;
    unsigned type_ = 0;
    unsigned defaultId_ = 1001;
    int iconRight_ = 0;
    int iconRowHeight_ = 10;
    int textWidth_ = 0;
    int textHeight_ = 0;
    int firstButtonLeft_ = 0;
    int labelTop_ = 0;
    int buttonTop_ = 0;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    std::array<QPushButton*, 6> buttons_{};
    CRHProgressCtrl* progress_ = nullptr;
    bool yesToAll_ = false;
    bool noToAll_ = false;
    bool cancelled_ = false;
    bool sticky_ = false;
};
