#pragma once
// An autocomplete edit drawn over one of two pictures (one while it is empty, one while it
// holds text), with its text kept in an edit area of the picture and a button area that
// reports clicks. The control takes the size of the picture it shows.
#include <QImage>
#include <QRect>

#include "skinlib/BrisoltExport.h"
#include "skinlib/CACEdit.h"

class BRISOLT_EXPORT CEditWithButton : public CACEdit {
    Q_OBJECT
public:
    explicit CEditWithButton(QWidget* parent = nullptr);
    ~CEditWithButton() override;

    // Pictures by resource number; always true.
    bool SetBitmaps(unsigned emptyId, unsigned filledId);
    void SetBitmapImages(const QImage& empty, const QImage& filled);
    // The text's rectangle inside the control; always true.
    bool SetEditArea(const QRect& area);
    void SetButtonArea(const QRect& area);
    void SetButtonClickedMessageId(unsigned id);
    // The button reports clicks even while the edit is empty.
    void SetButtonExistsAlways(bool always);
    void SetDlgCtrlID(int id) { id_ = id; }
    int GetDlgCtrlID() const { return id_; }

    unsigned ButtonClickedMessageId() const { return messageId_; }
    QRect EditArea() const { return editArea_; }
    QRect ButtonArea() const { return buttonArea_; }

signals:
    // The button area was clicked (sent; the message number the owner chose).
    void buttonClicked(unsigned messageId);
    // WM_EDIT_SUGGESTION_TAKEN: an entry was taken from the suggestion list (kSuggestionTakenCode
    // and the control's identifier).
    void suggestionTaken(int code, int id);

protected:
    void ResizeWindow();
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QImage empty_, filled_;
    QRect editArea_;
    QRect buttonArea_;
    bool always_ = false;
    unsigned messageId_;
    int id_ = 0;
    bool resizing_ = false;
};
