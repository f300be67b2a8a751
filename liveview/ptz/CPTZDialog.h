#pragma once
// The PTZ page of the side panel: an eight-way direction pad, a speed slider and three pairs of
// lens buttons. Every button acts while it is held: its press sends the movement at the speed
// the slider shows then, its release sends a stop. A press is always paired with one stop, also
// when the page is hidden while a button is held.
#include <map>

#include "liveview/ptz/PtzCommandPath.h"
#include "uikit/CDialog_Ex.h"

class CBitmapSlider;
class PngButton;
class QLabel;

class CPTZDialog : public CDialog_Ex {
    Q_OBJECT
public:
    enum ControlId : int {
        IDC_UP = 1001,
        IDC_DOWN = 1002,
        IDC_LEFT = 1003,
        IDC_RIGHT = 1004,
        IDC_FOCUS_LEFT = 1006,
        IDC_FOCUS_RIGHT = 1007,
        IDC_IRIS_LEFT = 1008,
        IDC_IRIS_RIGHT = 1009,
        IDC_ZOOM_LEFT = 1010,
        IDC_ZOOM_RIGHT = 1011,
        IDC_UP_LEFT = 1012,
        IDC_UP_RIGHT = 1013,
        IDC_DOWN_LEFT = 1015,
        IDC_DOWN_RIGHT = 1016,
        IDC_SPEED = 1289,
        IDC_PAD = 1362,
        IDC_SLOW = 1363,
        IDC_FAST = 468,
    };
    static constexpr int kInitialSpeed = 32;
    static constexpr QRgb kBackground = 0xFFCDCDCF;  // RGB(205, 205, 207)

    explicit CPTZDialog(QWidget* parent = nullptr);
    ~CPTZDialog() override;

    // The view's side of the command path; null until set, and nothing is sent while it is.
    void SetView(kv::IPtzTarget* view) { view_ = view; }
    bool OnInitDialog() override;

    // WM_PNGBUTTON: state 0 is a press, anything else a release.
    int OnPngButton(int state, QWidget* button);
    void OnButtonDown(QWidget* button);
    void OnButtonUp(QWidget* button);
    // WM_SLIDER_RELEASED: the new speed takes effect at the next press.
    int OnSliderMoved(int id, int pos);

    PngButton* Button(int id) const;
    CBitmapSlider* SpeedSlider() const { return slider_; }
    int Speed() const;
    // The PTZ code a button sends, -1 for a window that is none of the page's buttons.
    int CodeOf(QWidget* button) const;
    // Lays the controls out for a client `width` pixels wide.
    void Place(int width);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    kv::IPtzTarget* view_ = nullptr;
    std::map<int, PngButton*> buttons_;
    CBitmapSlider* slider_ = nullptr;
    QLabel* pad_ = nullptr;
    QLabel* slow_ = nullptr;
    QLabel* fast_ = nullptr;
    QWidget* held_ = nullptr;  // the button whose press has not been answered by a stop yet
};
