#pragma once
// The bottom tool bar under the live grid: one picture button per live command (electronic
// zoom, title strips, capture, record, intercom, sound, alarm reset, pages, polling, layouts,
// full screen, event list), the layout chooser above it, and at its right the slide lock.
// Buttons sit at fixed places; only the polling and event-list buttons change their pictures.
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <map>

#include "liveview/SlideTrack.h"

class PngButton;

namespace kv {
class LiveViewCommands;
}

// The layout chooser: a row of ten layout buttons that pops up above the bar and closes when
// the operator clicks elsewhere; picking a layout keeps it open.
class CButtonPic : public QWidget {
    Q_OBJECT
public:
    explicit CButtonPic(kv::LiveViewCommands* commands, QWidget* parent = nullptr);
    // Hides, then shows with the lower-left corner at (x, y) (screen coordinates).
    void ShowAt(int x, int y);
    PngButton* Button(int windows) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::map<int, PngButton*> buttons_;
};

// The slide lock: a button dragged along a short track; released at the right end it locks
// the screen, released after touching the left end it unlocks.
class CSlidButionDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 90;  // 60 x 24 dialog units
    static constexpr int kHeight = 39;

    explicit CSlidButionDlg(QWidget* parent = nullptr);
    // The unlock dialog puts the button back after an unlock.
    void ResetSlider();
    PngButton* Button() const { return button_; }
    const kv::SlideTrack& Track() const { return track_; }

signals:
    void lockScreen();    // WM_LOCK_SCREEN
    void unlockScreen();  // WM_UNLOCK_SCREEN

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    PngButton* button_ = nullptr;
    QImage track_picture_;
    kv::SlideTrack track_;
};

class CToolsDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;
    enum ButtonId : int {
        kZoom = 1107,
        kTitles = 1103,
        kCapture = 1106,
        kRecord = 1105,
        kTalk = 1108,
        kSound = 1109,
        kAlarm = 1046,
        kPrev = 1003,
        kNext = 1004,
        kPoll = 1101,
        kPollStop = 1102,
        kLayouts = 1098,
        kFullScreen = 1043,
        kEventList = 1047,
    };

    explicit CToolsDialog(kv::LiveViewCommands& commands, QWidget* parent = nullptr);

    PngButton* Button(int id) const;
    CButtonPic* Chooser() const { return chooser_; }
    CSlidButionDlg* SlideLock() const { return slide_; }
    void ShowSlideButton(bool show);
    // The polling button shows its pause pictures (a round runs), else its play pictures.
    bool PollButtonShowsPause() const { return pollShowsPause_; }
    void ArrangeButtons();
    void OnButton(int id);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void SetPictures(int id, const char* base);
    void SetPollPictures(bool paused);

    kv::LiveViewCommands& commands_;
    std::map<int, PngButton*> buttons_;
    CButtonPic* chooser_ = nullptr;
    CSlidButionDlg* slide_ = nullptr;
    QImage background_;
    bool pollShowsPause_ = false;
};
