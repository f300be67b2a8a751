#pragma once
// A single-line edit whose text sits in the vertical middle of a tall control, with its own
// font, text colour and background colour (the bands above and below the text too).
#include <QColor>
#include <QLineEdit>

namespace uikit {

// Pixels the text area moves down in a control `height` pixels high for text `textHeight`
// high; 0 when the control is too low.
int CentreOffset(int height, int textHeight);

}  // namespace uikit

class CVEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CVEdit(QWidget* parent = nullptr);

    void SetFontStyle(bool bold, bool italic, bool underline);
    // Takes effect at the next repaint.
    void SetTextColor(const QColor& colour);
    void SetBkColor(const QColor& colour);
    QColor TextColor() const { return text_; }
    QColor BkColor() const { return back_; }
    // The offset of the text area for the current size and font.
    int TextOffset() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void RebuildFont();
    void ApplyMargins();

    QString face_;
    int pointTenths_ = 90;
    QColor text_ = Qt::black;
    QColor back_{136, 136, 136};
    bool bold_ = false;
    bool italic_ = false;
    bool underline_ = false;
};
