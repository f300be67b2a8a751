#pragma once
// The title strip of a grid window: one line of text (which device and channel the window
// plays) and three record dots: red while an alarm recording runs, green for a scheduled one,
// blue for a manual one. The owner sets title and dots and repaints; the strip only paints.
#include <QString>
#include <QWidget>

namespace uikit {

// The title after a paint in a strip whose right edge is `right`, for a title `titleWidth`
// pixels wide: the part after the first ':' when it does not fit beside the dots (a title
// without ':' stays whole). The strip keeps what this returns.
QString FitTitle(const QString& title, int titleWidth, int right);
// The first 127 characters.
QString CutTitle(const QString& text);

}  // namespace uikit

class CTipStatic : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTitle = 127;

    explicit CTipStatic(QWidget* parent = nullptr);

    // Null is ignored; longer texts keep their first 127 characters. No repaint.
    void SetTitle(const char* text);
    QString Title() const { return title_; }
    void SetAlarmRecordMark(int value) { alarm_ = value; }
    int GetAlarmRecordMark() const { return alarm_; }
    // Kind 0 manual, 1 scheduled; other kinds change nothing and read 0.
    void SetRecordMark(int kind, int value);
    int GetRecordMark(int kind) const;
    // The x of the three dots' left edges in a strip of this width (alarm, scheduled, manual).
    static int DotX(int width, int dot) { return width - 48 + 16 * dot; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString title_;
    int alarm_ = 0;
    int scheduled_ = 0;
    int manual_ = 0;
};
