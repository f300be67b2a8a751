#pragma once
// The slide-in tip: a dark title strip over a light blue body with a text and, optionally, a
// picture and its file's path as a link line. It appears in the bottom right corner of the
// work area without taking the focus, hides itself after 5.8 seconds, and slides out when its
// close glyph is pressed. A double click on the picture or the path shows the file in its
// folder.
#include <QDialog>
#include <QString>
#include <QTimer>

#include "skinlib/BrisoltExport.h"

class CColorStatic;
class CImageWnd;
class CxSkinButton;

class BRISOLT_EXPORT CSkinMsgTipCl : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSlideOutTimer = 2;
    static constexpr int kHideTimer = 4;
    static constexpr int kSlideOutInterval = 100;
    static constexpr int kHideInterval = 5800;
    static constexpr int kSlideSteps = 6;
    static constexpr long kFail = static_cast<long>(0x80004005);

    explicit CSkinMsgTipCl(QWidget* parent = nullptr);
    ~CSkinMsgTipCl() override;

    // SetContents, then ReShow; the owner is not used.
    void ShowTipMessage(QWidget* owner, const char* title, const char* text, const char* third,
                        const char* picture);
    // The title, the text and the picture (none for an empty path); the third text is not used.
    bool SetContents(const char* title, const char* text, const char* third, const char* picture);
    // Shown in the corner, on top, without activation; hidden again after 5.8 s.
    void ReShow();
    // Slides out.
    void Hide();
    // Hides at once.
    void HideEx();
    // Moves the window so that it fits into the bottom right corner of the work area.
    void Show();
    // Shows a picture file in the picture area: 0, or kFail when it cannot be read.
    long ShowPic(const char* path, QWidget* unused = nullptr);

    // The steps of timers kSlideOutTimer and kHideTimer.
    void OnTimer(int id);

    QString Title() const { return title_; }
    QString Text() const { return text_; }
    QString PicturePath() const { return picture_; }
    bool PictureShown() const { return pictureShown_; }
    int SlideStep() const { return step_; }
    const QTimer& SlideTimer() const { return slideTimer_; }
    const QTimer& HideTimer() const { return hideTimer_; }
    CxSkinButton* CloseButton() const { return close_; }
    CImageWnd* PictureWindow() const { return image_; }
    CColorStatic* LinkLine() const { return link_; }
    // The top left corner at which the tip of `size` touches the corner of `workArea`.
    static QPoint CornerPosition(const QRect& workArea, QSize size);

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void RevealPicture();

    int step_ = 0;
    CxSkinButton* close_;
    QString title_ = QStringLiteral("warning");
    QString text_;
    CImageWnd* image_;
    CColorStatic* link_;
    bool pictureShown_ = false;
    QString picture_;
    QTimer slideTimer_;
    QTimer hideTimer_;
};
